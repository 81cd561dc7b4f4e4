// DesktopHandoverTest.cpp: what the viewers hand to the desktop, with the desktop's applications
// replaced by one recording script registered for PNG pictures only: a contact's web page
// clicked in the contact viewer, "Open in Contacts" with no program for vCards, and the "Open"
// item of an attachment (in its menu and in its preview) with and without a program for its type.
#include "ViewerTestSupport.h"

#include "AddressBookPerson.h"
#include "Alerts.h"
#include "AttachmentPreviewWindow.h"
#include "ApplicationHarness.h"
#include "AttachmentsButton.h"
#include "ContactCardController.h"
#include "ContactViewController.h"
#include "FullMessageView.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MessageBodyWebview.h"
#include "MessageHeaderView.h"
#include "MultiUseScrollTable.h"
#include "PSTItem.h"
#include "RecordingPrograms.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pf = pstfixture;
using namespace viewertest;

namespace
{

// GIO reads the XDG folders once, at its first use, which may come before the first test: they
// are set before main(). The system's data folder is replaced by one that keeps its MIME database
// and icons but holds, as its only application, "opener", registered for PNG pictures: a link to
// a recording script (RecordingPrograms.h, the whole PATH) made before the first test.
struct DesktopApplications : ::testing::Environment {
    QTemporaryDir dir;

    DesktopApplications()
    {
        const QString share = dir.filePath(QStringLiteral("share"));
        QDir().mkpath(share + QStringLiteral("/applications"));
        for (const QString &kept : {QStringLiteral("mime"), QStringLiteral("icons")})
            QFile::link(QStringLiteral("/usr/share/") + kept, share + u'/' + kept);
        QFile entry(share + QStringLiteral("/applications/pststrell-test-opener.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Opener\nExec=%1 %f\n"
                                       "MimeType=image/png;\n")
                            .arg(dir.filePath(QStringLiteral("opener")))
                            .toUtf8());
        entry.close();
        // GIO finds applications by type through this index (update-desktop-database writes it).
        QFile index(share + QStringLiteral("/applications/mimeinfo.cache"));
        if (index.open(QIODevice::WriteOnly))
            index.write("[MIME Cache]\nimage/png=pststrell-test-opener.desktop;\n");
        index.close();
        setenv("XDG_DATA_DIRS", QFile::encodeName(share).constData(), 1);
    }
    void SetUp() override
    {
        recording::installScript(QStringLiteral("opener"));
        ASSERT_TRUE(QFile::link(recording::bin() + QStringLiteral("/opener"),
                                dir.filePath(QStringLiteral("opener"))));
    }
};
[[maybe_unused]] DesktopApplications *const gApplications = [] {
    auto *environment = new DesktopApplications;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

struct Fixture {
    QString path;
    uint32_t inbox = 0, pages = 0, badPage = 0, files = 0, many = 0;
};

const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        f.inbox = inbox.nid;
        pf::Message &ada = pf::contact(inbox, pf::person("Ada", "Lovelace"));
        ada.set(pf::unicode(0x3A51, "www.engines.example"));          // business page
        ada.set(pf::unicode(0x3A50, "https://ada.example/home?x=1")); // personal page
        f.pages = ada.nid;
        pf::Message &bob = pf::contact(inbox, pf::person("Bob"));
        bob.set(pf::unicode(0x3A51, "javascript:alert(1)"));
        f.badPage = bob.nid;

        pf::Message &files = pf::mail::plain(inbox, "Two files", "see attached");
        const QByteArray png = pngBytes(4, Qt::red);
        files.addAttachment("picture.png", pf::Bytes(png.begin(), png.end()), "image/png");
        const QByteArray odd(300, '\x01'); // of no type any program here opens
        files.addAttachment("report.zzq", pf::Bytes(odd.begin(), odd.end()), "application/octet-stream");
        f.files = files.nid;
        // More files than a list writes at once: the last, a picture whose name has no extension,
        // is copied only when its menu opens.
        pf::Message &many = pf::mail::plain(inbox, "Many files", "see attached");
        for (int i = 0; i < AttachmentsButton::kEagerFiles; ++i)
            many.addAttachment("note" + std::to_string(i) + ".zzq", pf::Bytes(odd.begin(), odd.end()),
                               "application/octet-stream");
        many.addAttachment("scan", pf::Bytes(png.begin(), png.end()), "image/png");
        f.many = many.nid;

        f.path = ApplicationHarness::freshPath(QStringLiteral("handover.pst"));
        EXPECT_TRUE(store.writeFile(f.path.toStdString()));
        return f;
    }();
    return fx;
}

PSTFile::Ptr &sharedFile()
{
    static PSTFile::Ptr file = openFile(fixture().path);
    return file;
}

// The value label of the row labelled `label` in the viewer's table; null when there is none.
QLabel *valueLabel(itemviewers::ContactViewController &viewer, const QString &label)
{
    MultiUseScrollTable *table = viewer.dataTable();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        if (table->tableData()[row].label != label)
            continue;
        auto *cell =
            qobject_cast<MultiUseInternalCellViewNormalText *>(table->tableView()->viewAtColumn(1, row));
        return cell ? cell->textField() : nullptr;
    }
    return nullptr;
}

} // namespace

// A click on a web page row opens the page in the desktop's browser; a page that is no http or
// https address is not a link, and no such address is ever handed on.
TEST(DesktopHandover, AClickedWebPageOpensInTheBrowser_OnlyHttpAndHttps)
{
    QList<QUrl> opened;
    MessageBodyWebview::setExternalUrlOpenerForTesting([&](const QUrl &url) { opened << url; });
    const auto resetOpener = qScopeGuard([] { MessageBodyWebview::setExternalUrlOpenerForTesting({}); });
    itemviewers::ContactViewController viewer;
    viewer.resize(600, 500);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    const struct {
        uint32_t nid;
        const char *label;
        QUrl expected; // empty: nothing opens
    } cases[] = {
        {fixture().pages, "Business page", QUrl(QStringLiteral("http://www.engines.example"))},
        {fixture().pages, "Personal page", QUrl(QStringLiteral("https://ada.example/home?x=1"))},
        {fixture().badPage, "Business page", QUrl()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        opened.clear();
        auto contact = std::dynamic_pointer_cast<PSTContact>(
            PSTItem::itemWithPSTFile(sharedFile(), c.nid, fixture().inbox));
        ASSERT_TRUE(contact);
        QSignalSpy shown(&viewer, &itemviewers::ItemViewerBase::loadShown);
        viewer.loadNewContact(contact);
        ASSERT_TRUE(shown.wait(20000));
        QLabel *value = valueLabel(viewer, QString::fromUtf8(c.label));
        ASSERT_TRUE(value);
        ASSERT_TRUE(waitUntil([&] { return value->isVisible() && value->height() > 0; }));
        const QPoint onText(4, value->fontMetrics().height() / 2);
        QTest::mouseClick(value, Qt::LeftButton, {}, onText);
        EXPECT_EQ(opened, c.expected.isEmpty() ? QList<QUrl>() : QList<QUrl>{c.expected});
    }
    ApplicationHarness::screenshot(&viewer, QStringLiteral("contact-web-pages"));

    // Whatever else reaches the viewer as a link is not handed on.
    opened.clear();
    for (const char *url : {"javascript:alert(1)", "file:///etc/passwd", "mailto:ada@example.com",
                            "ftp://ada.example/", "http:", "data:text/html,x"})
        itemviewers::ContactViewController::openWebPage(QUrl(QString::fromUtf8(url)));
    EXPECT_TRUE(opened.isEmpty());
}

// "Open in Contacts" with no program for vCards closes the popover and says so, and starts nothing.
TEST(DesktopHandover, OpenInContactsWithoutAProgramSaysSo)
{
    platform::ScopedRecordingAlerts alerts;
    itemviewers::ContactCardController::install();
    const std::shared_ptr<platform::AddressBook> book = helpers::addressBook();
    ASSERT_TRUE(book);
    platform::ABPerson person;
    person.card.setFormattedName(QStringLiteral("Carol"));
    ASSERT_TRUE(book->save(person));
    QStringList log;
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level, const QString &, const QString &line) { log.append(line); });
    const auto restoreLog = qScopeGuard([] { platform::Log::setSinkForTesting({}); });
    QWidget host;
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QPointer<QWidget> popover =
        helpers::showInPopoverFromView(person, &host, QRect(10, 10, 40, 20), Qt::BottomEdge, false);
    ASSERT_TRUE(popover);
    auto *card = popover->findChild<itemviewers::ContactCardController *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QTest::mouseClick(card->openInContactsButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !popover || !popover->isVisible(); }));
    ASSERT_EQ(alerts.alerts().size(), 1);
    const platform::Alert alert = alerts.alerts().first();
    EXPECT_EQ(alert.message, platform::localizedString(QStringLiteral("Contacts application not available")));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("vCard")))
        << alert.informativeText.toStdString();
    EXPECT_EQ(alert.buttons, QStringList{platform::localizedString(QStringLiteral("OK"))});
    // Nothing was started: the card's file found no program.
    EXPECT_TRUE(log.contains(QStringLiteral("No default app for ") + person.filePath))
        << log.join(u'\n').toStdString();
}

// The message with a picture and a report, shown with its two attachments listed; a save panel
// it would ask for is recorded in `saveAsAsked` and answered with a cancel.
struct FilesMessage {
    QWidget window;
    FullMessageView *view = nullptr;
    AttachmentsButton *button = nullptr;
    QStringList saveAsAsked;

    FilesMessage()
    {
        window.resize(900, 700);
        view = new FullMessageView(&window);
        view->resize(900, 700);
        window.show();
        AttachmentsButton::setSaveAsPathProviderForTesting([this](const QString &proposed) {
            saveAsAsked << proposed;
            return QString();
        });
    }
    ~FilesMessage() { AttachmentsButton::setSaveAsPathProviderForTesting({}); }
    bool load()
    {
        view->loadMessage(messageOf(sharedFile(), fixture().files));
        if (!waitForLoaded(view))
            return false;
        button = view->header()->attachmentButton();
        return waitUntil([&] { return !button->isLoading() && button->attachments().size() == 2; });
    }
};

// An attachment's "Open" is enabled only when a program is registered for its type, and then
// opens the copy with it.
TEST(DesktopHandover, AttachmentOpenOnlyWithARegisteredProgram)
{
    FilesMessage m;
    ASSERT_TRUE(m.load());
    AttachmentsButton *button = m.button;
    const QStringList &saveAsAsked = m.saveAsAsked;
    const auto openItem = [&](int index) -> QAction * {
        for (QAction *entry : button->menu()->actions())
            if (entry->menu() && entry->data().toInt() == index)
                for (QAction *a : entry->menu()->actions())
                    if (a->data().toInt() == 8705)
                        return a;
        return nullptr;
    };
    QAction *picture = openItem(0), *report = openItem(1);
    ASSERT_TRUE(picture && report);
    EXPECT_TRUE(picture->isEnabled());
    EXPECT_FALSE(report->isEnabled());
    report->trigger(); // disabled: nothing, no save dialog either
    EXPECT_TRUE(saveAsAsked.isEmpty());
    picture->trigger();
    EXPECT_EQ(recording::recordedArguments(QStringLiteral("opener")), QStringList{button->fileAt(0)});
    EXPECT_TRUE(saveAsAsked.isEmpty());
}

// The preview's "Open" follows the attachments menu: enabled only for a file some program opens,
// which a click hands to it; for a file no program opens it is disabled.
TEST(DesktopHandover, PreviewOpenOnlyWithARegisteredProgram)
{
    FilesMessage m;
    ASSERT_TRUE(m.load());
    AttachmentsButton *button = m.button;
    const QStringList &saveAsAsked = m.saveAsAsked;
    button->quickLookForItem(1);
    AttachmentPreviewWindow *preview = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (preview = m.window.findChild<AttachmentPreviewWindow *>()) != nullptr; }));
    auto *open = preview->findChild<QPushButton *>(QStringLiteral("attachmentPreviewOpen"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    ASSERT_EQ(preview->currentIndex(), 1);
    EXPECT_FALSE(open->isEnabled()); // report.zzq: no program for it
    ApplicationHarness::screenshot(preview, QStringLiteral("attachment-preview-no-program"));
    QSignalSpy clicked(open, &QAbstractButton::clicked);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0); // a disabled button starts nothing
    EXPECT_TRUE(saveAsAsked.isEmpty());

    preview->showIndex(0); // picture.png: the opener is registered for it
    EXPECT_EQ(preview->currentKind(), QStringLiteral("image"));
    EXPECT_TRUE(open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(recording::recordedArguments(QStringLiteral("opener")), QStringList{button->fileAt(0)});
    preview->showIndex(1);
    EXPECT_FALSE(open->isEnabled());
    preview->close();
}

// An entry copied only when its menu opens, named without an extension: its copy's bytes tell
// its type, and Open follows them.
TEST(DesktopHandover, AttachmentOpenOfACopyMadeWhenItsMenuOpens)
{
    QWidget window;
    window.resize(900, 700);
    auto *view = new FullMessageView(&window);
    view->resize(900, 700);
    window.show();
    view->loadMessage(messageOf(sharedFile(), fixture().many));
    ASSERT_TRUE(waitForLoaded(view));
    AttachmentsButton *button = view->header()->attachmentButton();
    const int last = AttachmentsButton::kEagerFiles;
    ASSERT_TRUE(waitUntil([&] { return !button->isLoading() && button->attachments().size() == last + 1; }));
    QMenu *options = nullptr;
    for (QAction *entry : button->menu()->actions())
        if (entry->menu() && entry->data().toInt() == last)
            options = entry->menu();
    ASSERT_TRUE(options);
    QAction *open = nullptr;
    for (QAction *a : options->actions())
        if (a->data().toInt() == 8705)
            open = a;
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isEnabled()); // the name alone says nothing of the type
    emit options->aboutToShow();
    EXPECT_TRUE(open->isEnabled());
    open->trigger();
    EXPECT_EQ(recording::recordedArguments(QStringLiteral("opener")), QStringList{button->fileAt(last)});
}
