// PSTPreferencesControllerTest.cpp: the settings read from, coerced, clamped and written to a
// temporary defaults file; the time-zone choice; the content-mode notification; the interface mode
// before and after the palette is installed; the export folder.
#include "PSTPreferencesController.h"

#include "Bookmark.h"
#include "HelperClass.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{

// googletest makes a new fixture object for each test, so the tests do not share a directory or a
// defaults file.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("defaults.plist"));
    }
    // Making a controller can change the default time zone of the whole process, so it is reset
    // here to keep one test's zone out of the next.
    void TearDown() override { DefaultTimeZone::set(nullptr); }

    // A store over the test's file holding `values`, saved.
    std::unique_ptr<platform::UserDefaults> store(const QVariantMap &values = {})
    {
        // Opens the file as it stands and adds the values to it. Called again in the same test, it
        // therefore sees what an earlier store wrote, unless the test removes the file first.
        auto d = std::make_unique<platform::UserDefaults>(m_path);
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_TRUE(d->setObject(it.key(), it.value())) << it.key().toStdString();
        // Writes the file now, since onDisk reads it through another store.
        d->synchronize();
        return d;
    }
    // What the file holds now, read by a store of its own.
    QVariant onDisk(const QString &key)
    {
        // A new store has nothing in memory, so the answer shows what was really written, not what
        // the store under test holds.
        platform::UserDefaults fresh(m_path);
        return fresh.objectForKey(key);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(PreferencesTest, EmptyDefaults_GiveDocumentedValues_AndWriteNotesDefaults)
{
    // The store is declared before the controller and so is destroyed after it; the controller's
    // setters write to this store.
    auto d = store();
    PSTPreferencesController p(*d);
    EXPECT_EQ(p.body_format_order(), 1);
    EXPECT_EQ(p.timezone_conversion(), QStringLiteral("Default"));
    // The name "Default" stands for the system's zone, and making the controller has already
    // applied it.
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(), DefaultTimeZone::systemZone()));
    EXPECT_EQ(p.headerFontSize(), 20);
    EXPECT_EQ(p.lastSearchFieldTag(), 1);
    EXPECT_EQ(p.noteSortOrderField(), 1);
    EXPECT_EQ(p.noteGroupByField(), 5);
    // These two note settings are written when the controller is made, though nothing was stored.
    // The checks at the end show that the body format and the time zone are not.
    EXPECT_EQ(onDisk(QStringLiteral("PST Notes Sort Field")).toLongLong(), 1);
    EXPECT_EQ(onDisk(QStringLiteral("PST Notes Group by Field")).toLongLong(), 5);
    EXPECT_EQ(p.splitViewWidthForTreePane(), 250);
    EXPECT_EQ(p.splitViewWidthForItemsPane(), 250);
    EXPECT_EQ(p.fontIncreaseForMessage(), 0);
    EXPECT_EQ(p.fontIncreaseForCalMonth(), 0);
    EXPECT_EQ(p.html_timeout(), 1.0);
    EXPECT_EQ(p.mail_program(), 0);
    EXPECT_TRUE(p.timezone_recent_selections().isEmpty());
    EXPECT_FALSE(p.disable_address_map());
    EXPECT_FALSE(p.disable_search_index());
    EXPECT_FALSE(p.loadRemoteContent());
    EXPECT_FALSE(p.showAddressOnHeader());
    EXPECT_FALSE(p.messageHideFullHeader());
    EXPECT_FALSE(p.contactsSortByFirstname());
    EXPECT_FALSE(p.toolbarIconsOnly());
    EXPECT_EQ(p.searchScopeBarSelection(), 0);
    EXPECT_TRUE(p.calendarFullDayAppointmentsFloat());
    EXPECT_FALSE(p.debugBirthdayDate());
    EXPECT_LE(p.calendarWeekStartsOn(), 6);
    EXPECT_TRUE(p.exportFolder().isEmpty());
    EXPECT_EQ(PSTPreferencesController::contentAppearance(),
              PSTPreferencesController::ContentAppearance::Light);
    // Nothing else was written.
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General Body Format")).isValid());
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General Timezone")).isValid());
}

TEST_F(PreferencesTest, StoredValues_CoercedOnceAtReading)
{
    // Unusable values give the default: a header size of 25 or the text "30" gives 20, a search
    // tag of 0 gives 1, and a pane width of 4.5 gives 250 while 5.0 is kept. Font increases are
    // taken as stored, so 30 stays 30 although the setter would limit it to 24.
    struct Case {
        const char *key;
        QVariant stored;
        // A function for each row lets one table cover getters with different return types, all
        // wrapped in a QVariant.
        std::function<QVariant(const PSTPreferencesController &)> get;
        QVariant expected;
    } cases[] = {
        {"PSTK General Header Font Size", 25, [](auto &p) { return QVariant(p.headerFontSize()); }, 20},
        {"PSTK General Header Font Size", 10, [](auto &p) { return QVariant(p.headerFontSize()); }, 10},
        {"PSTK General Header Font Size", "30", [](auto &p) { return QVariant(p.headerFontSize()); }, 20},
        {"PSTK General Search Last Field Tag", 0, [](auto &p) { return QVariant(p.lastSearchFieldTag()); },
         1},
        {"PSTK General Search Last Field Tag", 9, [](auto &p) { return QVariant(p.lastSearchFieldTag()); },
         9},
        {"PSTK General Body Format", 0, [](auto &p) { return QVariant(p.body_format_order()); }, 1},
        {"PSTK General Body Format", 6, [](auto &p) { return QVariant(p.body_format_order()); }, 6},
        {"PSTK PREF Width For Tree Pane", 4.5,
         [](auto &p) { return QVariant(p.splitViewWidthForTreePane()); }, 250.0},
        {"PSTK PREF Width For Tree Pane", 5.0,
         [](auto &p) { return QVariant(p.splitViewWidthForTreePane()); }, 5.0},
        {"PSTK PREF Width For Item Pane", 310.5,
         [](auto &p) { return QVariant(p.splitViewWidthForItemsPane()); }, 310.5},
        {"Font Increase For Message", 30.0, [](auto &p) { return QVariant(p.fontIncreaseForMessage()); },
         30.0},
        {"Font Increase For Note", -5.0, [](auto &p) { return QVariant(p.fontIncreaseForNote()); }, -5.0},
        {"PSTK General Timezone", 7, [](auto &p) { return QVariant(p.timezone_conversion()); }, "Default"},
        {"PSTK General Timezone", "Asia/Tokyo", [](auto &p) { return QVariant(p.timezone_conversion()); },
         "Asia/Tokyo"},
        {"PSTK General HTML Timeout", 2.5, [](auto &p) { return QVariant(p.html_timeout()); }, 2.5},
        {"PSTK General HTML Timeout", "slow", [](auto &p) { return QVariant(p.html_timeout()); }, 1.0},
        {"PSTK Advanced Disable Search Indexes", 1,
         [](auto &p) { return QVariant(p.disable_search_index()); }, true},
        {"PST Notes Sort Field", 3, [](auto &p) { return QVariant(p.noteSortOrderField()); }, 3},
        {"PST Contacts Format", 2, [](auto &p) { return QVariant(p.contactsFormat()); }, 2},
        {"PST Calendar Sort Date Descending", true,
         [](auto &p) { return QVariant(p.calendarSortByDateDescending()); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // The file of the previous row has to go before store() opens it, or its key would still
        // be there.
        QFile::remove(m_path);
        auto d = store({{QString::fromLatin1(c.key), c.stored}});
        PSTPreferencesController p(*d);
        // Compared as text, so that whole numbers, floating-point numbers and booleans can share
        // one check.
        EXPECT_EQ(c.get(p).toString(), c.expected.toString());
        // Reading never rewrites the stored value.
        EXPECT_EQ(onDisk(QString::fromLatin1(c.key)).toString(), c.stored.toString());
    }
}

TEST_F(PreferencesTest, Setters_ClampIgnoreAndWrite)
{
    // The stored 300 lets the pane width checks below tell an ignored write from a missing key.
    auto d = store({{QStringLiteral("PSTK PREF Width For Tree Pane"), 300.0}});
    PSTPreferencesController p(*d);

    // 25 is not an accepted size: the old value stays and nothing is written. 30 is accepted and
    // reaches the file at once.
    p.setHeaderFontSize(25);
    EXPECT_EQ(p.headerFontSize(), 20);
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General Header Font Size")).isValid());
    p.setHeaderFontSize(30);
    EXPECT_EQ(p.headerFontSize(), 30);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Header Font Size")).toLongLong(), 30);

    p.setLastSearchFieldTag(4);
    // 7 is not accepted by the setter, so the 4 set just before stays.
    p.setLastSearchFieldTag(7);
    EXPECT_EQ(p.lastSearchFieldTag(), 4);
    // Changes the store behind the controller's back. The next call passes 0, which is refused,
    // yet it writes the controller's own 4 over the 99.
    d->setInteger(QStringLiteral("PSTK General Search Last Field Tag"), 99);
    p.setLastSearchFieldTag(0);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Search Last Field Tag")).toLongLong(),
              4); // old tag rewritten

    // A width of 4 is used for now but not stored: it is below 5, the smallest width accepted at
    // reading. The file keeps 300 until 180 is set.
    p.setSplitViewWidthForTreePane(4);
    EXPECT_EQ(p.splitViewWidthForTreePane(), 4);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK PREF Width For Tree Pane")).toDouble(), 300.0);
    p.setSplitViewWidthForTreePane(180);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK PREF Width For Tree Pane")).toDouble(), 180.0);

    // Pointers to the setter and the getter let one loop check in the same way several settings
    // with different limits.
    struct Clamp {
        void (PSTPreferencesController::*set)(double);
        double (PSTPreferencesController::*get)() const;
        const char *key;
        double given, stored;
    } clamps[] = {
        {&PSTPreferencesController::setFontIncreaseForMessage,
         &PSTPreferencesController::fontIncreaseForMessage, "Font Increase For Message", 30, 24},
        {&PSTPreferencesController::setFontIncreaseForMessage,
         &PSTPreferencesController::fontIncreaseForMessage, "Font Increase For Message", -7, -6},
        {&PSTPreferencesController::setFontIncreaseForMessage,
         &PSTPreferencesController::fontIncreaseForMessage, "Font Increase For Message", 24, 24},
        {&PSTPreferencesController::setFontIncreaseForNote, &PSTPreferencesController::fontIncreaseForNote,
         "Font Increase For Note", -5, -2},
        {&PSTPreferencesController::setFontIncreaseForCalMonth,
         &PSTPreferencesController::fontIncreaseForCalMonth, "Font Increase For Cal Month", 19, 18},
        {&PSTPreferencesController::setFontIncreaseForTask, &PSTPreferencesController::fontIncreaseForTask,
         "Font Increase For Task", 3.5, 3.5},
        {&PSTPreferencesController::setFontIncreaseForDistList,
         &PSTPreferencesController::fontIncreaseForDistList, "Font Increase For DistList", std::nan(""), -2},
    };
    // Message sizes are limited to -6 and 24, so 30 gives 24 and -7 gives -6, while 24 itself
    // passes. The other rows show -2 as the lower and 18 as the upper limit, a fraction such as
    // 3.5 is kept, and NaN ends at the lower limit.
    for (const Clamp &c : clamps) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        (p.*c.set)(c.given);
        EXPECT_EQ((p.*c.get)(), c.stored);
        EXPECT_EQ(onDisk(QString::fromLatin1(c.key)).toDouble(), c.stored);
    }

    // These settings are not limited; the controller writes them as given, in the store's integer,
    // boolean and string list forms.
    p.setMessageGroupByField(3);
    p.setContactsSortDescending(true);
    p.setTimezone_recent_selections({QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")});
    EXPECT_EQ(onDisk(QStringLiteral("PST Message Group by Field")).toLongLong(), 3);
    EXPECT_TRUE(onDisk(QStringLiteral("PST Contacts Sort Descending")).toBool());
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Timezone Recent Selections")).toStringList(),
              QStringList({QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")}));
}

TEST_F(PreferencesTest, MemoryOnlySetters_ReachDefaultsThroughSavePreferences)
{
    auto d = store();
    PSTPreferencesController p(*d);
    // The three settings from body format to HTML timeout change in memory alone at this point, so
    // the file must not have their keys before savePreferences is called.
    p.setBody_format_order(4);
    p.setMail_program(3);
    p.setHtml_timeout(2.5);
    p.setDisable_address_map(true);
    // Unlike its neighbours, this setter does not wait for savePreferences.
    p.setTimezone_conversion(QStringLiteral("Europe/Berlin")); // written at once
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Timezone")).toString(), QStringLiteral("Europe/Berlin"));
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General Body Format")).isValid());
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General Mail Program")).isValid());
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK General HTML Timeout")).isValid());

    p.savePreferences();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Body Format")).toLongLong(), 4);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Mail Program")).toLongLong(), 3);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General HTML Timeout")).toDouble(), 2.5);
    // The address map setting is written neither by its setter nor by savePreferences, so its key
    // is still missing.
    EXPECT_FALSE(onDisk(QStringLiteral("PSTK Advanced Disable Address Maps")).isValid());
}

TEST_F(PreferencesTest, TimeZones_SelectedAndDefault)
{
    // The stored name takes effect when the controller is made, both as the selected zone and as
    // the default zone of the process.
    auto d = store({{QStringLiteral("PSTK General Timezone"), QStringLiteral("America/New_York")}});
    PSTPreferencesController p(*d);
    EXPECT_EQ(DefaultTimeZone::idOf(DefaultTimeZone::get()), QStringLiteral("America/New_York"));
    EXPECT_EQ(DefaultTimeZone::idOf(p.selectedTimeZone()), QStringLiteral("America/New_York"));

    // Setting the property changes the zone dates are shown in, not the default zone.
    QSignalSpy changed(&p, &PSTPreferencesController::timezone_conversionChanged);
    p.setTimezone_conversion(QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(DefaultTimeZone::idOf(p.selectedTimeZone()), QStringLiteral("Asia/Tokyo"));
    // The default zone still has its old value after the change; it follows when
    // setDefaultTimezone is called.
    EXPECT_EQ(DefaultTimeZone::idOf(DefaultTimeZone::get()), QStringLiteral("America/New_York"));
    p.setDefaultTimezone();
    EXPECT_EQ(DefaultTimeZone::idOf(DefaultTimeZone::get()), QStringLiteral("Asia/Tokyo"));

    // The one-entry cache hands out the same zone while the name is unchanged.
    EXPECT_EQ(p.sharedSelectedTZ(), p.sharedSelectedTZ());

    // An unknown name is not an error: the selection falls back to the system's zone, and applying
    // it makes that the default.
    p.setTimezone_conversion(QStringLiteral("Mars/Olympus"));
    EXPECT_TRUE(DefaultTimeZone::sameZone(p.selectedTimeZone(), DefaultTimeZone::systemZone()));
    p.setDefaultTimezone();
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(), DefaultTimeZone::systemZone()));

    p.setTimezone_conversion(QStringLiteral("UTC"));
    // For "UTC" the selection equals what utcTZ() gives, checked directly and not through
    // sameZone.
    EXPECT_EQ(p.selectedTimeZone(), PSTPreferencesController::utcTZ());
    p.setTimezone_conversion(QStringLiteral("Default"));
    EXPECT_TRUE(DefaultTimeZone::sameZone(p.selectedTimeZone(), DefaultTimeZone::systemZone()));

    // An unknown name stored at start also gives the system's zone.
    QFile::remove(m_path);
    auto d2 = store({{QStringLiteral("PSTK General Timezone"), QStringLiteral("Mars/Olympus")}});
    // Moves the default away from the system's zone first. The calls above have already set it to
    // that zone, so without this step the check below would pass even if the constructor did
    // nothing.
    DefaultTimeZone::set(DefaultTimeZone::utc());
    PSTPreferencesController p2(*d2);
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(), DefaultTimeZone::systemZone()));
}

TEST_F(PreferencesTest, ContentModeChange_PostsOneNotification)
{
    auto d = store();
    PSTPreferencesController p(*d);
    int posted = 0;
    platform::NotificationCenter &nc = platform::NotificationCenter::defaultCenter();
    // The observer counts in a local of this test, so it is removed by its token before the count
    // goes away.
    const auto token = nc.addObserver(QStringLiteral("com.veltrane.contentModeChanged"), nullptr,
                                      [&](const platform::Notification &n) {
                                          EXPECT_EQ(n.object, nullptr);
                                          ++posted;
                                      });
    p.setContentMode(2);
    // Checked without running the event loop, so the notification must be delivered before the
    // setter returns.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(p.contentMode(), 2);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Content Mode")).toLongLong(), 2);
    // The appearance is asked of the class, not of the controller, and still follows the mode just
    // set: 2 is dark and 1 is light.
    EXPECT_EQ(PSTPreferencesController::contentAppearance(),
              PSTPreferencesController::ContentAppearance::Dark);
    EXPECT_EQ(PSTPreferencesController::contentPalette().color(QPalette::Base),
              PSTPreferencesController::darkPalette().color(QPalette::Base));
    p.setContentMode(1);
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(PSTPreferencesController::contentAppearance(),
              PSTPreferencesController::ContentAppearance::Light);
    nc.removeObserver(token);

    // The key is read at every call.
    d->setInteger(QStringLiteral("PSTK General Interface Mode"), 3);
    // The value was put into the store directly, past the controller, so a copy kept in the
    // controller would give the old mode.
    EXPECT_EQ(p.interfaceMode(), 3);
}

// The settings need no widgets: until the program installs the palette (installWidgetHooks), the
// interface mode is stored and read but changes no palette, as in a program without widgets.
TEST_F(PreferencesTest, InterfaceMode_ReachesThePaletteOnlyOnceInstalled)
{
    // Taken from the style before a controller exists, to serve as the known starting point and as
    // the palette that mode 2 must give back.
    const QPalette light = QApplication::style()->standardPalette();
    // The Base colour stands for the whole palette in the checks below.
    const QColor darkBase = PSTPreferencesController::darkPalette().color(QPalette::Base);
    QApplication::setPalette(light);
    auto d = store({{QStringLiteral("PSTK General Interface Mode"), 3}});
    {
        PSTPreferencesController p(*d);
        EXPECT_EQ(p.interfaceMode(), 3);
        EXPECT_NE(QApplication::palette().color(QPalette::Base), darkBase) << "made without the palette";
        // Before the palette is installed the setter still stores the mode; it just leaves the
        // application's colours alone.
        p.setInterfaceMode(3);
        EXPECT_EQ(onDisk(QStringLiteral("PSTK General Interface Mode")).toLongLong(), 3);
        EXPECT_NE(QApplication::palette().color(QPalette::Base), darkBase);
    }
    // From here on a controller applies the interface mode both when it is made and when the mode
    // is set. Hence the first controller is closed in a block of its own and a second one is made.
    PSTPreferencesController::installAppearance();
    {
        PSTPreferencesController p(*d);
        EXPECT_EQ(QApplication::palette().color(QPalette::Base), darkBase) << "made with the palette";
        // Mode 2 puts the light Base colour back, where mode 3 stood for the dark one.
        p.setInterfaceMode(2);
        EXPECT_EQ(QApplication::palette().color(QPalette::Base), light.color(QPalette::Base));
    }
    // The palette belongs to the whole application, so the light one is put back for the tests
    // that follow.
    QApplication::setPalette(light);
}

TEST_F(PreferencesTest, ObservedSetters_SignalOnceAfterStoring)
{
    auto d = store();
    PSTPreferencesController p(*d);
    QSignalSpy font(&p, &PSTPreferencesController::fontIncreaseForNoteChanged);
    QSignalSpy header(&p, &PSTPreferencesController::headerFontSizeChanged);
    QSignalSpy address(&p, &PSTPreferencesController::showAddressOnHeaderChanged);
    double seen = 0;
    // The slot runs inside the setter, as sender and receiver are on the same thread. Reading 18
    // through the getter there shows that the value is stored before the signal goes out.
    QObject::connect(&p, &PSTPreferencesController::fontIncreaseForNoteChanged, &p,
                     [&](double) { seen = p.fontIncreaseForNote(); });
    // 40 is above the limit for notes, so both the stored value and the signal's argument are 18.
    p.setFontIncreaseForNote(40);
    ASSERT_EQ(font.count(), 1);
    EXPECT_EQ(font.at(0).at(0).toDouble(), 18.0);
    EXPECT_EQ(seen, 18.0);
    // 11 is not an accepted size. The value stays as it is, so there is no signal; the 10 that
    // follows gives one.
    p.setHeaderFontSize(11);
    EXPECT_EQ(header.count(), 0);
    p.setHeaderFontSize(10);
    EXPECT_EQ(header.count(), 1);
    p.setShowAddressOnHeader(true);
    EXPECT_EQ(address.count(), 1);
}

TEST_F(PreferencesTest, ExportFolder_BookmarkRoundTripAndNil)
{
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    // The canonical path has links resolved. A temporary directory reached through a link could
    // otherwise differ in spelling from the folder that the bookmark resolves to.
    const QUrl folder = QUrl::fromLocalFile(QDir(target.path()).canonicalPath());
    {
        auto d = store();
        PSTPreferencesController p(*d);
        p.setExportFolder(folder);
        EXPECT_EQ(p.exportFolder(), folder);
        // The controller holds one access to the folder for as long as the folder is set.
        EXPECT_EQ(platform::Bookmark::accessCount(folder.toLocalFile()), 1);
        EXPECT_FALSE(
            onDisk(QStringLiteral("PSTK PREF Wizard Export Folder Bookmark")).toByteArray().isEmpty());
    }
    // The end of the block has destroyed the controller, which gave its access back.
    EXPECT_EQ(platform::Bookmark::accessCount(folder.toLocalFile()), 0);
    {
        auto d = store();
        PSTPreferencesController p(*d);
        EXPECT_EQ(p.exportFolder(), folder); // resolved from the stored bookmark
        EXPECT_EQ(platform::Bookmark::accessCount(folder.toLocalFile()), 1);
        // Clearing the folder releases the access at once and stores an empty bookmark. The key
        // stays in the file, so it reads as valid but empty.
        p.setExportFolder(QUrl());
        EXPECT_EQ(platform::Bookmark::accessCount(folder.toLocalFile()), 0);
        EXPECT_TRUE(p.exportFolder().isEmpty());
        EXPECT_TRUE(onDisk(QStringLiteral("PSTK PREF Wizard Export Folder Bookmark")).isValid());
        EXPECT_TRUE(
            onDisk(QStringLiteral("PSTK PREF Wizard Export Folder Bookmark")).toByteArray().isEmpty());
    }
    {
        auto d = store();
        PSTPreferencesController p(*d);
        // The empty bookmark left by the block before must be read as "no folder", just like a
        // missing key.
        EXPECT_TRUE(p.exportFolder().isEmpty());
    }
}

// Getters on worker threads while the GUI thread sets: the values stay whole.
TEST_F(PreferencesTest, GettersOnWorkers_WhileSetting)
{
    auto d = store();
    PSTPreferencesController p(*d);
    // Set before the readers start. Otherwise they could see the initial "Default" and count it as
    // an error, as they accept just the two names used below.
    p.setTimezone_conversion(QStringLiteral("Asia/Tokyo"));
    std::atomic<bool> stop{false};
    // The readers count their bad values here, and the GUI thread checks the total once after they
    // have ended.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // The readers run without a pause until told to stop, so that their reads overlap with
            // the 200 rounds of setting.
            while (!stop) {
                const QString z = p.timezone_conversion();
                if (z != u"Asia/Tokyo" && z != u"Europe/Berlin")
                    ++bad;
                const double f = p.fontIncreaseForMessage();
                // These are the limits of the message setter. A value outside them would be one
                // that was read half written or before it was limited.
                if (f < -6 || f > 24)
                    ++bad;
                (void)p.selectedTimeZone();
            }
        });
    }
    // i % 40 - 10 runs from -10 to 29 and so goes past both limits: round 0 gives -10, stored as
    // -6, and round 39 gives 29, stored as 24.
    for (int i = 0; i < 200; ++i) {
        p.setTimezone_conversion(i % 2 ? QStringLiteral("Asia/Tokyo") : QStringLiteral("Europe/Berlin"));
        p.setFontIncreaseForMessage(i % 40 - 10);
    }
    // Must come before the joins, as the readers' loops end on this flag alone. The joins in turn
    // must come before the controller that the readers use is destroyed.
    stop = true;
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
