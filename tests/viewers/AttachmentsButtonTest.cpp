// AttachmentsButtonTest.cpp: the attachments pull-down as a user drives it: saving into the
// chosen folder (never the working directory, never through a link), a click under each value of
// "Action For Attachment", the bounded copying of a message with many attachments, the preview
// of an attached message, and an OLE object saved and previewed as its picture.
#include "ViewerTestSupport.h"

#include "Alerts.h"
#include "ApplicationHarness.h"
#include "AttachmentPreviewWindow.h"
#include "AttachmentsButton.h"
#include "FullMessageView.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "MessageBodyWebview.h"
#include "MessageHeaderView.h"
#include "PSTPreferencesController.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace viewertest;

namespace
{

const QString kBookmarkKey = QStringLiteral("PSTK General Attachments Bookmark");

pf::Bytes bytesOf(const QByteArray &b)
{
    return pf::Bytes(b.begin(), b.end());
}

struct Fixture {
    QString path;
    uint32_t three = 0, many = 0, embedded = 0, ole = 0;
    QByteArray picture; // the OLE object's preview picture (a BMP file)
};

constexpr int kManyAttachments = AttachmentsButton::kEagerFiles + 6;

const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Message &three = pf::mail::plain(inbox, "Three files", "see attached");
        three.addAttachment(".bash_profile", bytesOf("echo planted\n"), "text/plain");
        three.addAttachment("notes.txt", bytesOf("notes\n"), "text/plain");
        QByteArray binary(300, '\0'); // of no type a desktop opens
        for (int i = 0; i < 256; ++i)
            binary[i] = char(i);
        three.addAttachment("report.zzq", bytesOf(binary), "application/octet-stream");
        f.three = three.nid;

        pf::Message &many = pf::mail::plain(inbox, "Many files", "many");
        for (int i = 0; i < kManyAttachments; ++i)
            many.addAttachment(QStringLiteral("part-%1.txt").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                               bytesOf(QByteArray(100 + i, char('a' + i % 26))), "text/plain");
        f.many = many.nid;

        pf::Message &outer = pf::mail::plain(inbox, "Forwarded", "see the attached message");
        pf::Attachment &at = outer.addEmbedded("Inner message");
        pf::mail::setSender(*at.embedded, "Inner Sender", "inner@example.com");
        pf::mail::setHtml(*at.embedded,
                          "<html><body><p id=inner>Inner <b>body</b> =3D text</p></body></html>");
        f.embedded = outer.nid;

        // An embedded OLE object whose preview is a 4 x 3 red bitmap.
        QImage red(4, 3, QImage::Format_RGB32);
        red.fill(Qt::red);
        QBuffer bmp(&f.picture);
        bmp.open(QIODevice::WriteOnly);
        red.save(&bmp, "BMP");
        pf::Bytes oleHeader(20, 0);
        oleHeader[0] = 1;
        oleHeader[3] = 2;
        pf::Message &withObject = pf::mail::plain(inbox, "A picture object", "see the picture");
        withObject.addOle("Picture",
                          pf::compoundFile({{"\x01Ole", oleHeader}, {"CONTENTS", bytesOf(f.picture)}}));
        f.ole = withObject.nid;

        f.path = ApplicationHarness::freshPath(QStringLiteral("attachments.pst"));
        EXPECT_TRUE(store.writeFile(f.path.toStdString()));
        return f;
    }();
    return fx;
}

QAction *optionItem(AttachmentsButton *button, int index, int tag);

// A viewer in a window, its button loaded, the working directory elsewhere, the file manager and
// alerts recorded.
struct Host {
    QWidget window;
    FullMessageView *view = nullptr;
    PSTFile::Ptr file;
    QTemporaryDir cwd, target;
    QString savedCwd = QDir::currentPath();
    QStringList revealed;
    platform::ScopedRecordingAlerts alerts;

    Host()
    {
        PSTPreferencesController::sharedController()->setLoadRemoteContent(false);
        window.resize(900, 700);
        view = new FullMessageView(&window);
        view->resize(900, 700);
        window.show();
        file = openFile(fixture().path);
        QDir::setCurrent(cwd.path());
        platform::Workspace::setSelectFileHandlerForTesting([this](const QString &p) {
            revealed << p;
            return true;
        });
        platform::UserDefaults::standard().setData(
            kBookmarkKey, HelperClass::bookmarkReadWriteFromURL(QUrl::fromLocalFile(target.path())));
    }
    ~Host()
    {
        QDir::setCurrent(savedCwd);
        platform::Workspace::setSelectFileHandlerForTesting({});
        platform::UserDefaults::standard().removeObjectForKey(kBookmarkKey);
        PSTPreferencesController::sharedController()->setActionforAttachment(0);
    }
    AttachmentsButton *show(uint32_t nid)
    {
        view->loadMessage(messageOf(file, nid));
        if (!waitForLoaded(view))
            return nullptr;
        AttachmentsButton *button = view->header()->attachmentButton();
        if (!waitUntil([&] { return !button->isLoading() && !button->attachments().isEmpty(); }))
            return nullptr;
        return button;
    }
    // Quick Look of attachment `index` ("Quick Look" in its submenu): the preview window, or null.
    AttachmentPreviewWindow *quickLook(AttachmentsButton *button, int index)
    {
        QAction *look = optionItem(button, index, 8704);
        if (!look)
            return nullptr;
        look->trigger();
        AttachmentPreviewWindow *preview = nullptr;
        waitUntil([&] { return (preview = window.findChild<AttachmentPreviewWindow *>()) != nullptr; });
        return preview;
    }
    QStringList cwdEntries() const
    {
        return QDir(cwd.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// The entry item of attachment `index` in the button's menu, and the item tagged `tag` in its submenu.
QAction *entryItem(AttachmentsButton *button, int index)
{
    for (QAction *a : button->menu()->actions())
        if (a->menu() && a->data().toInt() == index)
            return a;
    return nullptr;
}
QAction *optionItem(AttachmentsButton *button, int index, int tag)
{
    QAction *entry = entryItem(button, index);
    for (QAction *a : entry ? entry->menu()->actions() : QList<QAction *>())
        if (a->data().toInt() == tag)
            return a;
    return nullptr;
}
QAction *saveAllItem(AttachmentsButton *button)
{
    const QList<QAction *> actions = button->menu()->actions();
    return actions.isEmpty() ? nullptr : actions.last();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// "Save" and "Save all" write into the chosen folder, never the working directory, never through a
// link that is there, and show what they saved.
TEST(AttachmentsButton, SaveAndSaveAllWriteIntoTheChosenFolderOnly)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().three);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->attachments().size(), 3);
    const QString target = QDir(host.target.path()).canonicalPath();
    // A link in the folder under an attachment's name, pointing at a file of the user's.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep me");
    v.close();
    ASSERT_TRUE(QFile::link(victim, target + QStringLiteral("/notes.txt")));

    QAction *save = optionItem(button, 0, 8707);
    ASSERT_TRUE(save);
    save->trigger();
    EXPECT_EQ(host.revealed, QStringList{target + QStringLiteral("/.bash_profile")});
    EXPECT_EQ(contents(target + QStringLiteral("/.bash_profile")), QByteArray("echo planted\n"));

    host.revealed.clear();
    QAction *saveAll = saveAllItem(button);
    ASSERT_TRUE(saveAll);
    saveAll->trigger();
    EXPECT_EQ(host.revealed,
              (QStringList{target + QStringLiteral("/.bash_profile-1"),
                           target + QStringLiteral("/notes-1.txt"), target + QStringLiteral("/report.zzq")}));
    EXPECT_EQ(contents(target + QStringLiteral("/notes-1.txt")), QByteArray("notes\n"));
    EXPECT_EQ(contents(victim), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/notes.txt")).isSymLink());
    EXPECT_TRUE(host.cwdEntries().isEmpty()) << host.cwdEntries().join(u' ').toStdString();
    EXPECT_TRUE(host.alerts.alerts().isEmpty());
}

// Without an attachments folder (no bookmark, no Downloads folder) the user is told and picks one
// in the folder panel: that folder is stored, the file is saved there and shown.
TEST(AttachmentsButton, TheFolderPickedAfterTheAlertIsStoredAndUsed)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().three);
    ASSERT_TRUE(button);
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path())); // no Downloads folder there
    platform::UserDefaults::standard().removeObjectForKey(kBookmarkKey);
    const QString parent = QDir(host.target.path()).canonicalPath();
    ASSERT_TRUE(QDir(parent).mkdir(QStringLiteral("chosen")));
    const QString chosen = parent + QStringLiteral("/chosen");

    // The user goes to the parent folder, selects "chosen" and confirms.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        QFileDialog *panel = nullptr;
        waitUntil([&] {
            return (panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) != nullptr;
        });
        if (!panel)
            return;
        panel->setDirectory(parent);
        panel->selectFile(QStringLiteral("chosen"));
        // Its "Choose" button.
        auto *box = panel->findChild<QDialogButtonBox *>();
        for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                answered = true;
                b->click();
            }
    });
    optionItem(button, 1, 8707)->trigger();
    qputenv("HOME", savedHome);
    ASSERT_TRUE(answered);
    ASSERT_EQ(host.alerts.alerts().size(), 1);
    EXPECT_EQ(
        HelperClass::urlFromReadWriteBookmark(platform::UserDefaults::standard().dataForKey(kBookmarkKey)),
        QUrl::fromLocalFile(chosen));
    EXPECT_EQ(host.revealed, QStringList{chosen + QStringLiteral("/notes.txt")});
    EXPECT_EQ(contents(chosen + QStringLiteral("/notes.txt")), QByteArray("notes\n"));
    EXPECT_TRUE(host.cwdEntries().isEmpty());
}

// A click on an attachment's item in the open menu does what "Action For Attachment" says.
TEST(AttachmentsButton, AClickDoesThePreferredAction)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().three);
    ASSERT_TRUE(button);
    const QString target = QDir(host.target.path()).canonicalPath();
    QStringList saveAsAsked;
    QTemporaryDir saveAsDir;
    AttachmentsButton::setSaveAsPathProviderForTesting([&](const QString &proposed) {
        saveAsAsked << proposed;
        return QString(); // cancelled
    });
    enum Outcome { Preview, Saved, SaveAs, Nothing };
    const struct Case {
        qint64 preference;
        Outcome outcome;
    } cases[] = {
        {0, Preview}, {1, Saved},
        {2, SaveAs},  {3, SaveAs}, // no default application for arbitrary bytes: Save as… instead
        {4, Nothing}, {-1, Nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preference);
        PSTPreferencesController::sharedController()->setActionforAttachment(c.preference);
        host.revealed.clear();
        saveAsAsked.clear();
        // The menu as the button shows it, and a click on the third attachment's own item.
        QMenu *menu = button->menu();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction *entry = entryItem(button, 2);
        ASSERT_TRUE(entry);
        if (c.preference == 0)
            ApplicationHarness::screenshot(menu, QStringLiteral("attachments-menu"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        // Whatever the click does shows as a preview window, a revealed copy or a Save as… asked.
        AttachmentPreviewWindow *preview = nullptr;
        const auto acted = [&] {
            preview = host.window.findChild<AttachmentPreviewWindow *>();
            return preview || !host.revealed.isEmpty() || !saveAsAsked.isEmpty();
        };
        if (c.outcome == Nothing) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(acted());
        } else {
            EXPECT_TRUE(waitUntil(acted, 10000));
        }
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(preview != nullptr, c.outcome == Preview);
        if (preview) {
            EXPECT_EQ(preview->currentIndex(), 2);
            preview->close();
            waitUntil([&] { return host.window.findChild<AttachmentPreviewWindow *>() == nullptr; });
        }
        EXPECT_EQ(host.revealed.size(), c.outcome == Saved ? 1 : 0);
        if (c.outcome == Saved) {
            EXPECT_TRUE(host.revealed.value(0).startsWith(target + QStringLiteral("/report")))
                << host.revealed.value(0).toStdString();
        }
        EXPECT_EQ(saveAsAsked,
                  c.outcome == SaveAs ? QStringList{QStringLiteral("report.zzq")} : QStringList());
    }
    AttachmentsButton::setSaveAsPathProviderForTesting({});
    EXPECT_TRUE(host.cwdEntries().isEmpty());
}

// A message with more attachments than are copied up front: the first ones are written, the rest
// when asked for; the sizes, the "Save all" total and the print header cover all of them.
TEST(AttachmentsButton, CopyingIsBoundedAndTheRestComesOnDemand)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().many);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->attachments().size(), kManyAttachments);
    const QDir folder(button->attachmentsFolder());
    EXPECT_EQ(folder.entryList(QDir::Files).size(), AttachmentsButton::kEagerFiles);
    qint64 total = 0;
    for (int i = 0; i < kManyAttachments; ++i)
        total += 100 + i;
    EXPECT_EQ(saveAllItem(button)->text(),
              AttachmentsButton::titleForText(platform::localizedString(QStringLiteral("Save all")), total));
    const int last = kManyAttachments - 1;
    EXPECT_EQ(entryItem(button, last)->text(),
              AttachmentsButton::titleForText(QStringLiteral("part-69.txt"), 100 + last));
    const QString header = MessageBodyWebview::composeHeaderForMsg(button->message(), button->attachments());
    EXPECT_TRUE(
        header.contains(QStringLiteral("part-69.txt <span style=\"color: #666666;\">(169 bytes)</span>")))
        << header.toStdString();

    // Opening the last one's submenu (as the user comes to it) writes its copy, once.
    const QString path =
        button->attachments().value(last).toMap().value(QStringLiteral("url")).toUrl().toLocalFile();
    EXPECT_FALSE(QFileInfo::exists(path));
    QMenu *options = entryItem(button, last)->menu();
    options->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    options->hide();
    EXPECT_EQ(contents(path), QByteArray(100 + last, char('a' + last % 26)));
    EXPECT_EQ(folder.entryList(QDir::Files).size(), AttachmentsButton::kEagerFiles + 1);
    EXPECT_EQ(button->fileAt(last), path);

    // "Save all" saves every one of them from the message itself.
    saveAllItem(button)->trigger();
    EXPECT_EQ(host.revealed.size(), kManyAttachments);
    EXPECT_EQ(QDir(host.target.path()).entryList(QDir::Files).size(), kManyAttachments);
    EXPECT_EQ(folder.entryList(QDir::Files).size(), AttachmentsButton::kEagerFiles + 1);
}

// Quick Look of an attached message shows the message (its header and body), not its MIME text.
TEST(AttachmentsButton, QuickLookShowsAnAttachedMessageAsAMessage)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().embedded);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->attachments().size(), 1);
    AttachmentPreviewWindow *preview = host.quickLook(button, 0);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->currentKind(), QStringLiteral("message"));
    FullMessageView *inner = preview->findChild<FullMessageView *>();
    ASSERT_TRUE(inner);
    ASSERT_TRUE(waitForLoaded(inner));
    ASSERT_TRUE(inner->fullMessage());
    EXPECT_EQ(inner->fullMessage()->from_PSTAddresses().value(0).addr(), QStringLiteral("inner@example.com"));
    const QString text = pageText(inner->bodyPart()->page());
    EXPECT_TRUE(text.contains(QStringLiteral("Inner body =3D text"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Content-Type")));
    ApplicationHarness::screenshot(preview, QStringLiteral("attachment-preview-message"));
    preview->close();
}

// An embedded OLE object is its preview picture: "Save" writes the picture's own bytes (a file
// named for its type), which read back as the image, and Quick Look shows it as an image.
TEST(AttachmentsButton, AnOleObjectIsSavedAndPreviewedAsItsPicture)
{
    Host host;
    AttachmentsButton *button = host.show(fixture().ole);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->attachments().size(), 1);
    QAction *save = optionItem(button, 0, 8707);
    ASSERT_TRUE(save);
    save->trigger();
    ASSERT_EQ(host.revealed.size(), 1);
    const QString saved = host.revealed.first();
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(host.target.path()).canonicalPath());
    EXPECT_EQ(contents(saved), fixture().picture);
    const QImage back(saved);
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));

    AttachmentPreviewWindow *preview = host.quickLook(button, 0);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->currentKind(), QStringLiteral("image"));
    ApplicationHarness::screenshot(preview, QStringLiteral("attachment-preview-ole-picture"));
    preview->close();
    EXPECT_TRUE(host.alerts.alerts().isEmpty());
}
