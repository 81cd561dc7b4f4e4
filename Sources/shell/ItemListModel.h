// ItemListModel.h: the item table's model: the rows of the newest finished arrangement of the
// loaded folder (ItemComplexArray), group titles and items in one column, and the texts each row
// shows (rowTexts: the computing half of the row views; ItemRowDelegate paints them).
//
// What a row shows by kind: a title; a message (sender, subject, date, the body preview and the
// sender's photo once loaded); a contact (its name in the chosen name format with the sorted-by
// name bold, its e-mail addresses or "No email address", its photo once loaded); a distribution
// list (its name or "No name", its summary or "Empty list", the group image); a note (subject,
// creation or modification date by the notes' sort field, the icon of its colour); a journal
// entry (subject, start as short date and time in the chosen zone, duration, the icon of its
// type); an appointment (subject, start as medium date with a short time unless it lasts whole
// days, duration, its calendar icon); a task (subject, its dates line, its due line, the check
// mark of a completed task and its progress). Screen readers read those texts (AccessibleTextRole).
// Every text of a row is one line: the line breaks and tabs a subject or a name may hold show as
// spaces (helpers::stringOnOneLine, as in the message header).
//
// The arrangement is an immutable snapshot swapped in whole on the GUI thread (setArrangement),
// so the table never reads a list being rebuilt; only visible rows are asked for their texts.
//
// Search mode: while a token search runs the rows are its results instead, a grouped sorted list
// (ItemsGroupArray, sorted and grouped as the search-results preferences say) that grows batch by
// batch; the table is told only of the rows each batch inserted. The folder's arrangement stays
// and is listed again when search mode ends.
// GUI thread only.
#pragma once

#include "AttributedString.h"
#include "ItemComplexArray.h"
#include "TaskCell.h"

#include <memory>

class ItemsGroupArray;

#include <QAbstractListModel>
#include <QImage>
#include <QStyledItemDelegate>

class MessageCellLoader;

class ItemListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IsTitleRole = Qt::UserRole + 1, ItemNidRole };
    enum class RowKind { None, Title, Message, Contact, DistList, Note, Journal, Appointment, Task };

    // What one row shows.
    struct RowTexts {
        RowKind kind = RowKind::None;
        QString line1; // title; sender (recipients in a sent folder); name; subject
        QString line2; // message subject; e-mail addresses, list summary, note date, task dates
        QString date;  // message date; journal / appointment start; task due line
        QString extra; // duration
        bool attachment = false;
        // Contacts: line1 with its styles (the sorted-by name bold).
        AttributedString name;
        // Notes: the name of the icon left of the texts (PSTNote::noteIconName, by the colour).
        QString icon;
        // Distribution lists, journal entries and appointments: the image left of the texts.
        QImage image;
        // Tasks: what the task cell shows (line2 and date hold its two date lines).
        TaskCell::Task task;
        // Messages and contacts: what is loaded in the background (restLoaded): the body preview
        // and the sender's photo, the contact's photo; until then both are empty.
        bool restLoaded = false;
        QString preview;
        QImage photo;
    };

    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    void setArrangement(ItemComplexArray::ArrangementPtr arrangement);
    // Where message and contact rows find what is loaded in the background (previews, photos).
    // The loader follows the model's resets and inserted rows itself.
    void setMessageCellLoader(MessageCellLoader *loader) { m_cellLoader = loader; }
    ItemComplexArray::ArrangementPtr arrangement() const { return m_arrangement; }

    // The row's item (null for a title or a row outside the list).
    PSTItem::Ptr itemAt(int row) const;
    bool isTitleRow(int row) const;
    RowTexts rowTexts(int row) const;
    static RowKind kindOf(PSTItem &item);
    // Row height by kind: message 76, task 60, contact and list 50, note, journal and appointment
    // 40, title 25; a row outside the list 40.
    int rowHeight(int row) const;
    // The side of a note row's icon.
    static constexpr int kNoteIconSize = 28;
    // The side of a contact's photo and of a list's image.
    static constexpr int kContactImageSize = 40;
    // The text a screen reader reads for a row: what the row shows, line by line.
    static QString accessibleText(const RowTexts &texts);

    // Navigation over item rows (titles skipped); -1 when there is none.
    int firstRowWithData() const { return nextRowWithDataAfterRow(-1); }
    int lastRowWithData() const { return prevRowWithDataBeforeRow(rowCount()); }
    int nextRowWithDataAfterRow(int row) const;
    int prevRowWithDataBeforeRow(int row) const;
    // The first item row with that NID, -1 when none.
    int rowForNid(uint32_t nid) const;

    // ---- search mode ----
    // Turning it on starts an empty results list; turning it off lists the arrangement again.
    void setSearchMode(bool on);
    bool searchMode() const { return m_results != nullptr; }
    void clearSearchResults();
    // The same results arranged again by the search-results preferences of now.
    void rearrangeSearchResults();
    // Adds a batch of results at their places; rows of items the filter hides do not appear.
    void addSearchResults(const QList<PSTItem::Ptr> &items);
    // The filter field's text over the results (empty: none).
    void setSearchResultsFilter(const QString &text);
    // Item rows of the results, all of them or only those passing the filter.
    qsizetype searchResultsCount(bool filtered) const;
    // The item rows shown, by kind (the results' in search mode).
    ItemComplexArray::Counters counters() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ItemComplexArray::Row rowAt(int row) const;
    // A new empty results list made by the search-results preferences.
    void setupSearchResults();

    ItemComplexArray::ArrangementPtr m_arrangement;
    std::unique_ptr<ItemsGroupArray> m_results; // search mode only
    QString m_resultsFilter;
    MessageCellLoader *m_cellLoader = nullptr;
};

// Paints the rows of ItemListModel. Rows other than messages are drawn by the list's cell views,
// one stamp per kind made and laid out once (a title by a OneRowCellView; contacts, lists and
// notes by StandardCells; journal entries and appointments by a DurationCell; tasks by a
// TaskCell), filled for each visible row and drawn into it; the row's background is the standard
// row's, and a row whose item is gone is drawn as a separator row.
class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ItemRowDelegate(QObject *parent = nullptr);
    ~ItemRowDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Loads once what the first painted rows need (the date formats, fonts and images) so that the
    // first paint of a large list does not: called while a folder is read.
    static void prepareFirstPaint();
    // Where the paper clip of a message row with attachments is drawn in the row `row`: at the
    // bottom right, under the date.
    static QRect clipRect(const QRect &row);

private:
    struct Stamps;
    // Draws a row of any kind but a message with its cell; false for a message row.
    bool paintWithCell(QPainter *painter, const QStyleOptionViewItem &option,
                       const ItemListModel::RowTexts &t) const;
    mutable std::unique_ptr<Stamps> m_stamps; // made at the first row drawn
};
