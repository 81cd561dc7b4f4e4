// ExportWizardControllerTest.cpp: the export wizard driven through its steps offscreen as a user
// would: validation alerts, the folder choice, an export to the end and again, Stop in the middle,
// closing and destroying it while it runs, the stored type, option radios chosen without a click,
// and the figures and list titles of calendar and task runs.
#include "ExportWizardController.h"

#include "Alerts.h"
#include "CalendarStore.h"
#include "HelperClass.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "ReadFaults.h"
#include "RealFixtures.h"
#include "UserDefaults.h"
#include "WidgetTesting.h"
#include "Workspace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

namespace pf = pstfixture;
using exporttest::freshDir;

namespace
{

// A file with an Inbox of `messages` messages and a subfolder "Work" of two.
QString writeMailFile(const QString &path, int messages)
{
    pf::Store store;
    store.displayName = "Mail";
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < messages; ++i)
        pf::mail::plain(inbox, "Message " + std::to_string(i), "Body of the message.\r\n");
    pf::Folder &work = store.addFolder(inbox, "Work");
    pf::mail::plain(work, "Work 1", "x\r\n");
    pf::mail::plain(work, "Work 2", "x\r\n");
    return exporttest::writeStore(store, path);
}

class Wizard
{
public:
    explicit Wizard(const QStringList &psts)
        : m_defaults(freshDir(QStringLiteral("defaults")) + QStringLiteral("/wizard.plist"))
    {
        QList<TreeNode::Ptr> nodes;
        for (const QString &p : psts)
            nodes.append(exporttest::openNode(p));
        w = std::make_unique<ExportWizardController>(nodes, nullptr, &m_defaults);
        w->show();
    }
    template <typename T> T *child(const char *name) const
    {
        return w->findChild<T *>(QString::fromUtf8(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QString title() const { return child<QLabel>("step_title")->text(); }
    void next() { button("wz_continue")->click(); }
    // Steps from the type step to the destination step, choosing `destination`.
    void toDestination(const QString &destination)
    {
        next();
        next();
        next();
        child<QLineEdit>("destinationDirectory")->setText(destination);
    }
    bool waitForSummary()
    {
        return qtsupport::waitFor(
            [this] { return w->currentStepKind() == ExportWizardController::SummaryStep; }, 60000);
    }
    // A setting the wizard stored.
    QVariant setting(const QString &key) const
    {
        return m_defaults.dictionaryForKey(QStringLiteral("PSTK Export Wizard Settings")).value(key);
    }

    platform::UserDefaults m_defaults;
    std::unique_ptr<ExportWizardController> w;
};

QStringList alertMessages(const platform::RecordingAlertSink &alerts)
{
    QStringList out;
    for (const platform::Alert &a : alerts.alerts())
        out.append(a.message);
    return out;
}

} // namespace

TEST(ExportWizard, StepsThroughToTheExportAndRunsItAgain)
{
    const QString dir = freshDir(QStringLiteral("wizard"));
    const QString a = writeMailFile(dir + QStringLiteral("/a.pst"), 3);
    const QString b = writeMailFile(dir + QStringLiteral("/b.pst"), 1);
    platform::ScopedRecordingAlerts alerts;
    QString revealed;
    platform::Workspace::setSelectFileHandlerForTesting([&revealed](const QString &p) {
        revealed = p;
        return true;
    });
    Wizard wiz({a, b});
    ExportWizardController &w = *wiz.w;

    // Step 0: the type; every export is offered.
    EXPECT_EQ(wiz.title(), QStringLiteral("Step 1: Item type to export"));
    EXPECT_TRUE(wiz.child<QRadioButton>("typeRow0")->isChecked());
    for (const char *row : {"typeRow0", "typeRow1", "typeRow2", "typeRow3", "typeRow4"})
        EXPECT_FALSE(wiz.child<QRadioButton>(row)->isHidden()) << row;
    EXPECT_TRUE(wiz.child<QLabel>("typeDescriptionField")
                    ->text()
                    .startsWith(QStringLiteral("Messages are exported")));
    EXPECT_FALSE(wiz.button("wz_goback")->isEnabled());
    qtsupport::grab(&w, QStringLiteral("export-wizard-1-type"));

    // Step 1: the PST files; none chosen is refused.
    wiz.next();
    EXPECT_EQ(wiz.title(), QStringLiteral("Step 2: PST files to export"));
    auto *pstTable = wiz.child<QTableWidget>("pstTableView");
    ASSERT_EQ(pstTable->rowCount(), 2);
    EXPECT_EQ(pstTable->item(1, 1)->text(), b);
    wiz.button("deselectAllPSTsButton")->click();
    EXPECT_EQ(wiz.child<QComboBox>("pstPopup")->count(), 0);
    wiz.next();
    EXPECT_EQ(w.currentStep(), 1);
    EXPECT_EQ(alertMessages(alerts), QStringList({QStringLiteral("No PST files selected")}));
    pstTable->item(0, 0)->setCheckState(Qt::Checked); // a.pst only, by its check box
    EXPECT_EQ(wiz.child<QComboBox>("pstPopup")->count(), 1);
    wiz.button("selectAllPSTsButton")->click();
    qtsupport::grab(&w, QStringLiteral("export-wizard-2-pst"));

    // Step 2: the folders of each file; a.pst's Work is left out.
    wiz.next();
    EXPECT_EQ(wiz.title(), QStringLiteral("Step 3: Folders to export"));
    auto *popup = wiz.child<QComboBox>("pstPopup");
    ASSERT_EQ(popup->count(), 2);
    EXPECT_EQ(popup->currentText(), a);
    auto *folders = wiz.child<QTableWidget>("foldersTableView");
    int workRow = -1;
    for (int row = 0; row < folders->rowCount(); ++row) {
        if (folders->item(row, 1)->text() == QStringLiteral("Inbox/Work"))
            workRow = row;
    }
    ASSERT_GE(workRow, 0);
    folders->item(workRow, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.psts()[0].folders()[workRow].include);
    EXPECT_TRUE(w.psts()[1].folders()[workRow].include);
    qtsupport::grab(&w, QStringLiteral("export-wizard-3-folders"));

    // Step 3: the destination must be an existing folder we may write to.
    wiz.next();
    EXPECT_EQ(wiz.title(), QStringLiteral("Step 4: Destination folder"));
    EXPECT_EQ(wiz.button("wz_continue")->text(), QStringLiteral("Export"));
    auto *destination = wiz.child<QLineEdit>("destinationDirectory");
    for (const QString &bad : {QString(), dir + QStringLiteral("/missing"), a}) {
        destination->setText(bad);
        wiz.next();
        EXPECT_EQ(w.currentStep(), 3) << bad.toStdString();
    }
    EXPECT_EQ(alertMessages(alerts).count(QStringLiteral("Folder not specified!")), 3);
    const QString out = freshDir(QStringLiteral("wizard-out"));
    destination->setText(out);
    qtsupport::grab(&w, QStringLiteral("export-wizard-4-destination"));

    // Step 4: the export runs; Stop is the only button, then the summary follows.
    wiz.next();
    EXPECT_EQ(wiz.title(), QStringLiteral("Exporting…"));
    EXPECT_TRUE(wiz.button("wz_cancel")->isHidden());
    EXPECT_TRUE(wiz.button("wz_goback")->isHidden());
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(wiz.title(), QStringLiteral("Export Finished"));
    EXPECT_EQ(wiz.button("wz_continue")->text(), QStringLiteral("Done"));
    EXPECT_TRUE(wiz.button("wz_cancel")->isHidden());
    EXPECT_TRUE(wiz.button("wz_goback")->isEnabled());
    EXPECT_EQ(w.lastSummary().result, ExportSummary::Success);
    EXPECT_EQ(w.lastSummary().folders, 5); // a: Deleted Items, Inbox; b: those and Work
    EXPECT_EQ(w.lastSummary().items, 6);
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("6"));
    EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isHidden());
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/Exported Emails/a/Mail/Inbox.mbox")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/Exported Emails/a/Mail/Inbox/Work.mbox")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/Exported Emails/b/Mail/Inbox/Work.mbox")));
    wiz.button("showFilesButton")->click();
    EXPECT_EQ(revealed, out + QStringLiteral("/Exported Emails"));
    qtsupport::grab(&w, QStringLiteral("export-wizard-5-summary"));

    // Back lands on the destination step; from there the export runs again.
    wiz.button("wz_goback")->click();
    EXPECT_EQ(w.currentStepKind(), ExportWizardController::DestinationStep);
    EXPECT_EQ(wiz.button("wz_continue")->text(), QStringLiteral("Export"));
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(w.lastSummary().items, 6);

    // Done closes the wizard.
    wiz.next();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    platform::Workspace::setSelectFileHandlerForTesting(nullptr);
}

// What an export could not read is named on its summary page, the messages of a folder not read
// among them (counted from the folder's properties), and a kind's count that is not known is said
// to be so; the result line no longer says everything was exported.
TEST(ExportWizard, TheSummaryNamesWhatCouldNotBeExported)
{
    const QString dir = freshDir(QStringLiteral("wizard-passed-over"));
    pf::Store mail;
    mail.displayName = "Mail";
    pf::Folder &inbox = mail.addFolder(mail.ipmSubtree(), "Inbox");
    for (int i = 0; i < 3; ++i)
        pf::mail::plain(inbox, "Message " + std::to_string(i), "x\r\n");
    pf::Folder &work = mail.addFolder(inbox, "Work");
    pf::mail::plain(work, "Work 1", "x\r\n");
    pf::mail::plain(work, "Work 2", "x\r\n");
    const QString mailPst = exporttest::writeStoreWithBrokenNode(
        mail, exporttest::contentsTableNid(inbox.nid), dir + QStringLiteral("/mail.pst"));
    ASSERT_FALSE(mailPst.isEmpty());
    {
        Wizard wiz({mailPst});
        wiz.toDestination(freshDir(QStringLiteral("wizard-passed-over-out")));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
                  QStringLiteral("Not every message could be exported; see below."));
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("2"));
        EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isVisible());
        EXPECT_EQ(wiz.child<QLabel>("summarySkipped")->text(),
                  QStringLiteral("1 folders could not be read; 3 messages could not be read or had nothing "
                                 "to export."));
        qtsupport::grab(wiz.w.get(), QStringLiteral("export-wizard-summary-passed-over"));
    }

    pf::Store people;
    pf::contact(people.addFolder(people.ipmSubtree(), "Kept", "IPF.Contact"), pf::ContactSpec{});
    pf::Folder &lost = people.addFolder(people.ipmSubtree(), "Lost", "IPF.Contact");
    lost.derivedProps = false; // no count of its contacts anywhere
    pf::contact(lost, pf::ContactSpec{});
    const QString peoplePst = exporttest::writeStoreWithBrokenNode(
        people, exporttest::contentsTableNid(lost.nid), dir + QStringLiteral("/people.pst"));
    ASSERT_FALSE(peoplePst.isEmpty());
    Wizard wiz({peoplePst});
    wiz.child<QRadioButton>("typeRow1")->click();
    wiz.next();
    wiz.next();
    ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::DestinationStep);
    wiz.child<QLineEdit>("destinationDirectory")->setText(freshDir(QStringLiteral("wizard-passed-over-out")));
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
              QStringLiteral("Not every contact could be exported; see below."));
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("1"));
    EXPECT_EQ(
        wiz.child<QLabel>("summarySkipped")->text(),
        QStringLiteral("1 folders could not be read; 0 contacts could not be read. The contacts of 1 of "
                       "those folders could not be counted."));
    qtsupport::grab(wiz.w.get(), QStringLiteral("export-wizard-contacts-summary-passed-over"));
}

namespace
{

// The column of the folder step's folder paths, in order.
QStringList offeredFolders(const Wizard &wiz)
{
    QStringList out;
    const auto *folders = wiz.child<QTableWidget>("foldersTableView");
    for (int row = 0; row < folders->rowCount(); ++row)
        out.append(folders->item(row, 1)->text());
    return out;
}

} // namespace

// Folders whose own records cannot be read keep their place: the folder step offers them by name,
// the message and contact summaries count them with the items their rows count, and the readable
// folder below one of them is exported.
TEST(ExportWizard, FoldersNotReadAreOfferedAndCounted)
{
    const QString dir = freshDir(QStringLiteral("wizard-not-read"));
    exporttest::DamagedFolders d;
    const QString pst = exporttest::writeStoreWithBrokenNodes(d.store, {d.lostMail, d.lostPeople, d.nested},
                                                              dir + QStringLiteral("/damaged.pst"));
    ASSERT_FALSE(pst.isEmpty());
    {
        Wizard wiz({pst});
        wiz.next();
        wiz.next();
        EXPECT_EQ(offeredFolders(wiz),
                  (QStringList{"Deleted Items", "Inbox", "Inbox/Nested", "Inbox/Nested/Deeper", "LostMail"}));
        wiz.next();
        wiz.child<QLineEdit>("destinationDirectory")
            ->setText(freshDir(QStringLiteral("wizard-not-read-out")));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
                  QStringLiteral("Not every message could be exported; see below."));
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("3"));
        EXPECT_EQ(wiz.child<QLabel>("summarySkipped")->text(),
                  QStringLiteral("2 folders could not be read; 9 messages could not be read or had nothing "
                                 "to export."));
    }
    Wizard wiz({pst});
    wiz.child<QRadioButton>("typeRow1")->click();
    wiz.next();
    wiz.next();
    ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::DestinationStep);
    wiz.child<QLineEdit>("destinationDirectory")->setText(freshDir(QStringLiteral("wizard-not-read-out")));
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("1"));
    EXPECT_EQ(
        wiz.child<QLabel>("summarySkipped")->text(),
        QStringLiteral("3 folders could not be read; 3 contacts could not be read. The contacts of 2 of "
                       "those folders could not be counted."));
}

// The real mixed-items.pst with a node B-tree page that cannot be read (one byte of it refused by
// the disk). The page holding Inbox, Outbox and Sent Items: the folder step offers the three by
// name and Inbox's subfolder (found by its parent), and the summary counts the three with their 14
// messages. The page holding the top folder: the contact export exports the contact it finds, and
// says that not everything could be exported: the top folder could not be read, and its
// subfolders may not all have been found.
TEST(ExportWizard, AnUnreadableNodePageOfARealFile)
{
    REQUIRE_REAL_FIXTURES();
    const struct Case {
        const char *name;
        uint32_t pageOf;
        bool messages; // the message export, else the contact export
        const char *result, *exported, *skipped;
    } cases[] = {
        {"Inbox's page", 0x8082, true, "Not every message could be exported; see below.", "0",
         "3 folders could not be read; 14 messages could not be read or had nothing to export."},
        {"the top folder's page", 0x8022, false, "Not every contact could be exported; see below.", "1",
         "1 folders could not be read; 0 contacts could not be read. The contacts of 1 of those folders "
         "could "
         "not be counted. The subfolders of 1 folders could not be read; what they hold is not known."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = freshDir(QStringLiteral("wizard-page"));
        const QString pst = dir + QStringLiteral("/mixed.pst");
        ASSERT_TRUE(QFile::copy(modeltest::realFixture(QStringLiteral("mixed-items.pst")), pst));
        const uint64_t page = exporttest::nodePageOffset(pst, c.pageOf);
        ASSERT_GT(page, 0u);
        readfaults::Rules rules(QFile::encodeName(pst).toStdString());
        rules.failAt(page + 100);
        Wizard wiz({pst});
        if (!c.messages)
            wiz.child<QRadioButton>("typeRow1")->click();
        wiz.next();
        wiz.next();
        if (c.messages) {
            const QStringList offered = offeredFolders(wiz);
            for (const char *name : {"Inbox", "Inbox/SubInbox", "Outbox", "Sent Items"})
                EXPECT_TRUE(offered.contains(QString::fromUtf8(name))) << offered.join(u'|').toStdString();
            wiz.next();
        }
        ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::DestinationStep);
        wiz.child<QLineEdit>("destinationDirectory")->setText(freshDir(QStringLiteral("wizard-page-out")));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_GT(rules.refused(), 0u);
        EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(), QString::fromUtf8(c.result));
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QString::fromUtf8(c.exported));
        EXPECT_EQ(wiz.child<QLabel>("summarySkipped")->text(), QString::fromUtf8(c.skipped));
    }
}

TEST(ExportWizard, StopEndsTheRunWithTheStoppedSummary)
{
    const QString dir = freshDir(QStringLiteral("stop"));
    const QString a = writeMailFile(dir + QStringLiteral("/big.pst"), 3000);
    platform::ScopedRecordingAlerts alerts;
    Wizard wiz({a});
    wiz.toDestination(freshDir(QStringLiteral("stop-out")));
    wiz.next(); // Export
    ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::ProgressStep);
    wiz.next(); // Stop
    EXPECT_FALSE(wiz.button("wz_continue")->isEnabled());
    EXPECT_FALSE(wiz.child<QWidget>("stopPending")->isHidden());
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(wiz.w->lastSummary().result, ExportSummary::Cancelled);
    EXPECT_LT(wiz.w->lastSummary().items, 3002);
    EXPECT_TRUE(wiz.child<QLabel>("summaryResult")->text().contains(QStringLiteral("stopped")));
    EXPECT_TRUE(wiz.child<QWidget>("stopPending")->isHidden());
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST(ExportWizard, ClosingOrDestroyingItWhileItRunsStopsTheExport)
{
    const QString dir = freshDir(QStringLiteral("close"));
    const QString a = writeMailFile(dir + QStringLiteral("/big.pst"), 3000);
    {
        Wizard wiz({a});
        wiz.toDestination(freshDir(QStringLiteral("close-out")));
        wiz.next();
        ASSERT_TRUE(wiz.w->isExportRunning());
        wiz.w->close();
        EXPECT_FALSE(wiz.w->isExportRunning());
        EXPECT_FALSE(wiz.w->isVisible());
        qtsupport::waitFor([] { return false; }, 200); // queued reports of the stopped run arrive harmlessly
    }
    {
        Wizard wiz({a});
        wiz.toDestination(freshDir(QStringLiteral("destroy-out")));
        wiz.next();
        ASSERT_TRUE(wiz.w->isExportRunning());
        wiz.w.reset();
    }
}

TEST(ExportWizard, StoredTypeAndNavigationLimits)
{
    const QString dir = freshDir(QStringLiteral("type"));
    const QString a = writeMailFile(dir + QStringLiteral("/a.pst"), 1);
    platform::UserDefaults defaults(dir + QStringLiteral("/defaults.plist"));
    defaults.setObject(QStringLiteral("PSTK Export Wizard Settings"),
                       QVariantMap{{QStringLiteral("Export Type"), 4}});
    ExportWizardController w({exporttest::openNode(a)}, nullptr, &defaults);
    EXPECT_EQ(w.exportType(), ExportWizardController::Tasks);
    w.moveStep(0);
    w.moveStep(2);
    w.moveStep(-1);
    EXPECT_EQ(w.currentStep(), 0);
    w.selectExportType(0);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("PSTK Export Wizard Settings"))
                  .value(QStringLiteral("Export Type")),
              QVariant(qint64(0)));
    EXPECT_EQ(ExportWizardController::chainForType(ExportWizardController::Tasks).size(),
              ExportWizardController::titlesForType(ExportWizardController::Tasks).size());
}

// A message that carries a signed or an encrypted message (a signed mail forwarded as an
// attachment) is exported with it, and nothing is said to be passed over.
TEST(ExportWizard, AMessageCarryingASignedOrEncryptedOneIsExported)
{
    pf::Store store;
    store.displayName = "Mail";
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::forwardedSmimeSigned(
        pf::mail::plain(inbox, "Carries signed", "Mine.\r\n"), "Signed inner",
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
        "boundary=\"sig\"\r\n\r\n--sig\r\nContent-Type: text/plain\r\n\r\n"
        "Signed text\r\n--sig\r\nContent-Type: application/pkcs7-signature\r\n\r\n"
        "AAEC\r\n--sig--\r\n");
    pf::mail::forwardedSmimeOpaque(pf::mail::plain(inbox, "Carries secret", "Mine.\r\n"), "Secret inner",
                                   pf::Bytes{0x30, 0x03, 0x02, 0x01, 0x00});
    const QString dir = freshDir(QStringLiteral("wizard-carried"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/carried.pst"));
    ASSERT_FALSE(pst.isEmpty());
    Wizard wiz({pst});
    const QString out = freshDir(QStringLiteral("wizard-carried-out"));
    wiz.toDestination(out);
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(wiz.w->lastSummary().result, ExportSummary::Success);
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("2"));
    EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isHidden());
    const QJsonArray messages = exporttest::mboxMessages(
        exporttest::checkMboxes(out, false), QStringLiteral("Exported Emails/carried/Mail/Inbox.mbox"));
    ASSERT_EQ(messages.size(), 2);
    QStringList carried;
    for (const QJsonValue &m : messages) {
        for (const QJsonValue &part : m.toObject().value(QStringLiteral("parts")).toArray()) {
            const QJsonObject inner = part.toObject().value(QStringLiteral("message")).toObject();
            if (!inner.isEmpty())
                carried.append(inner.value(QStringLiteral("subject")).toString() + u' ' +
                               inner.value(QStringLiteral("type")).toString());
        }
    }
    EXPECT_EQ(carried, QStringList({QStringLiteral("Signed inner multipart/signed"),
                                    QStringLiteral("Secret inner application/pkcs7-mime")}));
}

TEST(ExportWizard, TheContactExportRunsWithoutAFolderStep)
{
    pf::Store store;
    pf::contact(store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact"), pf::ContactSpec{});
    const QString dir = freshDir(QStringLiteral("wizard-contacts"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/people.pst"));
    ASSERT_FALSE(pst.isEmpty());
    Wizard wiz({pst});
    ExportWizardController &w = *wiz.w;
    wiz.child<QRadioButton>("typeRow1")->click();
    EXPECT_EQ(w.exportType(), ExportWizardController::Contacts);
    wiz.next();
    wiz.next(); // the files, then the destination directly
    EXPECT_EQ(w.currentStepKind(), ExportWizardController::DestinationStep);
    wiz.child<QLineEdit>("destinationDirectory")->setText(dir);
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(w.lastSummary().result, ExportSummary::Success);
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("1"));
    EXPECT_TRUE(QFileInfo::exists(
        dir + QStringLiteral("/Exported Contacts/people/Personal Folders/Contacts/John Smith.vcf")));
    qtsupport::grab(&w, QStringLiteral("export-wizard-contacts-summary"));
}

// The notes, task and calendar exports run from their option pages: notes as one mbox file per
// folder; tasks into a new list per task folder (one existing list without a list chosen is
// refused); the calendar into a calendar made on its page (none chosen is refused).
TEST(ExportWizard, NotesTasksAndCalendarRunFromTheirOptionPages)
{
    pf::Store store;
    pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), "Buy milk");
    pf::TaskSpec task;
    task.subject = "Report";
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::task(tasks, task);
    pf::AppointmentSpec meeting;
    meeting.subject = "Review";
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar, meeting);
    // Items of other kinds among them are not tasks or appointments, and not passed over.
    for (pf::Folder *f : {&tasks, &calendar}) {
        pf::mail::plain(*f, "A mail among them", "x\r\n");
        pf::note(*f, "A note among them");
    }
    const QString dir = freshDir(QStringLiteral("wizard-kinds"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/items.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString calendars = HelperClass::calendarsDirectory().toLocalFile();
    platform::ScopedRecordingAlerts alerts;

    {
        Wizard wiz({pst});
        ExportWizardController &w = *wiz.w;
        wiz.child<QRadioButton>("typeRow2")->click();
        wiz.next();
        wiz.next();
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::NotesOptionsStep);
        EXPECT_EQ(wiz.title(), QStringLiteral("Step 3: Export method"));
        auto *mbox = wiz.child<QRadioButton>("noteOptionsExportType1");
        ASSERT_TRUE(mbox);
        EXPECT_FALSE(wiz.child<QRadioButton>("noteOptionsMailDate0")->isEnabled());
        mbox->click();
        EXPECT_TRUE(wiz.child<QRadioButton>("noteOptionsMailDate0")->isEnabled());
        EXPECT_FALSE(wiz.child<QComboBox>("noteOptionsDatePopUp")->isEnabled());
        qtsupport::grab(&w, QStringLiteral("export-wizard-notes-options"));
        wiz.next();
        wiz.child<QLineEdit>("destinationDirectory")->setText(dir);
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(w.lastSummary().items, 1);
        EXPECT_TRUE(
            QFileInfo::exists(dir + QStringLiteral("/Exported Notes/items/Personal Folders/Notes.mbox")));
        // The pane's choices are stored when the wizard closes.
        w.doProperClose();
        EXPECT_EQ(wiz.setting(QStringLiteral("PSTK Export Wizard Notes Export Type")), QVariant(qint64(1)));
    }
    {
        Wizard wiz({pst});
        ExportWizardController &w = *wiz.w;
        wiz.child<QRadioButton>("typeRow4")->click();
        wiz.next();
        wiz.next();
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::TasksOptionsStep);
        wiz.child<QRadioButton>("taskOptionsDestinationType1")->click();
        wiz.next(); // one existing list, none chosen
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::TasksOptionsStep);
        EXPECT_TRUE(alertMessages(alerts).contains(QStringLiteral("No reminder list selected")));
        wiz.child<QRadioButton>("taskOptionsDestinationType0")->click();
        wiz.child<QCheckBox>("taskOptionsAnyDateCheckbox")->setChecked(true);
        qtsupport::grab(&w, QStringLiteral("export-wizard-task-options"));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(w.lastSummary().items, 1);
        EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
                  QStringLiteral("Your tasks have been exported."));
        EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isHidden());
        const QList<platform::CalendarStoreCalendar> lists =
            platform::CalendarStore(calendars).calendars(platform::CalendarStore::Kind::Reminders);
        ASSERT_EQ(lists.size(), 1);
        EXPECT_EQ(lists[0].title, QStringLiteral("Tasks"));
        qtsupport::grab(&w, QStringLiteral("export-wizard-task-summary"));
    }
    {
        Wizard wiz({pst});
        ExportWizardController &w = *wiz.w;
        wiz.child<QRadioButton>("typeRow3")->click();
        wiz.next();
        wiz.next();
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::CalendarOptionsStep);
        for (const char *box :
             {"chkFromAnyDate", "chkRecurringAppts", "chkAlerts", "chkCatNon", "chkCatYellow"})
            EXPECT_TRUE(wiz.child<QCheckBox>(box)->isChecked()) << box;
        // Every change is stored at once, the since-date as a date.
        wiz.child<QCheckBox>("chkFromAnyDate")->setChecked(false);
        wiz.child<QDateEdit>("importSinceDate")->setDate(QDate(2023, 5, 6));
        EXPECT_TRUE(wiz.setting(QStringLiteral("Calendar Use Date")).toBool());
        EXPECT_EQ(wiz.setting(QStringLiteral("Calendar Since Date")).toDateTime(),
                  QDateTime(QDate(2023, 5, 6), QTime(0, 0), QTimeZone::utc()));
        const ExportWizardController again({exporttest::openNode(pst)}, nullptr, &wiz.m_defaults);
        EXPECT_FALSE(again.findChild<QCheckBox *>(QStringLiteral("chkFromAnyDate"))->isChecked());
        EXPECT_EQ(again.findChild<QDateEdit *>(QStringLiteral("importSinceDate"))->date(), QDate(2023, 5, 6));
        qtsupport::grab(&w, QStringLiteral("export-wizard-calendar-options"));
        wiz.next();
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::CalendarSelectionStep);
        wiz.next(); // no calendar chosen
        EXPECT_EQ(w.currentStepKind(), ExportWizardController::CalendarSelectionStep);
        EXPECT_TRUE(alertMessages(alerts).contains(QStringLiteral("No calendar selected")));
        EXPECT_FALSE(w.calendarCreation_done(QStringLiteral("  "), QColor(Qt::red)));
        EXPECT_TRUE(alertMessages(alerts).contains(QStringLiteral("Unable to create calendar")));
        ASSERT_TRUE(w.calendarCreation_done(QStringLiteral("From Outlook"), QColor(0x11, 0x22, 0x33)));
        auto *combo = wiz.child<QComboBox>("iCalCalendar");
        EXPECT_EQ(combo->currentText(), QStringLiteral("From Outlook"));
        qtsupport::grab(&w, QStringLiteral("export-wizard-calendar-selection"));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(w.lastSummary().items, 1);
        EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
                  QStringLiteral("Your appointments have been exported."));
        EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isHidden());
        const QList<platform::CalendarStoreCalendar> events =
            platform::CalendarStore(calendars).calendars(platform::CalendarStore::Kind::Events);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].title, QStringLiteral("From Outlook"));
        EXPECT_EQ(events[0].color, QStringLiteral("#112233"));
        EXPECT_EQ(QDir(events[0].path).entryList({QStringLiteral("*.ics")}).size(), 1);
        EXPECT_EQ(w.settings().objectForKey(QStringLiteral("Calendar Name"), false).toString(),
                  QStringLiteral("From Outlook"));
        qtsupport::grab(&w, QStringLiteral("export-wizard-calendar-summary"));
    }
}

// The summaries count the folders that held what was exported: one chosen mail folder is one
// folder and one file (the root folder, which is walked whatever the choice, gets a file only when
// it holds messages); a task export counts the task folders its tasks came from and says how many
// tasks the date filter left out.
TEST(ExportWizard, SummariesCountTheFoldersThatHeldItems)
{
    const QString dir = freshDir(QStringLiteral("wizard-counts"));
    const QString mail = writeMailFile(dir + QStringLiteral("/mail.pst"), 3);
    pf::Store rooted;
    rooted.displayName = "Rooted";
    pf::mail::plain(rooted.ipmSubtree(), "At the top", "x\r\n");
    pf::mail::plain(rooted.addFolder(rooted.ipmSubtree(), "Inbox"), "Inside", "x\r\n");
    const QString top = exporttest::writeStore(rooted, dir + QStringLiteral("/rooted.pst"));
    ASSERT_FALSE(top.isEmpty());
    const auto filesBelow = [](const QString &root) {
        QStringList out;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    };

    struct Case {
        QString pst;
        QString chosen; // the one folder left included, none when empty
        QString folders, messages;
        QStringList files;
    } cases[] = {
        {mail,
         QStringLiteral("Inbox"),
         QStringLiteral("1"),
         QStringLiteral("3"),
         {QStringLiteral("Exported Emails/mail/Mail/Inbox.mbox")}},
        {top,
         QString(),
         QStringLiteral("1"),
         QStringLiteral("1"),
         {QStringLiteral("Exported Emails/rooted/Rooted.mbox")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pst.toStdString());
        Wizard wiz({c.pst});
        wiz.next();
        wiz.next();
        ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::FolderSelectionStep);
        wiz.button("deselectAllFoldersButton")->click();
        auto *folders = wiz.child<QTableWidget>("foldersTableView");
        for (int row = 0; row < folders->rowCount(); ++row) {
            if (folders->item(row, 1)->text() == c.chosen)
                folders->item(row, 0)->setCheckState(Qt::Checked);
        }
        wiz.next();
        const QString out = freshDir(QStringLiteral("wizard-counts-out"));
        wiz.child<QLineEdit>("destinationDirectory")->setText(out);
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(wiz.child<QLabel>("summaryFoldersLabel")->text(), QStringLiteral("Folders exported:"));
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalFolders")->text(), c.folders);
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), c.messages);
        EXPECT_FALSE(wiz.child<QLabel>("summaryLeftOut")->isVisible());
        EXPECT_EQ(filesBelow(out), c.files);
    }

    // Tasks with the page's defaults: only those that start on or after the date shown (a year ago)
    // go; three without a start date and one from long ago are left out, and said so.
    pf::Store store;
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    for (int i = 0; i < 7; ++i) {
        pf::TaskSpec t;
        t.subject = "Task " + std::to_string(i);
        if (i < 3)
            t.startDate = pf::filetime(QDate::currentDate().year() + 1, 1, 10 + i);
        else if (i == 3)
            t.startDate = pf::filetime(2001, 5, 1);
        pf::task(tasks, t);
    }
    store.addFolder(store.ipmSubtree(), "More Tasks", "IPF.Task");
    pf::Folder &undated = store.addFolder(store.ipmSubtree(), "Undated", "IPF.Task");
    pf::task(undated, pf::TaskSpec{});
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/tasks.pst"));
    ASSERT_FALSE(pst.isEmpty());
    Wizard wiz({pst});
    ExportWizardController &w = *wiz.w;
    wiz.child<QRadioButton>("typeRow4")->click();
    wiz.next();
    wiz.next();
    ASSERT_EQ(w.currentStepKind(), ExportWizardController::TasksOptionsStep);
    EXPECT_FALSE(wiz.child<QCheckBox>("taskOptionsAnyDateCheckbox")->isChecked());
    wiz.next();
    ASSERT_TRUE(wiz.waitForSummary());
    EXPECT_EQ(w.lastSummary().result, ExportSummary::Success);
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("3"));
    EXPECT_EQ(wiz.child<QLabel>("summaryTotalFolders")->text(), QStringLiteral("1"));
    EXPECT_TRUE(wiz.child<QLabel>("summaryLeftOut")->isVisible());
    EXPECT_EQ(wiz.child<QLabel>("summaryLeftOut")->text(),
              QStringLiteral("5 (starting before the chosen date, or without a start date)"));
    EXPECT_TRUE(wiz.child<QLabel>("summarySkipped")->isHidden());
    qtsupport::grab(&w, QStringLiteral("export-wizard-task-summary-left-out"));
}

// On the notes page each way of exporting has its own options under it: the file type, the dates
// and the font under "One file per note", the mbox date under "One mbox file per notes folder".
TEST(ExportWizard, TheNotesOptionsSitUnderTheirChoice)
{
    const QString dir = freshDir(QStringLiteral("wizard-notes-page"));
    const QString pst = writeMailFile(dir + QStringLiteral("/a.pst"), 1);
    Wizard wiz({pst});
    wiz.child<QRadioButton>("typeRow2")->click();
    wiz.next();
    wiz.next();
    ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::NotesOptionsStep);
    QWidget *page = wiz.child<QWidget>("view_notes_options");
    ASSERT_TRUE(page);
    ASSERT_TRUE(qtsupport::waitFor([&] { return page->isVisible(); }));
    const auto top = [&](const char *name) {
        QWidget *widget = wiz.child<QWidget>(name);
        EXPECT_TRUE(widget) << name;
        return widget ? widget->mapTo(page, QPoint(0, 0)) : QPoint();
    };
    const QPoint perNote = top("noteOptionsExportType0"), perFolder = top("noteOptionsExportType1");
    for (const char *option :
         {"noteOptionsFileType0", "noteOptionsFileType1", "noteOptionsDatePopUp", "noteOptionsFontButton"}) {
        SCOPED_TRACE(option);
        EXPECT_GT(top(option).y(), perNote.y());
        EXPECT_LT(top(option).y(), perFolder.y());
    }
    EXPECT_GT(top("noteOptionsFileType0").x(), perNote.x()); // indented under its choice
    for (const char *option : {"noteOptionsMailDate0", "noteOptionsMailDate1"}) {
        SCOPED_TRACE(option);
        EXPECT_GT(top(option).y(), perFolder.y());
        EXPECT_GT(top(option).x(), perFolder.x());
    }
    qtsupport::grab(wiz.w.get(), QStringLiteral("export-wizard-notes-page"));
}

namespace
{

// Chooses `button` as a screen reader does: its toggle action, which sends no click.
void toggleAsAScreenReaderDoes(QAbstractButton *button)
{
    ASSERT_TRUE(button);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(face && face->actionInterface());
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(button->isChecked());
}

// Chooses `button` from the keyboard: focus, then Space.
void chooseWithSpace(QAbstractButton *button)
{
    ASSERT_TRUE(button);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(button->isChecked());
}

QString writeItemsFile(const QString &path, const char *taskFolder)
{
    pf::Store store;
    pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), "Buy milk");
    pf::TaskSpec task;
    task.subject = "Report";
    pf::task(store.addFolder(store.ipmSubtree(), taskFolder, "IPF.Task"), task);
    pf::AppointmentSpec meeting;
    meeting.subject = "Review";
    pf::appointment(store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment"), meeting);
    store.addFolder(store.ipmSubtree(), "Holidays", "IPF.Appointment"); // an empty calendar folder
    return exporttest::writeStore(store, path);
}

} // namespace

// The option radios act when chosen from the keyboard or by a screen reader's toggle, not only on
// a click: the export type, the notes export's way, the task destination and the calendar's
// attendee choice.
TEST(ExportWizard, OptionRadiosActWhenChosenByKeyboardOrScreenReader)
{
    const QString dir = freshDir(QStringLiteral("wizard-radios"));
    const QString pst = writeItemsFile(dir + QStringLiteral("/items.pst"), "Tasks");
    ASSERT_FALSE(pst.isEmpty());
    Wizard wiz({pst});
    ExportWizardController &w = *wiz.w;
    const auto storedType = [&] { return wiz.setting(QStringLiteral("Export Type")); };

    // The type: the description and the steps follow the row chosen either way.
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("typeRow2"));
    EXPECT_EQ(storedType(), QVariant(qint64(2)));
    EXPECT_TRUE(wiz.child<QLabel>("typeDescriptionField")->text().startsWith(QStringLiteral("Notes")));
    chooseWithSpace(wiz.child<QRadioButton>("typeRow1"));
    EXPECT_EQ(storedType(), QVariant(qint64(1)));
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("typeRow2"));
    wiz.next();
    wiz.next();
    ASSERT_EQ(w.currentStepKind(), ExportWizardController::NotesOptionsStep);

    // Notes: one mbox file per folder enables its date choice, one file per note its file type.
    auto *mailDate = wiz.child<QRadioButton>("noteOptionsMailDate0");
    auto *fileType = wiz.child<QRadioButton>("noteOptionsFileType0");
    ASSERT_TRUE(mailDate && fileType);
    EXPECT_FALSE(mailDate->isEnabled());
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("noteOptionsExportType1"));
    EXPECT_TRUE(mailDate->isEnabled());
    EXPECT_FALSE(fileType->isEnabled());
    chooseWithSpace(wiz.child<QRadioButton>("noteOptionsExportType0"));
    EXPECT_FALSE(mailDate->isEnabled());
    EXPECT_TRUE(fileType->isEnabled());

    // Tasks: one existing list enables the list pop-up.
    wiz.button("wz_goback")->click();
    wiz.button("wz_goback")->click();
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("typeRow4"));
    wiz.next();
    wiz.next();
    ASSERT_EQ(w.currentStepKind(), ExportWizardController::TasksOptionsStep);
    auto *list = wiz.child<QComboBox>("taskOptionsDestinationListCombo");
    ASSERT_TRUE(list);
    chooseWithSpace(wiz.child<QRadioButton>("taskOptionsDestinationType0"));
    EXPECT_FALSE(list->isEnabled());
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("taskOptionsDestinationType1"));
    EXPECT_TRUE(list->isEnabled());
    chooseWithSpace(wiz.child<QRadioButton>("taskOptionsDestinationType0"));
    EXPECT_FALSE(list->isEnabled());

    // Calendar: the attendee choice is stored at once.
    wiz.button("wz_goback")->click();
    wiz.button("wz_goback")->click();
    chooseWithSpace(wiz.child<QRadioButton>("typeRow3"));
    wiz.next();
    wiz.next();
    ASSERT_EQ(w.currentStepKind(), ExportWizardController::CalendarOptionsStep);
    const auto ignoreAttendees = [&] {
        return wiz.setting(QStringLiteral("Calendar Ignore Attendees")).toBool();
    };
    toggleAsAScreenReaderDoes(wiz.child<QRadioButton>("addAttendeeNames1"));
    EXPECT_TRUE(ignoreAttendees());
    chooseWithSpace(wiz.child<QRadioButton>("addAttendeeNames0"));
    EXPECT_FALSE(ignoreAttendees());
}

// Through the wizard: the calendar summary counts every calendar folder walked, the empty one
// too; a second task export makes new lists titled apart from the first run's ("Errands-1").
TEST(ExportWizard, CalendarFoldersCountAndNewListsGetTitlesOfTheirOwn)
{
    const QString dir = freshDir(QStringLiteral("wizard-calendar-tasks"));
    const QString pst = writeItemsFile(dir + QStringLiteral("/items.pst"), "Errands");
    ASSERT_FALSE(pst.isEmpty());
    const QString calendars = HelperClass::calendarsDirectory().toLocalFile();
    platform::ScopedRecordingAlerts alerts;
    {
        Wizard wiz({pst});
        wiz.child<QRadioButton>("typeRow3")->click();
        wiz.next();
        wiz.next();
        wiz.next();
        ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::CalendarSelectionStep);
        ASSERT_TRUE(wiz.w->calendarCreation_done(QStringLiteral("Counted"), QColor(0x11, 0x22, 0x33)));
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalFolders")->text(),
                  QStringLiteral("2")); // Calendar, Holidays
        EXPECT_EQ(wiz.child<QLabel>("summaryTotalItems")->text(), QStringLiteral("1"));
        qtsupport::grab(wiz.w.get(), QStringLiteral("export-wizard-calendar-summary-folders"));
    }
    QStringList titles;
    for (int run = 0; run < 2; ++run) {
        Wizard wiz({pst});
        wiz.child<QRadioButton>("typeRow4")->click();
        wiz.next();
        wiz.next();
        ASSERT_EQ(wiz.w->currentStepKind(), ExportWizardController::TasksOptionsStep);
        wiz.child<QRadioButton>("taskOptionsDestinationType0")->click();
        wiz.child<QCheckBox>("taskOptionsAnyDateCheckbox")->setChecked(true);
        wiz.next();
        ASSERT_TRUE(wiz.waitForSummary());
        EXPECT_EQ(wiz.w->lastSummary().items, 1);
    }
    for (const platform::CalendarStoreCalendar &c :
         platform::CalendarStore(calendars).calendars(platform::CalendarStore::Kind::Reminders)) {
        if (c.title.startsWith(QStringLiteral("Errands"), Qt::CaseInsensitive)) {
            titles.append(c.title);
            EXPECT_EQ(QDir(c.path).entryList({QStringLiteral("*.ics")}).size(), 1) << c.title.toStdString();
        }
    }
    EXPECT_EQ(titles, QStringList({QStringLiteral("Errands"), QStringLiteral("Errands-1")}));
}

namespace
{

// The file offset of a byte in the middle of the first block of the largest value stored in a
// subnode of node `nid` (its body, say, or an attachment's data), down to the attachments'
// subnodes; 0 when it has none.
uint64_t largestValueByte(const pf::Image &image, uint32_t nid)
{
    const pf::NodeRecord *node = image.node(nid);
    if (!node)
        return 0;
    size_t largest = 0;
    uint64_t at = 0;
    const std::function<void(uint64_t, int)> walk = [&](uint64_t bidSub, int depth) {
        if (bidSub == 0 || depth > 1)
            return;
        for (const pf::SubnodeRecord &s : image.subnodes(bidSub)) {
            const size_t size = image.data(s.bidData).size();
            if (size > largest) {
                largest = size;
                const pf::BlockInfo *b = image.block(image.dataBlocks(s.bidData).front());
                at = b->ib + b->cb / 2;
            }
            walk(s.bidSub, depth + 1);
        }
    };
    walk(node->bidSub, 0);
    return at;
}

// The files named *.`extension` below `root`.
int filesBelow(const QString &root, const QString &extension)
{
    int n = 0;
    QDirIterator it(root, {QStringLiteral("*.") + extension}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

// An item that the disk refuses a part of (its body, its recipients, an attachment) is not
// written short: every export counts it as not exported and says so on its summary page, and
// exports it whole once the disk gives it.
TEST(ExportWizard, AnItemTheDiskRefusesAPartOfIsCountedNotWrittenShort)
{
    const std::string longText(6000, 'x');
    const struct Case {
        const char *name;
        const char *typeRow;
        const char *folderClass;
        const char *kind;      // the summary's word for one item
        const char *extension; // of the files each exported item gives
        std::function<pf::Message &(pf::Folder &, bool damaged)> add;
        bool recipients = false; // the recipient table fails, else the largest value
    } cases[] = {
        {"mail body", "typeRow0", "IPF.Note", "message", "mbox",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             return pf::mail::plain(f, damaged ? "Damaged" : "Whole", damaged ? longText : "x\r\n");
         }},
        {"mail attachment", "typeRow0", "IPF.Note", "message", "mbox",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             pf::Message &m = pf::mail::plain(f, damaged ? "Damaged" : "Whole", "x\r\n");
             m.addAttachment("data.bin", pf::Bytes(20000, 7), "application/octet-stream");
             return m;
         }},
        {"mail recipients", "typeRow0", "IPF.Note", "message", "mbox",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             pf::Message &m = pf::mail::plain(f, damaged ? "Damaged" : "Whole", "x\r\n");
             m.addRecipient(1, "Bob", "bob@example.com");
             return m;
         },
         true},
        {"contact notes", "typeRow1", "IPF.Contact", "contact", "vcf",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             pf::Message &m = pf::contact(f, pf::person(damaged ? "Damaged" : "Whole", "Person"));
             if (damaged)
                 m.set(pf::text(0x1000, longText));
             return m;
         }},
        {"note text", "typeRow2", "IPF.StickyNote", "note", "txt",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             return pf::note(f, damaged ? "Damaged\r\n" + longText : "Whole");
         }},
        {"appointment body", "typeRow3", "IPF.Appointment", "appointment", "ics",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             pf::AppointmentSpec a;
             a.subject = damaged ? "Damaged" : "Whole";
             a.body = damaged ? longText : "";
             return pf::appointment(f, a);
         }},
        {"task body", "typeRow4", "IPF.Task", "task", "ics",
         [&](pf::Folder &f, bool damaged) -> pf::Message & {
             pf::TaskSpec t;
             t.subject = damaged ? "Damaged" : "Whole";
             t.body = damaged ? longText : "";
             return pf::task(f, t);
         }},
    };
    const QString calendars = HelperClass::calendarsDirectory().toLocalFile();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf::Store store;
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Items", c.folderClass);
        c.add(folder, false);
        const uint32_t damaged = c.add(folder, true).nid;
        const pf::Image image = store.build();
        const uint64_t at = c.recipients ? [&] {
            const pf::BlockInfo *b = image.block(image.subnode(damaged, 0x692)->bidData);
            return b->ib + b->cb / 2;
        }()
                                         : largestValueByte(image, damaged);
        ASSERT_GT(at, 0u);
        const QString dir = freshDir(QStringLiteral("wizard-part-refused"));
        const QString pst = dir + QStringLiteral("/items.pst");
        ASSERT_TRUE(image.writeFile(QFile::encodeName(pst).toStdString()));

        // Runs the export of the case into a new folder as the wizard's steps lead to it; the items
        // exported and passed over, and the files the run made (there or in the calendar store).
        const auto exportOnce = [&](bool refused) {
            Wizard wiz({pst});
            ExportWizardController &w = *wiz.w;
            const QString out = freshDir(QStringLiteral("wizard-part-refused-out"));
            const bool toStore = strcmp(c.extension, "ics") == 0;
            const QString filesRoot = toStore ? calendars : out;
            const int filesBefore = filesBelow(filesRoot, QLatin1String(c.extension));
            wiz.child<QRadioButton>(c.typeRow)->click();
            wiz.next();
            wiz.next();
            if (w.currentStepKind() == ExportWizardController::FolderSelectionStep ||
                w.currentStepKind() == ExportWizardController::NotesOptionsStep)
                wiz.next();
            if (w.currentStepKind() == ExportWizardController::TasksOptionsStep)
                wiz.child<QCheckBox>("taskOptionsAnyDateCheckbox")->setChecked(true);
            if (w.currentStepKind() == ExportWizardController::CalendarOptionsStep) {
                wiz.next();
                EXPECT_TRUE(w.calendarCreation_done(QStringLiteral("Refused"), QColor(Qt::blue)));
            }
            if (w.currentStepKind() == ExportWizardController::DestinationStep)
                wiz.child<QLineEdit>("destinationDirectory")->setText(out);
            wiz.next();
            EXPECT_TRUE(wiz.waitForSummary());
            const QString kind = QString::fromUtf8(c.kind);
            EXPECT_EQ(wiz.child<QLabel>("summaryResult")->text(),
                      refused ? QStringLiteral("Not every %1 could be exported; see below.").arg(kind)
                              : QStringLiteral("Your %1s have been exported.").arg(kind));
            // A message is an entry of its folder's file, the other items files of their own.
            int files = filesBelow(filesRoot, QLatin1String(c.extension)) - filesBefore;
            if (strcmp(c.extension, "mbox") == 0) {
                QFile mbox(out + QStringLiteral("/Exported Emails/items/Personal Folders/Items.mbox"));
                EXPECT_TRUE(mbox.open(QIODevice::ReadOnly));
                files = int(mbox.readAll().count("\nSubject: "));
            }
            return std::tuple(w.lastSummary().items, w.lastSummary().itemsSkipped, files);
        };
        {
            readfaults::Rules rules(QFile::encodeName(pst).toStdString());
            rules.failAt(at);
            EXPECT_EQ(exportOnce(true), std::tuple(1, 1, 1));
            EXPECT_GT(rules.refused(), 0u);
        }
        EXPECT_EQ(exportOnce(false), std::tuple(2, 0, 2));
    }
}
