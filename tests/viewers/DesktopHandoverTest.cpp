// DesktopHandoverTest.cpp: what the viewers hand to the desktop, with the desktop's applications
// replaced by one recording script registered for PNG pictures only: the "Open" item of an
// attachment with and without a program for its type.
#include "ViewerTestSupport.h"

#include "AddressBookPerson.h"
#include "Alerts.h"
#include "ApplicationHarness.h"
#include "AttachmentsButton.h"
#include "ContactCardController.h"
#include "ContactViewController.h"
#include "FullMessageView.h"
#include "LocalizedStrings.h"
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
        ASSERT_TRUE(QFile::link(recording::bin() + QStringLiteral("/opener"), dir.filePath(QStringLiteral("opener"))));
    }
};
[[maybe_unused]] DesktopApplications *const gApplications = [] {
    auto *environment = new DesktopApplications;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

struct Fixture {
    QString path;
    uint32_t inbox = 0, pages = 0, badPage = 0, files = 0;
};

const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        f.inbox = inbox.nid;
        pf::ContactSpec c;
        c.displayName = "Ada Lovelace";
        c.givenName = "Ada";
        c.surname = "Lovelace";
        pf::Message &ada = pf::contact(inbox, c);
        ada.set(pf::unicode(0x3A51, "www.engines.example")); // business page
        ada.set(pf::unicode(0x3A50, "https://ada.example/home?x=1")); // personal page
        f.pages = ada.nid;
        pf::ContactSpec b;
        b.displayName = "Bob";
        b.givenName = "Bob";
        pf::Message &bob = pf::contact(inbox, b);
        bob.set(pf::unicode(0x3A51, "javascript:alert(1)"));
        f.badPage = bob.nid;

        pf::Message &files = pf::mail::plain(inbox, "Two files", "see attached");
        const QByteArray png = pngBytes(4, Qt::red);
        files.addAttachment("picture.png", pf::Bytes(png.begin(), png.end()), "image/png");
        const QByteArray odd(300, '\x01'); // of no type any program here opens
        files.addAttachment("report.zzq", pf::Bytes(odd.begin(), odd.end()), "application/octet-stream");
        f.files = files.nid;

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

} // namespace

// An attachment's "Open" is enabled only when a program is registered for its type, and then
// opens the copy with it.
TEST(DesktopHandover, AttachmentOpenOnlyWithARegisteredProgram)
{
    QWidget window;
    window.resize(900, 700);
    auto *view = new FullMessageView(&window);
    view->resize(900, 700);
    window.show();
    view->loadMessage(messageOf(sharedFile(), fixture().files));
    ASSERT_TRUE(waitForLoaded(view));
    AttachmentsButton *button = view->header()->attachmentButton();
    ASSERT_TRUE(waitUntil([&] { return !button->isLoading() && button->attachments().size() == 2; }));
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
    QStringList saveAsAsked;
    AttachmentsButton::setSaveAsPathProviderForTesting([&](const QString &proposed) {
        saveAsAsked << proposed;
        return QString();
    });
    report->trigger(); // disabled: nothing, no save dialog either
    EXPECT_TRUE(saveAsAsked.isEmpty());
    picture->trigger();
    EXPECT_EQ(recording::recordedArguments(QStringLiteral("opener")), QStringList{button->fileAt(0)});
    EXPECT_TRUE(saveAsAsked.isEmpty());
    AttachmentsButton::setSaveAsPathProviderForTesting({});
}
