// FolderOutlineModel.h: the item model of the folder outline: one row per open file, in outline
// order, with its folder tree below it (TreeNode). Column 0 is the node's title with its icon;
// columns 1 to 3 are the file's path, address-map status and search-index status, filled on file
// rows only (the preferences' Advanced pane lists the open files with them; the outline shows
// column 0 alone).
//
// It observes a FolderTreeContent, so rows appear, move and go as files are added, dragged to
// another place and closed; file rows can be dragged, folder rows cannot. Nodes
// are shown through their own (thread-safe) accessors; the model keeps a copy of the top-level
// list, changed only inside the content's change calls. GUI thread only.
#pragma once

#include "FolderTreeContent.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPixmap>

class FolderOutlineModel : public QAbstractItemModel, public FolderTreeContentObserver
{
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, PathColumn, MapStatusColumn, IndexStatusColumn, ColumnCount };
    enum Role { IsFileRole = Qt::UserRole + 1 };

    explicit FolderOutlineModel(FolderTreeContent &content, QObject *parent = nullptr);
    ~FolderOutlineModel() override;

    // The node of `index`; null for the invalid index.
    TreeNode *nodeForIndex(const QModelIndex &index) const;
    // The index of the top-level node of `file`'s handle uuid; invalid when no open file has it.
    QModelIndex indexForUuid(const QByteArray &uuid) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // FolderTreeContentObserver
    void topLevelAboutToBeInserted(int first, int last) override;
    void topLevelInserted(int first, int last) override;
    void topLevelAboutToBeRemoved(int first, int last) override;
    void topLevelRemoved(int first, int last) override;
    void topLevelAboutToBeMoved(int from, int gap) override;
    void topLevelMoved(int from, int gap) override;
    void topLevelAboutToBeReset() override;
    void topLevelReset() override;

private:
    FolderTreeContent &m_content;
    QList<TreeNode::Ptr> m_top;             // the content's top level as last told
    mutable QHash<qint64, QPixmap> m_icons; // outline icons by the image's cache key
};
