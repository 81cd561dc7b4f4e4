// HelperClass.cpp: main-thread execution, application objects, system version and capabilities,
// identifiers, MIME extensions, category colours, tinted calendar icons, restart prompts.
#include "HelperClass.h"

#include "Alerts.h"
#include "ApplicationShell.h"
#include "Bundle.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MainThread.h"
#include "ColorMath.h"
#include "ImageHelpers.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <atomic>
#include <mutex>

// The calendar artwork is compiled into this static library; registered on first use so that the
// linker keeps it.
static void initHelperClassResources()
{
    // The macro declares an external function, so it has to be used outside every namespace;
    // inside the anonymous one below, the name would not match the generated function.
    Q_INIT_RESOURCE(helperclass);
}

namespace
{

const char kReselectNotification[] = "com.veltrane.reselect.mainwindow.tableview";

// Atomic, so other threads can read the pointer without a lock. It is not owned here and stays
// null until setAppDelegate is called.
std::atomic<ApplicationShell *> gAppDelegate{nullptr};
std::mutex gProviderMutex; // guards gContentControllerProvider and keyWindowProvider()
std::function<FontChangeMainContent *()> gContentControllerProvider;

// The key window's provider, made on first use: a program may install it while its statics are
// still being made (a test program's harness does), before or after this file's.
std::function<QObject *()> &keyWindowProvider()
{
    static std::function<QObject *()> provider;
    return provider;
}

// Outlook category colours, index 0-24, as 0xRRGGBBAA.
constexpr uint32_t kCategoryColors[25] = {
    0xd6252eff, 0xf06c15ff, 0xffca4cff, 0xfffe3dff, 0x4ab63fff, 0x40bd95ff, 0x859a52ff,
    0x3267b8ff, 0x613db4ff, 0xa34e78ff, 0xc4ccddff, 0x8c9cbdff, 0xc4c4c4ff, 0xa5a5a5ff,
    0x1c1c1cff, 0xaf1e25ff, 0xb14f0dff, 0xab7b05ff, 0x999400ff, 0x35792bff, 0x17a5b5ff,
    0x5f6c3aff, 0x2a5191ff, 0x50328fff, 0x82375fff,
};
// The answer for every number outside the table above.
constexpr uint32_t kNoCategoryColor = 0xddddddff;
constexpr uint32_t kTravelRequiredColor = 0x00ddddff; // legacy label 6 has no category index

struct OsVersion {
    int32_t major = 0, minor = 0, bugfix = 0;
};

// Parsed once, on the first call; C++ makes the initialisation of the local static thread-safe.
// "22.04" gives 22, 4, 0, so the leading zero of a part is lost.
OsVersion runningVersion()
{
    static const OsVersion version = [] {
        OsVersion v;
        const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
        int32_t *fields[] = {&v.major, &v.minor, &v.bugfix};
        for (int i = 0; i < 3 && i < parts.size(); ++i) {
            bool ok = false;
            const int n = parts[i].toInt(&ok);
            // Stops at the first part that is not a plain number, leaving it and the later ones at
            // zero, so a later part never counts without the one before it.
            if (!ok || n < 0)
                break;
            *fields[i] = n;
        }
        return v;
    }();
    return version;
}

// Tinted calendar icons by colour (as 0xAARRGGBB of 16-bit channels folded to 64 bits).
std::mutex gIconMutex; // guards gIcons; held over each look-up with its insertion
// Gains one entry for each distinct colour and is not trimmed in this file.
QHash<quint64, QImage> gIcons;

// Red takes the top 16 bits, then green, blue and, lowest, alpha: opaque red gives
// 0xffff00000000ffff. Full 16-bit channels keep colours apart that would be equal in 8 bits. The
// casts come before the shifts because a narrower type could not hold the shifted value.
quint64 colorKey(const QColor &c)
{
    const QRgba64 v = c.rgba64();
    return (quint64(v.red()) << 48) | (quint64(v.green()) << 32) | (quint64(v.blue()) << 16) | v.alpha();
}

// Draws `paper` with `band` tinted in `color` over it (band source-over paper).
QImage makeCalendarIcon(const QImage &band, const QImage &paper, const QColor &color)
{
    const QImage tinted = helpers::tintedWithColor(band, color);
    // A separate image to paint on, so `paper` itself stays unchanged.
    QImage icon = paper.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&icon);
    p.drawImage(QPoint(0, 0), tinted);
    // Painting must end before the image is handed back, as a painter must not be active on an
    // image that is being passed on.
    p.end();
    return icon;
}

} // namespace

// ===== Main-thread execution =====

bool HelperClass::executeOnMainThread(const std::function<void()> &work)
{
    return platform::MainThread::run(work);
}

// A false result means that the work will not run, so a caller has to release what the work would
// have taken over, as removeTempMsgDirOnceRead does with its watch.
bool HelperClass::executeOnMainThreadAsync(std::function<void()> work)
{
    return platform::MainThread::runAsync(std::move(work));
}

// ===== Application objects =====

ApplicationShell *HelperClass::appDelegate()
{
    return gAppDelegate.load();
}

void HelperClass::setAppDelegate(ApplicationShell *delegate)
{
    gAppDelegate.store(delegate);
}

// Copies the provider under the lock and calls it after release. Holding the mutex while waiting
// for the main thread could deadlock if that thread wanted the same mutex.
FontChangeMainContent *HelperClass::mainContentController()
{
    std::function<FontChangeMainContent *()> provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        provider = gContentControllerProvider;
    }
    if (!provider)
        return nullptr;
    // Stays null if the work cannot be run. The lambda writes to this local by reference, so the
    // call below has to be the waiting one, not executeOnMainThreadAsync.
    FontChangeMainContent *controller = nullptr;
    executeOnMainThread([&] { controller = provider(); });
    return controller;
}

void HelperClass::setMainContentControllerProvider(std::function<FontChangeMainContent *()> provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    gContentControllerProvider = std::move(provider);
}

// False for a null window, and also as long as no application shell is set.
bool HelperClass::isMainWindow(const QObject *window)
{
    const ApplicationShell *shell = appDelegate();
    return window && shell && shell->isMainWindow(window);
}

// Calls the provider on the caller's own thread, unlike mainContentController, which moves to the
// main thread. The lock is released first, so the provider may itself use the setters.
QObject *HelperClass::keyWindow()
{
    std::function<QObject *()> provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        provider = keyWindowProvider();
    }
    return provider ? provider() : nullptr;
}

void HelperClass::setKeyWindowProvider(std::function<QObject *()> provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    keyWindowProvider() = std::move(provider);
}

// Can be called from a worker: the notification is posted later on the main thread, so observers
// may not have reacted yet when this returns.
void HelperClass::postReloadSelectedItem()
{
    executeOnMainThreadAsync(
        [] { platform::NotificationCenter::defaultCenter().post(QLatin1String(kReselectNotification)); });
}

void HelperClass::triggerBounce(QObject *) {}

// ===== Operating system and capabilities =====

bool HelperClass::osXVersionAtLeastMajor(int32_t major, int32_t minor, int32_t bugfix)
{
    const OsVersion v = runningVersion();
    // The first part that differs decides. Running 22.4.0 and asked for 20.10.0, the major number
    // already gives true, although 4 is less than 10.
    if (v.major != major)
        return v.major > major;
    if (v.minor != minor)
        return v.minor > minor;
    return v.bugfix >= bugfix;
}

int32_t HelperClass::osXMajorVersion()
{
    return runningVersion().major;
}

int32_t HelperClass::osXMinorVersion()
{
    return runningVersion().minor;
}

int32_t HelperClass::osXBugFixVersion()
{
    return runningVersion().bugfix;
}

QString HelperClass::osxVersionDescription()
{
    const OsVersion v = runningVersion();
    return versionDescription(v.major, v.minor, v.bugfix);
}

// Leaves out trailing zeros only: 12, 0, 0 gives "12" and 12, 4, 0 gives "12.4", but 12, 0, 3
// keeps its middle zero as "12.0.3".
QString HelperClass::versionDescription(int32_t major, int32_t minor, int32_t bugfix)
{
    if (bugfix != 0)
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(bugfix);
    if (minor != 0)
        return QStringLiteral("%1.%2").arg(major).arg(minor);
    return QString::number(major);
}

bool HelperClass::darkModeIsAvailable()
{
    return true;
}

bool HelperClass::vCardBugWorkaroundNeeded()
{
    return false;
}

bool HelperClass::sandboxBookmarksAreAvailable()
{
    return true;
}

void HelperClass::makeViewNonConcurrentIf107(QWidget *) {}

bool HelperClass::warnToDownloadOlderVersion()
{
    return false;
}

bool HelperClass::isAppSandoxed()
{
    return false;
}

bool HelperClass::fullScreenIsEnabled()
{
    return true;
}

bool HelperClass::eventKitAvailable()
{
    return true;
}

bool HelperClass::isSpanish()
{
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first, most preferred language counts; Spanish further down the list gives false.
    if (languages.isEmpty())
        return false;
    // The language subtag only: "es", "es-ES", "es_MX.UTF-8" all count.
    const QString lower = languages.first().toLower();
    // Cuts at the first separator, so "es_mx.utf-8" is reduced to "es". The whole subtag is
    // compared, not a prefix, so "est" does not match.
    const qsizetype end = lower.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    return (end < 0 ? lower : lower.left(end)) == QLatin1String("es");
}

// ===== Identifiers and files =====

QByteArray HelperClass::UUIDData()
{
    // Sixteen raw bytes in the big-endian order of the standard, new on every call.
    return QUuid::createUuid().toRfc4122();
}

// Upper-case digits with hyphens and no braces, 36 characters in all.
QString HelperClass::UUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::array<uint8_t, 16> HelperClass::UUIDBytes()
{
    const QByteArray raw = UUIDData();
    std::array<uint8_t, 16> out{};
    // Bounded by both sizes; places without a source byte would keep the zero from the
    // initialiser.
    for (int i = 0; i < 16 && i < raw.size(); ++i)
        out[size_t(i)] = uint8_t(raw[i]);
    return out;
}

// Gives the suffix without a dot, and an empty but non-null string when the type is empty, unknown
// or has no preferred suffix. Trimming and lower-casing make " Image/PNG " find "image/png", hence
// "png".
QString HelperClass::extensionFromMIMEType(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return QString(QLatin1String(""));
    static QMimeDatabase db; // QMimeDatabase is safe to use from several threads
    const QMimeType type = db.mimeTypeForName(mimeType.trimmed().toLower());
    if (!type.isValid())
        return QString(QLatin1String(""));
    const QString suffix = type.preferredSuffix();
    return suffix.isNull() ? QString(QLatin1String("")) : suffix;
}

bool HelperClass::stringArray(const QStringList *array, const QString &contains)
{
    if (!array || contains.isNull())
        return false;
    return array->contains(contains, Qt::CaseSensitive);
}

// Writes two hexadecimal digits for each byte and a space after each, the last included: 10 and
// 255 give "0x0a 0xff ". Null bytes give a null string.
QString HelperClass::stringFromUid(const uint8_t *bytes, uint32_t withLenght)
{
    QString out;
    if (!bytes)
        return out;
    for (uint32_t i = 0; i < withLenght; ++i)
        out += QStringLiteral("0x%1 ").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return out;
}

// ===== Colours and icons =====

QColor HelperClass::colorForCategoryColorNumber(int64_t number)
{
    // Compared as an unsigned value, so negative numbers fall outside the table too.
    const uint64_t index = uint64_t(number);
    // The table ends at 24; the 255 that colorForOldCategoryColorNumber passes for an unknown
    // label ends in the fallback colour as well.
    return helpers::colorWithHex(index < 25 ? kCategoryColors[index] : kNoCategoryColor);
}

QColor HelperClass::colorForOldCategoryColorNumber(int64_t label)
{
    // Deliberately outside the table, so label 0 and unknown labels get the colour for no
    // category. Label 3, in contrast, becomes index 4 and so 0x4ab63fff.
    int64_t index = 255;
    switch (label) {
    case 1:
        index = 0;
        break;
    case 2:
        index = 7;
        break;
    case 3:
        index = 4;
        break;
    case 4:
        index = 12;
        break;
    case 5:
        index = 1;
        break;
    case 6:
        // Returns directly, as no index of the table leads to this colour.
        return helpers::colorWithHex(kTravelRequiredColor);
    case 7:
        index = 6;
        break;
    case 8:
        index = 8;
        break;
    case 9:
        index = 20;
        break;
    case 10:
        index = 3;
        break;
    default:
        break;
    }
    return colorForCategoryColorNumber(index);
}

QImage HelperClass::calendarIconWithColor(const QColor &color)
{
    // Replaced before the key is made, so every invalid colour shares one cache entry with the
    // grey.
    const QColor tint = color.isValid() ? color : QColor::fromRgbF(0.5f, 0.5f, 0.5f); // the system grey
    const quint64 key = colorKey(tint);
    // Held while the artwork is loaded and drawn too, so two threads asking for the same new
    // colour do not both draw it; requests for other colours wait meanwhile.
    std::lock_guard<std::mutex> lock(gIconMutex);
    const auto hit = gIcons.constFind(key);
    // QImage shares its pixels until written to, so a caller that paints on the result does not
    // change the cached icon.
    if (hit != gIcons.constEnd())
        return hit.value();
    // Must come before the first ":/images" path is opened, or the artwork may not be found.
    // Repeating it on later misses does no harm.
    initHelperClassResources();
    const QImage band(QStringLiteral(":/images/calendar_band.png"));
    const QImage paper(QStringLiteral(":/images/calendar_paper.png"));
    if (band.isNull() || paper.isNull())
        return QImage(); // nothing is cached: the artwork may be fixed, not the answer
    const QImage icon = makeCalendarIcon(band, paper, tint);
    gIcons.insert(key, icon);
    return icon;
}

QImage HelperClass::calendarIconWithOldColorCategory(int64_t label)
{
    return calendarIconWithColor(colorForOldCategoryColorNumber(label));
}

// ===== Restart prompts =====

void HelperClass::askToRestart()
{
    const QString name = platform::bundleName();
    platform::Alert alert;
    alert.message = platform::format(platform::localizedString(QStringLiteral("Restart needed")), {name});
    alert.informativeText =
        platform::format(platform::localizedString(
                             QStringLiteral("For this changes to take effect, %@ needs to be restarted.")),
                         {name});
    alert.style = platform::Alert::Warning;
    alert.buttons = {platform::localizedString(QStringLiteral("OK"))};
    // The one button leaves no choice, so the answer is dropped and nothing is restarted here;
    // only the variant below can do that.
    platform::Alerts::run(alert);
}

void HelperClass::askToRestart_nosandbox()
{
    const QString name = platform::bundleName();
    platform::Alert alert;
    alert.message = platform::format(platform::localizedString(QStringLiteral("Restart %@?")), {name});
    alert.informativeText =
        platform::format(platform::localizedString(
                             QStringLiteral("For this changes to take effect, %@ needs to be restarted.")),
                         {name});
    alert.style = platform::Alert::Warning;
    // The order matters: the test below takes index 1 as the restart, so Cancel has to stay at
    // index 0.
    alert.buttons = {platform::localizedString(QStringLiteral("Cancel")),
                     platform::format(platform::localizedString(QStringLiteral("Restart %@")), {name})};
    if (platform::Alerts::run(alert).button == 1)
        restartOurselves();
}

// Starts the new copy first and quits only if that worked, so a failed start leaves this one
// running. The two may overlap for a moment.
bool HelperClass::restartOurselves()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    // The program is started directly with an argument list, never through a shell.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    // Detached, so the new process outlives this one and is not ended with the local QProcess
    // object.
    if (program.isEmpty() || !process.startDetached(&pid)) {
        platform::Log().error(QStringLiteral("Path = %1").arg(program));
        platform::Log().error(QStringLiteral("ERROR: %1").arg(int(process.error())));
        return false;
    }
    // Queued for the main thread, so this function can be called from any thread and returns true
    // before the application quits.
    executeOnMainThreadAsync([] { QCoreApplication::quit(); });
    return true;
}

// ===== Install number =====

QString HelperClass::createUUIDIfNeeded()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString existing = defaults.stringForKey(QStringLiteral("Install Number"));
    // An empty stored value counts as missing and is replaced; otherwise later calls keep
    // returning the same number.
    if (!existing.isEmpty())
        return existing;
    const QString fresh = UUIDString();
    defaults.setString(QStringLiteral("Install Number"), fresh);
    // Written out at once, so that the next launch finds this number and does not make another.
    defaults.synchronize();
    return fresh;
}

// ===== Diagnostics =====

namespace
{

// Builds a UTF-8 path and neither creates nor checks the file. Without a known desktop folder the
// result is empty, which callers have to test before opening it.
QByteArray desktopFile(const char *name)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return QByteArray();
    return QDir(desktop).filePath(QLatin1String(name)).toUtf8();
}

} // namespace

QByteArray pststrellDesktopLogPath()
{
    return desktopFile("pststrell_log.txt");
}

QByteArray pststrellDesktopDumpPath()
{
    return desktopFile("pststrell_data.dump");
}
