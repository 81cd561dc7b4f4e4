// ics_support.h: the independent check of the model's calendar tests. A calendar is built with
// libical from RecurrenceRule series and overriding components, written to an .ics file and
// expanded by Python's recurring_ical_events (tests/model/expand_ics.py), an iCalendar reader that
// shares no code with ours; the tests compare what it finds with what the model finds.
#pragma once

#include "RecurrenceRule.h"
#include "recurrence_support.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <string>
#include <vector>

namespace recurrence_test
{

inline QString tzidOf(icalcomponent *vtimezone)
{
    return QString::fromUtf8(
        icalproperty_get_tzid(icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY)));
}

// One event of an .ics file: its components and the instants [from, to) to expand it over.
struct Event {
    QString uid;
    QDateTime from, to;
};

// Builds a calendar and asks the independent reader what it holds.
class IcsCheck
{
public:
    IcsCheck() : m_calendar(icalcomponent_new_vcalendar())
    {
        icalcomponent_add_property(m_calendar, icalproperty_new_version("2.0"));
        icalcomponent_add_property(m_calendar, icalproperty_new_prodid("-//PST Strell//tests//EN"));
    }
    ~IcsCheck() { icalcomponent_free(m_calendar); }

    // A VEVENT of the series; returns it so the caller may add overriding components beside it.
    void addSeries(const RecurrenceRule &rule, const QString &uid, const QDateTime &from, const QDateTime &to)
    {
        if (icalcomponent *zone = rule.timeZoneComponent()) {
            const QString id = tzidOf(zone);
            if (m_zones.contains(id))
                icalcomponent_free(zone);
            else {
                m_zones.insert(id);
                icalcomponent_add_component(m_calendar, zone);
            }
        }
        icalcomponent *event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.toUtf8().constData()));
        icalcomponent_add_property(event, icalproperty_new_summary("series"));
        rule.addToComponent(event);
        icalcomponent_add_component(m_calendar, event);
        m_events.append({uid, from, to});
    }

    // A VEVENT that replaces the occurrence `recurrenceId` of series `uid`.
    void addOverride(const RecurrenceRule &rule, const QString &uid, const QDateTime &recurrenceId,
                     const QDateTime &start, const QDateTime &end)
    {
        icalcomponent *event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.toUtf8().constData()));
        icalcomponent_add_property(event, rule.recurrenceIdProperty(recurrenceId));
        icalcomponent_add_property(event, icalproperty_new_dtstart(icaltime_from_timet_with_zone(
                                              start.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone())));
        icalcomponent_add_property(event, icalproperty_new_dtend(icaltime_from_timet_with_zone(
                                              end.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone())));
        icalcomponent_add_component(m_calendar, event);
    }

    QString text() const { return QString::fromUtf8(icalcomponent_as_ical_string(m_calendar)); }

    // Writes the file and returns, per event, the [start, end] texts the reader found.
    QJsonObject expand(const QString &name) const
    {
        const QString dir = QString::fromStdString(testing::TempDir());
        const QString ics = dir + name + QStringLiteral(".ics"),
                      ranges = dir + name + QStringLiteral(".ranges");
        QFile icsFile(ics), rangesFile(ranges);
        EXPECT_TRUE(icsFile.open(QIODevice::WriteOnly) && rangesFile.open(QIODevice::WriteOnly));
        icsFile.write(text().toUtf8());
        for (const Event &e : m_events)
            rangesFile.write((e.uid + u' ' + QString::fromStdString(utcText(e.from)) + u' ' +
                              QString::fromStdString(utcText(e.to)) + u'\n')
                                 .toUtf8());
        icsFile.close();
        rangesFile.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(PSTSTRELL_SOURCE_DIR "/tests/model/expand_ics.py"), ics, ranges});
        EXPECT_TRUE(python.waitForFinished(120000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

private:
    icalcomponent *m_calendar;
    QSet<QString> m_zones;
    QList<Event> m_events;
};

inline std::vector<std::string> pairs(const QJsonArray &found)
{
    std::vector<std::string> out;
    for (const QJsonValue &v : found)
        out.push_back(v.toArray()[0].toString().toStdString() + " - " +
                      v.toArray()[1].toString().toStdString());
    return out;
}

} // namespace recurrence_test
