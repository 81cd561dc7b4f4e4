// MainContentController.cpp: the panes of the main window and the outline's start-up calls.
#include "MainContentController.h"

#include "AnimatableSplitView.h"
#include "FolderOutlineModel.h"
#include "LocalizedStrings.h"
#include "MainStatusBarView.h"
#include "SystemLook.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// A pane that only says what will be shown there.
QLabel *placeholder(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(platform::localizedString(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(veltrane::systemFontOfSize(15));
    veltrane::setTextColor(label, veltrane::secondaryLabelColor(label->palette()));
    return label;
}

} // namespace

MainContentController::MainContentController(FolderTreeContent &treeController, QObject *parent)
    : QObject(parent), m_tree(treeController), m_view(new QWidget),
      m_split(new AnimatableSplitView(Qt::Horizontal)), m_folderPane(new QStackedWidget),
      m_outline(new QTreeView), m_noTreeLabel(nullptr), m_statusBar(new MainStatusBarView),
      m_model(new FolderOutlineModel(treeController, this))
{
    m_view->setObjectName(QStringLiteral("mainContentView"));
    m_split->setObjectName(QStringLiteral("tripleSplitView"));
    m_outline->setObjectName(QStringLiteral("foldersOutlineView"));
    m_outline->setModel(m_model);
    m_outline->setHeaderHidden(true);
    for (int column = 1; column < FolderOutlineModel::ColumnCount; ++column)
        m_outline->setColumnHidden(column, true);
    m_outline->setUniformRowHeights(true);
    m_noTreeLabel = placeholder(QStringLiteral("No pst files opened"), m_folderPane);
    m_noTreeLabel->setObjectName(QStringLiteral("noTreeView"));
    m_folderPane->addWidget(m_outline);
    m_folderPane->addWidget(m_noTreeLabel);

    QLabel *items = placeholder(QStringLiteral("No Folder Selected"), m_split);
    items->setObjectName(QStringLiteral("itemsPlaceholder"));
    QLabel *content = placeholder(QStringLiteral("No Item Selected"), m_split);
    content->setObjectName(QStringLiteral("contentPlaceholder"));
    m_split->addWidget(m_folderPane);
    m_split->addWidget(items);
    m_split->addWidget(content);
    m_split->setStretchFactor(2, 1);

    m_statusBar->setObjectName(QStringLiteral("mainStatusBar"));
    m_statusBar->setHiddenMode(true);
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    layout->addWidget(m_statusBar);
    showFolderTreeMessageIfNeeded();
}

MainContentController::~MainContentController()
{
    // The view belongs to the main window once shown there; a view never placed goes with us.
    if (m_view && !m_view->parent())
        delete m_view;
}

void MainContentController::refreshTree()
{
    m_outline->reset();
    showFolderTreeMessageIfNeeded();
}

void MainContentController::showFolderTreeMessageIfNeeded()
{
    const bool empty = m_tree.topLevelNodes().isEmpty();
    m_folderPane->setCurrentWidget(empty ? static_cast<QWidget *>(m_noTreeLabel) : m_outline);
}

bool MainContentController::showsFolderTreeMessage() const
{
    return m_folderPane->currentWidget() == m_noTreeLabel;
}

void MainContentController::expandItemForUUID(const QByteArray &uuid)
{
    const QModelIndex index = m_model->indexForUuid(uuid);
    if (index.isValid())
        m_outline->expand(index);
}

void MainContentController::refreshAddedTreeItems(const TreeNode::Ptr &)
{
    showFolderTreeMessageIfNeeded();
}

void MainContentController::saveExpandedFolders() {}

bool MainContentController::statusBarEnabled() const
{
    return !m_statusBar->isHidden();
}

void MainContentController::setStatusBarEnable(bool enabled)
{
    m_statusBar->setVisible(enabled);
}

bool MainContentController::tripleSplitViewHidden() const
{
    return m_split->isHidden();
}
