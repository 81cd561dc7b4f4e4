// PSTTask.cpp: tasks, their texts, page and list keys. The reminder is in PSTTask+Reminders.cpp.
// See PSTTask.h.
#include "PSTTask.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"

#include "pst_contact.h"
#include "pst_folder.h"
#include "pst_message.h"

#include <cmath>

namespace
{

QString L(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QVariantList variants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

// True when the fractional part of `v` is exactly 0, 0.25, 0.5 or 0.75.
bool quarter(float v)
{
    const float f = v - std::floor(v);
    return f == 0.0f || f == 0.25f || f == 0.5f || f == 0.75f;
}

} // namespace

// ---- making one ----

PSTTask::Ptr PSTTask::taskFromFolderHandler(const pst_folder_handler *folderHandler,
                                            const std::shared_ptr<pst_handler> &pstHandler, uint32_t item)
{
    if (!pstHandler || !folderHandler || !folderHandler->items_loaded || !folderHandler->items ||
        item >= folderHandler->message_count || folderHandler->items[item].kind != PST_ITEM_KIND_TASK)
        return nullptr;
    return initWithHandle(pstHandler, folderHandler->items[item].nid);
}

PSTTask::Ptr PSTTask::initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid, bool *otherKind)
{
    if (otherKind)
        *otherKind = false;
    if (!pst)
        return nullptr;
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst.get(), nid, 0, PST_LOAD_ENVELOPE);
    if (!msg)
        return nullptr;
    if (msg->item_kind != PST_ITEM_KIND_TASK) {
        if (otherKind)
            *otherKind = true;
        return nullptr;
    }
    PstTaskPtr record = PSTClass::openTask(msg.get());
    if (!record)
        return nullptr;
    Ptr t(new PSTTask());
    t->m_pst = pst;
    t->m_subject = coreText(msg->subject);
    t->m_owner = coreText(record->owner);
    t->m_assigner = coreText(record->assigner);
    t->m_lastOwner = coreText(record->last_user);
    t->m_lastDelegate = coreText(record->last_delegate);
    t->m_milage = coreText(record->mileage);
    t->m_billing = coreText(record->billing);
    t->m_assigners = stringList(record->assigners);
    t->m_categories = stringList(record->keywords);
    t->m_companies = stringList(record->companies);
    t->m_contacts = stringList(record->contacts);
    // The message importance (0 low, 1 normal, 2 high) as the priority's -1, 0, 1.
    t->m_importance = int(std::min<uint32_t>(msg->importance, 3)) - 1;
    t->m_msg = std::move(msg);
    t->m_task = std::move(record);
    return t;
}

uint32_t PSTTask::nid() const
{
    return m_msg ? m_msg->nid : 0;
}

// ---- fields ----

QDateTime PSTTask::date(const pst_datetime *d) const
{
    return HelperClass::dateFromOutlookDate(d, true);
}

QDateTime PSTTask::commonStart() const
{
    return date(m_task->common_start);
}
QDateTime PSTTask::commonEnd() const
{
    return date(m_task->common_end);
}
uint32_t PSTTask::iconIndex() const
{
    return m_task->icon_index;
}
uint32_t PSTTask::mode() const
{
    return m_task->task_mode;
}
uint32_t PSTTask::status() const
{
    return m_task->status;
}
double PSTTask::percentage() const
{
    return m_task->percent_complete;
}
QDateTime PSTTask::startDate() const
{
    return date(m_task->start_date);
}
QDateTime PSTTask::dueDate() const
{
    return date(m_task->due_date);
}
bool PSTTask::resetReminder() const
{
    return m_task->reset_reminder != 0;
}
bool PSTTask::accepted() const
{
    return m_task->accepted != 0;
}
bool PSTTask::deadOccurrence() const
{
    return m_task->dead_occurrence != 0;
}
QDateTime PSTTask::dateCompleted() const
{
    return date(m_task->date_completed);
}
QDateTime PSTTask::dateLastUpdate() const
{
    return date(m_task->last_update);
}
uint32_t PSTTask::actualEffort() const
{
    return m_task->actual_effort;
}
uint32_t PSTTask::estimatedEffort() const
{
    return m_task->estimated_effort;
}
uint32_t PSTTask::version() const
{
    return m_task->version;
}
uint32_t PSTTask::assignState() const
{
    return m_task->state;
}
bool PSTTask::statusOnComplete() const
{
    return m_task->status_on_complete != 0;
}
uint32_t PSTTask::lastUpdateType() const
{
    return m_task->history;
}
bool PSTTask::updatesRequested() const
{
    return m_task->updates != 0;
}
bool PSTTask::completed() const
{
    return m_task->complete != 0;
}
bool PSTTask::createdByUser() const
{
    return m_task->creator != 0;
}
uint32_t PSTTask::multipleRecipientsFlag() const
{
    return m_task->multiple_recipients;
}
uint32_t PSTTask::ordinal() const
{
    return m_task->ordinal;
}
bool PSTTask::recurrent() const
{
    return m_task->recurring != 0;
}
uint32_t PSTTask::ownershipFlag() const
{
    return m_task->ownership;
}
uint32_t PSTTask::acceptanceState() const
{
    return m_task->acceptance_state;
}
bool PSTTask::ownerAccurate() const
{
    return m_task->fix_offline != 0;
}
bool PSTTask::processed() const
{
    return m_task->processed != 0;
}
QDateTime PSTTask::reminderDate() const
{
    return date(m_task->reminder_time);
}
bool PSTTask::reminderIsSet() const
{
    return m_task->reminder_set != 0;
}
bool PSTTask::reminderPlaySound() const
{
    return m_task->reminder_sound != 0;
}

QByteArray PSTTask::globalId() const
{
    return QByteArray(reinterpret_cast<const char *>(m_task->global_id), sizeof m_task->global_id);
}

std::shared_ptr<PSTRecurrence> PSTTask::recurrence() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_recurrence)
        m_recurrence = PSTRecurrence::initWithStructure(m_task->recurrence);
    return *m_recurrence;
}

QString PSTTask::noteText() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_noteText)
        return *m_noteText;
    const PSTReadWatch watch;
    const QString text = PSTClass::noteFromBody(m_msg.get());
    return watch.keep(m_noteText,
                      text.isNull() ? QString() : (text.isEmpty() ? L("This note is empty.") : text));
}

AttributedString PSTTask::attributedBody() const
{
    return PSTClass::attributedStringForBestBodyInMsg(m_msg.get()).value_or(AttributedString());
}

// ---- texts ----

QString PSTTask::statusDescription() const
{
    static const char *const kStatus[] = {"taskStatus_not started", "taskStatus_in progress",
                                          "taskStatus_complete", "taskStatus_waiting on someone else",
                                          "taskStatus_deferred"};
    return status() < 5 ? L(kStatus[status()]) : L("taskStatus_unknown status");
}

QString PSTTask::priorityDescription() const
{
    switch (m_importance) {
    case -1:
        return L("infoTaskPrioLow");
    case 0:
        return L("infoTaskPrioNormal");
    case 1:
        return L("infoTaskPrioHigh");
    default:
        return L("infoTaskPrioUnknown");
    }
}

QString PSTTask::stringForEffort(uint32_t minutes)
{
    if (minutes > 1525252318u)
        return L("not set");
    if (minutes == 0)
        return platform::format(QStringLiteral("0 %@"), {L("hours")});
    const uint32_t w = minutes / 2400, d = (minutes % 2400) / 480, h = ((minutes % 2400) % 480) / 60;
    const auto number = [](float v) { return QString::number(double(v), 'g', 10); };
    const float weeks = float(w) + float(d) / 5.0f + float(h) / 40.0f;
    if (weeks >= 1 && quarter(weeks))
        return platform::format(QStringLiteral("%@ %@"), {number(weeks), L("weeks")});
    const float days = float(5 * w + d) + float(h) / 8.0f;
    if (days >= 1 && quarter(days))
        return platform::format(QStringLiteral("%@ %@"), {number(days), L("days")});
    return platform::format(QStringLiteral("%@ %@"), {QString::number(40 * w + 8 * d + h), L("hours")});
}

QString PSTTask::frequencyDrescription() const
{
    const std::shared_ptr<PSTRecurrence> r = recurrence();
    return r ? r->frequencyDrescription() : L("Non Recurrent");
}

void PSTTask::addToString(QString &html, const QString &label, const QString &value)
{
    if (value.isNull())
        return;
    if (label.isEmpty() && value.isEmpty()) {
        html += QStringLiteral("<tr><td></td><td></td></tr>");
        return;
    }
    html += QStringLiteral("<tr><td style=\"font-size: 10px; font-weight: bold; text-align:right; "
                           "vertical-align: top;\">") +
            HelperClass::escapeHTML(label) +
            QStringLiteral(":</td><td style=\"font-size: 10px; font-weight: normal;\">") +
            HelperClass::escapeHTML(value) + QStringLiteral("</td></tr>");
}

QString PSTTask::html() const
{
    QString h =
        QStringLiteral("<html><body style=\"font-family: Lucida Grande\"><span style=\"font-size: 16px;\">") +
        HelperClass::escapeHTML(L("Task: ") + m_subject) + QStringLiteral("</span><hr><table>");
    const QString separator = QStringLiteral("");
    // Each group of rows is followed by an empty row when it added any.
    const auto group = [&h, &separator](std::initializer_list<std::pair<const char *, QString>> rows) {
        const qsizetype before = h.size();
        for (const auto &[label, value] : rows)
            addToString(h, L(label), value);
        if (h.size() != before)
            addToString(h, separator, separator);
    };
    group({{"Status", statusDescription()},
           {"Estimated hours", estimatedEffortString()},
           {"Actual hours", actualEffortString()},
           {"Completed", platform::format(L("%.0f %% completed"), {percentage() * 100})}});
    const std::shared_ptr<PSTRecurrence> r = recurrence();
    group({{"Pattern", r ? r->recurrencePattern() : QString()},
           {"Range", r ? r->recurrenceRangeWithFormatter(HelperClass::DateStyle::Long) : QString()}});
    group({{"Priority", priorityDescription()},
           {"Owner", m_owner},
           {"Milage", m_milage},
           {"Billing", m_billing}});
    const std::pair<const char *, QStringList> lists[] = {
        {"Companies", m_companies}, {"Contacts", m_contacts}, {"Categories", m_categories}};
    for (const auto &[label, list] : lists) {
        const QString joined = HelperClass::stringFromArray(variants(list), 0);
        if (!joined.isEmpty())
            addToString(h, L(label), joined);
    }
    h += QStringLiteral("</table><hr>");
    const QString body = attributedBody().toHtml();
    if (!body.isEmpty())
        h += body;
    return h;
}

// ---- list keys ----

uint32_t PSTTask::frequencyGroupOrder() const
{
    const std::shared_ptr<PSTRecurrence> r = recurrence();
    return r ? r->recurFrequency() : 0x8000;
}

int PSTTask::priorityGroupOrder() const
{
    return m_importance >= -1 && m_importance <= 1 ? m_importance + 2 : 4;
}

int64_t PSTTask::groupByImportanceNumber() const
{
    return m_msg ? m_msg->importance : 1;
}

QString PSTTask::groupByImportanceDescription() const
{
    return importanceDescription(groupByImportanceNumber());
}

const ItemKeyTable &PSTTask::keyTable() const
{
    using T = PSTTask;
    static const ItemKeyTable table(
        &PSTItem::keyTable(), {
                                  {ItemKey::Subject, &itemGetter<T, &T::subject>},
                                  {ItemKey::StatusDescription, &itemGetter<T, &T::statusDescription>},
                                  {ItemKey::Status, &itemGetter<T, &T::status>},
                                  {ItemKey::Percentage, &itemGetter<T, &T::percentage>},
                                  {ItemKey::PriorityGroupOrder, &itemGetter<T, &T::priorityGroupOrder>},
                                  {ItemKey::PriorityDescription, &itemGetter<T, &T::priorityDescription>},
                                  {ItemKey::FrequencyGroupOrder, &itemGetter<T, &T::frequencyGroupOrder>},
                                  {ItemKey::FrequencyDrescription, &itemGetter<T, &T::frequencyDrescription>},
                                  {ItemKey::Contacts, &itemGetter<T, &T::contacts>},
                                  {ItemKey::Companies, &itemGetter<T, &T::companies>},
                                  {ItemKey::Categories, &itemGetter<T, &T::categories>},
                                  {ItemKey::StartDate, &itemGetter<T, &T::startDate>},
                                  {ItemKey::DueDate, &itemGetter<T, &T::dueDate>},
                                  {ItemKey::DateCompleted, &itemGetter<T, &T::dateCompleted>},
                              });
    return table;
}

QString PSTTask::description() const
{
    const auto b = [](bool v) { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    const auto d = [](const QDateTime &v) { return v.toString(Qt::ISODate); };
    const std::shared_ptr<PSTRecurrence> r = recurrence();
    const std::pair<const char *, QString> fields[] = {
        {"subject", m_subject},
        {"common start", d(commonStart())},
        {"common end", d(commonEnd())},
        {"icon index", QStringLiteral("0x%1").arg(iconIndex(), 8, 16, QLatin1Char('0'))},
        {"mode", QString::number(mode())},
        {"status", QString::number(status())},
        {"percentage", QString::number(percentage())},
        {"start date", d(startDate())},
        {"due date", d(dueDate())},
        {"reset reminder", b(resetReminder())},
        {"accepted", b(accepted())},
        {"dead occurrence", b(deadOccurrence())},
        {"date completed", d(dateCompleted())},
        {"last update", d(dateLastUpdate())},
        {"actual effort", QString::number(actualEffort())},
        {"estimated effort", QString::number(estimatedEffort())},
        {"version", QString::number(version())},
        {"assign state", QString::number(assignState())},
        {"recurrence", r ? r->recurrencePattern() : QString()},
        {"assigners", m_assigners.join(QStringLiteral(", "))},
        {"status on complete", b(statusOnComplete())},
        {"last update type", QString::number(lastUpdateType())},
        {"updates requested", b(updatesRequested())},
        {"completed", b(completed())},
        {"created by user", b(createdByUser())},
        {"owner", m_owner},
        {"multiple recipients", QString::number(multipleRecipientsFlag())},
        {"assigner", m_assigner},
        {"last owner", m_lastOwner},
        {"ordinal", QString::number(ordinal())},
        {"last delegate", m_lastDelegate},
        {"recurrent", b(recurrent())},
        {"ownership", QString::number(ownershipFlag())},
        {"acceptance state", QString::number(acceptanceState())},
        {"owner accurate", b(ownerAccurate())},
        {"global id", QString::fromLatin1(globalId().toHex())},
        {"processed", b(processed())},
        {"importance", QString::number(m_importance)},
        {"categories", m_categories.join(QStringLiteral(", "))},
        {"companies", m_companies.join(QStringLiteral(", "))},
        {"contacts", m_contacts.join(QStringLiteral(", "))},
        {"milage", m_milage},
        {"billing", m_billing},
        {"reminder date", d(reminderDate())},
        {"reminder set", b(reminderIsSet())},
        {"reminder sound", b(reminderPlaySound())},
    };
    QString out;
    for (const auto &[name, value] : fields)
        out += QStringLiteral("%1%2 = %3\n")
                   .arg(out.isEmpty() ? QStringLiteral("{ ") : QStringLiteral("  "))
                   .arg(QString::fromLatin1(name), -20)
                   .arg(value);
    return out + QStringLiteral("}");
}
