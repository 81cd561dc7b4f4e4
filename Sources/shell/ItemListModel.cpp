// ItemListModel.cpp: rows, row texts and row painting of the item table.
#include "ItemListModel.h"

#include "HelperClass.h"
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
#include "SystemLook.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTextDocument>

namespace
{

QString orPlaceholder(const QString &value, const char *key)
{
    return value.isEmpty() ? platform::localizedString(QString::fromLatin1(key)) : value;
}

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
    static const QImage generic = PSTContact::genericPersonImage().scaled(
        MessageCell::kPhotoSize, MessageCell::kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return generic;
}

QPixmap rowClip()
{
    QPixmap clip;
    if (!QPixmapCache::find(QStringLiteral("pststrell-row-clip"), &clip)) {
        clip.load(QStringLiteral(":/images/attachment.png"));
        QPixmapCache::insert(QStringLiteral("pststrell-row-clip"), clip);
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
                if (const int rows = rowCount(); rows > 0)
                    emit dataChanged(index(0), index(rows - 1));
            });
}

ItemListModel::~ItemListModel() = default;

void ItemListModel::setArrangement(ItemComplexArray::ArrangementPtr arrangement)
{
    beginResetModel();
    m_arrangement = std::move(arrangement);
    endResetModel();
    if (m_cellLoader)
        m_cellLoader->listChanged();
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (m_results)
        return int(m_results->count());
    return m_arrangement ? int(m_arrangement->rows.size()) : 0;
}

ItemComplexArray::Row ItemListModel::rowAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (!m_results)
        return m_arrangement->rows[row];
    const GroupArray::Row r = m_results->objectAtIndex(row);
    return r.isItem() ? ItemComplexArray::Row{r.item, QString()} : ItemComplexArray::Row{nullptr, r.title()};
}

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
    const auto [group, local] = m_results->complexIndexFromIndex(row);
    return group != GroupArray::NotFound && local == GroupArray::NotFound;
}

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

ItemListModel::RowTexts ItemListModel::rowTexts(int row) const
{
    RowTexts t;
    if (row < 0 || row >= rowCount())
        return t;
    const ItemComplexArray::Row r = rowAt(row);
    if (r.isTitle()) {
        t.kind = RowKind::Title;
        t.line1 = r.title;
        return t;
    }
    PSTItem &item = *r.item;
    t.kind = kindOf(item);
    switch (t.kind) {
    case RowKind::Message: {
        PSTMessage &m = *item.messageItem();
        const bool sent = m.parentFolder() && m.parentFolder()->sentFolder();
        t.line1 = sent ? m.to_string() : m.from();
        t.line2 = m.subject();
        t.date = shortDate(m.sent(), false);
        t.attachment = m.hasAttachments();
        if (const MessageCell::Rest *rest = m_cellLoader ? m_cellLoader->cached(&item) : nullptr) {
            t.restLoaded = true;
            t.preview = rest->preview;
            t.photo = rest->photo;
        }
        break;
    }
    case RowKind::Contact: {
        PSTContact &contact = *item.contactItem();
        t.line1 = contact.fullNameForView();
        t.line2 = orPlaceholder(contact.allEmails(), "No email address");
        break;
    }
    case RowKind::DistList: {
        PSTDistList &list = *item.distlistItem();
        t.line1 = orPlaceholder(list.listName(), "No name");
        t.line2 = orPlaceholder(list.summary(), "Empty list");
        break;
    }
    case RowKind::Note: {
        PSTNote &note = *item.noteItem();
        t.line1 = note.noteSubject();
        t.line2 = PSTPreferencesController::sharedController()->noteSortOrderField() == 2
                      ? note.noteCreationString()
                      : note.noteModificationString();
        t.icon = note.noteIconName();
        break;
    }
    case RowKind::Journal: {
        PSTJournal &journal = *item.journalItem();
        t.line1 = journal.subject();
        t.date = shortDate(journal.startDate(), true);
        t.extra = journal.durationString();
        break;
    }
    case RowKind::Appointment: {
        PSTAppointment &appointment = *item.appointmentItem();
        t.line1 = appointment.subject();
        if (appointment.fullDay())
            t.date = HelperClass::formatDay(appointment.allDayDays().first, HelperClass::DateStyle::Medium);
        else if (appointment.wholeStart().isValid())
            t.date = HelperClass::formatDate(appointment.wholeStart(), HelperClass::DateStyle::Medium,
                                             HelperClass::DateStyle::Short, false);
        t.extra = appointment.durationString();
        break;
    }
    case RowKind::Task: {
        PSTTask &task = *item.taskItem();
        t.line1 = task.subject();
        t.line2 = task.statusDescription();
        t.date = HelperClass::formatDay(HelperClass::dayOfStoredDate(task.dueDate()),
                                        HelperClass::DateStyle::Short);
        break;
    }
    case RowKind::Title:
    case RowKind::None:
        t.line1 = item.sortBySubjectString();
        break;
    }
    return t;
}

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
    for (int r = std::min(row, rowCount()) - 1; r >= 0; --r)
        if (!rowAt(r).isTitle())
            return r;
    return -1;
}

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
        break;
    }
    using C = ItemSortDescriptor::Comparison;
    switch (prefs->searchResultsSortOrderField()) {
    case 1:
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
    m_resultsFilter.clear();
    if (on)
        setupSearchResults();
    else
        m_results.reset();
    endResetModel();
}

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
    const QList<PSTItem::Ptr> items = m_results->unsortedArray();
    beginResetModel();
    setupSearchResults();
    m_results->setArray(items);
    endResetModel();
}

void ItemListModel::addSearchResults(const QList<PSTItem::Ptr> &items)
{
    if (!m_results || items.isEmpty())
        return;
    for (const PSTItem::Ptr &item : items)
        m_results->addObject(item);
    // The logged rows are the new rows' final places, ascending: inserted in that order into the
    // rows the table knows, they give the rows it must show. Consecutive rows go as one range.
    const std::optional<GroupArray::RowSet> inserted = m_results->loggedInserts();
    if (!inserted || inserted->isEmpty())
        return;
    qsizetype first = inserted->first(), last = first;
    const auto announce = [this](qsizetype from, qsizetype to) {
        beginInsertRows(QModelIndex(), int(from), int(to));
        endInsertRows();
    };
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
    const int row = index.row();
    if (!index.isValid() || row >= rowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const RowTexts t = rowTexts(row);
        return t.kind == RowKind::Message ? t.line2 : t.line1;
    }
    case Qt::ToolTipRole:
        // Group titles are PST text (senders, subjects, categories): never markup in a tooltip.
        return isTitleRow(row) ? QVariant(Qt::convertFromPlainText(rowAt(row).title)) : QVariant();
    case Qt::SizeHintRole:
        return QSize(200, rowHeight(row));
    case IsTitleRole:
        return isTitleRow(row);
    case ItemNidRole: {
        const PSTItem::Ptr item = itemAt(row);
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

void ItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ItemListModel *>(index.model());
    if (!model)
        return;
    const ItemListModel::RowTexts t = model->rowTexts(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    painter->save();
    const QRect r = option.rect;
    if (t.kind == ItemListModel::RowKind::Title) {
        painter->fillRect(r, pal.color(QPalette::AlternateBase));
        painter->setFont(helpers::systemFontOfSize(12, true));
        painter->setPen(helpers::secondaryLabelColor(pal));
        painter->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(t.line1, Qt::ElideRight, r.width() - 16));
        painter->restore();
        return;
    }
    painter->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    const QColor textColor = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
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
        inner.setLeft(photoRect.right() + 9);
    } else if (!t.icon.isEmpty()) {
        // Note rows: the note's icon, drawn once per name and size.
        const int side = ItemListModel::kNoteIconSize;
        const QString key = QStringLiteral("pststrell-row-%1-%2").arg(t.icon).arg(side);
        QPixmap icon;
        if (!QPixmapCache::find(key, &icon)) {
            icon = QPixmap::fromImage(itemviewers::noteIconNamed(t.icon, side));
            QPixmapCache::insert(key, icon);
        }
        const QRect iconRect(inner.left(), r.top() + (r.height() - side) / 2, side, side);
        painter->drawPixmap(iconRect, icon);
        inner.setLeft(iconRect.right() + 9);
    }
    const QFont bold = helpers::systemFontOfSize(13, true);
    const QFont plain = helpers::systemFontOfSize(12);
    const QFontMetrics boldMetrics(bold), plainMetrics(plain);

    // Right-hand column: date over duration.
    int rightWidth = 0;
    painter->setFont(plain);
    if (!t.date.isEmpty()) {
        rightWidth = plainMetrics.horizontalAdvance(t.date);
        painter->setPen(selected ? textColor : pal.color(QPalette::Link));
        painter->drawText(QRect(inner.right() - rightWidth, inner.top(), rightWidth, boldMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, t.date);
    }
    if (!t.extra.isEmpty()) {
        const int w = plainMetrics.horizontalAdvance(t.extra);
        painter->setPen(dimColor);
        painter->drawText(
            QRect(inner.right() - w, inner.top() + boldMetrics.height() + 2, w, plainMetrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, t.extra);
        rightWidth = std::max(rightWidth, w);
    }
    if (t.attachment) {
        // The paper clip is an image: the fonts of many systems have no glyph for it.
        const QPixmap clip = rowClip();
        const int side = plainMetrics.height();
        painter->drawPixmap(QRect(inner.right() - side, inner.bottom() - side, side, side), clip);
    }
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
