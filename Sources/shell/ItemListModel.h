// ItemListModel.h: the item table's model: the rows of the newest finished arrangement of the
// loaded folder (ItemComplexArray), group titles and items in one column, and the texts each row
// shows (rowTexts: the computing half of the row views; ItemRowDelegate paints them).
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

#include "ItemComplexArray.h"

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
        QString line2; // message subject; e-mail addresses, list summary, note date ...
        QString date;  // message date; journal / appointment start
        QString extra; // duration
        bool attachment = false;
        // Notes: the name of the icon left of the texts (PSTNote::noteIconName, by the colour).
        QString icon;
        // Messages: the body preview and the sender's photo, once loaded in the background
        // (restLoaded); until then both are empty.
        bool restLoaded = false;
        QString preview;
        QImage photo;
    };

    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    void setArrangement(ItemComplexArray::ArrangementPtr arrangement);
    // Where message rows find their previews and photos; told of every new arrangement.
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

// Paints the rows of ItemListModel.
class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Loads once what the first painted rows need (the date formats, fonts and images) so that the
    // first paint of a large list does not: called while a folder is read.
    static void prepareFirstPaint();
};
