// NoteExport.cpp: the notes export. See NoteExport.h.
#include "NoteExport.h"

#include "CoreRecords.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "MboxWriter.h"
#include "StringHelpers.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"

#include <cmath>

namespace
{

// Only an mbox run hands this to ExportFolderPlaces (beginFile), because there a folder's last
// component also becomes a file name. Text and RTF runs pass an empty list, since their places are
// directories alone.
const QStringList kMboxExtension = {QStringLiteral("mbox")};

// The core gives every time a record lacks this placeholder.
bool hasTime(const pst_datetime &d)
{
    // A zero month or day means no time. The placeholder is matched to the second, so 1970-01-01
    // 00:00:01 still counts as a time.
    return d.month != 0 && d.day != 0 &&
           !(d.year == 1970 && d.month == 1 && d.day == 1 && d.hour == 0 && d.minute == 0 && d.second == 0);
}

// "<label><long date and time>\r\n" in the display zone; empty without the time.
QByteArray dateLine(const char *labelKey, const pst_datetime &d)
{
    if (!hasTime(d))
        return {};
    const QString text =
        HelperClass::formatDate(HelperClass::dateFromOutlookDate(&d, true), HelperClass::DateStyle::Long,
                                HelperClass::DateStyle::Long, false);
    // A date that cannot be formatted drops the whole line, so no label stands without its value.
    if (text.isEmpty())
        return {};
    return (platform::localizedString(QString::fromLatin1(labelKey)) + text).toUtf8() + "\r\n";
}

// The core's date text with the given option bits; empty when it cannot make one.
QByteArray rfc822(const pst_datetime &d, uint32_t options)
{
    char *text = pst_datetime_rfc822(d, options);
    if (!text)
        return {};
    QByteArray out(text);
    // The text comes as a malloc'd C string; it is copied into the byte array first and then
    // released here.
    free(text);
    return out;
}

// A header value: as it is when it is printable ASCII, else one RFC 2047 encoded word list.
QByteArray headerText(const char *text)
{
    const QByteArray raw(text ? text : "");
    bool plain = true;
    // Bytes of UTF-8 sequences fail this test whether char is signed or not. Tabs and line breaks
    // fail it too, so a subject holding CR LF is encoded and cannot start a header line of its
    // own.
    for (char c : raw)
        plain = plain && c >= 0x20 && c < 0x7F;
    if (plain)
        return raw;
    char *encoded = pst_rfc2047_encode_b("utf-8", raw.constData());
    // A failed encoding leaves the value empty; the entry is still written, with a bare "Subject:
    // ".
    if (!encoded)
        return {};
    QByteArray out(encoded);
    free(encoded);
    return out;
}

} // namespace

// The base class is initialized before m_options, so it reads the destination and the files before
// the options are moved from.
NoteExport::NoteExport(NoteExportOptions options)
    : FolderWalkExport(options.destination, options.psts, PST_FOLDER_KIND_NOTE, PST_ITEM_KIND_NOTE, false),
      m_options(std::move(options))
{
}

// Defined here because the header only forward-declares ExportFile, and destroying the unique_ptr
// needs the complete type.
NoteExport::~NoteExport() = default;

QByteArray NoteExport::textContent(pst_msg_handler *msg, int dateLocation)
{
    if (!msg)
        return {};
    const QByteArray body = PSTClass::messagePlainBodyBytes(msg);
    QByteArray dates;
    if (dateLocation == NoteExportOptions::DatesBefore || dateLocation == NoteExportOptions::DatesAfter)
        dates =
            dateLine("Created on: ", msg->creation_time) + dateLine("Modified on: ", msg->modification_time);
    // Without dates the separating empty line goes too, so the file starts with the body.
    if (dateLocation == NoteExportOptions::DatesBefore)
        return dates.isEmpty() ? body : dates + "\r\n" + body;
    if (dateLocation == NoteExportOptions::DatesAfter)
        return body + "\r\n--\r\n" + dates;
    return body;
}

QByteArray NoteExport::rtfDocument(const QByteArray &text, const QString &family, double points)
{
    // A font name ends at ";" in the font table, and braces or backslashes would open groups.
    QString font;
    // Characters outside printable ASCII are dropped as well, which lets the name go into the
    // header through toLatin1 without loss.
    for (QChar c : family.isEmpty() ? QString::fromLatin1(kDefaultRtfFont) : family) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u';' && c != u'{' && c != u'}' && c != u'\\')
            font.append(c);
    }
    // A name made only of dropped characters, such as one in a non-Latin script, ends up here with
    // nothing left.
    if (font.trimmed().isEmpty())
        font = QString::fromLatin1(kDefaultRtfFont);
    // RTF sizes count half points: 10.5 points gives 21. The finite and range tests come before
    // lround, so NaN or a huge size gives 24, which is 12 points.
    const int halfPoints =
        std::isfinite(points) && points >= 1 && points <= 1000 ? int(std::lround(points * 2)) : 24;
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil " + font.toLatin1() +
                     ";}}\n\\pard\\f0\\fs" + QByteArray::number(halfPoints) + " ";
    const QString s = QString::fromUtf8(text);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r') {
            // The CR of a CR LF pair is skipped and its LF makes the paragraph; a lone CR or lone
            // LF makes one by itself.
            if (i + 1 < s.size() && s.at(i + 1) == u'\n')
                continue;
            out += "\\par\n";
        } else if (c == u'\n') {
            out += "\\par\n";
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // A signed 16-bit number, each half of a surrogate pair on its own.
            out += "\\u" + QByteArray::number(int(int16_t(c))) + "\\'3f";
        }
    }
    out += "\n}\n";
    return out;
}

// Builds the whole entry in memory, so exportItem can still reject it after the body was read and
// before anything reaches the file.
QByteArray NoteExport::mboxEntry(pst_msg_handler *msg, bool useCreationDate)
{
    if (!msg)
        return {};
    const pst_datetime *chosen = nullptr;
    const pst_datetime *first = useCreationDate ? &msg->creation_time : &msg->submit_time;
    const pst_datetime *second = useCreationDate ? &msg->submit_time : &msg->modification_time;
    if (hasTime(*first))
        chosen = first;
    else if (hasTime(*second))
        chosen = second;
    // A note with neither time is dated to the epoch, because both the separator line and the Date
    // field need a date.
    const pst_datetime epoch = pst_datetime_from_filetime(116444736000000000ULL); // 1970-01-01
    const pst_datetime &date = chosen ? *chosen : epoch;
    const QByteArray dateText = rfc822(date, PST_RFC822_WEEKDAY | PST_RFC822_TIME | PST_RFC822_ZONE);
    if (dateText.isEmpty())
        return {};
    const QByteArray text = "Subject: " + headerText(msg->subject) + "\r\nDate: " + dateText +
                            "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                            PSTClass::messagePlainBodyBytes(msg);
    QByteArray entry;
    MboxWriter::appendEntry(entry, MboxWriter::fromLine(nullptr, &date), text.constData(),
                            size_t(text.size()));
    return entry;
}

void NoteExport::beginFile(const PSTToExport &entry)
{
    const QStringList rootPlace = makeFilePlace(entry, QStringLiteral("Exported Notes"));
    if (rootPlace.isEmpty())
        return;
    const bool mbox = m_options.format == NoteExportOptions::Format::Mbox;
    // Replaces the places of the previous file. beginFolder dereferences m_places, so this must
    // have run before the first folder.
    m_places.emplace(destination(), rootPlace, foldersOf(entry), mbox ? kMboxExtension : QStringList());
}

void NoteExport::beginFolder(const FolderToExport &folder)
{
    m_folderPlace = m_places->placeOf(folder);
    m_mbox.reset();
    m_mboxEntries = 0;
}

NoteExport::ItemOutcome NoteExport::exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject)
{
    // Declared before the message is opened, and asked only after the body has been read, so that
    // a failed read in between can be noticed.
    const PSTReadWatch watch;
    const PstMsgPtr msg = PSTClass::openMessageFromPst(file.pst(), nid, 0, PST_LOAD_ALL);
    if (!msg)
        return ItemOutcome::Skipped;
    if (msg->item_kind != PST_ITEM_KIND_NOTE)
        return ItemOutcome::OtherKind;
    *subject = QString::fromUtf8(msg->subject ? msg->subject : "");
    if (m_options.format == NoteExportOptions::Format::Mbox) {
        const QByteArray entry = mboxEntry(msg.get(), m_options.useCreationDate);
        if (entry.isEmpty() || !watch.sound())
            return ItemOutcome::Skipped;
        QString error;
        // The file is made at the first note that yields an entry, so a folder without one leaves
        // no mbox file.
        if (!m_mbox) {
            // The last component of the folder's place becomes the file name: a place ending in
            // Store, Notes gives Notes.mbox inside Store.
            QStringList parent = m_folderPlace;
            const QString fileName = parent.takeLast() + QStringLiteral(".mbox");
            m_mbox = destination().createFile(parent, fileName, &error);
            if (!m_mbox) {
                fail(error, QStringLiteral("Failed to create file: %@"),
                     destination().pathOf(parent + QStringList{fileName}));
                return ItemOutcome::Skipped;
            }
        }
        if (!m_mbox->write(entry)) {
            // The file is dropped with the notes written to it so far (endFolder).
            fail(m_mbox->errorText(), QStringLiteral("Failed to write file: %@"), m_mbox->path());
            return ItemOutcome::Skipped;
        }
        // Counted only after a successful write; endFolder returns this number when the file is
        // lost.
        ++m_mboxEntries;
        return ItemOutcome::Exported;
    }
    const QByteArray text = textContent(msg.get(), m_options.dateLocation);
    if (text.isEmpty() || !watch.sound())
        return ItemOutcome::Skipped;
    const QByteArray content = m_options.format == NoteExportOptions::Format::Rtf
                                   ? rtfDocument(text, m_options.rtfFontFamily, m_options.rtfFontSize)
                                   : text;
    return writeNoteFile(*subject, content) ? ItemOutcome::Exported : ItemOutcome::Skipped;
}

bool NoteExport::writeNoteFile(const QString &subject, const QByteArray &content)
{
    const QString extension =
        m_options.format == NoteExportOptions::Format::Rtf ? QStringLiteral("rtf") : QStringLiteral("txt");
    QString name = helpers::stringTruncatedAt(HelperClass::saneFilename(subject), 60);
    // The test is on the subject itself, not on the cleaned name, and replaces whatever cleaning
    // made of an empty one.
    if (subject.isEmpty())
        name = QStringLiteral("noname");
    return writeNewFile(m_folderPlace, name, extension, content);
}

// Returns how many notes already reported as Exported were lost with their mbox file; 0 when it
// was committed or none was made.
int NoteExport::endFolder()
{
    int lost = 0;
    // An earlier failure is tested first, so a file with a failed write is never committed.
    if (m_mbox && failed()) {
        lost = m_mboxEntries; // the file goes uncommitted
    } else if (m_mbox && !m_mbox->commit()) {
        fail(m_mbox->errorText(), QStringLiteral("Failed to write file: %@"), m_mbox->path());
        lost = m_mboxEntries;
    }
    m_mbox.reset();
    m_mboxEntries = 0;
    return lost;
}
