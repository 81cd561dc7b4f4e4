// PSTPreferencesController.cpp: reading, coercing, clamping and writing the settings; the
// time-zone choice; the appearance modes as settings; the export folder. See the header for the
// contract. The application's palette is in PSTPreferencesController+Appearance.cpp, the window in
// PSTPreferencesController+Window.cpp (both library commonwidgets).
#include "PSTPreferencesController.h"

#include "HelperClass.h"
#include "FileUrls.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QLocale>

#include <algorithm>
#include <atomic>

namespace
{

// Holds the program's settings in memory, in m_v under m_mutex, and carries them to and from the
// user defaults. The constructor reads everything once through readAll(), which replaces unset or
// unusable values and then applies the time zone and the appearance modes. After that, getters
// answer from memory, while setters fall into two groups: most write and synchronize at once, a
// few change memory only, and some of those wait for savePreferences(). The interface and content
// modes are the exception, being read from the defaults on each call. The content appearance and
// the cached time zone are shared by the whole process.
const QString kKeyDisableAddressMaps = QStringLiteral("PSTK Advanced Disable Address Maps");
// PSTPreferencesAdvanced.cpp spells out this key and the one above for itself when it writes them;
// the spellings must stay equal, or the check boxes would no longer affect what is read at start.
const QString kKeyDisableSearchIndexes = QStringLiteral("PSTK Advanced Disable Search Indexes");
const QString kKeyBodyFormat = QStringLiteral("PSTK General Body Format");
const QString kKeyTimezone = QStringLiteral("PSTK General Timezone");
const QString kKeyMailProgram = QStringLiteral("PSTK General Mail Program");
const QString kKeyTimezoneRecent = QStringLiteral("PSTK General Timezone Recent Selections");
const QString kKeyHeaderFontSize = QStringLiteral("PSTK General Header Font Size");
const QString kKeyLastSearchFieldTag = QStringLiteral("PSTK General Search Last Field Tag");
// This key and the sort field below it also stand in kPlainIntegers. They are named here because
// readAll() writes a replacement value back under them, so both spellings must match.
const QString kKeyNotesGroupBy = QStringLiteral("PST Notes Group by Field");
const QString kKeyNotesSortField = QStringLiteral("PST Notes Sort Field");
const QString kKeyWidthTreePane = QStringLiteral("PSTK PREF Width For Tree Pane");
const QString kKeyWidthItemsPane = QStringLiteral("PSTK PREF Width For Item Pane");
const QString kKeyHtmlTimeout = QStringLiteral("PSTK General HTML Timeout");
const QString kKeyInterfaceMode = QStringLiteral("PSTK General Interface Mode");
const QString kKeyContentMode = QStringLiteral("PSTK General Content Mode");
// The value is the bookmark data made by HelperClass, not a path or a URL string.
const QString kKeyExportFolder = QStringLiteral("PSTK PREF Wizard Export Folder Bookmark");

// These font keys are used in two places, by readAll() and by the PST_FONT_INCREASE lines, which
// have to pair each key with the same field.
const QString kFontKeyMessage = QStringLiteral("Font Increase For Message");
const QString kFontKeyNote = QStringLiteral("Font Increase For Note");
const QString kFontKeyJournal = QStringLiteral("Font Increase For Journal");
const QString kFontKeyTask = QStringLiteral("Font Increase For Task");
const QString kFontKeyContact = QStringLiteral("Font Increase For Contact");
const QString kFontKeyDistList = QStringLiteral("Font Increase For DistList");
const QString kFontKeyAppointment = QStringLiteral("Font Increase For Appointment");
const QString kFontKeyCalDay = QStringLiteral("Font Increase For Cal Day");
const QString kFontKeyCalWeek = QStringLiteral("Font Increase For Cal Week");
const QString kFontKeyCalMonth = QStringLiteral("Font Increase For Cal Month");

// Posted by loadContentMode() after the new appearance is in place; an observer has to register
// under exactly this name.
const QString kContentModeChanged = QStringLiteral("com.veltrane.contentModeChanged");

// The widths and increases below, in points.
constexpr double kMinPaneWidth = 5;
// Replaces a stored width below kMinPaneWidth: a stored 3 is read as 250, while a stored 5 is
// kept.
constexpr double kDefaultPaneWidth = 250;

// The content appearance of the whole process; written only by loadContentMode.
std::atomic<PSTPreferencesController::ContentAppearance> gContentAppearance{
    PSTPreferencesController::ContentAppearance::Unset};

// The one-entry cache of sharedSelectedTZ, shared by every instance and thread.
std::mutex gSelectedTZMutex;
QString gSelectedTZName; // guarded by gSelectedTZMutex
TimeZonePtr gSelectedTZ; // guarded by gSelectedTZMutex; null until first asked

} // namespace

// Ties a yes/no field to its key for settings that need no checks. readAll() walks the table to
// load the fields, and storeAndWrite() searches it for the key of the field being set. A field
// without a row here would change in memory but never be written or read back, so a new plain
// setting needs its row. The row of nulls ends both loops and must stay last.
const PSTPreferencesController::PlainBoolKey PSTPreferencesController::kPlainBools[] = {
    {&Values::loadRemoteContent, u"PSTK General Load Remote Content"},
    {&Values::dontDetectFileModifications, u"PSTK General Dont Detect File Modifications"},
    {&Values::allowMessageCategoryGrouping, u"PSTK General Allow Message Category Grouping"},
    {&Values::showAddressOnHeader, u"PSTK General Show Address On Attachment"},
    {&Values::searchWithOROperand, u"PSTK General Search With OR operand"},
    {&Values::messageSortSubjectDescending, u"PST Message Sort Subject Descending"},
    {&Values::messageSortDateDescending, u"PST Message Sort Date Descending"},
    {&Values::messageSortFromDescending, u"PST Message Sort From Descending"},
    {&Values::messageSortToDescending, u"PST Message Sort To Descending"},
    {&Values::messageHideFullHeader, u"PST Message Hide Full Header"},
    {&Values::searchResultsSortSubjectDescending, u"PST Search Results Sort Subject Descending"},
    {&Values::searchResultsSortDateDescending, u"PST Search Results Sort Date Descending"},
    {&Values::searchResultsSortFromDescending, u"PST Search Results Sort From Descending"},
    {&Values::searchResultsSortToDescending, u"PST Search Results Sort To Descending"},
    {&Values::contactsSortByFirstname, u"PST Contacts Sort By Firstname"},
    {&Values::contactsSortDescending, u"PST Contacts Sort Descending"},
    {&Values::contactsShowDistListsFirst, u"PST Contacts Show Dist Lists First"},
    {&Values::contactsNotBoldSortedKey, u"PST Contacts Not Bold"},
    {&Values::contactsDebugBirthdayDate, u"PST Contacts Debug Birthday"},
    {&Values::noteSortSubjectDescending, u"PST Notes Sort Subject Descending"},
    {&Values::noteSortModDescending, u"PST Notes Sort Mod Descending"},
    {&Values::noteSortCreationDescending, u"PST Notes Sort Creation Descending"},
    {&Values::tasksSortBySubjectDescending, u"PST Tasks Sort Subject Descending"},
    {&Values::tasksSortByDateStartDescending, u"PST Tasks Sort Date Start Descending"},
    {&Values::tasksSortByDateDueDescending, u"PST Tasks Sort Date Due Descending"},
    {&Values::tasksSortByDateCompletedDescending, u"PST Tasks Sort Date Completed Descending"},
    {&Values::journalSortBySubjectDescending, u"PST Journal Sort Subject Descending"},
    {&Values::journalSortByDateDescending, u"PST Journal Sort Date Descending"},
    {&Values::journalSortByDurationDescending, u"PST Journal Sort Duration Descending"},
    {&Values::calendarSortBySubjectDescending, u"PST Calendar Sort Subject Descending"},
    {&Values::calendarSortByDateDescending, u"PST Calendar Sort Date Descending"},
    {&Values::toolbarIconsOnly, u"PSTK Toolbar Icons Only"},
    {nullptr, nullptr},
};

// The same arrangement for whole numbers, also ended by the row of nulls. Header font size and
// last search field are not listed, because they have rules of their own and are read and written
// under named keys.
const PSTPreferencesController::PlainIntegerKey PSTPreferencesController::kPlainIntegers[] = {
    {&Values::actionforAttachment, u"PSTK General Action For Attachment"},
    {&Values::messageSortOrderField, u"PST Message Sort Field"},
    {&Values::messageGroupByField, u"PST Message Group by Field"},
    {&Values::searchResultsSortOrderField, u"PST Search Results Sort Field"},
    {&Values::searchResultsGroupByField, u"PST Search Results Group by Field"},
    {&Values::contactsFormat, u"PST Contacts Format"},
    {&Values::noteGroupByField, u"PST Notes Group by Field"},
    {&Values::noteSortOrderField, u"PST Notes Sort Field"},
    {&Values::tasksSortByField, u"PST Tasks Sort Field"},
    {&Values::tasksGroupByField, u"PST Tasks Group by Field"},
    {&Values::journalSortByField, u"PST Journal Sort Field"},
    {&Values::journalGroupByField, u"PST Journal Group by Field"},
    {&Values::calendarSortByField, u"PST Calendar Sort Field"},
    {&Values::calendarGroupByField, u"PST Calendar Group by Field"},
    {&Values::searchScopeBarSelection, u"PSTK PREF Search Scope Selection"},
    {nullptr, nullptr},
};

// Null until installAppearance() puts a function here. That keeps this source free of widget code:
// a program that never installs it can use the settings, and loadInterfaceMode() then simply does
// nothing. It should be installed before the controller is first made if the stored mode is to
// apply at start.
std::atomic<void (*)(PSTPreferencesController &, qint64)> PSTPreferencesController::s_applyInterfaceMode{
    nullptr};

// ---- Making the instance -----------------------------------------------------------------------

PSTPreferencesController *PSTPreferencesController::sharedController()
{
    // Made on first use, and the language guarantees that concurrent first calls still make just
    // one. Since it is a QObject, it belongs to the thread that makes that first call. Nothing
    // here deletes it.
    static PSTPreferencesController *shared =
        new PSTPreferencesController(platform::UserDefaults::standard());
    return shared;
}

PSTPreferencesController::PSTPreferencesController(platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    // All values are in place, and the time zone and appearance modes applied, before the
    // constructor returns.
    readAll();
}

PSTPreferencesController::~PSTPreferencesController()
{
    // Set by windowParts() only, so a controller that never showed a window skips this. The call
    // goes through a function pointer because the window code lives in the widgets library.
    if (m_destroyWindow)
        m_destroyWindow(*this);
    // Balances the startAccess() made when the folder was loaded or chosen.
    if (!m_exportFolder.isEmpty())
        helpers::stopAccess(m_exportFolder);
}

void PSTPreferencesController::readAll()
{
    // The order matters. The raw values are read and corrected under one lock, then the time zone
    // is applied from the corrected name, and the appearance modes come last. Corrections stay in
    // memory except for the two Notes fields, which are written back at once.
    platform::UserDefaults &d = m_defaults;
    {
        std::lock_guard lock(m_mutex);
        m_v.disable_address_map = d.boolForKey(kKeyDisableAddressMaps);
        m_v.disable_search_index = d.boolForKey(kKeyDisableSearchIndexes);
        m_v.body_format_order = d.integerForKey(kKeyBodyFormat);
        m_v.timezone_conversion = d.stringForKey(kKeyTimezone);
        m_v.mail_program = d.integerForKey(kKeyMailProgram);
        m_v.timezone_recent_selections = d.stringArrayForKey(kKeyTimezoneRecent);
        m_v.headerFontSize = d.integerForKey(kKeyHeaderFontSize);
        m_v.lastSearchFieldTag = d.integerForKey(kKeyLastSearchFieldTag);
        // Each row's member pointer selects the field of m_v to fill, so the loop needs no
        // knowledge of the individual settings.
        for (const PlainBoolKey *p = kPlainBools; p->field; ++p)
            m_v.*(p->field) = d.boolForKey(QString::fromUtf16(p->key));
        for (const PlainIntegerKey *p = kPlainIntegers; p->field; ++p)
            m_v.*(p->field) = d.integerForKey(QString::fromUtf16(p->key));

        // Notes defaults: an unset sort field becomes "subject", an unset grouping "by colour",
        // and both are written back.
        if (m_v.noteSortOrderField == 0) {
            // Must follow the table loop above, which is what loads this field. Zero counts as
            // unset, so it cannot serve as a sort field that survives a restart.
            m_v.noteSortOrderField = 1;
            d.setInteger(kKeyNotesSortField, 1);
            d.synchronize();
        }
        if (m_v.noteGroupByField == 0) {
            m_v.noteGroupByField = 5;
            d.setInteger(kKeyNotesGroupBy, 5);
            d.synchronize();
        }

        m_v.splitViewWidthForTreePane = d.floatForKey(kKeyWidthTreePane);
        if (m_v.splitViewWidthForTreePane < kMinPaneWidth)
            m_v.splitViewWidthForTreePane = kDefaultPaneWidth;
        // The lower limit is applied after reading, because an unusable width can also come from
        // the stored value itself. Larger widths are taken as they are.
        m_v.splitViewWidthForItemsPane = d.floatForKey(kKeyWidthItemsPane);
        if (m_v.splitViewWidthForItemsPane < kMinPaneWidth)
            m_v.splitViewWidthForItemsPane = kDefaultPaneWidth;

        // Taken as stored; the ranges belong to the setters, which go through setFontIncrease().
        m_v.fontIncreaseForMessage = d.floatForKey(kFontKeyMessage);
        m_v.fontIncreaseForNote = d.floatForKey(kFontKeyNote);
        m_v.fontIncreaseForJournal = d.floatForKey(kFontKeyJournal);
        m_v.fontIncreaseForTask = d.floatForKey(kFontKeyTask);
        m_v.fontIncreaseForContact = d.floatForKey(kFontKeyContact);
        m_v.fontIncreaseForDistList = d.floatForKey(kFontKeyDistList);
        m_v.fontIncreaseForAppointment = d.floatForKey(kFontKeyAppointment);
        m_v.fontIncreaseForCalDay = d.floatForKey(kFontKeyCalDay);
        m_v.fontIncreaseForCalWeek = d.floatForKey(kFontKeyCalWeek);
        m_v.fontIncreaseForCalMonth = d.floatForKey(kFontKeyCalMonth);

        // Qt numbers weekdays 1 Monday ... 7 Sunday; the value here is 0 Sunday ... 6 Saturday.
        m_v.calendarWeekStartsOn = uint8_t(int(QLocale::system().firstDayOfWeek()) % 7);

        // Tags start at 1, so 0 means nothing was chosen yet. setLastSearchFieldTag() keeps later
        // values within 1 to 6.
        if (m_v.lastSearchFieldTag == 0)
            m_v.lastSearchFieldTag = 1;
        // Only the three sizes accepted by setHeaderFontSize() may be held; a stored 15, for
        // example, becomes 20.
        if (m_v.headerFontSize != 10 && m_v.headerFontSize != 20 && m_v.headerFontSize != 30)
            m_v.headerFontSize = 20;
        // Changed in memory only; the 1 reaches the defaults with the next savePreferences().
        if (m_v.body_format_order == 0)
            m_v.body_format_order = 1;
        // Tests for null, not for empty: only a missing name is replaced. From here on the zone
        // code can compare against "Default" instead of dealing with an absent value.
        if (m_v.timezone_conversion.isNull())
            m_v.timezone_conversion = QStringLiteral("Default");
    }

    // Runs after the block above has released m_mutex, since it fetches the name through the
    // getter, and after the missing name was replaced, since a null name would leave the zone
    // unset.
    setDefaultTimezone();

    {
        std::lock_guard lock(m_mutex);
        // The second argument is the fallback for a key that was never written, so that a stored 0
        // can still be told from no value.
        m_v.html_timeout = d.doubleForKey(kKeyHtmlTimeout, 1.0);
    }
    // "PSTK Toolbar Icons Only" and "PSTK PREF Search Scope Selection" are in the plain tables.

    loadInterfaceMode(interfaceMode());
    // Sets the process-wide content appearance for the first time and posts the notification even
    // at start, when the mode has not changed.
    loadContentMode(contentMode());
}

// ---- Settings with memory-only setters ---------------------------------------------------------

bool PSTPreferencesController::disable_address_map() const
{
    return read(&Values::disable_address_map);
}
// Changes memory only, and savePreferences() does not write it either. The stored switch is
// changed by the Advanced pane, which writes the key itself and leaves this value as it was read
// at start.
void PSTPreferencesController::setDisable_address_map(bool value)
{
    store(&Values::disable_address_map, value);
}
bool PSTPreferencesController::disable_search_index() const
{
    return read(&Values::disable_search_index);
}
// Memory only, on the same terms as the address map switch above.
void PSTPreferencesController::setDisable_search_index(bool value)
{
    store(&Values::disable_search_index, value);
}
qint64 PSTPreferencesController::body_format_order() const
{
    return read(&Values::body_format_order);
}
// Held in memory until savePreferences() writes it, which happens when the preferences window
// closes. A caller that changes it elsewhere has to call savePreferences() for the value to last.
void PSTPreferencesController::setBody_format_order(qint64 value)
{
    store(&Values::body_format_order, value);
}
qint64 PSTPreferencesController::mail_program() const
{
    return read(&Values::mail_program);
}
// Also waits for savePreferences().
void PSTPreferencesController::setMail_program(qint64 value)
{
    store(&Values::mail_program, value);
}
double PSTPreferencesController::html_timeout() const
{
    return read(&Values::html_timeout);
}
// Waits for savePreferences() too. The value is not checked here, so the caller is responsible for
// passing a sensible one.
void PSTPreferencesController::setHtml_timeout(double value)
{
    store(&Values::html_timeout, value);
}
uint8_t PSTPreferencesController::calendarWeekStartsOn() const
{
    return read(&Values::calendarWeekStartsOn);
}
// Has no key: readAll() derives the first weekday from the system locale at each start, so a value
// set here lasts for the life of this controller. The numbering is 0 for Sunday to 6 for Saturday.
void PSTPreferencesController::setCalendarWeekStartsOn(uint8_t value)
{
    store(&Values::calendarWeekStartsOn, value);
}
// Neither read from nor written to the defaults, so it is not remembered between runs.
void PSTPreferencesController::setCalendarFullDayAppointmentsFloat(bool value)
{
    store(&Values::calendarFullDayAppointmentsFloat, value);
}

// ---- Settings with rules -----------------------------------------------------------------------

QString PSTPreferencesController::timezone_conversion() const
{
    return read(&Values::timezone_conversion);
}

void PSTPreferencesController::setTimezone_conversion(const QString &value)
{
    // Memory first, then the defaults, then the signal, so that a receiver calling the getter or
    // reading the key sees the new name. The process's default zone is not touched here;
    // setDefaultTimezone() does that.
    store(&Values::timezone_conversion, value);
    // A null name means no choice. Removing the key makes the next readAll() fall back to
    // "Default".
    if (value.isNull())
        m_defaults.removeObjectForKey(kKeyTimezone);
    else
        m_defaults.setString(kKeyTimezone, value);
    m_defaults.synchronize();
    emit timezone_conversionChanged(value);
}

QStringList PSTPreferencesController::timezone_recent_selections() const
{
    return read(&Values::timezone_recent_selections);
}

void PSTPreferencesController::setTimezone_recent_selections(const QStringList &value)
{
    // The list is replaced as a whole and kept in the order given; limiting its length or dropping
    // repeats is up to the caller.
    store(&Values::timezone_recent_selections, value);
    m_defaults.setObject(kKeyTimezoneRecent, value);
    m_defaults.synchronize();
    emit timezone_recent_selectionsChanged(value);
}

qint64 PSTPreferencesController::headerFontSize() const
{
    return read(&Values::headerFontSize);
}

void PSTPreferencesController::setHeaderFontSize(qint64 value)
{
    // Any other size is ignored without a signal, so a control showing 15 would have to read the
    // value back to find out that it did not take.
    if (value != 10 && value != 20 && value != 30)
        return;
    // Uses the form that takes a key, because this field has no row in kPlainIntegers and the
    // two-argument form would find nothing to write.
    storeAndWrite(&Values::headerFontSize, value, kKeyHeaderFontSize);
    emit headerFontSizeChanged(value);
}

qint64 PSTPreferencesController::lastSearchFieldTag() const
{
    return read(&Values::lastSearchFieldTag);
}

void PSTPreferencesController::setLastSearchFieldTag(qint64 value)
{
    qint64 stored;
    {
        std::lock_guard lock(m_mutex);
        // A tag outside 1 to 6 leaves the held one in place. With 3 held, setting 9 keeps 3 and
        // writes 3 again.
        if (value >= 1 && value <= 6)
            m_v.lastSearchFieldTag = value;
        stored = m_v.lastSearchFieldTag;
    }
    // Writes the copy taken under the lock, so the mutex is not held while the defaults are being
    // synchronized.
    m_defaults.setInteger(kKeyLastSearchFieldTag, stored);
    m_defaults.synchronize();
}

double PSTPreferencesController::splitViewWidthForTreePane() const
{
    return read(&Values::splitViewWidthForTreePane);
}

void PSTPreferencesController::setSplitViewWidthForTreePane(double value)
{
    store(&Values::splitViewWidthForTreePane, value);
    // Memory takes any width, but only one above 5 is written. When a pane is dragged to 0, the
    // getter reports 0, while the defaults keep the last usable width for the next start.
    if (value > kMinPaneWidth) {
        m_defaults.setFloat(kKeyWidthTreePane, float(value));
        m_defaults.synchronize();
    }
}

double PSTPreferencesController::splitViewWidthForItemsPane() const
{
    return read(&Values::splitViewWidthForItemsPane);
}

void PSTPreferencesController::setSplitViewWidthForItemsPane(double value)
{
    store(&Values::splitViewWidthForItemsPane, value);
    // The same rule as for the tree pane: narrow widths are held for now but not remembered.
    if (value > kMinPaneWidth) {
        m_defaults.setFloat(kKeyWidthItemsPane, float(value));
        m_defaults.synchronize();
    }
}

double PSTPreferencesController::setFontIncrease(double Values::*field, const QString &key, double value,
                                                 double lo, double hi)
{
    // A NaN is not inside the range either: it becomes the lower bound.
    const double clamped = value >= lo ? std::min(value, hi) : lo;
    // Stores and writes the clamped value and returns it, so that the caller's signal reports what
    // was really kept and not what was asked for.
    store(field, clamped);
    m_defaults.setFloat(key, float(clamped));
    m_defaults.synchronize();
    return clamped;
}

// Produces the getter and setter of one font increase. The name is pasted into the member, method
// and signal names, so a new kind needs its field in Values and its signal declared, a key
// constant, a reading line in readAll() and a line below. The signal is sent on each call, even
// when clamping leaves the value unchanged.
#define PST_FONT_INCREASE(Name, key, lo, hi)                                                                 \
    double PSTPreferencesController::fontIncreaseFor##Name() const                                           \
    {                                                                                                        \
        return read(&Values::fontIncreaseFor##Name);                                                         \
    }                                                                                                        \
    void PSTPreferencesController::setFontIncreaseFor##Name(double value)                                    \
    {                                                                                                        \
        emit fontIncreaseFor##Name##Changed(                                                                 \
            setFontIncrease(&Values::fontIncreaseFor##Name, key, value, lo, hi));                            \
    }
// Messages have a wider range than the others: a request for 30 gives 24 here but 18 for a note,
// and -10 gives -6 here but -2 there.
PST_FONT_INCREASE(Message, kFontKeyMessage, -6, 24)
PST_FONT_INCREASE(Note, kFontKeyNote, -2, 18)
PST_FONT_INCREASE(Journal, kFontKeyJournal, -2, 18)
PST_FONT_INCREASE(Task, kFontKeyTask, -2, 18)
PST_FONT_INCREASE(Contact, kFontKeyContact, -2, 18)
PST_FONT_INCREASE(DistList, kFontKeyDistList, -2, 18)
PST_FONT_INCREASE(Appointment, kFontKeyAppointment, -2, 18)
PST_FONT_INCREASE(CalDay, kFontKeyCalDay, -2, 18)
PST_FONT_INCREASE(CalWeek, kFontKeyCalWeek, -2, 18)
PST_FONT_INCREASE(CalMonth, kFontKeyCalMonth, -2, 18)
#undef PST_FONT_INCREASE

// ---- Plain settings ----------------------------------------------------------------------------

void PSTPreferencesController::storeAndWrite(bool Values::*field, bool value)
{
    // Memory is updated before the defaults. The key is found by comparing member pointers with
    // the table rows, which spares each setter from naming it.
    store(field, value);
    for (const PlainBoolKey *p = kPlainBools; p->field; ++p) {
        if (p->field == field)
            m_defaults.setBool(QString::fromUtf16(p->key), value);
    }
    m_defaults.synchronize();
}

// The whole-number twin of the method above, searching kPlainIntegers. It checks no range:
// whatever number it is given is stored and written.
void PSTPreferencesController::storeAndWrite(qint64 Values::*field, qint64 value)
{
    store(field, value);
    for (const PlainIntegerKey *p = kPlainIntegers; p->field; ++p) {
        if (p->field == field)
            m_defaults.setInteger(QString::fromUtf16(p->key), value);
    }
    m_defaults.synchronize();
}

// For fields that have no table row. The key given must be the one readAll() uses for that field,
// or the value would be lost at the next start.
void PSTPreferencesController::storeAndWrite(qint64 Values::*field, qint64 value, const QString &key)
{
    store(field, value);
    m_defaults.setInteger(key, value);
    m_defaults.synchronize();
}

bool PSTPreferencesController::loadRemoteContent() const
{
    return read(&Values::loadRemoteContent);
}
// This setter is the pattern for the plain ones that follow: store, write and synchronize within
// the call, so nothing waits for savePreferences(). Only showAddressOnHeader and
// searchScopeBarSelection also send a signal; users of the others have to read the value again.
void PSTPreferencesController::setLoadRemoteContent(bool value)
{
    storeAndWrite(&Values::loadRemoteContent, value);
}
qint64 PSTPreferencesController::actionforAttachment() const
{
    return read(&Values::actionforAttachment);
}
void PSTPreferencesController::setActionforAttachment(qint64 value)
{
    storeAndWrite(&Values::actionforAttachment, value);
}
bool PSTPreferencesController::dontDetectFileModifications() const
{
    return read(&Values::dontDetectFileModifications);
}
void PSTPreferencesController::setDontDetectFileModifications(bool value)
{
    storeAndWrite(&Values::dontDetectFileModifications, value);
}
bool PSTPreferencesController::allowMessageCategoryGrouping() const
{
    return read(&Values::allowMessageCategoryGrouping);
}
void PSTPreferencesController::setAllowMessageCategoryGrouping(bool value)
{
    storeAndWrite(&Values::allowMessageCategoryGrouping, value);
}
bool PSTPreferencesController::showAddressOnHeader() const
{
    return read(&Values::showAddressOnHeader);
}
// Its key says "Show Address On Attachment", unlike the property. The stored name has to stay as
// it is for existing settings to be found.
void PSTPreferencesController::setShowAddressOnHeader(bool value)
{
    storeAndWrite(&Values::showAddressOnHeader, value);
    // Sent even when the value is the same as before, so a receiver should not take it as proof of
    // a change.
    emit showAddressOnHeaderChanged(value);
}
bool PSTPreferencesController::searchWithOROperand() const
{
    return read(&Values::searchWithOROperand);
}
void PSTPreferencesController::setSearchWithOROperand(bool value)
{
    storeAndWrite(&Values::searchWithOROperand, value);
}
qint64 PSTPreferencesController::messageSortOrderField() const
{
    return read(&Values::messageSortOrderField);
}
// The field and the directions have separate keys. Changing the sort field leaves the subject,
// date, from and to directions as they were, so each column comes back with its own direction.
void PSTPreferencesController::setMessageSortOrderField(qint64 value)
{
    storeAndWrite(&Values::messageSortOrderField, value);
}
bool PSTPreferencesController::messageSortSubjectDescending() const
{
    return read(&Values::messageSortSubjectDescending);
}
void PSTPreferencesController::setMessageSortSubjectDescending(bool value)
{
    storeAndWrite(&Values::messageSortSubjectDescending, value);
}
bool PSTPreferencesController::messageSortDateDescending() const
{
    return read(&Values::messageSortDateDescending);
}
void PSTPreferencesController::setMessageSortDateDescending(bool value)
{
    storeAndWrite(&Values::messageSortDateDescending, value);
}
bool PSTPreferencesController::messageSortFromDescending() const
{
    return read(&Values::messageSortFromDescending);
}
void PSTPreferencesController::setMessageSortFromDescending(bool value)
{
    storeAndWrite(&Values::messageSortFromDescending, value);
}
bool PSTPreferencesController::messageSortToDescending() const
{
    return read(&Values::messageSortToDescending);
}
void PSTPreferencesController::setMessageSortToDescending(bool value)
{
    storeAndWrite(&Values::messageSortToDescending, value);
}
qint64 PSTPreferencesController::messageGroupByField() const
{
    return read(&Values::messageGroupByField);
}
void PSTPreferencesController::setMessageGroupByField(qint64 value)
{
    storeAndWrite(&Values::messageGroupByField, value);
}
bool PSTPreferencesController::messageHideFullHeader() const
{
    return read(&Values::messageHideFullHeader);
}
void PSTPreferencesController::setMessageHideFullHeader(bool value)
{
    storeAndWrite(&Values::messageHideFullHeader, value);
}
qint64 PSTPreferencesController::searchResultsSortOrderField() const
{
    return read(&Values::searchResultsSortOrderField);
}
// Search results have their own fields and keys, apart from the message list's, so sorting one
// does not alter the other.
void PSTPreferencesController::setSearchResultsSortOrderField(qint64 value)
{
    storeAndWrite(&Values::searchResultsSortOrderField, value);
}
bool PSTPreferencesController::searchResultsSortSubjectDescending() const
{
    return read(&Values::searchResultsSortSubjectDescending);
}
void PSTPreferencesController::setSearchResultsSortSubjectDescending(bool value)
{
    storeAndWrite(&Values::searchResultsSortSubjectDescending, value);
}
bool PSTPreferencesController::searchResultsSortDateDescending() const
{
    return read(&Values::searchResultsSortDateDescending);
}
void PSTPreferencesController::setSearchResultsSortDateDescending(bool value)
{
    storeAndWrite(&Values::searchResultsSortDateDescending, value);
}
bool PSTPreferencesController::searchResultsSortFromDescending() const
{
    return read(&Values::searchResultsSortFromDescending);
}
void PSTPreferencesController::setSearchResultsSortFromDescending(bool value)
{
    storeAndWrite(&Values::searchResultsSortFromDescending, value);
}
bool PSTPreferencesController::searchResultsSortToDescending() const
{
    return read(&Values::searchResultsSortToDescending);
}
void PSTPreferencesController::setSearchResultsSortToDescending(bool value)
{
    storeAndWrite(&Values::searchResultsSortToDescending, value);
}
qint64 PSTPreferencesController::searchResultsGroupByField() const
{
    return read(&Values::searchResultsGroupByField);
}
void PSTPreferencesController::setSearchResultsGroupByField(qint64 value)
{
    storeAndWrite(&Values::searchResultsGroupByField, value);
}
bool PSTPreferencesController::contactsSortByFirstname() const
{
    return read(&Values::contactsSortByFirstname);
}
void PSTPreferencesController::setContactsSortByFirstname(bool value)
{
    storeAndWrite(&Values::contactsSortByFirstname, value);
}
bool PSTPreferencesController::contactsSortDescending() const
{
    return read(&Values::contactsSortDescending);
}
// Contacts have a single direction flag, which stays the same whichever value
// contactsSortByFirstname has.
void PSTPreferencesController::setContactsSortDescending(bool value)
{
    storeAndWrite(&Values::contactsSortDescending, value);
}
bool PSTPreferencesController::contactsShowDistListsFirst() const
{
    return read(&Values::contactsShowDistListsFirst);
}
void PSTPreferencesController::setContactsShowDistListsFirst(bool value)
{
    storeAndWrite(&Values::contactsShowDistListsFirst, value);
}
bool PSTPreferencesController::contactsNotBoldSortedKey() const
{
    return read(&Values::contactsNotBoldSortedKey);
}
void PSTPreferencesController::setContactsNotBoldSortedKey(bool value)
{
    storeAndWrite(&Values::contactsNotBoldSortedKey, value);
}
bool PSTPreferencesController::contactsDebugBirthdayDate() const
{
    return read(&Values::contactsDebugBirthdayDate);
}
void PSTPreferencesController::setContactsDebugBirthdayDate(bool value)
{
    storeAndWrite(&Values::contactsDebugBirthdayDate, value);
}
qint64 PSTPreferencesController::contactsFormat() const
{
    return read(&Values::contactsFormat);
}
void PSTPreferencesController::setContactsFormat(qint64 value)
{
    storeAndWrite(&Values::contactsFormat, value);
}
qint64 PSTPreferencesController::noteGroupByField() const
{
    return read(&Values::noteGroupByField);
}
// A 0 works until the next start only: readAll() takes it as unset and turns it into 5.
void PSTPreferencesController::setNoteGroupByField(qint64 value)
{
    storeAndWrite(&Values::noteGroupByField, value);
}
qint64 PSTPreferencesController::noteSortOrderField() const
{
    return read(&Values::noteSortOrderField);
}
// Here too 0 does not last; readAll() replaces it with 1.
void PSTPreferencesController::setNoteSortOrderField(qint64 value)
{
    storeAndWrite(&Values::noteSortOrderField, value);
}
bool PSTPreferencesController::noteSortSubjectDescending() const
{
    return read(&Values::noteSortSubjectDescending);
}
void PSTPreferencesController::setNoteSortSubjectDescending(bool value)
{
    storeAndWrite(&Values::noteSortSubjectDescending, value);
}
bool PSTPreferencesController::noteSortModDescending() const
{
    return read(&Values::noteSortModDescending);
}
void PSTPreferencesController::setNoteSortModDescending(bool value)
{
    storeAndWrite(&Values::noteSortModDescending, value);
}
bool PSTPreferencesController::noteSortCreationDescending() const
{
    return read(&Values::noteSortCreationDescending);
}
void PSTPreferencesController::setNoteSortCreationDescending(bool value)
{
    storeAndWrite(&Values::noteSortCreationDescending, value);
}
qint64 PSTPreferencesController::tasksSortByField() const
{
    return read(&Values::tasksSortByField);
}
void PSTPreferencesController::setTasksSortByField(qint64 value)
{
    storeAndWrite(&Values::tasksSortByField, value);
}
qint64 PSTPreferencesController::tasksGroupByField() const
{
    return read(&Values::tasksGroupByField);
}
// Independent of the sort settings: grouping has its own key and changes none of the direction
// flags.
void PSTPreferencesController::setTasksGroupByField(qint64 value)
{
    storeAndWrite(&Values::tasksGroupByField, value);
}
bool PSTPreferencesController::tasksSortBySubjectDescending() const
{
    return read(&Values::tasksSortBySubjectDescending);
}
void PSTPreferencesController::setTasksSortBySubjectDescending(bool value)
{
    storeAndWrite(&Values::tasksSortBySubjectDescending, value);
}
bool PSTPreferencesController::tasksSortByDateStartDescending() const
{
    return read(&Values::tasksSortByDateStartDescending);
}
void PSTPreferencesController::setTasksSortByDateStartDescending(bool value)
{
    storeAndWrite(&Values::tasksSortByDateStartDescending, value);
}
bool PSTPreferencesController::tasksSortByDateDueDescending() const
{
    return read(&Values::tasksSortByDateDueDescending);
}
void PSTPreferencesController::setTasksSortByDateDueDescending(bool value)
{
    storeAndWrite(&Values::tasksSortByDateDueDescending, value);
}
bool PSTPreferencesController::tasksSortByDateCompletedDescending() const
{
    return read(&Values::tasksSortByDateCompletedDescending);
}
void PSTPreferencesController::setTasksSortByDateCompletedDescending(bool value)
{
    storeAndWrite(&Values::tasksSortByDateCompletedDescending, value);
}
qint64 PSTPreferencesController::journalSortByField() const
{
    return read(&Values::journalSortByField);
}
void PSTPreferencesController::setJournalSortByField(qint64 value)
{
    storeAndWrite(&Values::journalSortByField, value);
}
qint64 PSTPreferencesController::journalGroupByField() const
{
    return read(&Values::journalGroupByField);
}
void PSTPreferencesController::setJournalGroupByField(qint64 value)
{
    storeAndWrite(&Values::journalGroupByField, value);
}
bool PSTPreferencesController::journalSortBySubjectDescending() const
{
    return read(&Values::journalSortBySubjectDescending);
}
void PSTPreferencesController::setJournalSortBySubjectDescending(bool value)
{
    storeAndWrite(&Values::journalSortBySubjectDescending, value);
}
bool PSTPreferencesController::journalSortByDateDescending() const
{
    return read(&Values::journalSortByDateDescending);
}
void PSTPreferencesController::setJournalSortByDateDescending(bool value)
{
    storeAndWrite(&Values::journalSortByDateDescending, value);
}
bool PSTPreferencesController::journalSortByDurationDescending() const
{
    return read(&Values::journalSortByDurationDescending);
}
void PSTPreferencesController::setJournalSortByDurationDescending(bool value)
{
    storeAndWrite(&Values::journalSortByDurationDescending, value);
}
qint64 PSTPreferencesController::calendarSortByField() const
{
    return read(&Values::calendarSortByField);
}
void PSTPreferencesController::setCalendarSortByField(qint64 value)
{
    storeAndWrite(&Values::calendarSortByField, value);
}
qint64 PSTPreferencesController::calendarGroupByField() const
{
    return read(&Values::calendarGroupByField);
}
void PSTPreferencesController::setCalendarGroupByField(qint64 value)
{
    storeAndWrite(&Values::calendarGroupByField, value);
}
bool PSTPreferencesController::calendarSortBySubjectDescending() const
{
    return read(&Values::calendarSortBySubjectDescending);
}
void PSTPreferencesController::setCalendarSortBySubjectDescending(bool value)
{
    storeAndWrite(&Values::calendarSortBySubjectDescending, value);
}
bool PSTPreferencesController::calendarSortByDateDescending() const
{
    return read(&Values::calendarSortByDateDescending);
}
void PSTPreferencesController::setCalendarSortByDateDescending(bool value)
{
    storeAndWrite(&Values::calendarSortByDateDescending, value);
}
bool PSTPreferencesController::toolbarIconsOnly() const
{
    return read(&Values::toolbarIconsOnly);
}
void PSTPreferencesController::setToolbarIconsOnly(bool value)
{
    storeAndWrite(&Values::toolbarIconsOnly, value);
}
qint64 PSTPreferencesController::searchScopeBarSelection() const
{
    return read(&Values::searchScopeBarSelection);
}
void PSTPreferencesController::setSearchScopeBarSelection(qint64 value)
{
    storeAndWrite(&Values::searchScopeBarSelection, value);
    // Comes after the value is stored and written, so a receiver may call the getter.
    emit searchScopeBarSelectionChanged(value);
}

void PSTPreferencesController::savePreferences()
{
    // Writes the settings whose setters change memory only, plus the time zone. The values are
    // copied under one lock, so they belong together, and written after it is released. The
    // preferences window calls this when it closes.
    qint64 bodyFormat, mailProgram;
    QString zone;
    double htmlTimeout;
    {
        std::lock_guard lock(m_mutex);
        bodyFormat = m_v.body_format_order;
        mailProgram = m_v.mail_program;
        zone = m_v.timezone_conversion;
        htmlTimeout = m_v.html_timeout;
    }
    m_defaults.setInteger(kKeyBodyFormat, qint32(bodyFormat));
    m_defaults.setInteger(kKeyMailProgram, qint32(mailProgram));
    // A null zone is skipped: setTimezone_conversion() has already removed the key, and writing
    // here would bring it back.
    if (!zone.isNull())
        m_defaults.setString(kKeyTimezone, zone);
    m_defaults.setDouble(kKeyHtmlTimeout, htmlTimeout);
    // One synchronize covers all the writes above.
    m_defaults.synchronize();
}

// ---- Time zones --------------------------------------------------------------------------------

TimeZonePtr PSTPreferencesController::utcTZ()
{
    return DefaultTimeZone::utc();
}

TimeZonePtr PSTPreferencesController::selectedTimeZone() const
{
    // Reads the name once, so that all the comparisons below look at the same choice even if
    // another thread changes it meanwhile.
    const QString name = timezone_conversion();
    // The two special names are settled before the cache is consulted. They are not zone names to
    // look up, and the system's zone is asked for on each call instead of being kept here.
    if (name == u"Default")
        return DefaultTimeZone::systemZone();
    if (name == u"UTC")
        return utcTZ();
    return sharedSelectedTZ();
}

TimeZonePtr PSTPreferencesController::sharedSelectedTZ() const
{
    // Fetched before gSelectedTZMutex is taken, so that the settings lock and the cache lock are
    // not held together.
    const QString name = timezone_conversion();
    std::lock_guard lock(gSelectedTZMutex);
    // Looks the zone up only when the name differs from the last one. Asking for "Europe/Paris"
    // twice makes one lookup; asking for "Asia/Tokyo" next replaces the entry. Callers that
    // alternate between two names would look up each time.
    if (!gSelectedTZ || gSelectedTZName != name) {
        TimeZonePtr zone = DefaultTimeZone::named(name);
        // An unknown name gives the system's zone, so the result does not depend on the name being
        // valid.
        gSelectedTZ = zone ? zone : DefaultTimeZone::systemZone();
        // Remembers the name that was asked for, even if the fallback was used; otherwise an
        // unknown name would be looked up again on each call.
        gSelectedTZName = name;
    }
    return gSelectedTZ;
}

void PSTPreferencesController::setDefaultTimezone()
{
    // Makes the chosen zone the default for the process. readAll() does this once at start; after
    // a later change of the name it has to be called again.
    const QString name = timezone_conversion();
    // No choice leaves the current default zone as it is.
    if (name.isNull())
        return;
    if (name == u"Default")
        DefaultTimeZone::set(DefaultTimeZone::systemZone());
    else if (name == u"UTC")
        DefaultTimeZone::set(utcTZ());
    else
        DefaultTimeZone::set(DefaultTimeZone::named(name)); // null (unknown) gives the system's zone
}

// ---- Appearance --------------------------------------------------------------------------------

qint64 PSTPreferencesController::interfaceMode() const
{
    // Read from the defaults each time, with no copy in m_v. The desktop handler in the appearance
    // source relies on this to learn whether the mode still follows the desktop. There 2 is light,
    // 3 is dark and any other number follows the desktop.
    return m_defaults.integerForKey(kKeyInterfaceMode);
}

void PSTPreferencesController::setInterfaceMode(qint64 mode)
{
    // The key is written before the mode is applied, so code reached from loadInterfaceMode() that
    // calls interfaceMode() gets the new number.
    m_defaults.setInteger(kKeyInterfaceMode, mode);
    m_defaults.synchronize();
    loadInterfaceMode(mode);
}

void PSTPreferencesController::loadInterfaceMode(qint64 mode)
{
    // The pointer is loaded once and that copy is both tested and called. Nothing is written here,
    // so this can also be used to apply the stored mode again, as happens when the desktop's
    // preference changes.
    if (void (*apply)(PSTPreferencesController &, qint64) = s_applyInterfaceMode.load())
        apply(*this, mode);
}

qint64 PSTPreferencesController::contentMode() const
{
    // Not numbered like the interface mode: here 2 is dark and any other number, 0 and 3 included,
    // is light.
    return m_defaults.integerForKey(kKeyContentMode);
}

void PSTPreferencesController::setContentMode(qint64 mode)
{
    // Written before it is applied, so an observer of the notification that reads contentMode()
    // finds the new number.
    m_defaults.setInteger(kKeyContentMode, mode);
    m_defaults.synchronize();
    loadContentMode(mode);
}

void PSTPreferencesController::loadContentMode(qint64 mode)
{
    // Stored before the notification goes out, because observers are expected to ask
    // contentAppearance() for the new state. Once this has run, the value is no longer Unset.
    gContentAppearance.store(mode == 2 ? ContentAppearance::Dark : ContentAppearance::Light);
    platform::NotificationCenter::defaultCenter().post(kContentModeChanged);
}

PSTPreferencesController::ContentAppearance PSTPreferencesController::contentAppearance()
{
    // An atomic read without the settings lock, so it can be called from any thread. It gives
    // Unset until the first controller has been made.
    return gContentAppearance.load();
}

// ---- Export folder -----------------------------------------------------------------------------

QUrl PSTPreferencesController::exportFolder()
{
    // The lock covers the whole lookup, so two threads asking at once cannot both load the folder
    // and start access twice.
    std::lock_guard lock(m_mutex);
    if (m_exportFolder.isEmpty()) {
        // Loaded on first request only; readAll() leaves the export folder alone.
        const QUrl url = HelperClass::urlFromReadWriteBookmark(m_defaults.dataForKey(kKeyExportFolder));
        // A missing or unusable bookmark is not remembered, so the next call tries again.
        if (url.isEmpty())
            return {};
        // Started once for the folder held in m_exportFolder; the matching stopAccess() is in
        // setExportFolder() and in the destructor.
        helpers::startAccess(url);
        m_exportFolder = url;
    }
    return m_exportFolder;
}

void PSTPreferencesController::setExportFolder(const QUrl &folder)
{
    std::lock_guard lock(m_mutex);
    // Access to the old folder ends before another is taken, so at most one folder is held at a
    // time. This also runs when the same folder is set again.
    if (!m_exportFolder.isEmpty()) {
        helpers::stopAccess(m_exportFolder);
        m_exportFolder.clear();
    }
    if (!folder.isEmpty()) {
        m_exportFolder = folder;
        helpers::startAccess(folder);
        const QByteArray bookmark = HelperClass::bookmarkReadWriteFromURL(folder);
        // Without a bookmark the defaults are left as they were; the folder is still held and
        // returned by exportFolder() until this controller goes.
        if (bookmark.isEmpty())
            return;
        m_defaults.setData(kKeyExportFolder, bookmark);
    } else {
        // An empty URL clears the choice: the stored bookmark is overwritten with empty data, and
        // no folder is held afterwards.
        m_defaults.setData(kKeyExportFolder, QByteArray());
    }
    m_defaults.synchronize();
}
