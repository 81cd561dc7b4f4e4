// ItemListModel.cpp: rows, row texts and row painting of the item table.
#include "ItemListModel.h"

#include "CellViews.h"
#include "HelperClass.h"
#include "ImageHelpers.h"
#include "ItemImages.h"
#include "ItemsGroupArray.h"
#include "LocalizedStrings.h"
#include "MessageCell.h"
#include "PSTAppointment.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTJournal.h"
#include "PSTMessage.h"
#include "PSTNote.h"
#include "PSTTask.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "RowViews.h"
#include "StringHelpers.h"
#include "SystemLook.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTextDocument>

namespace
{

// A row shows one line of each text: subjects and names may hold line breaks and tabs, which
// become spaces (a CR LF split between two runs gives one space too).
AttributedString onOneLine(const AttributedString &text)
{
    // Runs are folded one at a time so that each keeps its style. The carriage return that ended
    // one run must be remembered for the next: runs "A\r" and "\nB" give "A " and "B", because the
    // second run loses its leading line feed before it is folded.
    AttributedString out;
    bool afterCR = false;
    for (const TextRun &run : text.runs()) {
        QString part = run.text;
        if (afterCR && part.startsWith(u'\n'))
            part.remove(0, 1);
        // Tested on the run as stored, not on the folded text, in which the carriage return has
        // already become a space.
        afterCR = run.text.endsWith(u'\r');
        out.append(helpers::stringOnOneLine(part), run.style);
    }
    return out;
}

// The last step of rowTexts() for item rows. The painting code and accessibleText() can therefore
// take each of these texts as a single line. A title row returns before this step and folds its
// own text.
void putOnOneLine(ItemListModel::RowTexts &t)
{
    for (QString *text : {&t.line1, &t.line2, &t.date, &t.extra, &t.preview, &t.task.subject})
        *text = helpers::stringOnOneLine(*text);
    // The name carries styles, so it goes through the run-wise version; folding it as a plain
    // string would lose the bold parts.
    t.name = onOneLine(t.name);
}

// `key` is looked up in the localized strings only when `value` is empty. It must be Latin-1 text.
QString orPlaceholder(const QString &value, const char *key)
{
    return value.isEmpty() ? platform::localizedString(QString::fromLatin1(key)) : value;
}

// An invalid date gives an empty string, which paint() and accessibleText() both read as "no date"
// and leave out. `withTime` adds the short time after the short date: journal rows ask for it,
// message rows do not.
QString shortDate(const QDateTime &date, bool withTime)
{
    if (!date.isValid())
        return QString();
    return HelperClass::formatDate(date, HelperClass::DateStyle::Short,
                                   withTime ? HelperClass::DateStyle::Short : HelperClass::DateStyle::None,
                                   false);
}

// The generic person drawn in the photo column of a message whose sender has no photo.
const QImage &genericRowPhoto()
{
    // Scaled and converted on the first call, then shared by all later ones. prepareFirstPaint()
    // makes that first call ahead of time so that painting a message row need not wait for it.
    static const QImage generic = PSTContact::genericPersonImage()
                                      .scaled(MessageCell::kPhotoSize, MessageCell::kPhotoSize,
                                              Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return generic;
}

// The generic person drawn in a contact row whose contact has no photo: one image for every such
// row (the stored image has 16 bits a channel: converted once to 8).
const QImage &genericContactPhoto()
{
    static const QImage generic = [] {
        // Two pixels for each logical point. With the device pixel ratio of 2 set below, the image
        // still measures at most kContactImageSize points a side but stays sharp on a high-density
        // screen.
        constexpr int side = ItemListModel::kContactImageSize * 2;
        QImage image = PSTContact::genericPersonImage()
                           .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        return image;
    }();
    return generic;
}

// The image of a distribution list row ("people_group").
const QImage &groupImage()
{
    static const QImage image = itemviewers::groupIcon(ItemListModel::kContactImageSize * 2);
    return image;
}

// The image `cache` keeps under `name`, made by `make` the first time it is asked for.
template <typename Make>
QImage cachedImage(QHash<QString, QImage> &cache, const QString &name, const Make &make)
{
    // Whatever `make` returns is stored, a null image included, so an image that could not be made
    // is not tried again for that name. Entries stay until the program ends, which suits the small
    // sets of names used here. The image is returned by value, which is cheap because QImage
    // shares its pixels.
    auto hit = cache.constFind(name);
    if (hit == cache.constEnd())
        hit = cache.insert(name, make());
    return hit.value();
}

// The icon of a note's colour, made once per name.
QImage noteRowIcon(const QString &name)
{
    // The table has no lock: it relies on rows being painted on the GUI thread.
    static QHash<QString, QImage> icons;
    return cachedImage(icons, name,
                       [&] { return itemviewers::noteIconNamed(name, ItemListModel::kNoteIconSize * 2); });
}

// The icon of a journal entry's type, read once per type.
QImage journalRowIcon(const PSTJournal &journal)
{
    static QHash<QString, QImage> icons;
    // The key is the name of the icon, not the entry, so entries with the same icon name share one
    // image and iconImage() runs for the first of them only.
    return cachedImage(icons, journal.iconImageName(), [&] { return journal.iconImage(); });
}

// The paper clip, in its own colours or, given a colour, all in that colour (on a selected row, in
// the colour of the row's text, which reads on the selection).
QPixmap rowClip(const QColor &color = QColor())
{
    // Each colour has its own key: the base name alone for the clip in its own colours, the base
    // name followed by, say, "#ffffff" for a white one. A new selection colour after a palette
    // change thus gets its own pixmap instead of a stale one.
    const QString key = QStringLiteral("pststrell-row-clip") + (color.isValid() ? color.name() : QString());
    QPixmap clip;
    // QPixmapCache has a size limit and may drop entries at any time, so a miss is normal here and
    // the pixmap is simply made again.
    if (!QPixmapCache::find(key, &clip)) {
        const QImage image(QStringLiteral(":/images/attachment.png"));
        clip = QPixmap::fromImage(color.isValid() ? helpers::imageTintedWithColor(image, color) : image);
        QPixmapCache::insert(key, clip);
    }
    return clip;
}

} // namespace

ItemListModel::ItemListModel(QObject *parent) : QAbstractListModel(parent)
{
    // Dates are drawn in the chosen zone: a new choice (the calendar's zone menu, the
    // preferences) redraws every row.
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::timezone_conversionChanged, this, [this] {
                // An empty model has no last row: index(-1) would be invalid, so nothing is
                // emitted. No texts need to be thrown away, because rowTexts() formats the dates
                // anew at each call.
                if (const int rows = rowCount(); rows > 0)
                    emit dataChanged(index(0), index(rows - 1));
            });
}

ItemListModel::~ItemListModel() = default;

// Takes over a finished arrangement, or null for an empty list. In search mode the rows shown keep
// coming from m_results; the arrangement stored here appears once setSearchMode(false) drops the
// results.
void ItemListModel::setArrangement(ItemComplexArray::ArrangementPtr arrangement)
{
    beginResetModel();
    m_arrangement = std::move(arrangement);
    endResetModel(); // the row loader hears of it (MessageCellLoader)
}

// The search results take precedence over the arrangement whenever they exist. The other row
// methods make the same choice in the same order, and must go on doing so, or row numbers would
// point into the wrong list.
int ItemListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (m_results)
        return int(m_results->count());
    return m_arrangement ? int(m_arrangement->rows.size()) : 0;
}

// A row out of range gives a default Row, whose item is null, so its isTitle() answers true.
// Callers that must tell "title" from "no such row" check the range first, as isTitleRow(),
// rowTexts() and rowHeight() do. The Row is a copy and holds its own reference to the item.
ItemComplexArray::Row ItemListModel::rowAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (!m_results)
        return m_arrangement->rows[row];
    const GroupArray::Row r = m_results->objectAtIndex(row);
    // Search results have their own row type; it is converted here so that the rest of the model
    // sees one kind of row: an item with an empty title, or a null item with the group's title.
    return r.isItem() ? ItemComplexArray::Row{r.item, QString()} : ItemComplexArray::Row{nullptr, r.title()};
}

// Null for a title row as well as for a row out of range.
PSTItem::Ptr ItemListModel::itemAt(int row) const
{
    return rowAt(row).item;
}

bool ItemListModel::isTitleRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    // A row is looked at in place, without taking a reference to its item: the table asks every
    // row's flags each time it lays the rows out. In search mode only the row's place is asked.
    if (!m_results)
        return m_arrangement->rows.at(row).isTitle();
    // The flat row is split into a group and a place within it. A group without a place is the
    // title row; a row that belongs to no group has neither and counts as an item.
    const auto [group, local] = m_results->complexIndexFromIndex(row);
    return group != GroupArray::NotFound && local == GroupArray::NotFound;
}

// The accessors are tried in turn and the first that answers non-null decides. rowTexts() and
// rowHeight() both rely on this, so the height of a row always fits the kind of content drawn in
// it. A new kind needs a branch here as well as in their switches.
ItemListModel::RowKind ItemListModel::kindOf(PSTItem &item)
{
    if (item.messageItem())
        return RowKind::Message;
    if (item.contactItem())
        return RowKind::Contact;
    if (item.distlistItem())
        return RowKind::DistList;
    if (item.noteItem())
        return RowKind::Note;
    if (item.journalItem())
        return RowKind::Journal;
    if (item.appointmentItem())
        return RowKind::Appointment;
    if (item.taskItem())
        return RowKind::Task;
    return RowKind::None;
}

// Gathers all that is needed to draw or read out one row, so that painting does not touch the item
// itself. A row out of range gives the default texts, which paintWithCell() draws as a separator.
// Nothing is kept between calls: each repaint reads the item again.
ItemListModel::RowTexts ItemListModel::rowTexts(int row) const
{
    RowTexts t;
    if (row < 0 || row >= rowCount())
        return t;
    const ItemComplexArray::Row r = rowAt(row);
    if (r.isTitle()) {
        t.kind = RowKind::Title;
        t.line1 = helpers::stringOnOneLine(r.title);
        return t;
    }
    // Not null here: a row without an item is a title and has returned above.
    PSTItem &item = *r.item;
    t.kind = kindOf(item);
    switch (t.kind) {
    case RowKind::Message: {
        PSTMessage &m = *item.messageItem();
        const bool sent = m.parentFolder() && m.parentFolder()->sentFolder();
        // In a sent folder the sender would be the same person on nearly every row, so the
        // recipients are shown instead. A message without a parent folder is treated as a received
        // one.
        t.line1 = sent ? m.to_string() : m.from();
        t.line2 = m.subject();
        t.date = shortDate(m.sent(), false);
        t.attachment = m.hasAttachments();
        // The preview and photo come from the row loader's cache. While it has nothing for this
        // item, or no loader is set, restLoaded stays false and paint() leaves the photo column
        // empty. The values are copied out at once, so the texts do not depend on the cache entry
        // staying alive.
        if (const MessageCell::Rest *rest = m_cellLoader ? m_cellLoader->cached(&item) : nullptr) {
            t.restLoaded = true;
            t.preview = rest->preview;
            t.photo = rest->photo;
        }
        break;
    }
    case RowKind::Contact: {
        PSTContact &contact = *item.contactItem();
        t.name = contact.fullName();
        // A contact stored with a display name only has no name parts to order: it shows that.
        if (t.name.isEmpty())
            t.name = AttributedString(contact.fullNameForView());
        // The plain form of the styled name: the cell draws `name`, while DisplayRole and
        // accessibleText() use `line1`.
        t.line1 = t.name.plainText();
        t.line2 = orPlaceholder(contact.allEmails(), "No email address");
        if (const MessageCell::Rest *rest = m_cellLoader ? m_cellLoader->cached(&item) : nullptr) {
            t.restLoaded = true;
            // The generic person is filled in only after the load has answered. Before that the
            // photo stays null, so a contact that has a photo does not first flash the generic
            // one.
            t.photo = rest->photo.isNull() ? genericContactPhoto() : rest->photo;
        }
        break;
    }
    case RowKind::DistList: {
        PSTDistList &list = *item.distlistItem();
        t.line1 = orPlaceholder(list.listName(), "No name");
        t.line2 = orPlaceholder(list.summary(), "Empty list");
        t.image = groupImage();
        break;
    }
    case RowKind::Note: {
        PSTNote &note = *item.noteItem();
        t.line1 = note.noteSubject();
        // The date shown follows the sort preference: the creation date for choice 2, the
        // modification date for the others.
        t.line2 = PSTPreferencesController::sharedController()->noteSortOrderField() == 2
                      ? note.noteCreationString()
                      : note.noteModificationString();
        // Only the name is passed on; the image is fetched from the note icon cache when the row
        // is painted.
        t.icon = note.noteIconName();
        break;
    }
    case RowKind::Journal: {
        PSTJournal &journal = *item.journalItem();
        t.line1 = journal.subject();
        t.date = shortDate(journal.startDate(), true);
        t.extra = journal.durationString();
        t.image = journalRowIcon(journal);
        break;
    }
    case RowKind::Appointment: {
        PSTAppointment &appointment = *item.appointmentItem();
        t.line1 = appointment.subject();
        // A full-day appointment shows its first day without a time. Others show the start with
        // its time, and one without a valid start keeps an empty date.
        if (appointment.fullDay())
            t.date = HelperClass::formatDay(appointment.allDayDays().first, HelperClass::DateStyle::Medium);
        else if (appointment.wholeStart().isValid())
            t.date = HelperClass::formatDate(appointment.wholeStart(), HelperClass::DateStyle::Medium,
                                             HelperClass::DateStyle::Short, false);
        t.extra = appointment.durationString();
        t.image = appointment.icon();
        break;
    }
    case RowKind::Task: {
        PSTTask &task = *item.taskItem();
        t.line1 = task.subject();
        // Two forms of the same task: the values go to TaskCell, which draws from them, while the
        // lines made from them below serve accessibleText(). The subject inside `task` is what
        // gets painted, which is why putOnOneLine() folds it too.
        t.task = {task.subject(),   task.percentage(),    int(task.status()),
                  task.startDate(), task.dateCompleted(), task.dueDate()};
        const TaskCell::Lines lines = TaskCell::taskLines(t.task, QDateTime::currentDateTimeUtc());
        t.line2 = lines.dateLine;
        t.date = lines.dueLine;
        break;
    }
    case RowKind::Title:
    // The switch is reached with None for an item of no known kind; titles have returned earlier
    // and are listed to keep the switch complete. The text set here is what makes paintWithCell()
    // tell such an item from a row that no longer exists.
    case RowKind::None:
        t.line1 = item.sortBySubjectString();
        break;
    }
    putOnOneLine(t);
    return t;
}

// Joins the non-empty texts of a row with line breaks, in reading order. A title row, which has
// `line1` alone, gives a single line with no trailing breaks.
QString ItemListModel::accessibleText(const RowTexts &t)
{
    QStringList lines;
    const auto add = [&lines](const QString &line) {
        if (!line.isEmpty())
            lines << line;
    };
    switch (t.kind) {
    case RowKind::Message:
        // As drawn: sender, subject, the preview under it, the date at the right.
        add(t.line1);
        add(t.line2);
        add(t.preview);
        add(t.date);
        break;
    case RowKind::Journal:
    case RowKind::Appointment:
        add(t.line1);
        add(t.date);
        add(t.extra);
        break;
    default:
        add(t.line1);
        add(t.line2);
        add(t.date);
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

// Fixed heights per kind, so laying out a long list needs no text measuring. They must leave room
// for what the painting code draws: a message row of 76 has 64 left inside its margins of 6 for
// sender, subject and preview.
int ItemListModel::rowHeight(int row) const
{
    if (row < 0 || row >= rowCount())
        return 40;
    const ItemComplexArray::Row r = rowAt(row);
    if (r.isTitle())
        return 25;
    switch (kindOf(*r.item)) {
    case RowKind::Message:
        return 76;
    case RowKind::Task:
        return 60;
    case RowKind::Contact:
    case RowKind::DistList:
        return 50;
    default:
        return 40;
    }
}

// Finds the next row that can be selected, skipping group titles. Any negative `row` starts the
// search at row 0; -1 means there is none.
int ItemListModel::nextRowWithDataAfterRow(int row) const
{
    const int count = rowCount();
    for (int r = std::max(row + 1, 0); r < count; ++r)
        if (!rowAt(r).isTitle())
            return r;
    return -1;
}

int ItemListModel::prevRowWithDataBeforeRow(int row) const
{
    // A `row` past the end is brought back to the end: with 10 rows, both 10 and 50 start the
    // search at row 9. Row 0 or less gives -1.
    for (int r = std::min(row, rowCount()) - 1; r >= 0; --r)
        if (!rowAt(r).isTitle())
            return r;
    return -1;
}

// Searches the rows from the top and gives the first match, so an item listed under several groups
// is found in the first of them. Returns -1 when no row has it. The cost grows with the length of
// the list.
int ItemListModel::rowForNid(uint32_t nid) const
{
    const int count = rowCount();
    for (int r = 0; r < count; ++r) {
        const PSTItem::Ptr item = rowAt(r).item;
        if (item && item->itemNid() == nid)
            return r;
    }
    return -1;
}

// ---- search mode ---------------------------------------------------------------------------------

void ItemListModel::setupSearchResults()
{
    const PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    auto results = std::make_unique<ItemsGroupArray>();
    // The log of inserted rows is what addSearchResults() reads to tell the table which rows are
    // new.
    results->setUseInsertLog(true);
    switch (prefs->searchResultsGroupByField()) {
    case 1:
        results->setGroupByKey(QStringLiteral("groupByImportanceNumber"));
        results->setGroupNameKey(QStringLiteral("groupByImportanceDescription"));
        results->setDefaultGroupName(platform::localizedString(QStringLiteral("Unspecified Importance")));
        break;
    case 2:
        results->setGroupByKey(QStringLiteral("groupByCategoriesArray"));
        break;
    case 3:
        results->setGroupByKey(QStringLiteral("parentFolderName"));
        break;
    default:
        // With any other value no group key is set and the results are one ungrouped list.
        break;
    }
    using C = ItemSortDescriptor::Comparison;
    switch (prefs->searchResultsSortOrderField()) {
    case 1:
        // The preference stores "descending" while the descriptor takes "ascending", hence the
        // negation here and in the cases below.
        results->setSortDescriptor(ItemSortDescriptor::named(
            u"sortBySubjectString", !prefs->searchResultsSortSubjectDescending(), C::CaseInsensitive));
        break;
    case 2:
        results->setSortDescriptor(
            ItemSortDescriptor::named(u"sortByDateDate", !prefs->searchResultsSortDateDescending()));
        break;
    case 3:
        results->setSortDescriptor(ItemSortDescriptor::named(
            u"sortByFromString", !prefs->searchResultsSortFromDescending(), C::CaseInsensitive));
        break;
    case 4:
        results->setSortDescriptor(ItemSortDescriptor::named(
            u"sortByToString", !prefs->searchResultsSortToDescending(), C::CaseInsensitive));
        break;
    default:
        break;
    }
    // The filter text lives in the model, not just in the list, so a list rebuilt by
    // clearSearchResults() or rearrangeSearchResults() still honours what the user typed.
    if (!m_resultsFilter.isEmpty())
        results->setFilterPredicate(
            ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), m_resultsFilter));
    m_results = std::move(results);
}

void ItemListModel::setSearchMode(bool on)
{
    if (on == searchMode())
        return;
    beginResetModel();
    // Cleared before the list is set up, so each search starts unfiltered and a text from the
    // previous one does not hide new results.
    m_resultsFilter.clear();
    if (on)
        setupSearchResults();
    else
        m_results.reset();
    endResetModel();
}

// Empties the results for a new search without leaving search mode. The filter text is kept, and
// the sort and group preferences are read again.
void ItemListModel::clearSearchResults()
{
    if (!m_results)
        return;
    beginResetModel();
    setupSearchResults();
    endResetModel();
}

void ItemListModel::rearrangeSearchResults()
{
    if (!m_results)
        return;
    // Taken before setupSearchResults() destroys the list that holds them. These are the unsorted
    // items, so the new sorting and grouping start from the order in which the results came in.
    const QList<PSTItem::Ptr> items = m_results->unsortedArray();
    beginResetModel();
    setupSearchResults();
    m_results->setArray(items);
    endResetModel();
}

// Adds a batch of results as they arrive. Rows are announced as insertions instead of a model
// reset, so the table keeps its selection and scroll position while the search goes on.
void ItemListModel::addSearchResults(const QList<PSTItem::Ptr> &items)
{
    if (!m_results || items.isEmpty())
        return;
    for (const PSTItem::Ptr &item : items)
        m_results->addObject(item);
    // The logged rows are the new rows' final places, ascending: inserted in that order into the
    // rows the table knows, they give the rows it must show. Consecutive rows go as one range.
    const std::optional<GroupArray::RowSet> inserted = m_results->loggedInserts();
    // Nothing to announce, for instance when the filter hides all of the new items.
    if (!inserted || inserted->isEmpty())
        return;
    qsizetype first = inserted->first(), last = first;
    const auto announce = [this](qsizetype from, qsizetype to) {
        beginInsertRows(QModelIndex(), int(from), int(to));
        endInsertRows();
    };
    // Joins neighbouring rows into ranges. For logged rows 2, 3 and 7: row 3 extends the range to
    // 2-3, row 7 does not follow on, so 2-3 is announced and a new range starts at 7. The call
    // after the loop announces that last one, 7-7.
    for (qsizetype i = 1; i < inserted->size(); ++i) {
        const qsizetype row = inserted->at(i);
        if (row == last + 1) {
            last = row;
            continue;
        }
        announce(first, last);
        first = last = row;
    }
    announce(first, last);
}

// Typing the same text again, or calling this outside search mode, does nothing. Hidden items stay
// in the list, so a shorter or empty text brings them back.
void ItemListModel::setSearchResultsFilter(const QString &text)
{
    if (!m_results || text == m_resultsFilter)
        return;
    beginResetModel();
    m_resultsFilter = text;
    if (text.isEmpty())
        m_results->setFilterPredicate(std::nullopt);
    else
        m_results->setFilterPredicate(ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), text));
    (void)m_results->loggedInserts(); // a new arrangement: the table reads it whole
    endResetModel();
}

qsizetype ItemListModel::searchResultsCount(bool filtered) const
{
    return m_results ? m_results->nonGroupItemsCountForFilteredData(filtered) : 0;
}

// Both modes give the same structure, so the text for the window title is made one way. In search
// mode the totals are read from the results list at each call.
ItemComplexArray::Counters ItemListModel::counters() const
{
    if (!m_results)
        return m_arrangement ? m_arrangement->counters : ItemComplexArray::Counters{};
    ItemComplexArray::Counters c;
    c.mails = m_results->totMessages();
    c.contacts = m_results->totContacts();
    c.distLists = m_results->totLists();
    c.journals = m_results->totJournals();
    c.calendars = m_results->totAppointments();
    c.tasks = m_results->totTasks();
    c.notes = m_results->totNotes();
    return c;
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before the list shrank may point past the end; it gets an empty value.
    const int row = index.row();
    if (!index.isValid() || row >= rowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const RowTexts t = rowTexts(row);
        // The subject stands for a message, and that is its second line; the first holds the
        // sender or recipients. For the other kinds the first line is the name, subject or title.
        return t.kind == RowKind::Message ? t.line2 : t.line1;
    }
    case Qt::AccessibleTextRole:
        return accessibleText(rowTexts(row));
    case Qt::ToolTipRole:
        // Group titles are PST text (senders, subjects, categories): never markup in a tooltip.
        return isTitleRow(row) ? QVariant(Qt::convertFromPlainText(rowAt(row).title)) : QVariant();
    case Qt::SizeHintRole:
        return QSize(200, rowHeight(row));
    case IsTitleRole:
        return isTitleRow(row);
    case ItemNidRole: {
        const PSTItem::Ptr item = itemAt(row);
        // A title row has no nid and answers with an invalid QVariant, so callers can tell it from
        // a real id.
        return item ? QVariant(qulonglong(item->itemNid())) : QVariant();
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex &index) const
{
    // Rows never have children: the table then lays out 100,000 rows without asking each.
    if (!index.isValid() || isTitleRow(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---- painting ----

void ItemRowDelegate::prepareFirstPaint()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString sample = shortDate(now, true) + shortDate(now, false);
    // The fonts are those paint() uses, plus the bold 12 of the group titles. Eliding is done for
    // its side effect of loading the fonts and measuring glyphs; the result is dropped.
    for (const QFont &font : {helpers::systemFontOfSize(13, true), helpers::systemFontOfSize(12),
                              helpers::systemFontOfSize(12, true)})
        QFontMetrics(font).elidedText(sample, Qt::ElideRight, 40);
    genericRowPhoto();
    rowClip();
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ItemListModel *>(index.model());
    return QSize(option.rect.width(), model ? model->rowHeight(index.row()) : 40);
}

// The cell stamps, one per kind of row, made and laid out once; never shown on screen.
struct ItemRowDelegate::Stamps {
    OneRowCellView group;
    StandardCell contact, list, note;
    DurationCell duration;
    TaskCell task;

    Stamps()
    {
        group.line1()->setFont(helpers::systemFontOfSize(12, true));
        group.layout()->setContentsMargins(8, 4, 8, 0);
        // Stamps are never shown, so Qt would not polish them by itself; it is forced here so that
        // the style is applied before fonts are set and cells are drawn.
        for (QWidget *cell :
             std::initializer_list<QWidget *>{&group, &contact, &list, &note, &duration, &task}) {
            cell->setAttribute(Qt::WA_DontShowOnScreen);
            cell->ensurePolished();
        }
        contact.setImageSize(ItemListModel::kContactImageSize);
        list.setImageSize(ItemListModel::kContactImageSize);
        note.setImageSize(ItemListModel::kNoteIconSize);
        // A contact's name is bold where the contact says so (the sorted-by name), the rest plain;
        // the names of lists and the subjects of notes are bold.
        contact.textField()->setFont(helpers::systemFontOfSize(13));
        list.textField()->setFont(helpers::systemFontOfSize(13, true));
        note.textField()->setFont(helpers::systemFontOfSize(13, true));
    }

    // Every stamp follows the list's palette (light or dark).
    void follow(const QPalette &palette)
    {
        // Runs for each painted row, so an unchanged palette returns at once: setting it would
        // send change events through all the cells' children.
        if (palette == m_palette)
            return;
        m_palette = palette;
        for (QWidget *cell :
             std::initializer_list<QWidget *>{&group, &contact, &list, &note, &duration, &task})
            cell->setPalette(palette);
    }

private:
    QPalette m_palette;
};

ItemRowDelegate::ItemRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Defined here because m_stamps owns a Stamps, a type that is complete in this file only.
ItemRowDelegate::~ItemRowDelegate() = default;

// Draws a row by filling one of the shared cells and rendering it into the row. Returns true when
// the row is finished; false means nothing was painted and paint() must draw it itself. Since one
// cell serves many rows, each text and image must be set every time, even when empty, or the
// previous row's would show through.
bool ItemRowDelegate::paintWithCell(QPainter *painter, const QStyleOptionViewItem &option,
                                    const ItemListModel::RowTexts &t) const
{
    using Kind = ItemListModel::RowKind;
    if (t.kind == Kind::Message)
        return false;
    // Made at the first row that needs them: a list of plain message rows returns above and never
    // builds any widgets.
    if (!m_stamps)
        m_stamps = std::make_unique<Stamps>();
    Stamps &stamps = *m_stamps;
    stamps.follow(option.palette);
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    const int style = selected ? helpers::BackgroundEmphasized : helpers::BackgroundNormal;
    if (t.kind == Kind::Title) {
        painter->fillRect(r, pal.color(QPalette::AlternateBase));
        stamps.group.line1()->setText(t.line1);
        helpers::setTextColor(stamps.group.line1(), helpers::secondaryLabelColor(pal));
        helpers::drawCell(&stamps.group, painter, r);
        return true;
    }
    if (t.kind == Kind::None) {
        // A row of an item of no known kind is drawn as a message row is; a row the list had no
        // object for when it was drawn (outside it, or gone), as a separator row.
        if (!t.line1.isEmpty())
            return false;
        IndexLetterSeparatorRowView::drawRow(*painter, r, pal);
        return true;
    }
    // The standard row: the base colour, the accent colour when selected; a line under it.
    painter->fillRect(r, pal.color(QPalette::Base));
    helpers::drawStandardRow(*painter, r, pal, selected);
    // Insets of 8 at the sides; the last pixel row is left out for the separator line drawn at the
    // end.
    const QRect cellRect = r.adjusted(8, 0, -8, -1);
    switch (t.kind) {
    case Kind::Contact:
    case Kind::DistList:
    case Kind::Note: {
        StandardCell &cell = t.kind == Kind::Contact    ? stamps.contact
                             : t.kind == Kind::DistList ? stamps.list
                                                        : stamps.note;
        if (t.kind == Kind::Contact)
            cell.setAttributedText(t.name);
        else
            cell.setPlainText(t.line1);
        cell.subField()->setText(t.line2);
        // A contact still waiting for its photo passes a null image, which replaces the one left
        // by the row drawn before.
        cell.setImage(t.kind == Kind::Contact ? t.photo
                      : t.kind == Kind::Note  ? noteRowIcon(t.icon)
                                              : t.image);
        cell.setBackgroundStyle(style, selected);
        helpers::drawCell(&cell, painter, cellRect);
        break;
    }
    case Kind::Journal:
    case Kind::Appointment: {
        DurationCell &cell = stamps.duration;
        cell.textField()->setText(t.line1);
        cell.dateField()->setText(t.date);
        cell.durationField()->setText(t.extra);
        cell.setImage(t.image);
        cell.setRowSelected(selected);
        helpers::drawCell(&cell, painter, cellRect);
        break;
    }
    case Kind::Task:
        stamps.task.populateTask(t.task);
        stamps.task.setBackgroundStyle(style);
        helpers::drawCell(&stamps.task, painter, cellRect);
        break;
    default:
        break;
    }
    painter->save();
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
    return true;
}

// The square of the paper clip in the lower right corner, as high as a line of the plain font. For
// a row 300 wide and 76 high at the origin and a line height of 15, `inner` ends at 289, 69 and
// the clip starts at 274, 54. The margins match those in paint().
QRect ItemRowDelegate::clipRect(const QRect &row)
{
    const QRect inner = row.adjusted(10, 6, -10, -6);
    const int side = QFontMetrics(helpers::systemFontOfSize(12)).height();
    return QRect(inner.right() - side, inner.bottom() - side, side, side);
}

// Lets paintWithCell() try first, then draws the rest directly: message rows and items of no known
// kind. These are drawn without a widget, as a mail folder can have many rows to repaint while
// scrolling.
void ItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ItemListModel *>(index.model());
    if (!model)
        return;
    const ItemListModel::RowTexts t = model->rowTexts(index.row());
    if (paintWithCell(painter, option, t))
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, pal.color(QPalette::Base));
    helpers::drawStandardRow(*painter, r, pal, selected);
    const QColor textColor = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the dimmed texts take the selection's text colour, since the secondary
    // grey is meant for the normal background.
    const QColor dimColor = selected ? textColor : helpers::secondaryLabelColor(pal);
    QRect inner = r.adjusted(10, 6, -10, -6);
    if (t.kind == ItemListModel::RowKind::Message) {
        // The photo column: the sender's photo, or the generic person once the load found none.
        const QRect photoRect(inner.left(), inner.top(), MessageCell::kPhotoSize, MessageCell::kPhotoSize);
        if (t.restLoaded) {
            const QImage &photo = t.photo.isNull() ? genericRowPhoto() : t.photo;
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(photoRect, photo);
        }
        // right() is the last pixel inside the photo, so adding 9 leaves a gap of 8. The column is
        // reserved even before the photo is loaded, so the texts do not jump when it arrives.
        inner.setLeft(photoRect.right() + 9);
    }
    const QFont bold = helpers::systemFontOfSize(13, true);
    const QFont plain = helpers::systemFontOfSize(12);
    const QFontMetrics boldMetrics(bold), plainMetrics(plain);

    // Right-hand column: the date.
    int rightWidth = 0;
    painter->setFont(plain);
    if (!t.date.isEmpty()) {
        rightWidth = plainMetrics.horizontalAdvance(t.date);
        painter->setPen(selected ? textColor : pal.color(QPalette::Link));
        painter->drawText(QRect(inner.right() - rightWidth, inner.top(), rightWidth, boldMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, t.date);
    }
    if (t.attachment) {
        // The paper clip is an image: the fonts of many systems have no glyph for it.
        painter->drawPixmap(clipRect(r), rowClip(selected ? textColor : QColor()));
    }
    // The texts end 8 before the date. With an inner width of 300 and a date 60 wide, 232 are
    // left; without a date, all 300. Never below 0 in a very narrow column.
    const int textWidth = std::max(0, inner.width() - rightWidth - (rightWidth ? 8 : 0));
    int y = inner.top();
    painter->setFont(bold);
    painter->setPen(textColor);
    painter->drawText(QRect(inner.left(), y, textWidth, boldMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(t.line1, Qt::ElideRight, textWidth));
    y += boldMetrics.height() + 2;
    if (!t.line2.isEmpty()) {
        painter->setFont(plain);
        painter->setPen(t.kind == ItemListModel::RowKind::Message ? textColor : dimColor);
        painter->drawText(QRect(inner.left(), y, textWidth, plainMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          plainMetrics.elidedText(t.line2, Qt::ElideRight, textWidth));
    }
    if (!t.preview.isEmpty()) {
        // Under the subject, as wide as the row (the paper clip sits below the date column).
        y += plainMetrics.height() + 2;
        // Without an attachment the preview may run beneath the date, which is on the first line.
        // With one it stops where the subject does: 300 - (60 + 8) = 232.
        const int width = std::max(0, inner.width() - (t.attachment ? rightWidth + 8 : 0));
        painter->setFont(plain);
        painter->setPen(dimColor);
        painter->drawText(QRect(inner.left(), y, width, plainMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          plainMetrics.elidedText(t.preview, Qt::ElideRight, width));
    }
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}
