// pst_contact.h: contact, distribution-list, journal and task records.
//
// Each reader takes an opened full message (pst_message.h) and reads the kind-specific
// properties through its typed getters; named properties are looked up in their own property
// set (address, task, common or log), "Keywords" by its string name. Every record belongs to the
// caller and is released with its free function, which clears the caller's pointer. Strings are
// NUL-terminated UTF-8, dates separately allocated pst_datetime (NULL when absent), lists
// pst_string_list. The readers read the file: callers above the core serialise them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pst_appointment.h"
#include "pst_data.h"
#include "pst_date.h"

struct pst_msg_handler;

// E-mail set n: base LID B = 0x8080, 0x8090 or 0x80A0 (address property set).
struct pst_contact_email {
    char *display_name;          // B
    char *address_type;          // B + 2
    char *original_display_name; // B + 4
    char *address;               // B + 3
};

struct pst_contact_address {
    char *street;
    char *city;
    char *state; // state or province
    char *postal_code;
    char *country;
};

// Street properties that name the address groups of pst_contact_address_open.
enum : uint32_t {
    PST_ADDRESS_MAILING = 0x3A29, // 0x3A29 0x3A27 0x3A28 0x3A2A 0x3A26
    PST_ADDRESS_HOME = 0x3A5D,    // 0x3A5D 0x3A59 0x3A5C 0x3A5B 0x3A5A
    PST_ADDRESS_OTHER = 0x3A63,   // 0x3A63 0x3A5F 0x3A62 0x3A61 0x3A60
    PST_ADDRESS_WORK = 0x8045,    // 0x8045-0x8049 (address property set)
};

struct pst_contact_handler {
    char *nickname;                          // 0x3A4F
    char *generation;                        // 0x3A05
    char *display_name_prefix;               // 0x3A45
    char *surname;                           // 0x3A11
    char *middle_name;                       // 0x3A44
    char *given_name;                        // 0x3A06
    char *initials;                          // 0x3A0A
    pst_contact_email *email1;               // 0x8080 set
    pst_contact_email *email2;               // 0x8090 set
    pst_contact_email *email3;               // 0x80A0 set
    char *primary_fax;                       // 0x3A23
    char *business_fax;                      // 0x3A24
    char *home_fax;                          // 0x3A25
    pst_contact_address *home_address;       // 0x3A5D group
    pst_contact_address *work_address;       // 0x8045 group
    pst_contact_address *other_address;      // 0x3A63 group
    pst_contact_address *mailing_address;    // 0x3A29 group
    char *pager;                             // 0x3A21
    char *callback;                          // 0x3A02
    char *business_phone;                    // 0x3A08
    char *home_phone;                        // 0x3A09
    char *primary_phone;                     // 0x3A1A
    char *business_phone2;                   // 0x3A1B
    char *mobile_phone;                      // 0x3A1C
    char *radio_phone;                       // 0x3A1D
    char *car_phone;                         // 0x3A1E
    char *other_phone;                       // 0x3A1F
    char *assistant_phone;                   // 0x3A2E
    char *home_phone2;                       // 0x3A2F
    char *tty_tdd_phone;                     // 0x3A4B
    char *company_main_phone;                // 0x3A57
    char *telex;                             // 0x3A2C
    char *isdn;                              // 0x3A2D
    pst_datetime *birthday;                  // 0x3A42
    pst_datetime *wedding_anniversary;       // 0x3A41
    pst_datetime *birthday_local;            // 0x80DE (address set)
    pst_datetime *wedding_anniversary_local; // 0x80DF (address set)
    char *title;                             // 0x3A17
    char *company;                           // 0x3A16
    char *department;                        // 0x3A18
    char *office_location;                   // 0x3A19
    char *manager;                           // 0x3A4E
    char *assistant;                         // 0x3A30
    char *profession;                        // 0x3A46
    char *hobbies;                           // 0x3A43
    char *spouse;                            // 0x3A48
    char *language;                          // 0x3A0C
    char *location;                          // 0x3A0D
    char *organizational_id;                 // 0x3A10
    char *customer_id;                       // 0x3A4A
    char *government_id;                     // 0x3A07
    char *account;                           // 0x3A00
    char *personal_home_page;                // 0x3A50
    char *business_home_page;                // 0x3A51
};

// The embedded entry of a distribution-list member in this store (all zero for others).
struct pst_distlist_entry {
    uint32_t flags;
    uint8_t uid[16];
    uint32_t nid;
};

// Members from PidLidDistributionListMembers (0x8055).
struct pst_distlist_members {
    uint32_t count;
    uint8_t *types;               // count entry-type bytes (owned); NULL when count is 0
    pst_distlist_entry **entries; // count owned entries (owned array); NULL when count is 0
};

// One-off members from PidLidDistributionListOneOffMembers (0x8054).
struct pst_distlist_oneoffs {
    uint32_t count;
    char **display_names; // count owned strings each (owned arrays); NULL when count is 0
    char **address_types;
    char **addresses;
};

struct pst_journal_handler {
    char *log_type;             // 0x8700 (log set)
    char *description;          // 0x8712
    pst_datetime *start;        // 0x8706
    pst_datetime *end;          // 0x8708
    uint32_t duration;          // 0x8707; 0 when absent
    uint32_t flags;             // 0x870C; 0 when absent
    uint32_t icon_index;        // PidTagIconIndex 0x1080; 3 when absent
    uint8_t document_printed;   // 0x870E; 0 when absent
    uint8_t document_saved;     // 0x870F
    uint8_t document_routed;    // 0x8710
    uint8_t document_posted;    // 0x8711
    pst_string_list *companies; // 0x8539 (common set); NULL when absent
    pst_string_list *keywords;  // string name "Keywords"; NULL when absent
    pst_string_list *contacts;  // 0x853A (common set); NULL when absent
};

// Task record; the comment gives the property and the value when it is absent.
struct pst_task_handler {
    pst_datetime *common_start;         // 0x8516 (common)
    pst_datetime *common_end;           // 0x8517 (common)
    uint32_t icon_index;                // 0x1080; 1280
    uint32_t task_mode;                 // 0x8518 (common); 0
    uint32_t status;                    // 0x8101; 0
    double percent_complete;            // 0x8102; 0
    pst_datetime *start_date;           // 0x8104
    pst_datetime *due_date;             // 0x8105
    uint8_t reset_reminder;             // 0x8107; 0
    uint8_t accepted;                   // 0x8108; 0
    uint8_t dead_occurrence;            // 0x8109; 0
    pst_datetime *date_completed;       // 0x810F
    pst_datetime *last_update;          // 0x8115
    uint32_t actual_effort;             // 0x8110; 0xFFFFFFFF
    uint32_t estimated_effort;          // 0x8111; 0xFFFFFFFF
    uint32_t version;                   // 0x8112; 0xFFFFFFFF
    uint32_t state;                     // 0x8113; 0xFFFFFFFF
    pst_recurrence_handler *recurrence; // 0x8116; NULL
    pst_string_list *assigners;         // 0x8117 display names; empty list when absent
    uint8_t status_on_complete;         // 0x8119; 0
    uint32_t history;                   // 0x811A; 0xFFFFFFFF
    uint8_t updates;                    // 0x811B; 0
    uint8_t complete;                   // 0x811C; 0
    uint8_t creator;                    // 0x811E; 1
    char *owner;                        // 0x811F
    uint32_t multiple_recipients;       // 0x8120; 0xFFFFFFFF
    char *assigner;                     // 0x8121
    char *last_user;                    // 0x8122
    uint32_t ordinal;                   // 0x8123; 0xFFFFFFFF
    char *last_delegate;                // 0x8125
    uint8_t recurring;                  // 0x8126; 0
    uint32_t ownership;                 // 0x8129; 0
    uint32_t acceptance_state;          // 0x812A; 0
    uint8_t fix_offline;                // 0x812C; 0
    uint8_t global_id[16];              // 0x8519 (common), only when exactly 16 bytes; zero
    uint8_t processed;                  // PidTagProcessed 0x7D01; 0
    char *billing;                      // 0x8534 (common)
    char *mileage;                      // 0x8535 (common)
    pst_string_list *companies;         // 0x8539 (common); empty list when absent
    pst_string_list *keywords;          // "Keywords"; empty list when absent
    pst_string_list *contacts;          // 0x853A (common); empty list when absent
    uint8_t reminder_set;               // 0x8503 (common); 0
    pst_datetime *reminder_time;        // 0x8502 (common)
    uint8_t reminder_sound;             // 0x851E (common); 0
};

// ---- contacts --------------------------------------------------------------------------------

pst_contact_handler *pst_contact_new(void);
// The contact fields of msg; NULL without a message or property context.
pst_contact_handler *pst_contact_open(pst_msg_handler *msg);
void pst_contact_free(pst_contact_handler **contact);

pst_contact_email *pst_contact_email_new(void);
// E-mail set of base LID 0x8080, 0x8090 or 0x80A0; an empty set for any other base.
pst_contact_email *pst_contact_email_open(pst_msg_handler *msg, uint32_t base_lid);
void pst_contact_email_free(pst_contact_email **email);

pst_contact_address *pst_contact_address_new(void);
// The address group named by its street property (PST_ADDRESS_*); an empty address for others.
pst_contact_address *pst_contact_address_open(pst_msg_handler *msg, uint32_t street_property);
void pst_contact_address_free(pst_contact_address **address);

// ---- distribution lists ------------------------------------------------------------------------

// Records of n members (zeroed entries, empty strings not yet set: NULL); NULL when memory is
// short.
pst_distlist_members *pst_distlist_members_new(uint32_t n);
pst_distlist_oneoffs *pst_distlist_oneoffs_new(uint32_t n);
// Members of msg; empty when the property is missing or undecodable; NULL only when memory is
// short or msg is NULL.
pst_distlist_members *pst_distlist_open(pst_msg_handler *msg);
void pst_distlist_free(pst_distlist_members **members);
pst_distlist_oneoffs *pst_distlist_oneoff_open(pst_msg_handler *msg);
void pst_distlist_oneoff_free(pst_distlist_oneoffs **oneoffs);

// Offset of the first NUL byte within n bytes; -1 when none.
int64_t pst_find_nul(const uint8_t *bytes, uint64_t n);
// Offset of the first two-byte NUL at an even offset within n bytes; -1 when none.
int64_t pst_find_wide_nul(const uint8_t *bytes, uint64_t n);

// ---- journal and tasks ---------------------------------------------------------------------------

pst_journal_handler *pst_journal_new(void);
pst_journal_handler *pst_journal_open(pst_msg_handler *msg);
void pst_journal_free(pst_journal_handler **journal);

pst_task_handler *pst_task_new(void);
pst_task_handler *pst_task_open(pst_msg_handler *msg);
void pst_task_free(pst_task_handler **task);
// The display names of a PidLidTaskAssigners blob (always a list; empty when malformed or with a
// count outside 1-10,000); NULL when memory is short.
pst_string_list *pst_task_assigners_parse(const uint8_t *bytes, uint64_t length);
