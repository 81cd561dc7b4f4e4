// PSTPreferencesController.h: the application's settings, held in memory and stored in the user
// defaults, and the time-zone and appearance choices they drive.
//
// One shared instance (sharedController) reads every key once, when it is first asked for, and
// keeps each value in memory; the values in memory are the truth for every getter (a key changed
// behind the program's back is seen at the next start), except interfaceMode and contentMode,
// which read their keys at every call.
//
// Setters: most store the value, write it to its key and synchronize at once. The memory-only
// setters (disable_address_map, disable_search_index, body_format_order, mail_program,
// html_timeout, calendarWeekStartsOn, calendarFullDayAppointmentsFloat) write nothing: the first
// two keys are written by the Advanced pane directly and take effect at the next start, and the
// body format, the mail program, the HTML timeout and the time zone reach the defaults through
// savePreferences.
//
// Values read at start are coerced once, never rejected: a missing key or a value of another
// kind reads as the row's absent value. Setters clamp or ignore values outside their range (font
// increases -6 ... 24 for messages and -2 ... 18 for the other kinds, header font size 10, 20 or
// 30, search field tag 1 ... 6, pane widths stored only above 5 points).
//
// Observers: the observed properties have a changed-signal each, emitted on the setting thread
// after the value is stored and written. A content-mode change is also posted as the notification
// "com.veltrane.contentModeChanged".
//
// Time zones: the preference "PSTK General Timezone" is "Default" (the system's zone), "UTC" or a
// zone name. setDefaultTimezone makes it the program's default zone (DefaultTimeZone); setting
// the property alone does not. selectedTimeZone is the zone dates are shown in.
//
// Threads: setters run on the GUI thread; getters may be called from any thread. One mutex guards
// the values; the zone caches are thread-safe.
//
// The controller is also the preferences window's controller (PSTPreferencesController+Window.cpp):
// a window with a toolbar button per pane (PSTPreferencesModule), made on first use on the GUI
// thread. The application hands it the General, Advanced and Other panes (setModules) and opens it
// with showWindow().
//
// Libraries: the settings, the zones and the appearance modes as settings are in the library
// common, which links no Qt Widgets (the item model reads its settings here, from worker
// threads). The preferences window (+Window.cpp) and the application's palette (+Appearance.cpp)
// are in commonwidgets: the members marked so below link only into programs with widgets, and
// loadInterfaceMode gives the application its palette once installAppearance has run
// (installWidgetHooks, at start-up); without it, it does nothing.
#pragma once

#include "DefaultTimeZone.h"

#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform
{
class UserDefaults;
}
class PSTPreferencesModule;
class QMainWindow;

class PSTPreferencesController : public QObject
{
    Q_OBJECT

public:
    // The shared instance over the standard user defaults, made on the first call (from any
    // thread; the first call normally comes from the GUI thread at start-up) and kept for the
    // life of the process.
    static PSTPreferencesController *sharedController();

    // An instance over `defaults`, which must outlive it: reads every key, writes the notes
    // defaults back, makes the time-zone preference the default zone and applies the appearance
    // modes. The shared instance is one of these; tests make their own.
    explicit PSTPreferencesController(platform::UserDefaults &defaults, QObject *parent = nullptr);
    ~PSTPreferencesController() override;

    platform::UserDefaults &userDefaults() const { return m_defaults; }

    // ---- Settings with memory-only setters ----
    // "PSTK Advanced Disable Address Maps" / "... Disable Search Indexes": NO when absent.
    bool disable_address_map() const;
    void setDisable_address_map(bool value);
    bool disable_search_index() const;
    void setDisable_search_index(bool value);
    // "PSTK General Body Format": 1 the item's native format, 2 plain-RTF-HTML, 3 plain-HTML-RTF,
    // 4 RTF-plain-HTML, 5 RTF-HTML-plain, 6 HTML-plain-RTF, 7 HTML-RTF-plain; 0 or absent reads 1.
    qint64 body_format_order() const;
    void setBody_format_order(qint64 value);
    // "PSTK General Mail Program": 2 Evolution, 3 Thunderbird, 1 and any other the desktop's default
    // mail program (xdg-email); see HelperClass::mailProgramFor.
    qint64 mail_program() const;
    void setMail_program(qint64 value);
    // "PSTK General HTML Timeout", seconds: 1.0 when absent.
    double html_timeout() const;
    void setHtml_timeout(double value);
    // First weekday of the user's calendar: 0 Sunday ... 6 Saturday, taken at start.
    uint8_t calendarWeekStartsOn() const;
    void setCalendarWeekStartsOn(uint8_t value);
    // Always true; the setter stores a value that nothing reads.
    bool calendarFullDayAppointmentsFloat() const { return true; }
    void setCalendarFullDayAppointmentsFloat(bool value);
    // Always false.
    bool debugBirthdayDate() const { return false; }

    // ---- Settings with rules ----
    // "PSTK General Timezone": "Default" when absent. The setter stores and writes the name; it
    // does not change the default zone (follow it with setDefaultTimezone and savePreferences).
    QString timezone_conversion() const;
    void setTimezone_conversion(const QString &value);
    // "PSTK General Timezone Recent Selections": newest first, no duplicates (the callers' duty).
    QStringList timezone_recent_selections() const;
    void setTimezone_recent_selections(const QStringList &value);
    // "PSTK General Header Font Size": 10, 20 or 30; anything else reads as 20 and is ignored by
    // the setter (nothing stored, written or signalled).
    qint64 headerFontSize() const;
    void setHeaderFontSize(qint64 value);
    // "PSTK General Search Last Field Tag": 1 ... 6; 0 or absent reads as 1. The setter keeps the
    // old tag for a value outside 1 ... 6, and writes the stored tag in either case.
    qint64 lastSearchFieldTag() const;
    void setLastSearchFieldTag(qint64 value);
    // "PSTK PREF Width For Tree Pane" / "... Item Pane", points: below 5 (absent included) reads
    // 250. The setter always stores, but writes only values above 5.
    double splitViewWidthForTreePane() const;
    void setSplitViewWidthForTreePane(double value);
    double splitViewWidthForItemsPane() const;
    void setSplitViewWidthForItemsPane(double value);
    // "Font Increase For ...", points: 0 when absent, read without clamping. The setters clamp
    // to -6 ... 24 (message) or -2 ... 18 (the others) and store and write the clamped value.
    double fontIncreaseForMessage() const;
    void setFontIncreaseForMessage(double value);
    double fontIncreaseForNote() const;
    void setFontIncreaseForNote(double value);
    double fontIncreaseForJournal() const;
    void setFontIncreaseForJournal(double value);
    double fontIncreaseForTask() const;
    void setFontIncreaseForTask(double value);
    double fontIncreaseForContact() const;
    void setFontIncreaseForContact(double value);
    double fontIncreaseForDistList() const;
    void setFontIncreaseForDistList(double value);
    double fontIncreaseForAppointment() const;
    void setFontIncreaseForAppointment(double value);
    double fontIncreaseForCalDay() const;
    void setFontIncreaseForCalDay(double value);
    double fontIncreaseForCalWeek() const;
    void setFontIncreaseForCalWeek(double value);
    double fontIncreaseForCalMonth() const;
    void setFontIncreaseForCalMonth(double value);

    // ---- Plain settings: the setter stores, writes and synchronizes ----
    // Notes: "PST Notes Group by Field" (5 colour, 6 category, else none) and "PST Notes Sort
    // Field" (1 subject, 2 creation, 3 modification) read 0 or absent as 5 and 1 and write those
    // back at start.
    bool loadRemoteContent() const;
    void setLoadRemoteContent(bool value);
    qint64 actionforAttachment() const;
    void setActionforAttachment(qint64 value);
    bool dontDetectFileModifications() const;
    void setDontDetectFileModifications(bool value);
    bool allowMessageCategoryGrouping() const;
    void setAllowMessageCategoryGrouping(bool value);
    bool showAddressOnHeader() const;
    void setShowAddressOnHeader(bool value);
    bool searchWithOROperand() const;
    void setSearchWithOROperand(bool value);
    qint64 messageSortOrderField() const;
    void setMessageSortOrderField(qint64 value);
    bool messageSortSubjectDescending() const;
    void setMessageSortSubjectDescending(bool value);
    bool messageSortDateDescending() const;
    void setMessageSortDateDescending(bool value);
    bool messageSortFromDescending() const;
    void setMessageSortFromDescending(bool value);
    bool messageSortToDescending() const;
    void setMessageSortToDescending(bool value);
    qint64 messageGroupByField() const;
    void setMessageGroupByField(qint64 value);
    bool messageHideFullHeader() const;
    void setMessageHideFullHeader(bool value);
    qint64 searchResultsSortOrderField() const;
    void setSearchResultsSortOrderField(qint64 value);
    bool searchResultsSortSubjectDescending() const;
    void setSearchResultsSortSubjectDescending(bool value);
    bool searchResultsSortDateDescending() const;
    void setSearchResultsSortDateDescending(bool value);
    bool searchResultsSortFromDescending() const;
    void setSearchResultsSortFromDescending(bool value);
    bool searchResultsSortToDescending() const;
    void setSearchResultsSortToDescending(bool value);
    qint64 searchResultsGroupByField() const;
    void setSearchResultsGroupByField(qint64 value);
    bool contactsSortByFirstname() const;
    void setContactsSortByFirstname(bool value);
    bool contactsSortDescending() const;
    void setContactsSortDescending(bool value);
    bool contactsShowDistListsFirst() const;
    void setContactsShowDistListsFirst(bool value);
    bool contactsNotBoldSortedKey() const;
    void setContactsNotBoldSortedKey(bool value);
    bool contactsDebugBirthdayDate() const;
    void setContactsDebugBirthdayDate(bool value);
    qint64 contactsFormat() const;
    void setContactsFormat(qint64 value);
    qint64 noteGroupByField() const;
    void setNoteGroupByField(qint64 value);
    qint64 noteSortOrderField() const;
    void setNoteSortOrderField(qint64 value);
    bool noteSortSubjectDescending() const;
    void setNoteSortSubjectDescending(bool value);
    bool noteSortModDescending() const;
    void setNoteSortModDescending(bool value);
    bool noteSortCreationDescending() const;
    void setNoteSortCreationDescending(bool value);
    qint64 tasksSortByField() const;
    void setTasksSortByField(qint64 value);
    qint64 tasksGroupByField() const;
    void setTasksGroupByField(qint64 value);
    bool tasksSortBySubjectDescending() const;
    void setTasksSortBySubjectDescending(bool value);
    bool tasksSortByDateStartDescending() const;
    void setTasksSortByDateStartDescending(bool value);
    bool tasksSortByDateDueDescending() const;
    void setTasksSortByDateDueDescending(bool value);
    bool tasksSortByDateCompletedDescending() const;
    void setTasksSortByDateCompletedDescending(bool value);
    qint64 journalSortByField() const;
    void setJournalSortByField(qint64 value);
    qint64 journalGroupByField() const;
    void setJournalGroupByField(qint64 value);
    bool journalSortBySubjectDescending() const;
    void setJournalSortBySubjectDescending(bool value);
    bool journalSortByDateDescending() const;
    void setJournalSortByDateDescending(bool value);
    bool journalSortByDurationDescending() const;
    void setJournalSortByDurationDescending(bool value);
    qint64 calendarSortByField() const;
    void setCalendarSortByField(qint64 value);
    qint64 calendarGroupByField() const;
    void setCalendarGroupByField(qint64 value);
    bool calendarSortBySubjectDescending() const;
    void setCalendarSortBySubjectDescending(bool value);
    bool calendarSortByDateDescending() const;
    void setCalendarSortByDateDescending(bool value);
    bool toolbarIconsOnly() const;
    void setToolbarIconsOnly(bool value);
    qint64 searchScopeBarSelection() const;
    void setSearchScopeBarSelection(qint64 value);

    // Writes "PSTK General Body Format" and "PSTK General Mail Program" (as 32-bit integers),
    // "PSTK General Timezone" when timezone_conversion is set (not null) and "PSTK General HTML
    // Timeout", then synchronizes.
    void savePreferences();

    // ---- Time zones ----
    // The UTC zone, made once. Never null.
    static TimeZonePtr utcTZ();
    // The zone dates are shown in: the system's zone for "Default", UTC for "UTC", otherwise
    // sharedSelectedTZ(). Never null.
    TimeZonePtr selectedTimeZone() const;
    // The zone named by timezone_conversion, from a one-entry process-wide cache that is replaced
    // when the name changes; the system's zone when no zone has that name. Never null.
    TimeZonePtr sharedSelectedTZ() const;
    // Makes the preference the program's default zone (DefaultTimeZone::set): the system's zone
    // for "Default", UTC for "UTC", the named zone, or the system's zone for an unknown name.
    // Does nothing while timezone_conversion is null.
    void setDefaultTimezone();

    // ---- Appearance ----
    // "PSTK General Interface Mode", read at every call: 2 light, 3 dark, else follow the system.
    qint64 interfaceMode() const;
    // Writes the mode, synchronizes, then loadInterfaceMode.
    void setInterfaceMode(qint64 mode);
    // Gives the application a dark palette for 3, the style's light palette for 2, and for any
    // other value the palette of the desktop's preference (platform::DesktopAppearance: dark when
    // it prefers dark, light otherwise), following later changes of that preference while the
    // mode stays. In each, selected text reads at 4.5:1 or more on the selection colour (darkened
    // where the style's is too light). Does nothing without a QApplication, off the GUI thread, or
    // before installAppearance.
    void loadInterfaceMode(qint64 mode);
    // (commonwidgets) Lets loadInterfaceMode reach the application's palette, for the life of the
    // process. Call at start-up, before the shared instance is made (installWidgetHooks does).
    static void installAppearance();
    // "PSTK General Content Mode", read at every call: 2 dark, else light.
    qint64 contentMode() const;
    // Writes the mode, synchronizes, then loadContentMode.
    void setContentMode(qint64 mode);
    // Sets the content appearance (dark for 2, light otherwise) and posts
    // "com.veltrane.contentModeChanged" (no object) on the calling thread.
    void loadContentMode(qint64 mode);

    // The appearance item views draw their content in; Unset until the first loadContentMode.
    enum class ContentAppearance { Unset, Light, Dark };
    static ContentAppearance contentAppearance();
    // (commonwidgets) The palette for content in the current content appearance: darkPalette()
    // for Dark, the style's light palette otherwise. Call on the GUI thread.
    static QPalette contentPalette();
    static QPalette darkPalette();

    // ---- Preferences window (commonwidgets; GUI thread only) ----
    // The window, made on first call: titled after the pane shown, with the toolbar
    // "PreferencesToolbar" (icons with labels, one checkable button per pane, not customisable).
    QMainWindow *window();
    // The panes, in toolbar order; not owned (they must outlive their being set here).
    QList<PSTPreferencesModule *> modules() const;
    // Replaces the panes and their toolbar buttons (the same list again does nothing), then shows
    // the pane named by "PSTK Last Preferences Pane", or the first one.
    void setModules(const QList<PSTPreferencesModule *> &modules);
    // The first pane with that identifier; nullptr when none.
    PSTPreferencesModule *moduleForIdentifier(const QString &identifier) const;
    // The pane shown now; nullptr before any.
    PSTPreferencesModule *currentModule() const;
    // Shows `module`: its view replaces the current one, the window takes the view's size (its
    // top edge stays; the change is animated while the window is visible), its toolbar button is
    // checked, the title becomes its title, and its identifier is written to "PSTK Last
    // Preferences Pane".
    void changeToModule(PSTPreferencesModule *module);
    // Centres the window on its screen, shows it and brings it to the front.
    void showWindow();
    // Asked when the window is closed (always true): the Other pane first takes the HTML timeout
    // typed into it, then savePreferences() stores it.
    bool windowShouldClose();
    // The window size that holds a pane view of `viewSize` under a toolbar of `toolbarSize`.
    static QSize windowSizeForPane(const QSize &viewSize, const QSize &toolbarSize);

    // ---- Export folder ----
    // "PSTK PREF Wizard Export Folder Bookmark" (read-write bookmark, or empty data). While no
    // folder is held, resolves the bookmark, starts access to it and holds it; an empty QUrl
    // when there is no usable bookmark (the next call tries again).
    QUrl exportFolder();
    // Stops access to the held folder; for a valid URL holds it, starts access and writes its
    // read-write bookmark (the key keeps its old bookmark when none can be made); for an empty
    // URL writes empty data. Synchronizes.
    void setExportFolder(const QUrl &folder);

Q_SIGNALS:
    void fontIncreaseForMessageChanged(double value);
    void fontIncreaseForNoteChanged(double value);
    void fontIncreaseForJournalChanged(double value);
    void fontIncreaseForTaskChanged(double value);
    void fontIncreaseForContactChanged(double value);
    void fontIncreaseForDistListChanged(double value);
    void fontIncreaseForAppointmentChanged(double value);
    void fontIncreaseForCalDayChanged(double value);
    void fontIncreaseForCalWeekChanged(double value);
    void fontIncreaseForCalMonthChanged(double value);
    void headerFontSizeChanged(qint64 value);
    void showAddressOnHeaderChanged(bool value);
    void timezone_conversionChanged(const QString &value);
    void timezone_recent_selectionsChanged(const QStringList &value);
    void searchScopeBarSelectionChanged(qint64 value);

private:
    // Every value held in memory; guarded by m_mutex.
    struct Values {
        bool disable_address_map = false;
        bool disable_search_index = false;
        qint64 body_format_order = 1;
        QString timezone_conversion;
        qint64 mail_program = 0;
        QStringList timezone_recent_selections;
        qint64 headerFontSize = 20;
        qint64 lastSearchFieldTag = 1;
        double splitViewWidthForTreePane = 250;
        double splitViewWidthForItemsPane = 250;
        double fontIncreaseForMessage = 0;
        double fontIncreaseForNote = 0;
        double fontIncreaseForJournal = 0;
        double fontIncreaseForTask = 0;
        double fontIncreaseForContact = 0;
        double fontIncreaseForDistList = 0;
        double fontIncreaseForAppointment = 0;
        double fontIncreaseForCalDay = 0;
        double fontIncreaseForCalWeek = 0;
        double fontIncreaseForCalMonth = 0;
        double html_timeout = 1.0;
        uint8_t calendarWeekStartsOn = 0;
        bool calendarFullDayAppointmentsFloat = true;
        bool loadRemoteContent = false;
        qint64 actionforAttachment = 0;
        bool dontDetectFileModifications = false;
        bool allowMessageCategoryGrouping = false;
        bool showAddressOnHeader = false;
        bool searchWithOROperand = false;
        qint64 messageSortOrderField = 0;
        bool messageSortSubjectDescending = false;
        bool messageSortDateDescending = false;
        bool messageSortFromDescending = false;
        bool messageSortToDescending = false;
        qint64 messageGroupByField = 0;
        bool messageHideFullHeader = false;
        qint64 searchResultsSortOrderField = 0;
        bool searchResultsSortSubjectDescending = false;
        bool searchResultsSortDateDescending = false;
        bool searchResultsSortFromDescending = false;
        bool searchResultsSortToDescending = false;
        qint64 searchResultsGroupByField = 0;
        bool contactsSortByFirstname = false;
        bool contactsSortDescending = false;
        bool contactsShowDistListsFirst = false;
        bool contactsNotBoldSortedKey = false;
        bool contactsDebugBirthdayDate = false;
        qint64 contactsFormat = 0;
        qint64 noteGroupByField = 0;
        qint64 noteSortOrderField = 0;
        bool noteSortSubjectDescending = false;
        bool noteSortModDescending = false;
        bool noteSortCreationDescending = false;
        qint64 tasksSortByField = 0;
        qint64 tasksGroupByField = 0;
        bool tasksSortBySubjectDescending = false;
        bool tasksSortByDateStartDescending = false;
        bool tasksSortByDateDueDescending = false;
        bool tasksSortByDateCompletedDescending = false;
        qint64 journalSortByField = 0;
        qint64 journalGroupByField = 0;
        bool journalSortBySubjectDescending = false;
        bool journalSortByDateDescending = false;
        bool journalSortByDurationDescending = false;
        qint64 calendarSortByField = 0;
        qint64 calendarGroupByField = 0;
        bool calendarSortBySubjectDescending = false;
        bool calendarSortByDateDescending = false;
        bool toolbarIconsOnly = false;
        qint64 searchScopeBarSelection = 0;
    };

    // The plain settings: where each value is held and its key.
    struct PlainBoolKey {
        bool Values::*field;
        const char16_t *key;
    };
    struct PlainIntegerKey {
        qint64 Values::*field;
        const char16_t *key;
    };
    static const PlainBoolKey kPlainBools[];
    static const PlainIntegerKey kPlainIntegers[];

    template <typename T> T read(T Values::*field) const
    {
        std::lock_guard lock(m_mutex);
        return m_v.*field;
    }
    template <typename T> void store(T Values::*field, T value)
    {
        std::lock_guard lock(m_mutex);
        m_v.*field = value;
    }
    // Stores, writes to the field's key and synchronizes (plain settings).
    void storeAndWrite(bool Values::*field, bool value);
    void storeAndWrite(qint64 Values::*field, qint64 value);
    void storeAndWrite(qint64 Values::*field, qint64 value, const QString &key);
    // Clamps, stores, writes and synchronizes a font increase; returns the stored value.
    double setFontIncrease(double Values::*field, const QString &key, double value, double lo, double hi);
    void readAll();

    platform::UserDefaults &m_defaults;
    mutable std::mutex m_mutex; // guards m_v and m_exportFolder
    Values m_v;
    QUrl m_exportFolder;             // held export folder with access started; empty when none
    bool m_followingDesktop = false; // GUI thread: connected to the desktop's colour-scheme changes
    struct WindowParts;              // the preferences window; GUI thread
    WindowParts *m_window = nullptr; // made by window(), deleted by destroyWindow()
    // Set with m_window to a function calling destroyWindow (the window's library), which the
    // destructor calls: the settings' library cannot name it.
    void (*m_destroyWindow)(PSTPreferencesController &) = nullptr;
    WindowParts &windowParts();
    void destroyWindow();
    // loadInterfaceMode's work, in +Appearance.cpp, reached through s_applyInterfaceMode
    // (installAppearance); null before.
    void applyInterfaceMode(qint64 mode);
    static std::atomic<void (*)(PSTPreferencesController &, qint64)> s_applyInterfaceMode;
};
