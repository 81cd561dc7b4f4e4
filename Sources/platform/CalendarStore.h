// CalendarStore.h: the user's local calendars and reminder lists, kept as folders of iCalendar
// files (the "vdir" layout that khal, todoman and vdirsyncer read):
//
//   <root>/                        HelperClass::calendarsDirectory() ("Calendars" in the data folder)
//     <identifier>/                one calendar or reminder list; the identifier is a random UUID
//       displayname                its title (UTF-8, one line)
//       color                      its colour, "#RRGGBB" (optional)
//       components                 "VTODO" (a reminder list) or "VEVENT" (a calendar); a folder
//                                  without this file (made by another program) is listed as both
//       <uid>.ics                  one item: a VCALENDAR holding one VEVENT or VTODO
//
// Titles may be any text (names of PST folders among them); they never become paths. Items are
// written by the caller as iCalendar text (the model writes it with libical) and stored under a
// file name made from their UID, created exclusively and never executable: an existing item is
// never replaced.
//
// Threads: a CalendarStore is a small value over its folder; separate objects may be used from
// different threads. Nothing is cached: every call reads the folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace platform
{

// One calendar or reminder list.
struct CalendarStoreCalendar {
    QString identifier; // the folder's name
    QString title;      // its display name; the identifier when it has none
    QString path;       // the folder's absolute path
    QString color;      // "#RRGGBB"; empty when it has none
    bool holdsEvents = false;
    bool holdsReminders = false;
};

class CalendarStore
{
public:
    enum class Kind { Events, Reminders };

    // The store in `rootFolder` (created when missing, on the first write).
    explicit CalendarStore(const QString &rootFolder);
    QString rootFolder() const { return m_root; }

    // The calendars (Events) or reminder lists (Reminders), ordered by title ignoring case.
    QList<CalendarStoreCalendar> calendars(Kind kind) const;
    // The calendar or list of that identifier; nullopt when there is none.
    std::optional<CalendarStoreCalendar> calendarWithIdentifier(const QString &identifier) const;
    // A new, empty calendar or list titled `title`, of `color` ("#RRGGBB"; anything else gives
    // none). Nullopt when the folder cannot be made (*error says why).
    std::optional<CalendarStoreCalendar> createCalendar(const QString &title, Kind kind,
                                                        QString *error = nullptr,
                                                        const QString &color = QString());
    // Stores `icalendar` (a whole VCALENDAR) as item `uid` of `calendar`. False, with nothing
    // written, when the calendar is not a folder of this store, the item exists already, or the
    // file cannot be written (*error says why).
    bool saveItem(const CalendarStoreCalendar &calendar, const QString &uid, const QByteArray &icalendar,
                  QString *error = nullptr) const;
    // The file name an item of that UID gets: the UID itself when it is a plain name (letters,
    // digits, "-", "_", ".", "@", not starting with "."), else a hash of it; ".ics" appended.
    static QString fileNameForUid(const QString &uid);

private:
    std::optional<CalendarStoreCalendar> readCalendar(const QString &identifier) const;

    QString m_root;
};

} // namespace platform
