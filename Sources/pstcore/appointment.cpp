// appointment.cpp: the calendar properties of an appointment message.
//
//   FIELD                  PROPERTY (set)
//   location               0x8208 (appointment)   colour      0x8214 (appointment)
//   all-day                0x8215 (appointment)   recurring   0x8223 (appointment)
//   start                  0x820D (appointment), else PidTagStartDate 0x0060
//   end                    0x820E (appointment), else PidTagEndDate 0x0061
//   clip start / end       0x8235 / 0x8236        exception replace time 0x8228 (appointment)
//   all attendees          0x8238 (appointment)   time zone   0x8233 (appointment), 48 bytes
//   reminder delta / time / set / sound           0x8501 / 0x8502 / 0x8503 / 0x851E (common)

#include "pst_appointment.h"

#include <cstdlib>
#include <cstring>

#include "pst_folder_private.h"
#include "pst_ltp.h"
#include "pst_message.h"
#include "pst_record_names.h"

namespace
{

constexpr char kAppointmentClass[] = "IPM.Appointment";
constexpr char kExceptionClass[] = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";

int8_t flag_of(int b)
{
    return b < 0 ? -1 : (b ? 1 : 0);
}

// PidTagSubject without the prefix marker some writers put in front (0x01 and a length
// character), decoded; NULL when absent or not a string.
char *subject_of(pst_msg_handler *m)
{
    pst_data v = pst_pc_get(m->pc, 0x0037);
    char *s = nullptr;
    if (v.bytes != nullptr && pst_value_is_string(v)) {
        char *conv = pst_msg_converter_name(m);
        if (conv != nullptr)
            s = pst_decode_string(pst_strip_subject_prefix(v), conv);
        free(conv);
    }
    pst_data_free(&v);
    return s;
}

} // namespace

pst_appointment_handler *pst_appointment_new(void)
{
    auto *a = static_cast<pst_appointment_handler *>(pst_malloc(sizeof(pst_appointment_handler)));
    if (a == nullptr)
        return nullptr;
    memset(a, 0, sizeof *a);
    a->colour = 0xFFFFFFFFu;
    a->all_day = a->recurring = a->reminder_set = a->reminder_sound = -1;
    return a;
}

pst_appointment_handler *pst_appointment_open(pst_msg_handler *m)
{
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    const char *cls = m->message_class;
    if (cls == nullptr)
        return nullptr;
    if (strncmp(cls, kAppointmentClass, sizeof kAppointmentClass - 1) != 0 &&
        strcmp(cls, kExceptionClass) != 0)
        return nullptr;
    pst_appointment_handler *a = pst_appointment_new();
    if (a == nullptr)
        return nullptr;
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    auto appt = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_APPOINTMENT, lid); };
    auto common = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_COMMON, lid); };

    a->subject = subject_of(m);
    a->location = pst_msg_get_string(m, appt(0x8208));
    if (uint32_t *c = pst_msg_get_uint32(m, appt(0x8214))) {
        a->colour = *c;
        free(c);
    }
    a->all_day = flag_of(pst_msg_get_bool(m, appt(0x8215)));
    a->recurring = flag_of(pst_msg_get_bool(m, appt(0x8223)));
    a->start = pst_msg_get_datetime(m, appt(0x820D));
    if (a->start == nullptr)
        a->start = pst_msg_get_datetime(m, 0x0060);
    a->end = pst_msg_get_datetime(m, appt(0x820E));
    if (a->end == nullptr)
        a->end = pst_msg_get_datetime(m, 0x0061);
    a->clip_start = pst_msg_get_datetime(m, appt(0x8235));
    a->clip_end = pst_msg_get_datetime(m, appt(0x8236));
    a->exception_replace_time = pst_msg_get_datetime(m, appt(0x8228));
    a->all_attendees = pst_msg_get_string(m, appt(0x8238));
    a->display_to = pst_msg_get_string(m, 0x0E04);
    a->display_cc = pst_msg_get_string(m, 0x0E03);
    a->display_bcc = pst_msg_get_string(m, 0x0E02);
    if (uint32_t *d = pst_msg_get_uint32(m, common(0x8501))) {
        a->reminder_delta = *d;
        free(d);
    }
    a->reminder_time = pst_msg_get_datetime(m, common(0x8502));
    a->reminder_set = flag_of(pst_msg_get_bool(m, common(0x8503)));
    a->reminder_sound = flag_of(pst_msg_get_bool(m, common(0x851E)));
    a->time_zone = pst_timezone_struct_copy(pst_msg_get_binary(m, appt(0x8233)), true);
    return a;
}

void pst_appointment_free(pst_appointment_handler **pa)
{
    if (pa == nullptr || *pa == nullptr)
        return;
    pst_appointment_handler *a = *pa;
    free(a->subject);
    free(a->location);
    free(a->start);
    free(a->end);
    free(a->clip_start);
    free(a->clip_end);
    free(a->exception_replace_time);
    free(a->all_attendees);
    free(a->display_to);
    free(a->display_cc);
    free(a->display_bcc);
    free(a->reminder_time);
    free(a->time_zone);
    free(a);
    *pa = nullptr;
}
