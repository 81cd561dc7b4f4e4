// StringHelpers.h: small text operations on strings: truncating, prefix and suffix tests that
// may ignore case, trimming, joining lines and escaping for HTML, vCards and menu titles. Safe on
// any thread.
#pragma once

#include <QString>

namespace helpers
{

// A copy of `text` when it is shorter than `length` characters, else its first `length`.
QString stringTruncatedAt(const QString &text, qsizetype length);
// The five characters HTML and XML give a meaning written as entities (HelperClass::escapeHTML).
QString stringWithHtmlEntitiesAdded(const QString &text);
// Prefix and suffix tests; without `caseSensitive` letter case is ignored.
bool hasPrefix(const QString &text, const QString &prefix, bool caseSensitive);
bool hasSuffix(const QString &text, const QString &suffix, bool caseSensitive);
// `text` without its leading, trailing, or leading and trailing white space.
QString stringWithNoLeadingSpaces(const QString &text);
QString stringWithNoTrailingSpaces(const QString &text);
QString stringWithNoLeadingAndTrailingSpaces(const QString &text);
// `text` without `prefix` (`suffix`) when it has it by the rule of hasPrefix (hasSuffix), else
// `text` itself.
QString stringByRemovingPrefix(const QString &text, const QString &prefix, bool caseSensitive);
QString stringByRemovingSuffix(const QString &text, const QString &suffix, bool caseSensitive);
// The text of NUL-terminated UTF-8 (bad bytes become U+FFFD); an empty string for NULL.
QString stringWithUTF8StringEvenIfNull(const char *text);
// True when `other` occurs in `text`, ignoring case.
bool stringContainsString(const QString &text, const QString &other);
// The first character in upper case, the rest as it is.
QString capitalizedStringFirstChar(const QString &text);
// The lines of `text` joined without their line breaks (CR LF, CR, LF, NEL, U+2028, U+2029).
QString stringCompressed(const QString &text);
// `text` as one line: every line break (CR LF as one, CR, LF, NEL, U+2028, U+2029), tab, vertical
// tab and form feed becomes a space. What a line of a list row or of the message header shows of
// a subject or a name, which may hold breaks.
QString stringOnOneLine(const QString &text);
// `text` escaped for a vCard value: "\" doubled, CR removed, LF as "\n", "," as "\,", ";" as "\;".
QString stringEscapedForVCard(const QString &text);
// `text` as the title of a menu item or button shows it as it stands: "&" doubled, so that none
// makes the next character a mnemonic.
QString stringAsMenuTitle(const QString &text);

} // namespace helpers
