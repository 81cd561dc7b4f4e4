// pst_message_short.h: the message summary, recipient lists and address pairs.
//
// Item lists need only a light reading of a message: class, subject, sender, recipients, submit
// time, flags and importance. pst_short_msg_open makes that summary from one property context
// and the message's recipient table. The recipient lists are shared with the full message record;
// the address pairs (Exchange address, SMTP address, address type of each recipient) feed the
// address map above the core. Three small look-ups live here too: the charset of a property
// context, and the parent NID of a node.
#pragma once

#include <cstdint>

#include "pst_data.h"
#include "pst_date.h"
#include "pst_ndb.h"
#include "pst_ltp.h"

// One recipient. Strings are owned NUL-terminated UTF-8, never NULL once read.
struct pst_recipient {
    char *name;       // PidTagDisplayName of the recipient row; "" when the cell is empty
    uint8_t internet; // 1 when address is an SMTP address, else 0
    char *address;    // PidTagSmtpAddress when the row has one, else PidTagEmailAddress; "" when
                      // neither (for an Exchange recipient this is an X.500 address)
};

// The To, Cc and Bcc recipients of a message, each array in recipient-table row order. An array
// is NULL when its count is 0. Held by value; release with pst_recipient_list_free.
struct pst_recipient_list {
    uint32_t to_count;  // entries in to
    uint32_t cc_count;  // entries in cc
    uint32_t bcc_count; // entries in bcc
    pst_recipient *to;  // owned array, or NULL
    pst_recipient *cc;  // owned array, or NULL
    pst_recipient *bcc; // owned array, or NULL
};

// Recipient types of PidTagRecipientType.
enum : uint32_t {
    PST_RECIPIENT_TO = 1,
    PST_RECIPIENT_CC = 2,
    PST_RECIPIENT_BCC = 3,
};

// The summary of one message. Owned by the opener; release with pst_short_msg_free. Strings are
// owned NUL-terminated UTF-8.
struct pst_short_msg_handler {
    uint32_t nid;                  // the NID asked for
    char *subject;                 // PidTagSubject without its prefix marker; "" when absent
    char *sender_name;             // PidTagSentRepresentingName; "" when absent
    char *sender_email;            // PidTagSentRepresentingEmailAddress, else PidTagSenderEmailAddress
                                   // as pst_sender_address_read says; NULL when absent
    uint8_t sender_internet;       // 1 when sender_email is an SMTP address (pst_sender_address_read)
    pst_recipient_list recipients; // the recipient table; empty when missing or damaged
    pst_datetime submit_time;      // PidTagClientSubmitTime; 1970-01-01 00:00:00.000 when absent
    uint32_t reserved;             // always 0
    uint16_t kind;                 // item kind (PST_ITEM_KIND_*); 3 when the class is unusable
    char *message_class;           // PidTagMessageClass; "IPM.Note" when absent or unusable
    uint32_t internet_codepage;    // PidTagInternetCodepage; 0 when absent
    uint32_t message_codepage;     // the code page the strings are written in, as in the full
                                   // message: PidTagMessageCodepage, else the Internet code page,
                                   // else the folder's, else the file's (1252 in ANSI files); in
                                   // ANSI files 1200/1201/4094/65000/65001 read as 1252
    char *internet_charset;        // charset name of internet_codepage ("utf-8" when not listed)
    char *message_charset;         // charset name of message_codepage
    uint32_t flags;                // PidTagMessageFlags; 0 when absent (0x10: has attachments)
    uint32_t importance;           // PidTagImportance: 0 low, 1 normal, 2 high; 1 when absent
    pst_pc *pc;                    // the message's property context, kept open for later reads
    pst_datetime mail_date;        // the date mail readers get: PidTagClientSubmitTime, else
                                   // PidTagMessageDeliveryTime (0x0E06); all zero when it has
                                   // neither (as pst_msg_handler's mail_date)
    char *strings_charset;         // the charset the strings are decoded in, as the full message's
                                   // (pst_msg_converter_name): may be PST_CHARSET_UTF8_ELSE_CP1252
};

// Address pairs of one message, for the address map. Held by value; release with
// pst_pair_list_free.
struct pst_address_pair {
    char *email;        // PidTagEmailAddress as stored (X.500 for Exchange); NULL when undecodable
    char *smtp;         // PidTagSmtpAddress; NULL when undecodable
    char *address_type; // PidTagAddressType ("EX", "SMTP", ...); NULL when undecodable
};
struct pst_pair_list {
    uint32_t count;          // entries in pairs
    pst_address_pair *pairs; // owned array, or NULL
    uint32_t nid;            // the message's NID
    uint64_t bid_data;       // the message's bidData; 0 when unknown
};

// An empty summary: strings and the context NULL, counts 0, submit time zeroed. NULL when memory
// is short. Release with pst_short_msg_free.
pst_short_msg_handler *pst_short_msg_new(void);
// Reads the summary of message `nid`. bid 0: nid is a node of the node B-tree. bid not 0: nid is a
// subnode inside the subnode tree whose block is bid (a message embedded in an attachment).
// Returns NULL when the node or subnode does not exist, its property context cannot be read, or
// a property is present with the wrong type (an integer that is not a 32-bit integer of at least
// 4 bytes, a string that is neither 8-bit nor Unicode, a time that is not a FILETIME); the class
// alone is exempt. A damaged recipient table only empties the recipient list.
pst_short_msg_handler *pst_short_msg_open(pst_handler *pst, uint32_t nid, uint64_t bid);
// Frees the strings, the recipient arrays, the property context and the record, and sets *msg
// to NULL. NULL and a NULL *msg are accepted.
void pst_short_msg_free(pst_short_msg_handler **msg);

// Stores the counts and allocates three zero-filled arrays (none for a count of 0). When an
// allocation fails all three arrays are left NULL, the counts 0, and false is returned.
bool pst_recipient_list_init(pst_recipient_list *list, uint32_t to_count, uint32_t cc_count,
                             uint32_t bcc_count);
// Frees every recipient's strings and the three arrays and sets the arrays to NULL; the counts
// are left as they were. NULL is accepted.
void pst_recipient_list_free(pst_recipient_list *list);

// Reads the recipient table (the first subnode of NID type 0x12 in the subnode tree bid_sub) into
// *list, which need not be initialised. 8-bit strings are decoded with `charset` (NULL means
// "iso-8859-1"). Rows of a type other than To, Cc or Bcc are left out; the others keep their
// order. Returns true when the list was filled (empty for bid_sub 0 or no table); false when the
// table was damaged, a cell had the wrong type or did not decode, or memory was short: the list is
// then empty (counts 0, arrays NULL).
bool pst_recipients_read(pst_recipient_list *list, pst_handler *pst, uint64_t bid_sub, const char *charset);
// The sender's address of the message whose property context is pc, strings decoded with
// `charset`. *email becomes PidTagSentRepresentingEmailAddress (0x0065) (a new string, NULL when
// absent or undecodable) and *internet 1 when it is an SMTP address: when
// PidTagSentRepresentingAddressType (0x0064) is "SMTP" or "ORCL". When 0x0064 is absent, and only
// then, PidTagSenderAddressType (0x0C1E) decides the same way, provided PidTagSenderEmailAddress
// (0x0C1F) is not empty and either equals 0x0065 (ignoring ASCII case) or 0x0065 is absent, in
// which case *email is 0x0C1F. Returns false (with *email NULL and *internet 0) when 0x0064 or
// 0x0065 is present but not a string; unusable 0x0C1E or 0x0C1F values are passed over.
bool pst_sender_address_read(pst_pc *pc, const char *charset, char **email, uint8_t *internet);

// pst_recipients_read with the summary's bid_sub and strings' charset.
bool pst_short_msg_read_recipients(pst_recipient_list *list, pst_short_msg_handler *msg, pst_handler *pst,
                                   uint64_t bid_sub);

// A new string (free()): the charset name of the context's effective code page: the message code
// page when present, else the Internet code page when present and not 0, else the file's
// default, as the full message names the code page of its strings (its folder's code page aside).
// NULL when a code-page property is present but not a 32-bit integer, the context is not bound to
// a file, or memory is short.
char *pst_pc_charset(pst_pc *pc);

// Fills *list with the address pairs of message `nid`: one pair per recipient row that has all
// of PidTagAddressType, PidTagSmtpAddress and PidTagEmailAddress. Never fails outright: the list
// is empty (count 0, pairs NULL, bid_data 0) for a NULL pst, nid 0, a node or class that cannot
// be read, or a contact, distribution list, appointment, task or journal entry; a problem part
// way leaves the pairs appended so far.
void pst_pair_list_open(pst_pair_list *list, pst_handler *pst, uint32_t nid);
// Frees every pair's strings and the array and sets pairs to NULL; count is left. NULL accepted.
void pst_pair_list_free(pst_pair_list *list);

// The nidParent of node `nid` from its node B-tree entry; 0 when the node is not found.
uint32_t pst_parent_nid(pst_handler *pst, uint32_t nid);
