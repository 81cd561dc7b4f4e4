// LocalizedStrings.h: the program's texts, looked up by key in string tables.
//
// A table is a file "<Name>.strings" of entries
//
//     /* comment */  // comment
//     "key" = "value";
//
// with the escapes \" \\ \n \t \r and \Uxxxx (a UTF-16 code unit in hex). The tables in use are
// Resources/en.lproj/{Localizable,Calendar,Contacts,Status,Quantities}.strings, compiled into the program;
// "Localizable" is the default table. A key missing from its table (or a table that does not
// exist) gives the key itself, so a missing text shows up as its key rather than as nothing.
//
// Texts are often formats with the placeholders of the system they were written for: format()
// fills them. Tables are read once, on first use, and may be used from any thread.
#pragma once

#include <QString>
#include <QVariantList>

namespace platform
{

// The text for `key` in `table` ("Localizable" when empty), or `key` when there is none.
QString localizedString(const QString &key, const QString &table = QString());

// Fills the printf-style placeholders of `format` from `args`, in order:
//   %@ %s        the argument as text (QVariant::toString)
//   %i %d %u %ld %lld %lu %llu %qi %hi, %x %X %o   an integer (with flags, width: "%02i", "%-5d")
//   %f %e %g with precision ("%.1f", "%.0f")        a real
//   %c           a character (integer code or first character of text)
//   %%           a per-cent sign
// Positional forms ("%1$@", "%2$i") take the numbered argument (1-based). A placeholder without
// an argument, or one not understood, is copied unchanged.
QString format(const QString &format, const QVariantList &args);

// The entries of the .strings text `text` (for tests and tools). Sets *ok to false, and returns the
// entries read so far, when the text is not well formed.
QList<QPair<QString, QString>> parseStringsTable(const QString &text, bool *ok = nullptr);

// Reads tables from `directory` (a folder with Name.strings files) instead of the compiled-in ones,
// and forgets what was loaded; an empty string restores the compiled-in tables. For tests.
void setStringsDirectoryForTesting(const QString &directory);

} // namespace platform
