// PSTException.cpp: the modified occurrence's values. See PSTException.h.
#include "PSTException.h"

namespace
{

// 1601-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kUnixSecondsOf1601 = -11644473600;

QString dateText(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("NOT PRESENT");
}

QString textOrAbsent(const QString &text)
{
    // Null and empty differ here: null means the exception does not state the value, while an
    // empty string is a stated value and is printed as such.
    return text.isNull() ? QStringLiteral("NOT PRESENT") : text;
}

} // namespace

uint32_t PSTException::exceptionDate1601() const
{
    if (!m_exceptionDate.isValid())
        return 0;
    // The constant is negative, so subtracting it moves the origin back to 1601: 1970-01-01 00:00
    // UTC gives 11644473600 / 60 = 194074560. Leftover seconds are dropped.
    const qint64 minutes = (m_exceptionDate.toSecsSinceEpoch() - kUnixSecondsOf1601) / 60;
    // The range is tested while the value is still 64 bits wide, because the cast would wrap.
    // Dates too late for 32 bits also give 0.
    return minutes < 0 || minutes > qint64(UINT32_MAX) ? 0 : uint32_t(minutes);
}

QString PSTException::description() const
{
    // An empty but stated list prints as nothing, unlike an absent one.
    const auto list = [](const std::optional<QStringList> &l) {
        return l ? l->join(QStringLiteral(", ")) : QStringLiteral("NOT PRESENT");
    };
    QString s;
    s += QStringLiteral("{ex subject             = %1\n").arg(textOrAbsent(m_subject));
    s += QStringLiteral("  exceptionDate          = %1\n").arg(dateText(m_exceptionDate));
    s += QStringLiteral("  wholeStart             = %1\n").arg(dateText(m_wholeStart));
    s += QStringLiteral("  wholeEnd               = %1\n").arg(dateText(m_wholeEnd));
    s += QStringLiteral("  location               = %1\n").arg(textOrAbsent(m_location));
    // QString::number takes the int8_t as an int, so the flag prints as a digit and not as a
    // character.
    s += QStringLiteral("  reminder               = %1\n")
             .arg(m_hasReminder < 0 ? QStringLiteral("NOT SET") : QString::number(m_hasReminder));
    s += QStringLiteral("  reminderDelta          = %1\n").arg(m_reminderDelta);
    s += QStringLiteral("  fullDay                = %1\n")
             .arg(m_isFullDay < 0 ? QStringLiteral("NOT PRESENT") : QString::number(m_isFullDay));
    // Padded to eight hex digits: 10 prints as 0x0000000a, and kNoColor as 0xffffffff.
    s += QStringLiteral("  color                  = 0x%1\n").arg(m_color, 8, 16, QLatin1Char('0'));
    s += QStringLiteral("  allAttendees           = %1\n").arg(textOrAbsent(m_allAttendees));
    s += QStringLiteral("  toAttendees            = %1\n").arg(textOrAbsent(m_toAttendees));
    s += QStringLiteral("  ccAttendees            = %1\n").arg(textOrAbsent(m_ccAttendees));
    s += QStringLiteral("  bccAttendees           = %1\n").arg(textOrAbsent(m_bccAttendees));
    s += QStringLiteral("  categories             = %1\n").arg(list(m_categories));
    s += QStringLiteral("  contacts               = %1\n").arg(list(m_contacts));
    s += QStringLiteral("  message                = nid %1, bid %2\n}").arg(m_messageNid).arg(m_messageBid);
    return s;
}
