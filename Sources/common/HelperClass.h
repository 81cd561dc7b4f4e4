// HelperClass.h: the program's grab-bag of class-level helpers, used by every layer above the core.
// HelperClass is never instantiated; every member is static. Its members come in families, each
// implemented in a file of its own:
//
//   HelperClass.cpp          main-thread execution, application objects, system version and
//                            capabilities, identifiers, MIME extensions, category colours,
//                            tinted calendar icons, restart prompts
//   HelperClass+Folders.cpp  application folders, files and bookmarks
//   HelperClass+Panels.cpp   the attachments folder and folder panels (library commonwidgets)
//   HelperClass+Dates.cpp    dates and time zones
//   HelperClass+Text.cpp     text and HTML conversions, list phrases
//   HelperClass+Mail.cpp     mail programs
//
// A family adds its declarations in its own marked section below (and any include or forward
// declaration it needs in the marked block at the top), and its definitions in its own file.
//
// Every family but the panels is in the library common, which links no Qt Widgets: the item model
// and the tools use it. A member there that needs a window (an alert, the key window) asks what
// the program installs at start-up (platform::Alerts, setKeyWindowProvider; installWidgetHooks in
// WidgetHooks.h), and does without when nothing is installed.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class ApplicationShell;
class FontChangeMainContent;
class QObject;
class QWidget;

// ---- Includes and forward declarations of the other families (add below) ----
// Folders, files and bookmarks:
#include <QDateTime>
#include <QUrl>
// Dates and time zones:
#include "DefaultTimeZone.h"
#include "pst_date.h"
struct pst_recurrence_handler;
struct pst_timezone_struct;
// Text and HTML:
#include <QVariantList>
struct pst_data;
// Mail programs:
#include "MailComposer.h"
U_NAMESPACE_BEGIN
class Calendar;
class DateFormat;
U_NAMESPACE_END
// ---- end of includes ----

class HelperClass
{
public:
    HelperClass() = delete;

    // ===== Main-thread execution (HelperClass.cpp) =====

    // Runs `work` on the GUI thread: at once, nested in the caller, when called there; otherwise
    // queued to the GUI thread while the calling thread waits until it has run. Returns false,
    // without running it, once the application is quitting (a waiting worker is released then).
    // Never call from a worker while holding the core lock.
    static bool executeOnMainThread(const std::function<void()> &work);
    // Queues `work` to the GUI thread and returns at once (false when refused as above).
    static bool executeOnMainThreadAsync(std::function<void()> work);

    // ===== Application objects (HelperClass.cpp) =====

    // The application delegate (ApplicationShell.h), set by the delegate itself once its main
    // interface is loaded. nullptr before that. Any thread.
    static ApplicationShell *appDelegate();
    static void setAppDelegate(ApplicationShell *delegate);
    // The main content controller (ApplicationShell.h), asked of the provider the application
    // delegate installs, on the GUI thread, at every call (nothing is cached). nullptr without a
    // provider. Any thread.
    static FontChangeMainContent *mainContentController();
    static void setMainContentControllerProvider(std::function<FontChangeMainContent *()> provider);
    // True when `window` is the main window of the registered application delegate. GUI thread.
    static bool isMainWindow(const QObject *window);
    // The window that has the keyboard (the application's active window, a QWidget), asked of the
    // provider the program installs at start-up (installWidgetHooks); nullptr without a provider,
    // as in a program without widgets. GUI thread.
    static QObject *keyWindow();
    static void setKeyWindowProvider(std::function<QObject *()> provider);
    // Posts "com.veltrane.reselect.mainwindow.tableview" (no object) from the GUI thread, later.
    static void postReloadSelectedItem();
    static void triggerBounce(QObject *object); // does nothing

    // ===== Operating system and capabilities (HelperClass.cpp) =====

    // The running system's version, from its release information (QSysInfo::productVersion(),
    // e.g. "12" on Debian 12, "22.04" on Ubuntu 22.04); each part 0 when unknown.
    static bool osXVersionAtLeastMajor(int32_t major, int32_t minor, int32_t bugfix);
    static int32_t osXMajorVersion();
    static int32_t osXMinorVersion();
    static int32_t osXBugFixVersion();
    // "%i.%i.%i" when bugfix is non-zero, else "%i.%i" when minor is non-zero, else "%i".
    static QString osxVersionDescription();
    static QString versionDescription(int32_t major, int32_t minor, int32_t bugfix);

    // Capabilities of this platform (they do not depend on the version number above).
    static bool darkModeIsAvailable();                     // true: the content can be drawn dark
    static bool vCardBugWorkaroundNeeded();                // false: our vCard writer writes notes itself
    static bool sandboxBookmarksAreAvailable();            // true: platform::Bookmark is always there
    static void makeViewNonConcurrentIf107(QWidget *view); // does nothing
    static bool warnToDownloadOlderVersion();              // false
    static bool isAppSandoxed();                           // false
    static bool fullScreenIsEnabled();                     // true
    static bool eventKitAvailable();                       // true: the local calendar store is always there
    // True when the user's first preferred language is Spanish ("es", "es-ES", "es_MX.UTF-8", ...).
    static bool isSpanish();

    // ===== Identifiers and files (HelperClass.cpp) =====

    static QByteArray UUIDData();               // a new random UUID, 16 raw bytes
    static QString UUIDString();                // a new random UUID, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    static std::array<uint8_t, 16> UUIDBytes(); // a new random UUID
    // The preferred file-name extension for `mimeType` ("application/pdf" -> "pdf"); the empty
    // string for a null string, an unknown type and a type without an extension.
    static QString extensionFromMIMEType(const QString &mimeType);
    // True when an element of `array` equals `contains` exactly; false when either is null.
    static bool stringArray(const QStringList *array, const QString &contains);
    // Each byte as "0x%02x " in order; empty for a null pointer.
    static QString stringFromUid(const uint8_t *bytes, uint32_t withLenght);

    // ===== Colours and icons (HelperClass.cpp) =====

    // The colour of an Outlook category colour index 0-24; any other index gives 0xddddddff.
    static QColor colorForCategoryColorNumber(int64_t number);
    // The colour of an appointment's legacy colour label 1-10 (6 is 0x00ddddff itself); any other
    // label gives 0xddddddff.
    static QColor colorForOldCategoryColorNumber(int64_t label);
    // The calendar icon with its band tinted in `color` (an invalid colour means grey). The same
    // image (equal cacheKey()) is returned for equal colours: icons are made once and cached for
    // the life of the process. A null image when the artwork is missing. Any thread.
    static QImage calendarIconWithColor(const QColor &color);
    static QImage calendarIconWithOldColorCategory(int64_t label);

    // ===== Restart prompts (HelperClass.cpp) =====

    // A warning alert saying that the program must be restarted for a change to take effect.
    static void askToRestart();
    // Asks "Restart PST Strell?" with Cancel and Restart; Restart calls restartOurselves().
    static void askToRestart_nosandbox();
    // Starts a new, detached copy of the program and quits this one. When the copy cannot be
    // started, logs the program path and the error and keeps running (returns false).
    static bool restartOurselves();

    // ===== Install number (HelperClass.cpp) =====

    // The user default "Install Number" when non-empty; else a new UUID string, stored there and
    // saved first.
    static QString createUUIDIfNeeded();

    // ===== Application folders, files and bookmarks (HelperClass+Folders.cpp) =====
    //
    // Folders are file URLs; an empty QUrl means the folder cannot be named or made. The
    // application folder is "com.veltrane.pststrell" under the XDG data folder
    // (~/.local/share); its subfolders are created on demand, with missing parents. Names from
    // PST files are made one safe path component before use, files are created exclusively and
    // never executable, and "inside our folder" checks compare canonical paths. Safe to call from
    // any thread, except the panel operations (GUI thread only).

    // The application folder (named, not created).
    static QUrl appSupportDirectory();
    // "IndexData", "ExchangeMaps", "Work" and "TmpAttachments" in the application folder, created.
    static QUrl indexDataDirectory();
    static QUrl exchangeMapsDirectory();
    static QUrl workDirectory();
    static QUrl tempAttachmentsFolder();
    // "Contacts" in the application folder, created: the user's address book (a folder of vCard
    // files, platform::AddressBook).
    static QUrl contactsDirectory();
    // "Calendars" in the application folder, created: the user's local calendars and reminder
    // lists (folders of iCalendar files, platform::CalendarStore).
    static QUrl calendarsDirectory();
    // The user's Downloads folder (named, not created).
    static QUrl downloadsDirectory();
    // ---- (HelperClass+Panels.cpp) ----
    // The folder attachments are saved into: the folder of "PSTK General Attachments Bookmark";
    // else the Downloads folder, whose bookmark is then stored; else the user is asked (alert,
    // then a folder panel). Empty when none can be had. GUI thread only.
    static QUrl attachmentsFolder();
    // A modal panel for one folder; the chosen folder, or empty when cancelled. GUI thread only.
    static QUrl selectFolderWithPanel();
    // selectFolderWithPanel, then stores the folder's read-write bookmark under "PSTK General
    // Attachments Bookmark" and synchronizes; empty (nothing stored) when cancelled or no
    // bookmark can be made. GUI thread only.
    static QUrl selectAttachmentsFolderWithPanel();
    // ---- (HelperClass+Folders.cpp again) ----

    // A new empty folder "Work/msg.XXXXXX" (mode 0700), made with mkdtemp; null on failure.
    static QString createTempMsgDir();
    // Removes the item at `path` with all it holds, but only when its canonical path lies in the
    // work folder under a name beginning "msg." (never the work folder itself, never through ".."
    // or a symbolic link leading out). Returns true when something was removed.
    static bool removeTempMsgDir(const QString &path);
    // A new empty folder "TmpAttachments/atts-<T>-XXXXXX" (mode 0700), T the hundredths of a
    // second since 2001-01-01, made with mkdtemp: two folders made in the same hundredth never
    // coincide. Null on failure.
    static QString createTempAttachmentsDir();
    // Removes the folder at `path` with all it holds, but only when its canonical path lies
    // directly in the temporary-attachments folder under a name beginning "atts-" (the rules of
    // removeTempMsgDir). Returns true when something was removed.
    static bool removeTempAttachmentsDir(const QString &path);

    // Creates the folder with missing parents. Returns an empty string on success (and for a null
    // path), else a description of the failure.
    static QString createFolderAtPath(const QString &path);
    // Writes `data` into a new file in `inFolder` (created when missing) named `withName` plus
    // "." and `extension` when that is non-empty, made safe and unique by uniqueIndexNameBasedOn.
    // The file is created exclusively (never through an existing name or link), mode 0644 less
    // the umask. Returns false when nothing could be written (a partial file is removed); on
    // success *savedPath (when given) is the file's path.
    static bool saveData(const QByteArray &data, const QString &inFolder, const QString &withName,
                         const QString &extension, QString *savedPath = nullptr);
    // The URL in `atURL` of saneFilename(`name`) when nothing has that name, else of the first free
    // "stem-N.ext" (or "name-N" without extension), N = 1, 2, ...; the stem is shortened so the name
    // stays within 255 bytes. Empty for a null name, a URL that is no local folder, or after
    // 100000 taken names.
    static QUrl uniqueIndexNameBasedOn(const QString &name, const QUrl &atURL);
    // The same rule as a file name in the folder `inPath`, except that the extension is always
    // appended ("notes" taken gives "notes-1."). Null for a null name or folder.
    static QString nonExistingFile(const QString &name, const QString &inPath);
    // `name` as one safe path component: "/", "~", "*", "?", NUL and control characters become
    // "_"; "", "." and ".." become "_"; cut to 255 bytes of UTF-8 without splitting a character.
    // Null for null.
    static QString saneFilename(const QString &name);
    // `text` cut to at most `maxBytes` bytes of UTF-8 without splitting a character.
    static QString truncatedUtf8(const QString &text, qsizetype maxBytes);
    // The file's modification time (UTC); invalid when it cannot be read.
    static QDateTime modificationDateForFilePath(const QString &path);
    // True only when `path`'s canonical parent folder is the address-map (search-index) folder
    // and its name ends with "map" ("sk"). Checked before such a file is deleted.
    static bool makeSureFileIsMap(const QString &path);
    static bool makeSureFileIsIndex(const QString &path);

    // Bookmark data of a local file or folder (platform::Bookmark), empty on failure.
    static QByteArray bookmarkFromURL(const QUrl &url);
    static QByteArray bookmarkReadWriteFromURL(const QUrl &url);
    // The URL of a bookmark that still resolves with read (read-write) access; empty on failure.
    // Staleness is ignored; no access is started.
    static QUrl urlFromBookmark(const QByteArray &data);
    static QUrl urlFromReadWriteBookmark(const QByteArray &data);
    // Always empty: a read-write bookmark is kept as it is.
    static QByteArray readOnlyBookmarkFromReadWriteBookmark(const QByteArray &data);

    // ===== Dates and time zones (HelperClass+Dates.cpp) =====
    //
    // Dates above the core are QDateTime values in UTC; an invalid QDateTime means "no date".
    // Every operation with a useUTC flag works in UTC when it is set and otherwise in the display
    // zone (PSTPreferencesController::selectedTimeZone, asked at every call). Calendars and
    // formatters are ICU objects cached per thread: a pointer handed out may be used only on the
    // thread that asked for it, and stays valid until that thread ends. Patterns are ICU patterns
    // ("dd-MMM-yyyy HH:mm:ss z"). Every member may be called from any thread.

    // Formatter styles, numbered as the system's date formatter styles.
    enum class DateStyle : int { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };
    // Fields of a moment in one zone; weekday 1 (Sunday) to 7 (Saturday). All 0 for no date.
    struct DateComponents {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    };

    // UTC for useUTC, else the display zone. Never null.
    static TimeZonePtr displayTimeZone(bool useUTC);

    // The moment of `date`: with storedAsUTC, `date` is a UTC time (pst_datetime_to_unix_seconds);
    // otherwise a wall-clock time of the display zone. Milliseconds are ignored. Invalid for NULL.
    static QDateTime dateFromOutlookDate(const pst_datetime *date, bool storedAsUTC);
    // The moment at which `zone`'s Gregorian calendar shows the fields of `date` (out-of-range
    // fields are normalised: month 13 is January of the next year; a wall-clock time that a
    // daylight-saving change skips is read with the offset before it, a repeated one as the later
    // moment). Invalid when either argument is null.
    static QDateTime dateFromOutlookDateStoredWithTimezone(const pst_datetime *date, const TimeZonePtr &zone);
    // The fields of `date` in the chosen zone, milliseconds 0; all zero for an invalid date.
    static pst_datetime outlookDateFromDate(const QDateTime &date, bool useUTC);
    // `date` read as UTC, through the text form and dateWithString (withTimeZone clear) or the
    // UTC calendar (set; out-of-range fields are normalised). Invalid for NULL.
    static QDateTime app_dateFrom_pst_datetime(const pst_datetime *date, bool withTimeZone);
    // The moment of a text "yyyy-MM-dd HH:mm:ss +hhmm" (a signed four-digit offset from UTC);
    // invalid when the text does not have that form or names no real date.
    static QDateTime dateWithString(const QString &text);
    // Replaces a display-zone wall-clock time by the same moment's UTC wall-clock time, and the
    // reverse. Milliseconds become 0; NULL is ignored.
    static void convertOutlookDateToUTC(pst_datetime *date);
    static void convertOutlookDateToLocalTZ(pst_datetime *date);

    // The calling thread's cached Gregorian calendar of `zone` (the default zone for null). The
    // caller may move it to any moment; it keeps its zone.
    static icu::Calendar *gregorianForTZ(const TimeZonePtr &zone);
    // gregorianForTZ of UTC (useUTC) or of the display zone.
    static icu::Calendar *gregorianForUTC(bool useUTC);
    // The calling thread's Gregorian calendar of the default zone as it was at the first call.
    static icu::Calendar *gregorian();
    static DateComponents dateComponentsFromDate(const QDateTime &date, bool useUTC);
    // 1 Sunday ... 7 Saturday in the chosen zone; 0 for an invalid date.
    static uint8_t weekDayForDate(const QDateTime &date, bool useUTC);

    // `date` as text by the cached formatter of those styles (default locale) or of that pattern,
    // in the chosen zone. Empty for an invalid date, a malformed pattern or both styles None.
    static QString formatDate(const QDateTime &date, DateStyle dateStyle, DateStyle timeStyle,
                              bool useUTCTimezone);
    // The same in `zone` (the program's default zone: DefaultTimeZone::get()); empty for a null
    // zone.
    static QString formatDate(const QDateTime &date, DateStyle dateStyle, DateStyle timeStyle,
                              const TimeZonePtr &zone);
    static QString formatDate(const QDateTime &date, const QString &dateFormatString, bool useUTCTimezone);

    // Date-only values (a task's start, due and completion dates, a contact's birthday, the days
    // of an all-day appointment). The file keeps each as the midnight that began the day in the
    // writer's zone, stored in UTC; that midnight lies within 12 hours of the day's UTC midnight
    // for every zone from UTC-11 to UTC+11, so the day is the one whose UTC midnight is nearest
    // (noon UTC, halfway, gives the earlier day).
    // No zone, the chosen one or the machine's, moves it. Invalid for an invalid date.
    static QDate dayOfStoredDate(const QDateTime &stored);
    // A calendar day as text by the cached formatter of that style, the same in every zone. Empty
    // for an invalid day or the style None.
    static QString formatDay(const QDate &day, DateStyle dateStyle);
    // The calling thread's cached formatters. The cache is searched from its oldest entry by
    // styles (or pattern text) and zone; a miss appends a new formatter. The same object is
    // returned for equal requests on one thread. Null for a malformed pattern or a null zone.
    static icu::DateFormat *dateFormatterWithDateStyle(DateStyle dateStyle, DateStyle timeStyle,
                                                       bool useUTCTimezone);
    static icu::DateFormat *dateFormatterWithDateStyle(DateStyle dateStyle, DateStyle timeStyle,
                                                       const TimeZonePtr &zone);
    static icu::DateFormat *dateFormatterWithString(const QString &dateFormatString, bool useUTCTimezone);
    // `date` by the localized pattern "dd-MMM-yyyy HH:mm:ss z" in the program's default zone
    // (DefaultTimeZone), with a new formatter at each call. Empty for an invalid date.
    static QString standardDateString(const QDateTime &date);

    // `date` moved back to the nearest day (itself included) whose weekday in the chosen zone is
    // `whenWeekStartsOn` (0 Sunday ... 6 Saturday), by calendar days of that zone, keeping the
    // wall-clock time (helpers::dateForFirstDayOfWeekIfWeekStartsOn).
    static QDateTime dateForFirstDayOfWeekForDate(const QDateTime &date, int whenWeekStartsOn, bool useUTC);

    // `date` plus `withAddedSeconds` seconds (may be negative); milliseconds are dropped. A result
    // before 1601 gives 1601-01-01 00:00:00. All zero for NULL.
    static pst_datetime outlookDate(const pst_datetime *date, int32_t withAddedSeconds);
    // Seconds of `a` minus seconds of `b` (both counted from 1601).
    static int64_t outlookSecondDifferenceBetween(pst_datetime a, pst_datetime b);
    // -1, 0 or 1 as `a` is earlier than, equal to or later than `b` in the compared fields
    // (pst_datetime_compare). NULL compares as the all-zero record.
    static int comparePstDate(const pst_datetime *a, const pst_datetime *b, bool ignoreDate, bool ignoreTime);
    static int comparePstDate(const pst_datetime *a, const pst_datetime *b);
    static int comparePstDay(const pst_datetime *a, const pst_datetime *b);  // date only
    static int comparePstTime(const pst_datetime *a, const pst_datetime *b); // time only

    // A duration in minutes as "59 m", "1 h 30 m", "1 d 0 h 1 m", "1 d 1 h", "2 d" (each format
    // looked up in the default string table first). A negative duration is its magnitude after
    // "-".
    static QString stringFromDuration(int64_t minutes);
    // "dd.mm.yyyy hh:mm:ss.m" (day, month, year, time, milliseconds).
    static QString stringFromOutlookDate(pst_datetime date);
    static QString stringFromMinutesSince1601(uint32_t minutes);
    // "dd.mm.yyyy hh:mm:ss.m (Weekday=w)"; empty for NULL.
    static QString stringFromMS_SYSTEMTIME(const pst_systemtime *time);
    // "lBias = b, lStandardBias = s, lDaylightBias = d, stStandardDate = ..., stDaylightDate = ..., "
    // with the two system times as above; "timezone not specified" for NULL.
    static QString stringFromMS_timezoneStruct(const pst_timezone_struct *timezone);

    // Recurrence wording for item-summary pages. Every word and format is a key of the string
    // table "Calendar". Weekdays are numbered 1 (Sunday) to 7 (Saturday), months 1 to 12.
    struct NthWeekDay {
        int weekday;    // 1-7
        int weekNumber; // 1-4, or -1 for the last week of the month
    };
    // Weekday numbers of the bits 0 (Sunday) to 6 (Saturday) of a recurrence day mask, in order.
    static QList<int> app_weekDaysFromPattern(uint32_t dayMask);
    // The weekday number of the lowest set bit 0-6; 1 when none is set.
    static int app_weekDayFromPattern(uint32_t dayMask);
    // Week 5 of a recurrence pattern is the last week, -1; other values are kept.
    static int app_monthWeekFromPattern(int weekNumber);
    static QList<int> app_daysFromPattern(int dayOfMonth);
    // "daily", "weekly", "monthly" or "yearly" for the frequencies 0-3; empty otherwise.
    static QString app_recurrenceType(int frequency);
    // "1st", "2nd", "3rd", "4th" ... "31st" for the days 1-31; null otherwise.
    static QString app_dayFromNumber(int day);
    // "January" ... "December"; null otherwise.
    static QString app_monthFromNumber(int month);
    // "Sunday" ... "Saturday"; null otherwise.
    static QString app_weekdayFromNumber(int weekday);
    // The weekday name in the plural ("Mondays"); empty for an invalid number.
    static QString app_makeDayPlural(int weekday);
    static bool app_isWeekDay(int weekday, const QList<int> &inArray);
    // "Mondays", "the weekend" (7 and 1), "weekdays" (2 to 6), "Mondays, Tuesdays and Fridays";
    // null for an empty list. Invalid numbers are left out.
    static QString app_weekDaysFromArray(const QList<int> &weekdays);
    // Month names or ordinal days joined as above ("January, March and May"); null when empty.
    static QString app_monthsFromArray(const QList<int> &months);
    static QString app_daysFromArray(const QList<int> &days);
    // "first Monday" ... "fourth Monday", "last Monday"; null for another week number or an
    // invalid weekday.
    static QString app_nthWeekDayFrom(NthWeekDay nth);
    static QString app_nthWeekDayFromArray(const QList<NthWeekDay> &nths);
    // The dates (read as UTC) of the recurrence's deleted instances that are not also modified
    // instances, in record order; empty for NULL or when there are none.
    static QList<QDateTime> app_deletedInstancesFromRecurrence(const pst_recurrence_handler *recurrence);
    // The UTC date of `day` with the UTC time of day of `time`; invalid when either is invalid.
    static QDateTime app_makeDateFromDay(const QDateTime &day, const QDateTime &time);

    // ===== Text and HTML (HelperClass+Text.cpp) =====
    //
    // Every text from a PST file that goes into an HTML page passes through escapeHTML, in element
    // text and in quoted attribute values alike.

    // `text` with the five characters that HTML gives a meaning escaped: "&" "&amp;", "<" "&lt;",
    // ">" "&gt;", '"' "&quot;", "'" "&#39;". Null gives an empty string.
    static QString escapeHTML(const QString &text);
    // The same for NUL-terminated UTF-8 text (bad bytes become U+FFFD); NULL gives an empty string.
    static QString escapeHTMLFromUTF8String(const char *text);
    // Plain text as an HTML fragment: escaped, every line end ("\r\n", "\r" or "\n") as "<br>",
    // wrapped in <span style="font-family: courier; font-size: 12px;">. Null gives an empty string.
    static QString plainToHTMLFromString(const QString &text);
    // plainToHTMLFromString of the value's bytes read as UTF-8 (bad bytes become U+FFFD); an empty
    // string for NULL, no bytes or length 0.
    static QString plainToHTMLFrom_pst_data(const pst_data *data);
    // "%i-%s" of the day and the month's abbreviation ("Jan" ... "Dec"), as "7-Mar"; empty for
    // NULL or a month outside 1-12.
    static QString htmlForDate(const pst_datetime *date);
    // The elements as a phrase. Each element becomes text: a string as it is, a URL as the last
    // component of its path, a map as the path of the URL under its key "url", anything else as
    // QVariant::toString. No elements give ""; one gives its text; more give "A, B, C" (operator
    // 0), "A, B or C" (1) or "A, B and C" (any other), the words localized.
    static QString stringFromArray(const QVariantList &array, int64_t withOperator);
    // True when `containsString` equals an element, ignoring case unless `caseSensistive`; false
    // when the list is null or the string is null.
    static bool array(const QStringList *array, const QString &containsString, bool caseSensistive);
    // Removes every byte `c` from the first `length` bytes of `buffer` in place, the bytes after
    // each one moving left; each removal writes `c` + 1 into the place freed at the end. Returns
    // the new length (the length itself for a null buffer).
    static uint32_t removeCharFromCString(char *buffer, uint32_t length, char c);

    // ===== Mail programs (HelperClass+Mail.cpp) =====
    //
    // The value of "PSTK General Mail Program" chooses the program that composes messages:
    //   1 and any other  "Default Mail Program"  xdg-email (the desktop's default mail program)
    //   2                "Evolution"             evolution
    //   3                "Thunderbird"           thunderbird
    //
    // Composing hands the message to the program through platform::MailComposer (an argument
    // vector, never a shell). A program that is missing, cannot be started or (xdg-email) ends
    // with an error is reported in an alert naming it and what went wrong.

    // The name shown for a mail-program value (localized through the default table).
    static QString mailAppNameFor(int64_t value);
    // The executable of a mail-program value, looked up on the PATH.
    static QString mailAppIdentifierFor(int64_t value);
    // The program of a mail-program value.
    static platform::MailComposer::Program mailProgramFor(int64_t value);
    // "PSTK General Mail Program" as stored now (0 when absent), read afresh at every call.
    static int64_t mailApplication();
    // mailAppIdentifierFor and mailAppNameFor of mailApplication().
    static QString mailAppIdentifier();
    static QString mailAppName();
    // True when the chosen program is found on the PATH.
    static bool isForMailApplicationInstalled();
    // True when a process of the chosen program runs for this user (never for xdg-email, which
    // ends once it has handed the message over).
    static bool isMailAppRunning();
    // The calendar and the reminders are folders of our own; no program holds them: false.
    static bool isRemindersAppRunning();
    static bool isiCalAppRunning();
    static bool app_iCalRunningContinue();

    // When the chosen program is not installed, shows the critical alert "<name> Not Installed"
    // (the name followed by the executable when it does not say it: "Default Mail Program
    // (xdg-email)") and returns true; otherwise returns false. Any thread.
    static bool showMessageIfMailAppNotInstalled();

    // The window that shows while a mail program starts: the shell installs a hook that shows it
    // (true) and closes it (false); called on the GUI thread. Without a hook nothing is shown.
    static void setLaunchingMailAppWindowHook(std::function<void(bool shown)> hook);

    // Runs a composing step the way every command does. When the program is not installed, shows
    // its alert and returns false (nothing runs). When it runs already, `work` runs at once on the
    // calling thread. Otherwise the launching window shows, `work` runs on a background thread,
    // and the window closes on the GUI thread when it has ended. `finished` (optional) then gets
    // work's answer on the GUI thread. Returns true once work has run or is queued. GUI thread.
    static bool composeWithMailApp(std::function<bool()> work, std::function<void(bool)> finished = {});
    // Hand-over of a temporary message folder (createTempMsgDir) to the mail program. The mail
    // program reads the file it was given at a time of its own choosing, after composing has
    // returned. watchForRead (any thread) starts watching `file` before the hand-over and returns
    // the watch (-1 when none can be made). removeTempMsgDirOnceRead (any thread) takes the watch
    // and removes `folder` once a program has read `file` to its end and closed it; without a
    // watch, or when nothing reads the file before the program quits, the folder stays for the
    // next launch's purge of the work folder.
    static int watchForRead(const QString &file);
    static void removeTempMsgDirOnceRead(int watch, const QString &folder);
    // The New Message command: composeWithMailApp of composeNewMessage.
    static void openNewEmailWindow();
    // Composes an empty message in the chosen program, on the calling thread (any thread); shows
    // the failure alert and returns false when it fails.
    static bool composeNewMessage();
    // Composes a message with these fields in the chosen program, on the calling thread (any
    // thread). Any argument may be empty; recipients without an address are left out; attachments
    // are local file paths. Shows the failure alert and returns false when it fails.
    static bool composeMessageWithSubject(const QString &subject, const QString &content,
                                          const QList<platform::MailRecipient> &to,
                                          const QList<platform::MailRecipient> &cc,
                                          const QList<platform::MailRecipient> &bcc,
                                          const QStringList &attachments);
};

// Full paths of "pststrell_log.txt" and "pststrell_data.dump" in the user's Desktop folder, as
// UTF-8; a null QByteArray when the system names no Desktop folder. For diagnostics.
QByteArray pststrellDesktopLogPath();
QByteArray pststrellDesktopDumpPath();
