// TextsAndNamesTest.cpp: the whole application, looked at as a reader and through the
// accessibility bus: the message header's subject can be selected and copied and its texts are
// read aloud; the header at the largest message font still shows the sender and the date; a long
// subject wraps in its viewer instead of widening the window; folder names show on one line
// wherever they appear; every button that shows no text has a name.
#include "AppDelegate.h"
#include "ApplicationHarness.h"
#include "FontChangeSegment.h"
#include "FullMessageView.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "ItemViewers.h"
#include "LocalizedStrings.h"
#include "MainContentController.h"
#include "MessageHeaderView.h"
#include "MessageWindowController.h"
#include "OutlineTesting.h"
#include "PSTMessage.h"
#include "PSTMessageFull.h"
#include "PSTPreferencesController.h"
#include "PSTStrellMainWindow.h"
#include "PstFixture.h"
#include "ScopeBarViewController.h"
#include "SystemLook.h"
#include "UserDefaults.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using viewertest::waitUntil;

namespace
{

const char *const kSubject = "Quarterly numbers are in";
// A folder name with every kind of break a file may hold, and an ampersand.
const char *const kBrokenFolder = "Line\r\nBreak\tR&D\nEnd";
const QString kBrokenFolderShown = QStringLiteral("Line Break R&D End");
const char *const kBrokenSubject = "In the\r\nbroken\tfolder";
const QString kBrokenSubjectShown = QStringLiteral("In the broken folder");

// Sixty words on one line.
std::string sixtyWords(const char *first)
{
    std::string words = first;
    for (int i = 1; i < 60; ++i)
        words += " word" + std::to_string(i);
    return words;
}

struct Store {
    QString path;
    std::string task, note, journal;
};

// An Inbox with a message to many people, a task, a note and a journal entry whose subjects are 60
// words long, and a folder whose name breaks lines.
const Store &store()
{
    static const Store s = [] {
        Store out;
        out.task = sixtyWords("Task");
        out.note = sixtyWords("Note");
        out.journal = sixtyWords("Journal");
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Message &m = pf::mail::plain(inbox, kSubject, "the body", "Alice Sender", "alice@example.com");
        for (int i = 0; i < 30; ++i)
            m.addRecipient(PST_RECIPIENT_TO, "Recipient " + std::to_string(i),
                           "r" + std::to_string(i) + "@example.com");
        pf::TaskSpec task;
        task.subject = out.task;
        pf::task(store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task"), task);
        pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), out.note);
        pf::JournalSpec journal;
        journal.subject = out.journal;
        pf::journal(store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal"), journal);
        pf::mail::plain(store.addFolder(store.ipmSubtree(), kBrokenFolder), kBrokenSubject, "x");
        out.path = ApplicationHarness::freshPath(QStringLiteral("texts.pst"));
        if (!store.writeFile(QFile::encodeName(out.path).toStdString()))
            out.path.clear();
        return out;
    }();
    return s;
}

FullMessageView *mainViewer(MainContentController *c)
{
    return c->view()->window()->findChild<FullMessageView *>(QStringLiteral("tab_mail"));
}

// Lists the Inbox and shows its message in the main window's viewer.
FullMessageView *showMessage(MainContentController *c)
{
    if (!selectFolder(c, QStringLiteral("Inbox")))
        return nullptr;
    const int row = rowShowing(c, QString::fromLatin1(kSubject));
    if (row < 0)
        return nullptr;
    c->selectItemRow(row);
    FullMessageView *view = mainViewer(c);
    if (!view || !waitUntil([&] {
            return view->finishedLoading() && view->fullMessage() &&
                   view->fullMessage()->pstmessage()->subject_string() == QString::fromLatin1(kSubject);
        }))
        return nullptr;
    QCoreApplication::processEvents();
    return view;
}

// The children of an accessible interface, one level down.
QList<QAccessibleInterface *> children(QAccessibleInterface *parent)
{
    QList<QAccessibleInterface *> out;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface *child = parent->child(i))
            out << child;
    return out;
}

const HeaderItem *itemOf(const MessageHeaderLayout &layout, HeaderItem::Kind kind, int group = -1)
{
    for (const HeaderItem &item : layout.items)
        if (item.kind == kind && (group < 0 || item.group == group))
            return &item;
    return nullptr;
}

} // namespace

// The subject is a field: selected with the mouse and the keyboard, copied, drawn as the header's
// other texts (no frame, no background of its own, the label colour); the header's names, date and
// link are children of its accessible interface, the link pressed as a click presses it.
TEST(MessageHeader, SubjectIsSelectedAndCopiedAndTheHeaderIsReadAloud)
{
    ApplicationHarness app;
    auto *prefs = PSTPreferencesController::sharedController();
    prefs->setFontIncreaseForMessage(0);
    prefs->setMessageHideFullHeader(true);
    prefs->setShowAddressOnHeader(false);
    ASSERT_FALSE(store().path.isEmpty());
    ASSERT_TRUE(app.launch({store().path}));
    MainContentController *c = app.delegate()->mainContentController();
    FullMessageView *view = showMessage(c);
    ASSERT_NE(view, nullptr);
    MessageHeaderView *header = view->header();
    QLineEdit *field = header->subjectField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->text(), QString::fromLatin1(kSubject));

    // Drawn where the layout puts the subject, in the label colour on the header's own background.
    const MessageHeaderLayout layout = header->currentLayout();
    const HeaderItem *subject = itemOf(layout, HeaderItem::Subject);
    ASSERT_TRUE(subject);
    EXPECT_TRUE(field->geometry().contains(subject->rect.center().toPoint()));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark content" : "light content");
        prefs->setContentMode(dark ? 2 : 1);
        QCoreApplication::processEvents();
        const QImage shot = qtsupport::grab(header, dark ? QStringLiteral("header-subject-dark")
                                                         : QStringLiteral("header-subject-light"));
        const QColor text = header->textColorFor(*subject);
        EXPECT_EQ(field->palette().color(QPalette::Text), text);
        EXPECT_GE(qtsupport::countNear(shot, text, subject->rect, 40), 20);
        // Between the letters, the header's background: the field fills nothing of its own.
        EXPECT_GE(qtsupport::countNear(shot, header->backgroundColor(), subject->rect, 8),
                  int(subject->rect.width() * subject->rect.height() / 3));
    }
    prefs->setContentMode(1);

    // A double click selects a word; Ctrl+A and Ctrl+C copy the whole subject.
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(12, field->height() / 2));
    EXPECT_EQ(field->selectedText(), QStringLiteral("Quarterly"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(kSubject));
    // Still not editable.
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(field->text(), QString::fromLatin1(kSubject));

    // The accessibility bus: the date, the folder, the sender, a recipient, "and N more", the link
    // and the subject's field with its whole text.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(iface, nullptr);
    QStringList names;
    QAccessibleInterface *link = nullptr, *subjectField = nullptr;
    for (QAccessibleInterface *child : children(iface)) {
        names << child->text(QAccessible::Name);
        EXPECT_EQ(child->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(child), names.size() - 1);
        if (child->role() == QAccessible::Link)
            link = child;
        if (child->object() == field)
            subjectField = child;
        if (child->role() == QAccessible::StaticText) {
            const QRect r = child->rect();
            EXPECT_TRUE(QRect(header->mapToGlobal(QPoint(0, 0)), header->size()).contains(r))
                << child->text(QAccessible::Name).toStdString();
            EXPECT_EQ(iface->childAt(r.center().x(), r.center().y()), child);
        }
    }
    const HeaderItem *date = itemOf(layout, HeaderItem::Date);
    ASSERT_TRUE(date);
    EXPECT_TRUE(names.contains(date->text)) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Inbox"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Alice Sender"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Recipient 0"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("To:"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(), [](const QString &n) {
        return n.startsWith(u"and ");
    })) << names.join(u'|').toStdString();
    ASSERT_NE(subjectField, nullptr);
    EXPECT_EQ(subjectField->text(QAccessible::Value), QString::fromLatin1(kSubject));
    EXPECT_EQ(subjectField->text(QAccessible::Name), platform::localizedString(QStringLiteral("Subject")));
    EXPECT_TRUE(subjectField->state().readOnly);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(QAccessible::Name), platform::localizedString(QStringLiteral("Show Details")));
    ASSERT_TRUE(link->actionInterface());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(header->summaryMode());
    EXPECT_FALSE(prefs->messageHideFullHeader());
    names.clear();
    for (QAccessibleInterface *child : children(iface))
        names << child->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("Recipient 29"))) << names.join(u'|').toStdString();
    prefs->setMessageHideFullHeader(true);
}

// At the largest message font, in a message window of its first size, the header shows the sender
// and the start of the date, each where it begins, beside one another; the subject field too.
TEST(MessageWindow, HeaderAtTheLargestFontShowsSenderAndDate)
{
    ApplicationHarness app;
    auto *prefs = PSTPreferencesController::sharedController();
    prefs->setShowAddressOnHeader(false);
    ASSERT_TRUE(app.launch({store().path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    const int row = rowShowing(c, QString::fromLatin1(kSubject));
    ASSERT_GE(row, 0);
    const QString fullDate =
        HelperClass::formatDate(QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC),
                                HelperClass::DateStyle::Medium, HelperClass::DateStyle::Long, false);
    for (const auto &[headerSize, summary] : {std::pair{20, true}, {30, true}, {20, false}, {30, false}}) {
        SCOPED_TRACE(QStringLiteral("header size %1, %2")
                         .arg(headerSize)
                         .arg(summary ? "summary" : "details")
                         .toStdString());
        prefs->setFontIncreaseForMessage(24);
        prefs->setHeaderFontSize(headerSize);
        prefs->setMessageHideFullHeader(summary);
        auto *window = MessageWindowController::initWindowWithMessage(c->itemListModel()->itemAt(row));
        ASSERT_TRUE(viewertest::waitForLoaded(window->messageView()));
        QCoreApplication::processEvents();
        MessageHeaderView *header = window->messageView()->header();
        const MessageHeaderLayout layout = header->currentLayout();
        const HeaderItem *from = itemOf(layout, HeaderItem::Address, 0);
        const HeaderItem *date = itemOf(layout, HeaderItem::Date);
        ASSERT_TRUE(from);
        ASSERT_TRUE(date);
        EXPECT_GE(from->rect.left(), 0);
        EXPECT_GE(date->rect.left(), 0);
        EXPECT_LE(date->rect.right(), header->width());
        EXPECT_LE(from->rect.right(), date->rect.left());
        // The sender shows whole; the date from its first characters on.
        QFont bold = header->subjectField()->font();
        bold.setBold(true);
        EXPECT_GE(from->rect.width() + 0.5,
                  QFontMetricsF(bold).horizontalAdvance(QStringLiteral("Alice Sender")));
        QString shownDate = date->text;
        if (shownDate.endsWith(u'\u2026'))
            shownDate.chop(1);
        EXPECT_GE(shownDate.size(), 3) << date->text.toStdString();
        EXPECT_TRUE(fullDate.startsWith(shownDate))
            << date->text.toStdString() << " of " << fullDate.toStdString();
        // Read aloud whole, however much of it is drawn.
        bool dateRead = false;
        for (QAccessibleInterface *child : children(QAccessible::queryAccessibleInterface(header)))
            dateRead = dateRead || child->text(QAccessible::Name) == fullDate;
        EXPECT_TRUE(dateRead) << fullDate.toStdString();
        // Nothing is drawn over anything else, and everything starts inside the header.
        for (const HeaderItem &a : layout.items) {
            if (a.rect.width() <= 0)
                continue;
            EXPECT_GE(a.rect.left(), 0) << a.text.toStdString();
            for (const HeaderItem &b : layout.items) {
                if (&a != &b && b.rect.width() > 0) {
                    EXPECT_FALSE(a.rect.adjusted(0.5, 0.5, -0.5, -0.5).intersects(b.rect))
                        << a.text.toStdString() << " over " << b.text.toStdString();
                }
            }
        }
        const HeaderItem *subject = itemOf(layout, HeaderItem::Subject);
        ASSERT_TRUE(subject);
        EXPECT_GE(subject->rect.left(), 0);
        EXPECT_GT(subject->rect.width(), 100);
        qtsupport::grab(window, QStringLiteral("message-window-largest-font-%1-%2")
                                    .arg(headerSize)
                                    .arg(summary ? "summary" : "details"));
        window->close();
    }
    prefs->setFontIncreaseForMessage(0);
    prefs->setHeaderFontSize(20);
    prefs->setMessageHideFullHeader(true);
}

// A task, a note and a journal entry whose subject is sixty words on one line: the heading wraps,
// the main window keeps its size (and the item list its width), and so does the frame saved at
// quit.
TEST(ItemViewers, LongSubjectsWrapAndTheWindowKeepsItsSize)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({store().path}));
    QWidget *window = app.mainWindow();
    MainContentController *c = app.delegate()->mainContentController();
    const QSize size = window->size();
    const int screenWidth = window->screen()->availableGeometry().width();
    // The subject lines of the main window's viewers of a kind.
    const auto headings = [](auto *kind) {
        return [](QWidget *w) {
            QList<QLabel *> out;
            for (auto *viewer : w->findChildren<std::remove_pointer_t<decltype(kind)> *>())
                out << viewer->subjectField();
            return out;
        };
    };
    const struct {
        const char *folder;
        QString subject;
        std::function<QList<QLabel *>(QWidget *)> heading;
    } cases[] = {
        {"Tasks", QString::fromStdString(store().task), headings((itemviewers::TaskViewController *)nullptr)},
        {"Notes", QString::fromStdString(store().note), headings((itemviewers::NoteViewController *)nullptr)},
        {"Journal", QString::fromStdString(store().journal),
         headings((itemviewers::JournalViewController *)nullptr)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.folder);
        ASSERT_TRUE(selectFolder(c, QString::fromLatin1(k.folder)));
        const int row = rowShowing(c, k.subject);
        ASSERT_GE(row, 0);
        const int listWidth = c->itemsTableView()->width();
        c->selectItemRow(row);
        QLabel *heading = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QLabel *label : k.heading(window))
                if (label->isVisible() && label->text() == k.subject)
                    heading = label;
            return heading != nullptr;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), size);
        EXPECT_LT(window->minimumSizeHint().width(), screenWidth);
        EXPECT_GE(c->itemsTableView()->width(), listWidth);
        // The heading wraps within its viewer.
        EXPECT_TRUE(heading->wordWrap());
        EXPECT_GT(heading->height(), 2 * heading->fontMetrics().height());
        EXPECT_LE(heading->mapTo(window, QPoint(heading->width(), 0)).x(), window->width());
        EXPECT_EQ(heading->textFormat(), Qt::PlainText);
        ApplicationHarness::screenshot(window,
                                       QStringLiteral("long-subject-%1").arg(QLatin1String(k.folder)));
    }
    ASSERT_TRUE(app.quit());
    ApplicationHarness::defaults().reload();
    const QVariantMap frame = ApplicationHarness::defaults().dictionaryForKey(PSTStrellMainWindow::kFrameKey);
    EXPECT_EQ(frame.value(QStringLiteral("width")).toInt(), size.width());
}

// A folder name with CR, LF and tab shows on one line in its outline row (and its accessible
// name), on both folder buttons of the search scope bar (its "&" as itself) and in the window title;
// so does a subject in the title of its message window.
TEST(FolderNames, ShowOnOneLineWhereverTheyAppear)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({store().path}));
    MainContentController *c = app.delegate()->mainContentController();
    QTreeView *outline = c->outlineView();
    const QModelIndex row = findRow(outline->model(), kBrokenFolderShown);
    ASSERT_TRUE(row.isValid());
    for (QModelIndex p = row.parent(); p.isValid(); p = p.parent())
        outline->expand(p);
    QCoreApplication::processEvents();
    // Every name the outline gives the accessibility bus is one line; the folder's among them.
    QStringList names;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *i, int depth) {
        for (QAccessibleInterface *child : children(i)) {
            names << child->text(QAccessible::Name);
            if (depth < 3)
                walk(child, depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(outline), 0);
    EXPECT_TRUE(names.contains(kBrokenFolderShown)) << names.join(u'|').toStdString();
    for (const QString &name : names)
        EXPECT_FALSE(name.contains(u'\n') || name.contains(u'\r') || name.contains(u'\t'))
            << name.toStdString();

    ASSERT_TRUE(clickFolder(c, kBrokenFolderShown));
    ASSERT_TRUE(waitUntil([&] {
        return !c->isLoading() && c->loadedFolder() &&
               c->loadedFolder()->folderName() == QString::fromLatin1(kBrokenFolder);
    }));
    const QString title = app.mainWindow()->windowTitle();
    EXPECT_TRUE(title.startsWith(kBrokenFolderShown + QStringLiteral(" (1 message) | ")))
        << title.toStdString();
    EXPECT_FALSE(title.contains(u'\n') || title.contains(u'\r') || title.contains(u'\t'))
        << title.toStdString();

    ScopeBarViewController *scope = c->scopeBar();
    const auto accessibleName = [](QWidget *w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(scope->selectedFolder(), kBrokenFolderShown);
    EXPECT_EQ(accessibleName(scope->btNonRecursiveFolder()), kBrokenFolderShown);
    EXPECT_EQ(accessibleName(scope->btRecursiveFolder()),
              kBrokenFolderShown + platform::localizedString(QStringLiteral(" + subfolders")));
    for (QToolButton *button : {scope->btNonRecursiveFolder(), scope->btRecursiveFolder()})
        EXPECT_FALSE(button->text().contains(u'\n') || button->text().contains(u'\t'))
            << button->text().toStdString();

    const int messageRow = rowShowing(c, kBrokenSubjectShown);
    ASSERT_GE(messageRow, 0);
    auto *window = MessageWindowController::initWindowWithMessage(c->itemListModel()->itemAt(messageRow));
    EXPECT_EQ(window->windowTitle(), platform::localizedString(QStringLiteral("Message")) +
                                         QStringLiteral(" - ") + kBrokenSubjectShown);
    window->close();
}

namespace
{

// The buttons of `window` that show no text (an icon, an arrow), with their accessible names.
QList<std::pair<QAbstractButton *, QString>> buttonsWithoutText(QWidget *window)
{
    QList<std::pair<QAbstractButton *, QString>> out;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        auto *tool = qobject_cast<QToolButton *>(button);
        const bool arrow = tool && tool->arrowType() != Qt::NoArrow;
        const bool iconOnly =
            !button->icon().isNull() && (button->text().trimmed().isEmpty() ||
                                         (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly));
        const bool noText = arrow || iconOnly;
        if (!noText)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        out.append({button, iface ? iface->text(QAccessible::Name) : QString()});
    }
    return out;
}

void expectAllNamed(QWidget *window, const QStringList &mustHave)
{
    const auto buttons = buttonsWithoutText(window);
    QStringList names;
    for (const auto &[button, name] : buttons) {
        names << name;
        QStringList path;
        for (QWidget *w = button; w && w != window; w = w->parentWidget())
            path.prepend(QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName());
        EXPECT_FALSE(name.trimmed().isEmpty()) << path.join(QStringLiteral(" > ")).toStdString()
                                               << " tooltip " << button->toolTip().toStdString();
    }
    for (const QString &name : mustHave)
        EXPECT_TRUE(names.contains(name))
            << name.toStdString() << " among " << names.join(u'|').toStdString();
}

} // namespace

// Every button that shows no text, in the main window and in a message window, is named by what it
// does; the two font-size buttons by the text they make smaller or bigger.
TEST(IconButtons, EveryButtonWithoutTextHasAName)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({store().path}));
    MainContentController *c = app.delegate()->mainContentController();
    FullMessageView *view = showMessage(c);
    ASSERT_NE(view, nullptr);
    const QString clear = platform::localizedString(QStringLiteral("Clear"));
    const QString moreItems = platform::localizedString(QStringLiteral("More toolbar items"));
    const QStringList messageWindowNames{clear, platform::localizedString(QStringLiteral("Previous")),
                                         platform::localizedString(QStringLiteral("Next")), moreItems};
    const QStringList mainWindowNames =
        messageWindowNames + QStringList{platform::localizedString(QStringLiteral("More menus"))};
    {
        SCOPED_TRACE("main window");
        expectAllNamed(app.mainWindow(), mainWindowNames);
        // The filter field's clear button among them.
        const auto buttons = buttonsWithoutText(app.mainWindow());
        EXPECT_TRUE(std::any_of(buttons.cbegin(), buttons.cend(), [&](const auto &b) {
            return b.first->parentWidget() == c->searchField() && b.second == clear;
        }));
    }
    const auto expectFontButtons = [](QWidget *window) {
        const QList<FontChangeSegment *> segments = window->findChildren<FontChangeSegment *>();
        ASSERT_FALSE(segments.isEmpty());
        for (FontChangeSegment *segment : segments) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(segment->segment(0))->text(QAccessible::Name),
                      platform::localizedString(QStringLiteral("Smaller text")));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(segment->segment(1))->text(QAccessible::Name),
                      platform::localizedString(QStringLiteral("Bigger text")));
        }
    };
    expectFontButtons(app.mainWindow());

    auto *window = MessageWindowController::initWindowWithMessage(
        c->itemListModel()->itemAt(rowShowing(c, QString::fromLatin1(kSubject))));
    ASSERT_TRUE(viewertest::waitForLoaded(window->messageView()));
    {
        SCOPED_TRACE("message window");
        expectAllNamed(window, messageWindowNames);
    }
    expectFontButtons(window);
    window->close();
}
