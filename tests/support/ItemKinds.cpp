// ItemKinds.cpp: builders for the item kinds and their binary structures.
#include "ItemKinds.h"

#include <cstring>

namespace pstfixture
{

namespace
{
// Builds the items a test store needs (mail, S/MIME, appointments, contacts, distribution lists,
// tasks, notes, journal entries, category lists) and the binary structures some of their
// properties hold. An item builder adds a message of the right class to a folder, usually lays
// down the shared properties through commonMessage, then sets those of its own kind, with nm
// attaching the property set for named ones. Optional fields of a spec are left out when empty, so
// the property is absent and not blank. The returned reference lets the caller add or change
// properties before the store is written.
const Guid &APPT = guids::PSETID_Appointment;
const Guid &COMMON = guids::PSETID_Common;
const Guid &ADDR = guids::PSETID_Address;
const Guid &TASK = guids::PSETID_Task;
const Guid &LOG = guids::PSETID_Log;
const Guid &NOTE = guids::PSETID_Note;

// Callers here build p with id 0, because a named property is identified by its set and lid
// instead.
Property nm(const Guid &g, uint32_t lid, Property p)
{
    return named(g, lid, std::move(p));
}

// One date fills all four time properties, and the subject goes into two properties, so the values
// agree whichever one a reader takes.
void commonMessage(Message &m, std::string_view subject, uint64_t date)
{
    m.set(text(0x0037, subject));
    m.set(text(0x0070, subject));
    m.set(systime(0x0039, date));
    m.set(systime(0x0E06, date));
    m.set(systime(0x3007, date));
    m.set(systime(0x3008, date));
    m.set(i32(0x0E07, 0x01));
    m.set(i32(0x0017, 1));
    m.set(i32(0x0036, 0));
}
} // namespace

// FILETIME counts 100-nanosecond ticks from 1601, and 600,000,000 of them make a minute: 2 January
// 1601, 00:00 gives 1440. Recurrence blobs state their dates in this unit.
uint32_t minutesSince1601(int year, int month, int day, int hour, int minute)
{
    return uint32_t(filetime(year, month, day, hour, minute, 0) / 600000000ULL);
}

// ---------------------------------------------------------------------------------------------
// Mail

namespace mail
{

// Writes the same identity twice, as the represented sender (0x0042, 0x0064, 0x0065) and as the
// actual sender (0x0C1A, 0x0C1E, 0x0C1F).
void setSender(Message &m, std::string_view name, std::string_view email, std::string_view addrType)
{
    m.set(text(0x0042, name));
    m.set(text(0x0064, addrType));
    m.set(text(0x0065, email));
    m.set(text(0x0C1A, name));
    m.set(text(0x0C1E, addrType));
    m.set(text(0x0C1F, email));
}

Message &plain(Folder &f, std::string_view subject, std::string_view body, std::string_view fromName,
               std::string_view fromEmail, uint64_t date)
{
    Message &m = f.addMessage("IPM.Note");
    commonMessage(m, subject, date);
    setSender(m, fromName, fromEmail);
    m.set(text(0x1000, body));
    return m;
}

// The bytes are stored as given, with no conversion, so internetCodepage has to name the charset
// html is already in. A plain body set earlier is not touched.
void setHtml(Message &m, std::string_view html, uint32_t internetCodepage)
{
    m.set(binary(0x1013, html));
    m.set(i32(0x3FDE, internetCodepage));
}

// The text passes through compressRtf in either case; the flag only selects the form it produces.
void setRtf(Message &m, std::string_view rtf, bool compressed)
{
    m.set(binary(0x1009, compressRtf(rtf, compressed)));
    m.set(boolean(0x0E1F, true));
}

// Both values are written even when 0, which gives a property holding 0 and not an absent one.
void setCodepages(Message &m, uint32_t messageCodepage, uint32_t internetCodepage)
{
    m.set(i32(0x3FFD, messageCodepage));
    m.set(i32(0x3FDE, internetCodepage));
}

void setInternetIds(Message &m, std::string_view messageId, std::string_view inReplyTo,
                    std::string_view references)
{
    if (!messageId.empty())
        m.set(text(0x1035, messageId));
    if (!inReplyTo.empty())
        m.set(text(0x1042, inReplyTo));
    if (!references.empty())
        m.set(text(0x1039, references));
}

void setTransportHeaders(Message &m, std::string_view headers)
{
    m.set(text(0x007D, headers));
}

namespace
{
// Fills a message that already exists, so a top-level mail and an embedded one get the same
// content. The class is set here because addEmbedded is given only a subject.
void fillSmimeSigned(Message &m, std::string_view subject, std::string_view mimeEntity)
{
    m.set(text(0x001A, "IPM.Note.SMIME.MultipartSigned"));
    commonMessage(m, subject, filetime(2024, 1, 15, 10, 30, 0));
    setSender(m, "Alice Sender", "alice@example.com");
    Attachment &a =
        m.addAttachment("smime.p7m", Bytes(mimeEntity.begin(), mimeEntity.end()), "multipart/signed");
    // Takes away the properties that hold an attachment's name, leaving the signed entity to be
    // recognised by its MIME type and the message class.
    a.remove(0x3704);
    a.remove(0x3707);
    a.remove(0x3001);
}

// Counterpart of fillSmimeSigned for an encrypted body: the PKCS #7 bytes become the one
// attachment added here, and its file name stays.
void fillSmimeOpaque(Message &m, std::string_view subject, Bytes pkcs7)
{
    m.set(text(0x001A, "IPM.Note.SMIME"));
    commonMessage(m, subject, filetime(2024, 1, 15, 10, 30, 0));
    setSender(m, "Alice Sender", "alice@example.com");
    m.addAttachment("smime.p7m", std::move(pkcs7), "application/pkcs7-mime; smime-type=enveloped-data");
}
} // namespace

Message &smimeSigned(Folder &f, std::string_view subject, std::string_view mimeEntity)
{
    Message &m = f.addMessage("IPM.Note.SMIME.MultipartSigned");
    fillSmimeSigned(m, subject, mimeEntity);
    return m;
}

Message &smimeOpaque(Folder &f, std::string_view subject, Bytes pkcs7)
{
    Message &m = f.addMessage("IPM.Note.SMIME");
    fillSmimeOpaque(m, subject, std::move(pkcs7));
    return m;
}

// The S/MIME content goes into the embedded message, while the attachment returned belongs to
// outer, whose own class and body stay as they were.
Attachment &forwardedSmimeSigned(Message &outer, std::string_view subject, std::string_view mimeEntity)
{
    Attachment &a = outer.addEmbedded(subject);
    fillSmimeSigned(*a.embedded, subject, mimeEntity);
    return a;
}

Attachment &forwardedSmimeOpaque(Message &outer, std::string_view subject, Bytes pkcs7)
{
    Attachment &a = outer.addEmbedded(subject);
    fillSmimeOpaque(*a.embedded, subject, std::move(pkcs7));
    return a;
}

} // namespace mail

// ---------------------------------------------------------------------------------------------
// Calendar

Bytes timeZoneStruct(int32_t bias, int32_t standardBias, int32_t daylightBias, SystemTime s, SystemTime d,
                     uint16_t standardYear, uint16_t daylightYear)
{
    // The result is 48 bytes: three 4-byte biases, then a 2-byte year and a 16-byte SYSTEMTIME for
    // standard time, then the same pair for daylight time. Negative biases keep their two's
    // complement bits, so -60 is stored as 0xFFFFFFC4.
    Bytes b;
    append32(b, uint32_t(bias));
    append32(b, uint32_t(standardBias));
    append32(b, uint32_t(daylightBias));
    auto st = [&](const SystemTime &t) {
        for (uint16_t v :
             {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
            append16(b, v);
    };
    append16(b, standardYear);
    st(s);
    append16(b, daylightYear);
    st(d);
    return b;
}

// Writes the fields in sequence with no padding, so one field too many or too few shifts all that
// follow. A weekly pattern without deleted or modified dates takes 22 bytes up to slidingFlag, 4
// for the pattern and 28 for the rest: 54 in all, before any appointment part.
Bytes recurrenceBlob(const RecurrenceSpec &r)
{
    Bytes b;
    append16(b, r.readerVersion);
    append16(b, r.writerVersion);
    append16(b, r.frequency);
    append16(b, r.patternType);
    append16(b, r.calendarType);
    append32(b, r.firstDateTime);
    append32(b, r.period);
    append32(b, r.slidingFlag);
    // The pattern type decides how many extra fields follow: one for these types, two for 3 and
    // 0xB, and none for others such as daily (0). A reader derives the same count from the type,
    // so the two must match.
    if (r.patternType == 1 || r.patternType == 2 || r.patternType == 4 || r.patternType == 0xA ||
        r.patternType == 0xC)
        append32(b, r.patternSpecific1);
    else if (r.patternType == 3 || r.patternType == 0xB)
        append32(b, r.patternSpecific1), append32(b, r.patternSpecific2);
    append32(b, r.endType);
    append32(b, r.occurrenceCount);
    append32(b, r.firstDOW);
    // Both date lists go out as the caller gave them, each after its count; they are neither
    // sorted nor compared with each other.
    append32(b, uint32_t(r.deletedDates.size()));
    for (uint32_t d : r.deletedDates)
        append32(b, d);
    append32(b, uint32_t(r.modifiedDates.size()));
    for (uint32_t d : r.modifiedDates)
        append32(b, d);
    append32(b, r.startDate);
    append32(b, r.endDate);
    // Only appointments carry this part, which adds times of day to the pattern; a task's blob
    // ends at endDate.
    if (r.appointment) {
        append32(b, r.readerVersion2);
        append32(b, r.writerVersion2);
        append32(b, r.startTimeOffset);
        append32(b, r.endTimeOffset);
        append16(b, uint16_t(r.modifiedDates.size()));
        // Offsets are minutes from midnight. For 09:00 to 10:00 they are 540 and 600, so the
        // duration is 60 and a modified date d gives start d + 540, end d + 600 and original start
        // d + 540: the exception keeps the series' hours.
        const uint32_t duration = r.endTimeOffset - r.startTimeOffset;
        for (uint32_t d : r.modifiedDates) {
            append32(b, d + r.startTimeOffset); // StartDateTime
            append32(b, d + r.startTimeOffset + duration);
            append32(b, d + r.startTimeOffset); // OriginalStartDate
            append16(b, 0);                     // OverrideFlags
        }
        append32(b, 0); // ReservedBlock1Size
        // One extended block per exception, so this loop must run as often as the exception loop
        // above.
        for (size_t i = 0; i < r.modifiedDates.size(); ++i)
            append32(b, 0); // ExtendedException: ReservedBlockEE1Size
        append32(b, 0);     // ReservedBlock2Size
    }
    return b;
}

// Shared by appointment and addException, so it sets neither the message class nor the creation
// dates. Start and end are repeated in several properties, all from the same two values.
static void setAppointmentProps(Message &m, const AppointmentSpec &a)
{
    m.set(text(0x0037, a.subject));
    m.set(text(0x0070, a.subject));
    m.set(systime(0x0060, a.start));
    m.set(systime(0x0061, a.end));
    m.set(nm(APPT, 0x820D, systime(0, a.start)));
    m.set(nm(APPT, 0x820E, systime(0, a.end)));
    m.set(nm(APPT, 0x8235, systime(0, a.start)));
    m.set(nm(APPT, 0x8236, systime(0, a.end)));
    m.set(nm(APPT, 0x8215, boolean(0, a.allDay)));
    m.set(nm(APPT, 0x8205, i32(0, a.busyStatus)));
    // Ticks to whole minutes: a 90-minute meeting spans 54,000,000,000 ticks and gives 90.
    m.set(nm(APPT, 0x8213, i32(0, uint32_t((a.end - a.start) / 600000000ULL))));
    m.set(nm(COMMON, 0x8516, systime(0, a.start)));
    m.set(nm(COMMON, 0x8517, systime(0, a.end)));
    if (!a.location.empty())
        m.set(nm(APPT, 0x8208, text(0, a.location)));
    if (!a.attendees.empty())
        m.set(nm(APPT, 0x8238, text(0, a.attendees)));
    if (!a.body.empty())
        m.set(text(0x1000, a.body));
    // A negative reminderMinutes means no reminder: the flag is false and the two properties below
    // are absent. 0 is a real reminder, due at the start itself.
    m.set(nm(COMMON, 0x8503, boolean(0, a.reminderMinutes >= 0)));
    if (a.reminderMinutes >= 0) {
        m.set(nm(COMMON, 0x8501, i32(0, uint32_t(a.reminderMinutes))));
        m.set(nm(COMMON, 0x8502, systime(0, a.start)));
    }
    m.set(nm(APPT, 0x8223, boolean(0, a.recurrence.has_value())));
    if (a.recurrence) {
        // Works on a copy so the caller's spec stays unchanged, and forces the appointment part
        // into the blob whatever the spec says.
        RecurrenceSpec r = *a.recurrence;
        r.appointment = true;
        m.set(nm(APPT, 0x8216, binary(0, recurrenceBlob(r))));
        m.set(nm(APPT, 0x8231, i32(0, 1)));
    }
    if (!a.timeZone.empty())
        m.set(nm(APPT, 0x8233, binary(0, a.timeZone)));
    if (!a.timeZoneDescription.empty())
        m.set(nm(APPT, 0x8234, text(0, a.timeZoneDescription)));
}

Message &appointment(Folder &f, const AppointmentSpec &a)
{
    Message &m = f.addMessage("IPM.Appointment");
    commonMessage(m, a.subject, a.start);
    setAppointmentProps(m, a);
    return m;
}

// Adds one changed occurrence as a hidden embedded message. replaceTime is the start the
// occurrence had in the series, while changed holds its new times. The series' recurrence blob is
// not updated here: its modifiedDates come from the spec given to appointment().
Attachment &addException(Message &appt, const AppointmentSpec &changed, uint64_t replaceTime)
{
    Attachment &at = appt.addEmbedded(changed.subject);
    at.set(boolean(0x7FFE, true));          // PidTagAttachmentHidden
    at.set(i32(0x7FFD, 2));                 // PidTagAttachmentFlags: exception
    at.set(systime(0x7FFB, changed.start)); // PidTagExceptionStartTime
    at.set(systime(0x7FFC, changed.end));   // PidTagExceptionEndTime
    at.set(systime(0x7FF9, replaceTime));   // PidTagExceptionReplaceTime
    at.set(i32(0x3714, 0));
    Message &e = *at.embedded;
    e.set(text(0x001A, "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}"));
    AppointmentSpec c = changed;
    // An exception is a single occurrence; without this reset setAppointmentProps would give it a
    // recurrence blob of its own.
    c.recurrence.reset();
    setAppointmentProps(e, c);
    e.set(nm(APPT, 0x8228, systime(0, replaceTime)));
    e.set(nm(APPT, 0x8223, boolean(0, false)));
    return at;
}

// ---------------------------------------------------------------------------------------------
// Contacts and distribution lists

void setContactEmail(Message &m, int n, std::string_view displayName, std::string_view email,
                     std::string_view addrType)
{
    // Address slots lie 0x10 apart and n counts from 1: n = 1 gives 0x8080, n = 2 gives 0x8090, n
    // = 3 gives 0x80A0.
    const uint32_t base = 0x8080 + uint32_t(n - 1) * 0x10;
    m.set(nm(ADDR, base, text(0, displayName)));
    m.set(nm(ADDR, base + 2, text(0, addrType)));
    m.set(nm(ADDR, base + 3, text(0, email)));
    m.set(nm(ADDR, base + 4, text(0, displayName)));
}

// The space is added only between two non-empty parts: "Ann" and "Lee" give "Ann Lee", "Ann" alone
// stays "Ann".
ContactSpec person(const std::string &given, const std::string &surname)
{
    ContactSpec c;
    c.givenName = given;
    c.surname = surname;
    c.displayName = given.empty() || surname.empty() ? given + surname : given + " " + surname;
    return c;
}

Message &contact(Folder &f, const ContactSpec &c)
{
    Message &m = f.addMessage("IPM.Contact");
    commonMessage(m, c.displayName, filetime(2024, 1, 1));
    m.set(text(0x3001, c.displayName));
    m.set(text(0x3A06, c.givenName));
    m.set(text(0x3A11, c.surname));
    // Surname first, for filing: "Lee, Ann" for the displayName "Ann Lee".
    m.set(nm(ADDR, 0x8005, text(0, c.surname + ", " + c.givenName)));
    auto opt = [&](uint16_t id, const std::string &v) {
        if (!v.empty())
            m.set(text(id, v));
    };
    opt(0x3A16, c.company);
    opt(0x3A17, c.jobTitle);
    opt(0x3A08, c.businessPhone);
    opt(0x3A09, c.homePhone);
    opt(0x3A1C, c.mobilePhone);
    auto optNamed = [&](uint32_t lid, const std::string &v) {
        if (!v.empty())
            m.set(nm(ADDR, lid, text(0, v)));
    };
    optNamed(0x8045, c.workStreet);
    optNamed(0x8046, c.workCity);
    optNamed(0x8047, c.workState);
    optNamed(0x8048, c.workPostalCode);
    optNamed(0x8049, c.workCountry);
    if (c.birthday)
        m.set(systime(0x3A42, *c.birthday));
    // Without a display name of its own, the address shows the contact's name.
    if (!c.email1.empty())
        setContactEmail(m, 1, c.email1DisplayName.empty() ? c.displayName : c.email1DisplayName, c.email1);
    return m;
}

// The picture is marked in two places, on the attachment (0x7FFF) and on the contact (0x8015); the
// file name alone does not mark it.
Attachment &setContactPhoto(Message &m, Bytes jpeg)
{
    Attachment &a = m.addAttachment("ContactPicture.jpg", std::move(jpeg), "image/jpeg");
    a.set(boolean(0x7FFF, true));
    a.set(boolean(0x7FFE, false));
    m.set(nm(ADDR, 0x8015, boolean(0, true)));
    return a;
}

// Wraps the entry ID of node n in store s: 4 zero flag bytes, the 16-byte provider GUID and the
// type byte come first, so the inner ID starts at byte 21.
Bytes wrappedEntryId(const Store &s, uint32_t n, uint8_t type)
{
    static const uint8_t kWrapped[16] = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                         0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};
    Bytes b(4, 0);
    b.insert(b.end(), kWrapped, kWrapped + 16);
    b.push_back(type);
    appendBytes(b, s.entryIdOf(n));
    return b;
}

// A 24-byte head, then name, address type and address, each with a terminator. The top flag bit
// tells a reader whether the strings are UTF-16 or 8-bit, so it has to follow the same `unicode`
// switch as the loop. In the 8-bit form the bytes are copied without conversion.
Bytes oneOffEntryId(std::string_view name, std::string_view addrType, std::string_view email, bool unicode)
{
    static const uint8_t kOneOff[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                        0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    Bytes b(4, 0);
    b.insert(b.end(), kOneOff, kOneOff + 16);
    append16(b, 0);                                   // version
    append16(b, uint16_t(unicode ? 0x8190 : 0x0190)); // flags: Unicode bit 15
    for (std::string_view s : {name, addrType, email}) {
        if (unicode) {
            appendBytes(b, utf16le(s));
            append16(b, 0);
        } else {
            b.insert(b.end(), s.begin(), s.end());
            b.push_back(0);
        }
    }
    return b;
}

// members and oneOffs are parallel lists: entry i of each stands for the same member. Both are
// stored as given, so the caller keeps their length and order equal.
Message &distList(Folder &f, std::string_view name, const std::vector<Bytes> &members,
                  const std::vector<Bytes> &oneOffs)
{
    Message &m = f.addMessage("IPM.DistList");
    commonMessage(m, name, filetime(2024, 1, 1));
    m.set(text(0x3001, name));
    m.set(nm(ADDR, 0x8053, text(0, name)));
    m.set(nm(ADDR, 0x8055, mvBinary(0, members)));
    m.set(nm(ADDR, 0x8054, mvBinary(0, oneOffs)));
    return m;
}

// ---------------------------------------------------------------------------------------------
// Tasks, notes, journal

Bytes taskAssigners(const std::vector<std::string> &names)
{
    // A count, then one size-prefixed record per name; each record is built apart because its size
    // precedes it. For "Bo" the one-off ID takes 24 + 6 + 10 + 2 = 42 bytes, and the record 4 + 42
    // + 3 + 6 = 55, with the name in 8-bit and again in UTF-16.
    Bytes b;
    append32(b, uint32_t(names.size()));
    for (const std::string &n : names) {
        const Bytes eid = oneOffEntryId(n, "SMTP", "", true);
        Bytes a;
        append32(a, uint32_t(eid.size()));
        appendBytes(a, eid);
        appendBytes(a, latin1(n));
        a.push_back(0);
        appendBytes(a, utf16le(n));
        append16(a, 0);
        append32(b, uint32_t(a.size()));
        appendBytes(b, a);
    }
    return b;
}

// The message dates are fixed, so the start, due and completion dates come from the spec alone;
// status, percentComplete and complete are written as given and not derived from one another.
Message &task(Folder &f, const TaskSpec &t)
{
    Message &m = f.addMessage("IPM.Task");
    commonMessage(m, t.subject, filetime(2024, 1, 1));
    m.set(nm(TASK, 0x8101, i32(0, t.status)));
    m.set(nm(TASK, 0x8102, f64(0, t.percentComplete)));
    m.set(nm(TASK, 0x811C, boolean(0, t.complete)));
    if (t.startDate) {
        // The start date goes into a task property and a common one, as the due date does below,
        // so that both places agree.
        m.set(nm(TASK, 0x8104, systime(0, *t.startDate)));
        m.set(nm(COMMON, 0x8516, systime(0, *t.startDate)));
    }
    if (t.dueDate) {
        m.set(nm(TASK, 0x8105, systime(0, *t.dueDate)));
        m.set(nm(COMMON, 0x8517, systime(0, *t.dueDate)));
    }
    if (t.dateCompleted)
        m.set(nm(TASK, 0x810F, systime(0, *t.dateCompleted)));
    if (!t.owner.empty())
        m.set(nm(TASK, 0x811F, text(0, t.owner)));
    if (!t.assigners.empty())
        m.set(nm(TASK, 0x8117, binary(0, taskAssigners(t.assigners))));
    m.set(nm(TASK, 0x8126, boolean(0, t.recurrence.has_value())));
    if (t.recurrence) {
        RecurrenceSpec r = *t.recurrence;
        // Ends the blob at endDate: a task's pattern has no times of day or exception blocks.
        r.appointment = false;
        m.set(nm(TASK, 0x8116, binary(0, recurrenceBlob(r))));
    }
    if (!t.body.empty())
        m.set(text(0x1000, t.body));
    return m;
}

Message &note(Folder &f, std::string_view body, uint32_t color)
{
    Message &m = f.addMessage("IPM.StickyNote");
    // The subject is the body up to its first line break: "Milk\r\nEggs" gives "Milk". Without a
    // break, find_first_of returns npos and the whole body is taken.
    const std::string_view firstLine = body.substr(0, body.find_first_of("\r\n"));
    commonMessage(m, firstLine, filetime(2024, 1, 1));
    m.set(text(0x1000, body));
    m.set(nm(NOTE, 0x8B00, i32(0, color)));
    m.set(nm(NOTE, 0x8B02, i32(0, 200)));
    m.set(nm(NOTE, 0x8B03, i32(0, 166)));
    m.set(nm(NOTE, 0x8B04, i32(0, 80)));
    m.set(nm(NOTE, 0x8B05, i32(0, 80)));
    return m;
}

// durationMinutes is stored as given and not computed from start and end, so a caller who wants
// them consistent sets all three.
Message &journal(Folder &f, const JournalSpec &j)
{
    Message &m = f.addMessage("IPM.Activity");
    commonMessage(m, j.subject, j.start);
    m.set(nm(LOG, 0x8700, text(0, j.type)));
    m.set(nm(LOG, 0x8712, text(0, j.typeDescription)));
    m.set(nm(LOG, 0x8706, systime(0, j.start)));
    m.set(nm(LOG, 0x8708, systime(0, j.end)));
    m.set(nm(LOG, 0x8707, i32(0, j.durationMinutes)));
    m.set(nm(LOG, 0x870C, i32(0, 0)));
    m.set(nm(COMMON, 0x8516, systime(0, j.start)));
    m.set(nm(COMMON, 0x8517, systime(0, j.end)));
    if (!j.companies.empty())
        m.set(nm(COMMON, 0x8539, mvText(0, j.companies)));
    if (!j.contacts.empty())
        m.set(nm(COMMON, 0x853A, mvText(0, j.contacts)));
    if (!j.keywords.empty())
        m.set(named(NamedKey::string(guids::PS_PUBLIC_STRINGS, "Keywords"), mvText(0, j.keywords)));
    if (!j.body.empty())
        m.set(text(0x1000, j.body));
    return m;
}

// ---- category lists ----

Message &categoryList(Folder &calendar, const std::vector<CategorySpec> &categories, int fillers)
{
    // Names are pasted into the XML as they are, so characters such as & or a double quote have to
    // arrive already escaped.
    std::string xml = "<?xml version=\"1.0\"?><categories>";
    const auto fill = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            xml += "<category name=\"Filler " + std::to_string(i) + "\" color=\"-1\" guid=\"{f}\"/>";
    };
    for (size_t i = 0; i < categories.size(); ++i) {
        // Fillers surround the middle category, so it lies deep inside a large list. With 3
        // categories and 10 fillers the order is category 0, fillers 0 to 4, category 1, fillers 5
        // to 9, category 2. An empty category list gets no fillers.
        if (i == categories.size() / 2)
            fill(0, fillers / 2);
        xml += "<category name=\"" + categories[i].name + "\" color=\"" +
               std::to_string(categories[i].color) + "\" guid=\"{" + std::to_string(i) + "}\"/>";
        if (i == categories.size() / 2)
            fill(fillers / 2, fillers);
    }
    xml += "</categories>";
    // The list is an associated item of the calendar folder, kept apart from its ordinary
    // messages, with the XML as raw bytes in 0x7C08.
    Message &m = calendar.addAssociated("IPM.Configuration.CategoryList");
    m.set(binary(0x7C08, xml));
    return m;
}

} // namespace pstfixture
