// ItemKinds.h: ready-made messages of the kinds the application reads (mail with plain, HTML
// and compressed RTF bodies, S/MIME, appointments, contacts, distribution lists, tasks, notes,
// journal entries) and the binary structures they carry (compressed RTF, recurrence patterns,
// time-zone rules, entry IDs).
//
// Each builder adds a message to a folder and returns it; add or replace properties with
// Message::set afterwards.
#pragma once

#include "PstFixture.h"

namespace pstfixture
{

// ---------------------------------------------------------------------------------------------
// Compressed RTF

// LZFu-compressed RTF (compress = true) or the uncompressed "MELA" form (CRC 0).
Bytes compressRtf(std::string_view rtf, bool compress = true);
// Decompresses either form; returns false on malformed input.
bool decompressRtf(const Bytes &data, std::string &rtf);

// ---------------------------------------------------------------------------------------------
// OLE objects

// A compound file (version 3) holding the given streams (names in UTF-8; streams below 4096
// bytes go into the mini stream).
Bytes compoundFile(const std::vector<std::pair<std::string, Bytes>> &streams);
// An OLE object whose presentation stream "\x02OlePres000" carries the picture after a standard
// clipboard format (3 metafile, 8 DIB, 14 enhanced metafile), with its "\x01Ole" stream.
// Use with Message::addOle.
Bytes oleObject(const Bytes &picture, uint32_t clipboardFormat = 3, uint32_t width = 100,
                uint32_t height = 100);

// ---------------------------------------------------------------------------------------------
// Mail

namespace mail
{
// Plain-text mail: class, subject, body, sender, submit and delivery times, flags (read).
Message &plain(Folder &f, std::string_view subject, std::string_view body,
               std::string_view fromName = "Alice Sender", std::string_view fromEmail = "alice@example.com",
               uint64_t date = filetime(2024, 1, 15, 10, 30, 0));
// HTML body (PidTagHtml 0x1013, binary bytes in the given code page, PidTagInternetCodepage).
void setHtml(Message &m, std::string_view html, uint32_t internetCodepage = 65001);
// RTF body (PidTagRtfCompressed 0x1009, PidTagRtfInSync 0x0E1F).
void setRtf(Message &m, std::string_view rtf, bool compressed = true);
void setSender(Message &m, std::string_view name, std::string_view email, std::string_view addrType = "SMTP");
// Message code page (0x3FFD) and Internet code page (0x3FDE).
void setCodepages(Message &m, uint32_t messageCodepage, uint32_t internetCodepage);
// Message-ID (0x1035), In-Reply-To (0x1042), References (0x1039); empty ones are not set.
void setInternetIds(Message &m, std::string_view messageId, std::string_view inReplyTo = "",
                    std::string_view references = "");
// Transport message headers (0x007D).
void setTransportHeaders(Message &m, std::string_view headers);
// A signed message: class IPM.Note.SMIME.MultipartSigned, one attachment of type
// multipart/signed holding the whole MIME entity (headers, CRLF CRLF, body).
Message &smimeSigned(Folder &f, std::string_view subject, std::string_view mimeEntity);
// An opaque (encrypted or signed-data) message: class IPM.Note.SMIME, one attachment smime.p7m
// of type application/pkcs7-mime with the DER bytes.
Message &smimeOpaque(Folder &f, std::string_view subject, Bytes pkcs7);
// The same two as a message that `outer` carries as an attachment (method 5), as Outlook stores a
// signed or encrypted message forwarded as an attachment; the message is the attachment's
// `embedded`.
Attachment &forwardedSmimeSigned(Message &outer, std::string_view subject, std::string_view mimeEntity);
Attachment &forwardedSmimeOpaque(Message &outer, std::string_view subject, Bytes pkcs7);
} // namespace mail

// ---------------------------------------------------------------------------------------------
// Calendar

struct SystemTime {
    uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0,
             wMilliseconds = 0;
};
// The 48-byte PidLidTimeZoneStruct.
Bytes timeZoneStruct(int32_t bias, int32_t standardBias, int32_t daylightBias, SystemTime standardDate,
                     SystemTime daylightDate, uint16_t standardYear = 0, uint16_t daylightYear = 0);

// Minutes since 1601-01-01 (the unit of recurrence dates).
uint32_t minutesSince1601(int year, int month, int day, int hour = 0, int minute = 0);

struct RecurrenceSpec {
    uint16_t frequency = 0x200B; // 0x200A daily, 0x200B weekly, 0x200C monthly, 0x200D yearly
    uint16_t patternType = 1;    // 0 day, 1 week, 2 month, 3 month-nth, 4 month-end
    uint16_t calendarType = 0;
    uint32_t firstDateTime = 0;
    uint32_t period = 1;
    uint32_t slidingFlag = 0;
    uint32_t patternSpecific1 = 0; // week: day mask; month: day; month-nth: day mask
    uint32_t patternSpecific2 = 0; // month-nth: week number
    uint32_t endType = 0x2023;     // 0x2021 after date, 0x2022 after n, 0x2023 never
    uint32_t occurrenceCount = 10;
    uint32_t firstDOW = 0;
    std::vector<uint32_t> deletedDates;
    std::vector<uint32_t> modifiedDates;
    uint32_t startDate = 0;
    uint32_t endDate = 0x5AE980DF; // "no end"
    // Appointment part (not written for tasks).
    bool appointment = true;
    uint32_t readerVersion2 = 0x3006, writerVersion2 = 0x3006;
    uint32_t startTimeOffset = 0, endTimeOffset = 0;
    uint16_t readerVersion = 0x3004, writerVersion = 0x3004;
};
Bytes recurrenceBlob(const RecurrenceSpec &r);

struct AppointmentSpec {
    std::string subject = "Meeting";
    std::string location;
    uint64_t start = filetime(2024, 3, 4, 9, 0, 0);
    uint64_t end = filetime(2024, 3, 4, 10, 0, 0);
    bool allDay = false;
    uint32_t busyStatus = 2;
    int32_t reminderMinutes = -1; // -1: no reminder
    std::optional<RecurrenceSpec> recurrence;
    Bytes timeZone; // PidLidTimeZoneStruct, empty for none
    std::string timeZoneDescription;
    std::string attendees; // PidLidAllAttendeesString
    std::string body;
};
Message &appointment(Folder &f, const AppointmentSpec &a);
// An exception of a recurring appointment: a hidden attachment (method 5) whose embedded
// message carries the changed occurrence; replaceTime is the original start (UTC FILETIME).
Attachment &addException(Message &appointment, const AppointmentSpec &changed, uint64_t replaceTime);

// ---------------------------------------------------------------------------------------------
// Contacts and distribution lists

struct ContactSpec {
    std::string displayName = "John Smith";
    std::string givenName = "John", surname = "Smith";
    std::string company, jobTitle;
    std::string email1, email1DisplayName;
    std::string businessPhone, homePhone, mobilePhone;
    std::string workStreet, workCity, workState, workPostalCode, workCountry;
    std::optional<uint64_t> birthday;
};
Message &contact(Folder &f, const ContactSpec &c);
// A person: `given` and `surname` (either may be empty) and the display name made of them.
ContactSpec person(const std::string &given, const std::string &surname = "");
// E-mail set n (1 to 3): display name, address type, address, original display name.
void setContactEmail(Message &m, int n, std::string_view displayName, std::string_view email,
                     std::string_view addrType = "SMTP");
// The contact photo: an attachment ContactPicture.jpg with PidTagAttachmentContactPhoto, and
// PidLidHasPicture on the contact.
Attachment &setContactPhoto(Message &m, Bytes jpeg);

// The wrapped entry ID of a member that is a message of this store (type 0xC3 = contact).
Bytes wrappedEntryId(const Store &s, uint32_t nid, uint8_t type = 0xC3);
// A one-off entry ID (display name, address type, address), UTF-16 or 8-bit strings.
Bytes oneOffEntryId(std::string_view name, std::string_view addrType, std::string_view email,
                    bool unicode = true);
// A distribution list: PidLidDistributionListName, Members (0x8055) and OneOffMembers (0x8054).
Message &distList(Folder &f, std::string_view name, const std::vector<Bytes> &members,
                  const std::vector<Bytes> &oneOffs);

// ---------------------------------------------------------------------------------------------
// Tasks, notes, journal entries

struct TaskSpec {
    std::string subject = "Task";
    uint32_t status = 0; // 0 not started, 1 in progress, 2 complete, 3 waiting, 4 deferred
    double percentComplete = 0;
    std::optional<uint64_t> startDate, dueDate, dateCompleted;
    bool complete = false;
    std::string owner;
    std::vector<std::string> assigners;       // names for PidLidTaskAssigners
    std::optional<RecurrenceSpec> recurrence; // written with appointment = false
    std::string body;
};
Message &task(Folder &f, const TaskSpec &t);
// PidLidTaskAssigners blob for the given display names.
Bytes taskAssigners(const std::vector<std::string> &names);

Message &note(Folder &f, std::string_view text, uint32_t color = 3);

struct JournalSpec {
    std::string subject = "Phone call";
    std::string type = "Phone call"; // PidLidLogType
    std::string typeDescription = "Phone call";
    uint64_t start = filetime(2024, 2, 1, 14, 0, 0);
    uint64_t end = filetime(2024, 2, 1, 14, 30, 0);
    uint32_t durationMinutes = 30;
    std::vector<std::string> companies, contacts, keywords;
    std::string body;
};
Message &journal(Folder &f, const JournalSpec &j);

// ---------------------------------------------------------------------------------------------
// Category lists

struct CategorySpec {
    std::string name;
    int color = 0; // 0-24 a colour, -1 none
};
// An "IPM.Configuration.CategoryList" message in the associated contents of `calendar` (the
// store's calendar folder) whose 0x7C08 is the XML list of `categories`, in order. `fillers`
// categories "Filler 0", "Filler 1", ... (no colour) stand half before and half after the middle
// one, so that a long list lies in many blocks with the middle one far from both ends.
Message &categoryList(Folder &calendar, const std::vector<CategorySpec> &categories, int fillers = 0);

} // namespace pstfixture
