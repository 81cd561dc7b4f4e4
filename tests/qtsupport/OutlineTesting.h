// OutlineTesting.h: finding and listing folders of the main window's outline, finding rows of the
// item list, and choosing from its sort menu, for the tests that run the whole application
// (ApplicationHarness.h).
#pragma once

#include "AppDelegate.h"
#include "ApplicationHarness.h"
#include "ButtonTableHeaderView.h"
#include "CalendarViewController.h"
#include "ItemListModel.h"
#include "ItemViewerFactory.h"
#include "MainContentController.h"
#include "PSTMessageFolder.h"
#include "WidgetTesting.h"

#include <QAbstractItemModel>
#include <QMenu>
#include <QTest>
#include <QTreeView>

namespace outlinetesting
{

inline MainContentController *content(const ApplicationHarness &app)
{
    return app.delegate() ? app.delegate()->mainContentController() : nullptr;
}

// The outline row titled `title` (depth first), invalid when none.
inline QModelIndex findRow(const QAbstractItemModel *model, const QString &title,
                           const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == title)
            return index;
        if (const QModelIndex found = findRow(model, title, index); found.isValid())
            return found;
    }
    return {};
}

// The titles the outline shows, depth first, with two spaces per level.
inline QStringList visibleOutline(const QAbstractItemModel *model, const QModelIndex &parent = {},
                                  int depth = 0)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        out << QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        out << visibleOutline(model, index, depth + 1);
    }
    return out;
}

// Clicks the outline row `title` (with `modifiers`; Ctrl lists every kind as its own rows), without
// waiting for its folder to be listed; false when there is no such row.
inline bool clickFolder(MainContentController *c, const QString &title,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTreeView *outline = c->outlineView();
    const QModelIndex index = findRow(outline->model(), title);
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        outline->expand(p);
    outline->scrollTo(index);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, modifiers, outline->visualRect(index).center());
    return true;
}

// Clicks the outline row `title` as clickFolder does and waits until its folder is listed.
inline bool selectFolder(MainContentController *c, const QString &title,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!clickFolder(c, title, modifiers))
        return false;
    return qtsupport::waitFor(
        [&] { return !c->isLoading() && c->loadedFolder() && c->loadedFolder()->folderName() == title; },
        60000);
}

// Lists the calendar folder `title`, waits until its calendar shows and switches its viewer to
// `viewType` (0 day, 1 week, 2 month); null when that fails.
inline CalendarViewController *showCalendar(MainContentController *c, int viewType,
                                            const QString &title = QStringLiteral("Calendar"))
{
    if (!selectFolder(c, title) ||
        !qtsupport::waitFor([&] { return c->selectedTabIdentifier() == QStringLiteral("tab_calendar"); }))
        return nullptr;
    ItemViewer *viewer = c->viewerForTab(ItemViewerFactory::Tab::Calendar);
    auto *calendar = viewer ? qobject_cast<CalendarViewController *>(viewer->widget()) : nullptr;
    if (calendar)
        calendar->changedViewType(viewType);
    return calendar;
}

// The row of the first item whose row shows `text` on one of its lines; -1 when none does.
inline int rowShowing(MainContentController *c, const QString &text)
{
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind != ItemListModel::RowKind::Title && (t.line1 == text || t.line2 == text))
            return row;
    }
    return -1;
}

// Opens the item list header's menu with a click on its button; null when none opened.
inline QMenu *openHeaderMenu(MainContentController *c)
{
    ButtonTableHeaderView *header = c->sortHeader();
    QTest::mouseClick(header, Qt::LeftButton, {}, header->capsuleRect().center());
    return qtsupport::waitFor([&] { return header->shownMenu() && header->shownMenu()->isVisible(); }, 10000)
               ? header->shownMenu()
               : nullptr;
}

// Clicks the entry `label` of the header's menu and waits until the list is arranged again.
inline bool chooseFromHeaderMenu(MainContentController *c, const QString &label)
{
    QMenu *menu = openHeaderMenu(c);
    if (!menu)
        return false;
    QAction *entry = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == label)
            entry = a;
    if (!entry) {
        menu->close();
        return false;
    }
    bool listed = false;
    const QMetaObject::Connection connection =
        QObject::connect(c, &MainContentController::itemsListed, [&] { listed = true; });
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    const bool ok = qtsupport::waitFor([&] { return listed && !c->isLoading(); }, 60000);
    QObject::disconnect(connection);
    return ok;
}

} // namespace outlinetesting
