// PSTNote.cpp: sticky notes. See PSTNote.h.
#include "PSTNote.h"

#include "DefaultTimeZone.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"

#include "pst_folder.h"
#include "pst_message.h"

namespace
{

// The English text is itself the lookup key, so changing a literal passed here also changes which
// translation is found.
QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

constexpr uint32_t kLidNoteColor = 0x8B00; // PidLidNoteColor (note property set)

// A stored time as a UTC moment; invalid for the core's 1970-01-01 00:00:00 "absent" value.
QDateTime storedTime(const pst_datetime &d)
{
    // The test is on whole seconds since the epoch, so it works only because the time is read as
    // UTC; a local reading would move the "absent" value away from 0.
    const QDateTime t = HelperClass::dateFromOutlookDate(&d, true);
    return t.isValid() && t.toSecsSinceEpoch() != 0 ? t : QDateTime();
}

} // namespace

PSTNote::Ptr PSTNote::noteFromFolderHandler(const pst_folder_handler *folderHandler,
                                            const std::shared_ptr<pst_handler> &pstHandler, uint32_t item)
{
    // The order matters: the row is looked at only after the list is known to be loaded and the
    // index to be below message_count. Testing the kind on the row also avoids opening a record
    // for an item that is no note.
    if (!pstHandler || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        item >= folderHandler->message_count || folderHandler->items[item].kind != PST_ITEM_KIND_NOTE)
        return nullptr;
    return initWithHandle(pstHandler, folderHandler->items[item].nid);
}

PSTNote::Ptr PSTNote::initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid)
{
    if (!pst)
        return nullptr;
    // Only the envelope is loaded, which keeps opening many notes cheap; noteText asks for the
    // body when it is first needed.
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst.get(), nid, 0, PST_LOAD_ENVELOPE);
    // The kind is tested again on the record itself, because this method can be called directly
    // with any nid.
    if (!msg || msg->item_kind != PST_ITEM_KIND_NOTE)
        return nullptr;
    Ptr note(new PSTNote());
    note->m_pst = pst;
    note->m_subject = msg->subject && *msg->subject ? QString::fromUtf8(msg->subject) : L("noname");
    // Named properties have IDs that differ from file to file, so the ID is looked up in this file
    // first. When the file has no such ID, or the note has no such value, the number is 0 and the
    // note shows as blue.
    const uint32_t colorId = PSTClass::namedPropertyId(pst.get(), PST_PSET_NOTE, kLidNoteColor);
    note->m_colorNumber = colorId ? PSTClass::findUint32Property(msg.get(), colorId).value_or(0) : 0;
    // The move comes last because the subject and colour above are still read through msg.
    note->m_msg = std::move(msg);
    return note;
}

uint32_t PSTNote::nid() const
{
    return m_msg ? m_msg->nid : 0;
}

QString PSTNote::noteText() const
{
    // The lock is held during the read too, so a second thread waits for the first instead of
    // reading the body as well. The mutex is not recursive: code holding it must not call noteText
    // or categories.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_text)
        return *m_text;
    // Made before the body is read, so that the read falls within its lifetime; keep() then gets
    // both the cache and the value.
    const PSTReadWatch watch;
    const QString text = PSTClass::noteFromBody(m_msg.get());
    return watch.keep(m_text, text.isEmpty() ? L("This note is empty.") : text);
}

QDateTime PSTNote::noteCreation() const
{
    // The creation date of a note is taken from the submit time of its record.
    return m_msg ? storedTime(m_msg->submit_time) : QDateTime();
}

QDateTime PSTNote::noteModification() const
{
    return m_msg ? storedTime(m_msg->modification_time) : QDateTime();
}

QString PSTNote::noteCreationString() const
{
    // The moment stays in UTC until here; the default time zone is applied only for display.
    return HelperClass::formatDate(noteCreation(), HelperClass::DateStyle::Medium,
                                   HelperClass::DateStyle::Short, DefaultTimeZone::get());
}

QString PSTNote::noteModificationString() const
{
    return HelperClass::formatDate(noteModification(), HelperClass::DateStyle::Medium,
                                   HelperClass::DateStyle::Short, DefaultTimeZone::get());
}

QStringList PSTNote::categories() const
{
    // This is the mutex noteText uses, so the two caches share one lock and a slow body read also
    // holds up this call.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_categories)
        return *m_categories;
    const PSTReadWatch watch;
    return watch.keep(m_categories, categoriesOfMessage(m_msg.get()));
}

QColor PSTNote::noteColor() const
{
    return noteColorForColorNumber(m_colorNumber);
}

// The cases here and in noteIconNameForColorNumber must be changed together, or a note's colour
// and icon will disagree. Example: 7 gives yellow here and "note_yellow" there.
QColor PSTNote::noteColorForColorNumber(int64_t number)
{
    switch (number) {
    case 0:
        return QColor::fromRgbF(0.65f, 0.79f, 0.94f);
    case 1:
        return QColor::fromRgbF(0.8f, 1.0f, 0.8f);
    case 2:
        return QColor::fromRgbF(1.0f, 0.8f, 1.0f);
    case 4:
        return QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    default: // 3, and every number no colour of its own names
        return QColor::fromRgbF(1.0f, 1.0f, 0.8f);
    }
}

// Unlike the colour and the icon, the name keeps unknown numbers apart: 3 is "Yellow Notes", while
// 7 is "Other Notes" although it is drawn yellow.
QString PSTNote::noteColorString() const
{
    switch (m_colorNumber) {
    case 0:
        return L("Blue Notes");
    case 1:
        return L("Green Notes");
    case 2:
        return L("Pink Notes");
    case 3:
        return L("Yellow Notes");
    case 4:
        return L("White Notes");
    default:
        return L("Other Notes");
    }
}

QString PSTNote::noteIconNameForColorNumber(int64_t number)
{
    switch (number) {
    case 0:
        return QStringLiteral("note_blue");
    case 1:
        return QStringLiteral("note_green");
    case 2:
        return QStringLiteral("note_pink");
    case 4:
        return QStringLiteral("note_white");
    default:
        return QStringLiteral("note_yellow");
    }
}

QString PSTNote::html() const
{
    // Stored text may contain markup characters, so subject and categories pass through escapeHTML
    // and the note text through plainToHTMLFromString before they join the page.
    QString h =
        QStringLiteral("<html><body style=\"font-family: Lucida Grande\"><span style=\"font-size: 16px;\">") +
        HelperClass::escapeHTML(m_subject) + QStringLiteral("</span>");
    // categories() and noteText() each take and release the lock by themselves, so this method
    // must not hold it.
    const QStringList cats = categories();
    if (!cats.isEmpty()) {
        h += QStringLiteral("<hr><span style=\"font-size: 10px; font-weight: bold;\">") +
             HelperClass::escapeHTML(L("Categories: ")) +
             QStringLiteral("</span><span style=\"font-size: 10px; font-weight: normal;\">");
        // The separator goes before every entry but the first, so two categories read "A, B".
        for (qsizetype i = 0; i < cats.size(); ++i)
            h += (i ? QStringLiteral(", ") : QString()) + HelperClass::escapeHTML(cats[i]);
        h += QStringLiteral("</span>");
    }
    h += QStringLiteral("<hr>") + HelperClass::plainToHTMLFromString(noteText()) + QStringLiteral("<hr>");
    h += QStringLiteral("<table width=100%>");
    // The labels stay untranslated keys here and are looked up in the loop, once a row is known to
    // be needed.
    const std::pair<const char *, QDateTime> dates[] = {{"Created on: ", noteCreation()},
                                                        {"Modified on: ", noteModification()}};
    for (const auto &[label, date] : dates) {
        const QString text = HelperClass::formatDate(date, HelperClass::DateStyle::Long,
                                                     HelperClass::DateStyle::Long, DefaultTimeZone::get());
        // A date that formats to nothing gets no row, so a note without either date ends with an
        // empty table.
        if (text.isEmpty())
            continue;
        // Label and date are joined first and escaped as one text. The label's trailing space and
        // the one in the format make two, which HTML shows as one.
        h += QStringLiteral("<tr><td style=\"text-align: right; font-size: 10px; font-family: Lucida Grande; "
                            "font-style: italic;\">") +
             HelperClass::escapeHTML(platform::format(QStringLiteral("%@ %@"), {L(label), text})) +
             QStringLiteral("</td></tr>");
    }
    h += QStringLiteral("</table>");
    return h;
}

int64_t PSTNote::groupByImportanceNumber() const
{
    // Without a record the note counts as 1, normal importance in MAPI.
    return m_msg ? m_msg->importance : 1;
}

QString PSTNote::groupByImportanceDescription() const
{
    return importanceDescription(groupByImportanceNumber());
}

const ItemKeyTable &PSTNote::keyTable() const
{
    using N = PSTNote;
    // Built once, on the first call, and shared by all notes, so nothing in it may depend on this
    // object. The parent call must stay qualified: a plain keyTable() is virtual and would come
    // back here. The table keeps the parent's address, so the parent table has to live as long.
    static const ItemKeyTable table(&PSTItem::keyTable(),
                                    {
                                        {ItemKey::NoteSubject, &itemGetter<N, &N::noteSubject>},
                                        {ItemKey::NoteCreation, &itemGetter<N, &N::noteCreation>},
                                        {ItemKey::NoteModification, &itemGetter<N, &N::noteModification>},
                                        {ItemKey::NoteColorString, &itemGetter<N, &N::noteColorString>},
                                        {ItemKey::NoteColorNumber, &itemGetter<N, &N::noteColorNumber>},
                                        {ItemKey::Categories, &itemGetter<N, &N::categories>},
                                    });
    return table;
}

QString PSTNote::description() const
{
    // The nid is written in base 16 to match the 0x before it: 2097188 reads 0x200024.
    return QStringLiteral("PSTNote nid 0x%1: %2 (colour %3)")
        .arg(nid(), 0, 16)
        .arg(m_subject)
        .arg(m_colorNumber);
}
