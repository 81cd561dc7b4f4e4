// Tests of HelperClass's main-thread, system, identifier, colour, icon and restart helpers, of the
// key window the widgets' hooks give it, and of MainThreadRunner.
#include "HelperClass.h"
#include "MainThreadRunner.h"

#include "Alerts.h"
#include "FakeMainContent.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "WidgetHooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{

// Packs a colour as 0xRRGGBBAA, the form of the tables below: red 214, green 37, blue 46 and alpha
// 255 give 0xd6252eff. The casts come before the shifts because 214 << 24 does not fit in a signed
// 32-bit int.
uint32_t hexOf(const QColor &c)
{
    // The components are read from an RGB copy, so a colour held in another model, such as HSV, is
    // compared by its RGB value.
    const QColor rgb = c.toRgb();
    return (uint32_t(rgb.red()) << 24) | (uint32_t(rgb.green()) << 16) | (uint32_t(rgb.blue()) << 8) |
           uint32_t(rgb.alpha());
}

TEST(HelperClassTest, CategoryColorTable)
{
    // Indexes 0 to 24 have a colour of their own and the rest give 0xddddddff. The 64-bit extremes
    // catch an index cut to 32 bits: INT64_MIN would turn into 0 and wrongly give the first
    // colour.
    struct Case {
        int64_t index;
        uint32_t hex;
    } cases[] = {
        {0, 0xd6252eff},
        {1, 0xf06c15ff},
        {2, 0xffca4cff},
        {3, 0xfffe3dff},
        {4, 0x4ab63fff},
        {5, 0x40bd95ff},
        {6, 0x859a52ff},
        {7, 0x3267b8ff},
        {8, 0x613db4ff},
        {9, 0xa34e78ff},
        {10, 0xc4ccddff},
        {11, 0x8c9cbdff},
        {12, 0xc4c4c4ff},
        {13, 0xa5a5a5ff},
        {14, 0x1c1c1cff},
        {15, 0xaf1e25ff},
        {16, 0xb14f0dff},
        {17, 0xab7b05ff},
        {18, 0x999400ff},
        {19, 0x35792bff},
        {20, 0x17a5b5ff},
        {21, 0x5f6c3aff},
        {22, 0x2a5191ff},
        {23, 0x50328fff},
        {24, 0x82375fff},
        // Outside the table, negative numbers included.
        {25, 0xddddddff},
        {-1, 0xddddddff},
        {255, 0xddddddff},
        {INT64_MIN, 0xddddddff},
        {INT64_MAX, 0xddddddff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(hexOf(HelperClass::colorForCategoryColorNumber(c.index)), c.hex);
    }
}

TEST(HelperClassTest, LegacyColorLabels)
{
    // Labels run from 1 to 10, and nine of them reuse a colour of the category table: label 1 is
    // index 0, label 2 is index 7 and label 9 is index 20. Label 6 has a colour that is not in
    // that table; 0, 11 and -6 fall outside and give the grey.
    struct Case {
        int64_t label;
        uint32_t hex;
    } cases[] = {
        {1, 0xd6252eff}, {2, 0x3267b8ff},  {3, 0x4ab63fff},  {4, 0xc4c4c4ff}, {5, 0xf06c15ff},
        {6, 0x00ddddff}, {7, 0x859a52ff},  {8, 0x613db4ff},  {9, 0x17a5b5ff}, {10, 0xfffe3dff},
        {0, 0xddddddff}, {11, 0xddddddff}, {-6, 0xddddddff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hexOf(HelperClass::colorForOldCategoryColorNumber(c.label)), c.hex);
    }
}

TEST(HelperClassTest, CalendarIcon_IsTintedAndMadeOncePerColour)
{
    const QImage red = HelperClass::calendarIconWithColor(QColor(255, 0, 0));
    ASSERT_FALSE(red.isNull());
    // The same red written with floating-point components must find the icon made for the integer
    // form.
    const QImage again = HelperClass::calendarIconWithColor(QColor::fromRgbF(1, 0, 0));
    EXPECT_EQ(red.cacheKey(), again.cacheKey()); // the same image, not an equal copy
    // A second colour gets an image of its own, with the same size as the first.
    const QImage blue = HelperClass::calendarIconWithColor(QColor(0, 0, 255));
    EXPECT_NE(red.cacheKey(), blue.cacheKey());
    EXPECT_EQ(red.size(), blue.size());
    // The band takes the colour, the paper below it does not.
    const QColor bandRed = red.pixelColor(32, 12), bandBlue = blue.pixelColor(32, 12);
    // Bounds are used, not exact values, so the band may be shaded and still count as red or blue.
    EXPECT_GT(bandRed.red(), 180);
    EXPECT_LT(bandRed.blue(), 40);
    EXPECT_GT(bandBlue.blue(), 180);
    // Further down, at y 40, the two icons must agree exactly, which shows that the tint stays
    // within the band.
    EXPECT_EQ(red.pixelColor(32, 40), blue.pixelColor(32, 40));
    // No colour means grey; from many threads at once there is still one icon per colour.
    const QImage grey = HelperClass::calendarIconWithColor(QColor());
    // An invalid QColor shares the cache entry of half grey, so it does not get an icon of its
    // own.
    EXPECT_EQ(grey.cacheKey(),
              HelperClass::calendarIconWithColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f)).cacheKey());
    // One slot for each thread, so the threads do not write to the same element.
    std::atomic<qint64> keys[8];
    std::vector<std::thread> threads;
    // The lambda takes i by value, since the loop goes on changing it while the threads run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&keys, i] { keys[i] = HelperClass::calendarIconWithColor(QColor(1, 2, 3)).cacheKey(); });
    // All threads must have ended before the keys are compared and before the array they write to
    // goes away.
    for (auto &t : threads)
        t.join();
    // Had two threads each made an icon for this new colour, their cache keys would differ.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(keys[i].load(), keys[0].load());
    // The old label 1 stands for category index 0, so both ways lead to the same cached image.
    EXPECT_EQ(HelperClass::calendarIconWithOldColorCategory(1).cacheKey(),
              HelperClass::calendarIconWithColor(HelperClass::colorForCategoryColorNumber(0)).cacheKey());
}

TEST(HelperClassTest, VersionDescription)
{
    // Zeros at the end are dropped, so 12.1.0 reads "12.1" and 11.0.0 reads "11". A zero before a
    // non-zero part stays, as in "10.0.3", and the major number is kept even when it is 0.
    struct Case {
        int32_t major, minor, bugfix;
        const char *text;
    } cases[] = {
        {11, 0, 0, "11"}, {10, 15, 7, "10.15.7"}, {12, 1, 0, "12.1"}, {10, 0, 3, "10.0.3"}, {0, 0, 0, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HelperClass::versionDescription(c.major, c.minor, c.bugfix), c.text);
    }
    EXPECT_EQ(HelperClass::osxVersionDescription(),
              HelperClass::versionDescription(HelperClass::osXMajorVersion(), HelperClass::osXMinorVersion(),
                                              HelperClass::osXBugFixVersion()));
    // The checks are built from the running system's own version, so they hold on whatever system
    // runs the test.
    const int32_t major = HelperClass::osXMajorVersion();
    EXPECT_TRUE(HelperClass::osXVersionAtLeastMajor(major, HelperClass::osXMinorVersion(),
                                                    HelperClass::osXBugFixVersion()));
    // The major number decides first: one higher fails even with 0.0 behind it, and one lower
    // passes even with 99.99.
    EXPECT_FALSE(HelperClass::osXVersionAtLeastMajor(major + 1, 0, 0));
    EXPECT_TRUE(HelperClass::osXVersionAtLeastMajor(major - 1, 99, 99));
}

TEST(HelperClassTest, ExtensionFromMimeType)
{
    // The type is matched without regard to case, and image/jpeg gives "jpg" where "jpeg" would
    // also be possible.
    struct Case {
        QString mime;
        const char *ext;
    } cases[] = {
        {"application/pdf", "pdf"},
        {"image/png", "png"},
        {"text/plain", "txt"},
        {"IMAGE/JPEG", "jpg"},
        {QString(), ""},
        {"", ""},
        {"application/x-no-such-type", ""},
        {"inode/directory", ""}, // known, but has no extension
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mime.toStdString());
        const QString ext = HelperClass::extensionFromMIMEType(c.mime);
        EXPECT_EQ(ext, c.ext);
        // Checked apart from the text because a null QString compares equal to "". The answer is
        // an empty string, not a null one, even when the input is null.
        EXPECT_FALSE(ext.isNull());
    }
}

TEST(HelperClassTest, SmallHelpers)
{
    const QStringList list{"Work", "IndexData"};
    // The list is passed by pointer, so it may be missing; a null list and a null string both
    // count as not found.
    EXPECT_TRUE(HelperClass::stringArray(&list, "Work"));
    EXPECT_FALSE(HelperClass::stringArray(&list, "work")); // exact comparison
    EXPECT_FALSE(HelperClass::stringArray(nullptr, "Work"));
    EXPECT_FALSE(HelperClass::stringArray(&list, QString()));

    // Each byte becomes "0x", two lower-case digits and a space, with the space kept after the
    // last one: 0x0a gives "0x0a ". A null pointer gives an empty text although the length says 3.
    const uint8_t uid[] = {0x00, 0x0a, 0xff};
    EXPECT_EQ(HelperClass::stringFromUid(uid, 3), "0x00 0x0a 0xff ");
    EXPECT_EQ(HelperClass::stringFromUid(nullptr, 3), "");

    // A set drops duplicates, so 20 entries after 20 rounds mean that no value came twice.
    std::set<QByteArray> uuids;
    for (int i = 0; i < 20; ++i) {
        const QByteArray u = HelperClass::UUIDData();
        EXPECT_EQ(u.size(), 16);
        // The upper half of byte 6 holds the version: 0x4b >> 4 is 4. The cast to uchar keeps a
        // byte of 0x80 or more from turning negative before the shift.
        EXPECT_EQ(uchar(u[6]) >> 4, 4); // a random (version 4) UUID
        uuids.insert(u);
    }
    EXPECT_EQ(uuids.size(), 20u);
    // The text form is upper-case, and its third group starts with the version digit 4.
    const QString text = HelperClass::UUIDString();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}

// isSpanish asks the user's first preferred language, which the process reads from its
// environment (LANGUAGE first) when it starts: each case runs this test again in a new process.
TEST(HelperClassTest, IsSpanish_ByTheFirstPreferredLanguage)
{
    // This variable tells the two roles of the test apart. In the parent it is not set, and the
    // cases below start children that have it set to "yes" or "no".
    const QString expected = qEnvironmentVariable("PSTSTRELL_EXPECT_SPANISH");
    if (!expected.isEmpty()) {
        EXPECT_EQ(HelperClass::isSpanish(), expected == u"yes")
            << QLocale::system().uiLanguages().join(u' ').toStdString();
        // The child stops here. Going on would make it start children of its own, without end.
        return;
    }
    // Region, encoding and later languages do not matter: "es_AR:en_US" is Spanish, while
    // "en_US:es" is not because Spanish comes second there.
    const struct {
        const char *language;
        bool spanish;
    } cases[] = {{"es", true},        {"es_ES", true}, {"es_MX.UTF-8", true}, {"es_AR:en_US", true},
                 {"en_US:es", false}, {"fr", false},   {"et_EE", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(c.language));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // LC_ALL and LC_MESSAGES take precedence over LANG, so values from the caller's
        // environment are removed to give the children the same starting point.
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.insert(QStringLiteral("PSTSTRELL_EXPECT_SPANISH"),
                   c.spanish ? QStringLiteral("yes") : QStringLiteral("no"));
        QProcess child;
        child.setProcessEnvironment(env);
        // Both output streams end up in one, so readAll below puts the child's whole report into
        // the failure message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the child to this one test. googletest ends with a non-zero exit code
        // when a check fails, which is how the result gets back to the parent.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HelperClassTest.IsSpanish_ByTheFirstPreferredLanguage")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }
}

TEST(HelperClassTest, ExecuteOnMainThread_InlineOnGuiThreadAndBlockingFromWorker)
{
    // On the GUI thread: before it returns, nested in the caller.
    int steps = 0;
    // No event loop runs between the call and the check, so work that was merely queued would
    // leave steps at 0.
    EXPECT_TRUE(HelperClass::executeOnMainThread([&] { steps = 1; }));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(MainThreadRunner::executeOnMainThread([&] { steps = 2; }));
    EXPECT_EQ(steps, 2);

    std::atomic<bool> done{false};
    // Index 0 belongs to HelperClass and 1 to MainThreadRunner. Plain arrays are enough because
    // they are read after the worker has been joined.
    QThread *seen[2] = {nullptr, nullptr};
    bool ranBeforeReturn[2] = {false, false};
    std::thread worker([&] {
        // A local of the worker: if it is true right after the call, the worker waited until the
        // GUI thread had run the work.
        bool flag = false;
        HelperClass::executeOnMainThread([&] {
            seen[0] = QThread::currentThread();
            flag = true;
        });
        ranBeforeReturn[0] = flag;
        flag = false;
        MainThreadRunner::executeOnMainThread([&] {
            seen[1] = QThread::currentThread();
            flag = true;
        });
        ranBeforeReturn[1] = flag;
        done = true;
    });
    // The GUI thread has to process events here, since the worker is blocked until its work has
    // run on it. Joining first would leave the two threads waiting for each other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i], qApp->thread());
        EXPECT_TRUE(ranBeforeReturn[i]);
    }
}

TEST(HelperClassTest, ApplicationObjects_AndReselectNotification)
{
    EXPECT_EQ(HelperClass::mainContentController(), nullptr); // no provider yet
    qtsupport::FakeApplicationShell delegate;
    qtsupport::FakeMainContent controller;
    HelperClass::setAppDelegate(&delegate);
    EXPECT_EQ(HelperClass::appDelegate(), &delegate);
    QThread *askedOn = nullptr;
    // The provider refers to locals of this test, which is why an empty one replaces it further
    // down.
    HelperClass::setMainContentControllerProvider([&] {
        askedOn = QThread::currentThread();
        return &controller;
    });
    FontChangeMainContent *fromWorker = nullptr;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Asked from a worker, yet the provider must run on the GUI thread; askedOn records where
        // it did.
        fromWorker = HelperClass::mainContentController();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(fromWorker, &controller);
    EXPECT_EQ(askedOn, qApp->thread());
    HelperClass::setMainContentControllerProvider({});
    HelperClass::setAppDelegate(nullptr);

    int posted = 0;
    QThread *postedOn = nullptr;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observer changes locals of this test while the centre lives on, so it is removed by its
    // token at the end.
    const auto token = center.addObserver("com.veltrane.reselect.mainwindow.tableview", nullptr,
                                          [&](const platform::Notification &n) {
                                              ++posted;
                                              postedOn = QThread::currentThread();
                                              EXPECT_EQ(n.object, nullptr);
                                          });
    // The thread is joined before the event loop runs again, so a notification delivered by the
    // loop cannot have arrived when the count is checked.
    std::thread([] { HelperClass::postReloadSelectedItem(); }).join();
    EXPECT_EQ(posted, 0); // queued, not posted on the caller's thread
    // Running the event loop delivers the queued notification, on the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted == 1; }, 2000));
    EXPECT_EQ(postedOn, qApp->thread());
    center.removeObserver(token);
}

// The key window: none until the program installs its provider; then the application's active
// window, and the main window is the one the application delegate names.
TEST(HelperClassTest, KeyWindow_IsTheActiveWindowOnceTheWidgetsHooksAreIn)
{
    // Holds as long as no earlier test in this process has installed a key window provider.
    EXPECT_EQ(HelperClass::keyWindow(), nullptr);
    QWidget window, other;
    window.show();
    other.show();
    QApplication::setActiveWindow(&window);
    // Activation may arrive through events of the window system, so the test waits until Qt
    // reports the window as active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 5000));
    EXPECT_EQ(HelperClass::keyWindow(), nullptr) << "no provider installed";
    // The hooks change settings of the whole process, so the end of the test takes back the key
    // window provider and the alert sink.
    installWidgetHooks();
    EXPECT_EQ(HelperClass::keyWindow(), &window);
    qtsupport::FakeApplicationShell delegate;
    delegate.window = &window;
    HelperClass::setAppDelegate(&delegate);
    EXPECT_TRUE(HelperClass::isMainWindow(HelperClass::keyWindow()));
    EXPECT_FALSE(HelperClass::isMainWindow(&other));
    EXPECT_FALSE(HelperClass::isMainWindow(nullptr));
    HelperClass::setAppDelegate(nullptr);
    // Without a delegate there is no main window to compare with, so even the window that matched
    // before gives false.
    EXPECT_FALSE(HelperClass::isMainWindow(&window)) << "no application delegate";
    HelperClass::setKeyWindowProvider(nullptr);
    EXPECT_EQ(HelperClass::keyWindow(), nullptr);
    platform::Alerts::setStandardSink(nullptr); // the hooks' message boxes are not for the tests below
}

TEST(HelperClassTest, RestartPrompts)
{
    platform::ScopedRecordingAlerts alerts;
    HelperClass::askToRestart();
    // Button 0 of the second prompt is "Cancel", as its button list below shows.
    alerts.setAnswer({0, false}); // Cancel: nothing is restarted
    HelperClass::askToRestart_nosandbox();
    const QList<platform::Alert> shown = alerts.alerts();
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].style, platform::Alert::Warning);
    EXPECT_EQ(shown[0].message, "PST Strell needs to be restarted");
    EXPECT_EQ(shown[0].informativeText,
              "For these changes to take effect, PST Strell needs to be restarted.");
    EXPECT_EQ(shown[0].buttons.size(), 1);
    EXPECT_EQ(shown[1].message, "Restart PST Strell?");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(shown[1].buttons, (QStringList{"Cancel", "Restart PST Strell"}));
}

TEST(HelperClassTest, InstallNumber_IsMadeOnceAndStored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("defaults.plist");
    // Has to come before the first use of the standard store, which takes its file from this
    // variable. The assertion below ends the test if the store already belongs to another file.
    qputenv("PSTSTRELL_DEFAULTS", file.toLocal8Bit());
    // The standard store is made on first use; never write the user's own settings.
    ASSERT_EQ(platform::UserDefaults::standard().filePath(), file);
    const QString first = HelperClass::createUUIDIfNeeded();
    // 36 characters are 32 hex digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(HelperClass::createUUIDIfNeeded(), first);
    // A second store over the same file sees what is on disk, so the number must have been written
    // out and not just kept in memory.
    EXPECT_EQ(platform::UserDefaults(file).stringForKey("Install Number"), first); // saved at once
    platform::UserDefaults::standard().setString("Install Number", "");
    EXPECT_NE(HelperClass::createUUIDIfNeeded(), first); // an empty number is replaced
    qunsetenv("PSTSTRELL_DEFAULTS");
}

} // namespace
