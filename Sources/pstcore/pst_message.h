// pst_message.h: the full message record and its staged loader.
//
// A message shown, saved as RFC 822 text or exported needs far more than its list row: the body
// in the best stored format, the attachments, and the MIME structure from which RFC 822 text is
// assembled. pst_msg_open fills a pst_msg_handler in stages chosen by a flags byte, so each caller
// pays only for what it needs:
//
//   FLAGS  STAGES RUN
//     1    envelope (class, code pages, subject, dates, sender, IDs, recipients)
//     2    envelope, attachment table (row names, sizes, methods, IDs)
//     5    envelope, attachment table, body
//   other  all: envelope, attachment table, body, attachments and S/MIME, MIME structure
//          (attachments opened with base64 data for flags 4 and 6, else with the flags themselves)
//
// The loader reads the file through the property and table contexts of the core and takes no
// lock: callers above the core serialise every call that reads the file.
#pragma once

#include <cstdint>

#include "pst_attachment.h"
#include "pst_data.h"
#include "pst_date.h"
#include "pst_message_short.h"

struct pst_handler;
struct pst_pc;
struct pst_contact_handler;

// Body kinds (pst_msg_handler.body_kind).
enum : uint8_t {
    PST_BODY_HTML = 1,          // PidTagHtml
    PST_BODY_RTF = 2,           // decompressed PidTagRtfCompressed without encapsulated HTML
    PST_BODY_HTML_FROM_RTF = 3, // HTML extracted from the RTF
    PST_BODY_PLAIN = 4,         // PidTagBody in UTF-8
    PST_BODY_SIGNED = 5,        // content of a multipart/signed attachment
    PST_BODY_PKCS7 = 6,         // PKCS #7 data as base64 text
};

// MIME structures (pst_msg_handler.structure); 0 until the S/MIME or MIME step sets it.
enum : uint8_t {
    PST_MIME_SINGLE = 1,        // one text part
    PST_MIME_RELATED = 2,       // multipart/related: body and inline attachments
    PST_MIME_MIXED = 3,         // multipart/mixed: body and attachments
    PST_MIME_MIXED_RELATED = 4, // multipart/mixed whose first part is multipart/related
    PST_MIME_SIGNED = 5,        // multipart/signed
    PST_MIME_PKCS7 = 6,         // application/pkcs7-mime
};

// Part kinds of the part table.
enum : uint8_t {
    PST_PART_BODY = 1,       // the body text
    PST_PART_RELATED = 2,    // the multipart/related container
    PST_PART_INLINE = 5,     // an inline (related) attachment
    PST_PART_ATTACHMENT = 6, // an attachment
    PST_PART_EMBEDDED = 7,   // an embedded message
};

// Load flags of pst_msg_open.
enum : uint8_t {
    PST_LOAD_ENVELOPE = 1,
    PST_LOAD_TABLE = 2,
    PST_LOAD_BODY = 5,
    PST_LOAD_ALL = 0,      // any value other than 1, 2 and 5 runs every stage
    PST_LOAD_ALL_DATA = 6, // every stage, attachments with their base64 data
    PST_LOAD_ALL_RAW = 7,  // every stage, attachments with their raw bytes
};

// Embedded messages nest at most this deep (a message of the node B-tree is depth 0).
inline constexpr uint8_t PST_MSG_MAX_DEPTH = 32;

// One part of a message's MIME structure.
struct pst_msg_part {
    char *section;                      // "1", "1.1", "2", ...; owned
    uint8_t kind;                       // PST_PART_*
    pst_data mime_header;               // owned by the part for PST_PART_BODY only; else shares the related
                                        // header of the message or the attachment's MIME header (not freed)
    pst_attachment_handler *attachment; // NULL for kinds 1 and 2; not owned
    pst_msg_handler *message;           // this message (kinds 1, 2, 5), the embedded one (7), NULL (6);
                                        // not owned
};

// The full message record. Strings are NUL-terminated UTF-8 on the heap, owned by the record.
// Release with pst_msg_free.
struct pst_msg_handler {
    pst_handler *pst;               // the open file; not owned
    pst_pc *pc;                     // the message's property context; owned
    uint64_t bidData;               // from the node B-tree entry or the subnode entry
    uint64_t bidSub;                // the message's own subnode tree; 0 when it has none
    uint32_t nid;                   // node or subnode NID of the message
    uint64_t container_bid;         // subnode tree the message was opened in; 0 in the node B-tree
    uint32_t internet_codepage;     // PidTagInternetCodepage (0x3FDE); 0 when absent
    char *internet_charset;         // charset name of the Internet code page (replaced while loading)
    uint32_t message_codepage;      // PidTagMessageCodepage (0x3FFD), with the fallbacks of the loader
    char *subject;                  // PidTagSubject without its prefix marker; "" when absent
    pst_datetime submit_time;       // PidTagClientSubmitTime (0x0039); 1970-01-01 when absent
    pst_datetime creation_time;     // PidTagCreationTime (0x3007); 1970-01-01 when absent
    pst_datetime modification_time; // PidTagLastModificationTime (0x3008); 1970-01-01 when absent
    char *sender_name;              // PidTagSentRepresentingName (0x0042); "" when absent
    char *sender_email;             // PidTagSentRepresentingEmailAddress (0x0065), else the sender's own
                                    // (0x0C1F), as pst_sender_address_read says; NULL when absent
    uint8_t sender_internet;        // 1 when sender_email is an SMTP address (pst_sender_address_read)
    uint32_t reserved;              // always 0
    uint32_t flags;                 // PidTagMessageFlags (0x0E07); bit 0x10: has attachments
    uint32_t importance;  // PidTagImportance (0x0017): 0 low, 1 normal, 2 high; 1 (normal) when absent
    uint32_t sensitivity; // PidTagSensitivity (0x0036): 1-3; 255 when absent
    char *message_id;     // PidTagInternetMessageId (0x1035); NULL when absent
    char *references;     // PidTagInternetReferences (0x1039); NULL when absent
    char *in_reply_to;    // PidTagInReplyToId (0x1042); NULL when absent
    pst_recipient_list recipients;        // the recipient table
    pst_data body;                        // the chosen body; after the MIME step its quoted-printable text
    uint8_t body_kind;                    // PST_BODY_*; 4 in a new record
    pst_data top_mime_header;             // Content-Type (and -Transfer-Encoding) lines of the first level
    char *related_boundary;               // boundary of the multipart/related level
    char *mixed_boundary;                 // boundary of the multipart/mixed level
    pst_data related_header;              // "Content-Type: multipart/related; boundary=\"...\"\r\n"
    pst_data mixed_header;                // "Content-Type: multipart/mixed; boundary=\"...\"\r\n"
    char *reserved_strings[6];            // always NULL (freed when set)
    int8_t content;                       // 1 when the attachments were opened with their base64 data
    uint32_t attachment_count;            // opened attachments
    uint32_t related_count;               // opened attachments the HTML body refers to
    uint32_t mixed_count;                 // the other opened attachments
    pst_attachment_handler **attachments; // opened attachments in display order; owned
    uint8_t structure;                    // PST_MIME_*; 0 until set
    uint16_t part_count;                  // entries of parts
    pst_msg_part *parts;                  // the part table; owned
    uint16_t row_count;                   // rows of the attachment table
    char **row_names;                     // file name of each row; owned
    uint32_t *row_sizes;                  // PidTagAttachSize (0x0E20) of each row
    uint32_t *row_methods;                // PidTagAttachMethod (0x3705) of each row
    uint32_t *row_ids;                    // row ID of each row: the NID of the attachment's subnode
    uint64_t own_subnode_bid;             // for a message opened inside a subnode tree: its bidSub (where
                                          // its attachment subnodes are found); else 0. Kept in 64 bits:
                                          // Unicode files have 64-bit block IDs
    uint32_t load_flags;                  // the flags byte of pst_msg_open
    pst_contact_handler *contact;         // for item kind 1 only; owned
    uint16_t item_kind;                   // item kind of the class (1-7); 0 when the class is absent
    char *message_class;                  // PidTagMessageClass; "IPM.Note" when unusable; NULL when absent
    uint8_t signed_smime;                 // set by the S/MIME step: multipart/signed content
    uint8_t pkcs7_smime;                  // set by the S/MIME step: PKCS #7 content
    uint8_t signed_class;                 // class begins "IPM.Note.SMIME.MultipartSigned"
    uint8_t opaque_class;                 // class begins "IPM.Note.SMIME" (and not the signed class)
    uint8_t depth;                        // nesting depth: 0 for a message of the node B-tree, +1 for each
                                          // embedded level (at most PST_MSG_MAX_DEPTH)
    pst_datetime mail_date;               // the date for mail readers: PidTagClientSubmitTime, else
                                          // PidTagMessageDeliveryTime (0x0E06); all zero when it has neither
                                          // (read pst_msg_mail_date)
    char *strings_charset;                // the charset its 8-bit strings are read in: a converter name, or
                           // PST_CHARSET_UTF8_ELSE_CP1252 (pst_msg_converter_name gives a copy)
    uint32_t folder_codepage; // the code page its folder states, for a message that states
                              // neither code page itself (its texts read in it); else 0
};

// An empty record: pointers NULL, counts 0, dates zeroed, body kind 4, sensitivity and flags 0.
// NULL when memory is short.
pst_msg_handler *pst_msg_new(void);

// Loads message nid with the stages the flags name. bid 0: nid is a node of the node B-tree;
// bid not 0: nid is a subnode of the subnode tree of bid (an embedded message). Returns the
// record (free with pst_msg_free) or NULL when any stage fails. Success means no damage was seen
// in what the stages read, not that every property is sound.
pst_msg_handler *pst_msg_open(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags);

// Frees every owned field and the record, and sets *msg to NULL. NULL is accepted.
void pst_msg_free(pst_msg_handler **msg);

// The message's date for mail readers (the Date field, the ENVELOPE date, the date of an mbox
// "From " line): the submit time, else the delivery time, the same date the message list shows.
// Returns true with *out set, or false with *out all zero when the message has neither (or was
// not loaded, or msg is NULL). Reads only the record.
bool pst_msg_mail_date(const pst_msg_handler *msg, pst_datetime *out);

// Runs the attachment-table stage alone on an envelope-loaded record (nid and bid are ignored).
// Returns msg, or NULL after freeing it when the stage fails.
pst_msg_handler *pst_msg_load_attachments(pst_handler *pst, uint32_t nid, uint32_t bid, pst_msg_handler *msg);

// Body getters; each returns a new pst_data (free with pst_data_free), zeroed when absent.
// PidTagHtml (0x1013) as stored; a NUL is added after the data when its last byte is not NUL
// (the length stays the stored length).
pst_data pst_msg_html_body(pst_msg_handler *msg);
// PidTagHtml in UTF-8, read in the charset a full load labels it with (the first that holds its
// bytes of its Internet code page, its own declaration, its message code page and its folder's,
// else the file's), at any load level, as pst_charset_to_utf8 gives it (its length counts the NUL
// that ends it). Zeroed when absent, empty or not converted.
pst_data pst_msg_html_body_utf8(pst_msg_handler *msg);
// The charset pst_msg_html_body_utf8 reads `html` (PidTagHtml as pst_msg_html_body gives it) in, as
// a new string (free()); NULL when msg is NULL, the HTML is empty or memory is short.
char *pst_msg_html_charset(pst_msg_handler *msg, pst_data html);
// PidTagRtfCompressed (0x1009) decompressed; zeroed when absent or when it does not decompress.
pst_data pst_msg_rtf_body(pst_msg_handler *msg);
// PidTagBody (0x1000) in UTF-8 (8-bit text decoded with the charset pst_msg_body_charset gives
// with selector 1, whatever the load made of internet_charset).
pst_data pst_msg_plain_body(pst_msg_handler *msg);

// The code page and charset for the plain body. Selector not 0: the first charset that holds the
// bytes of an 8-bit PidTagBody, of the Internet code page and then the message code page (65001
// in an ANSI file: UTF-8 for bytes that are UTF-8 beyond ASCII, else 1252), else the file's
// (code page 0): cp1252 in an ANSI file, in a Unicode file utf-8 when the bytes are UTF-8, else
// cp1252. Selector 0: PidTagMessageCodepage's. *charset receives a new string (free()). Both
// outputs are left untouched when a code-page property is mistyped or msg is NULL.
void pst_msg_body_charset(pst_msg_handler *msg, uint32_t *codepage, char **charset, uint8_t selector);

// Typed property getters on a loaded record. IDs from 0x8000 are named-property IDs. They read the
// file through the message's property context.
pst_data pst_msg_get_binary(pst_msg_handler *msg, uint32_t id);        // zeroed when absent
char *pst_msg_get_string(pst_msg_handler *msg, uint32_t id);           // new UTF-8 or NULL
pst_datetime *pst_msg_get_datetime(pst_msg_handler *msg, uint32_t id); // new or NULL
int pst_msg_get_bool(pst_msg_handler *msg, uint32_t id);               // 1, 0; -1 when absent
uint32_t *pst_msg_get_uint32(pst_msg_handler *msg, uint32_t id);       // new or NULL
double *pst_msg_get_double(pst_msg_handler *msg, uint32_t id);         // new or NULL
pst_string_list *pst_msg_get_multi_string(pst_msg_handler *msg, uint32_t id);
pst_string_list *pst_msg_get_multi_string_by_name(pst_msg_handler *msg, const char *name);
// The same property of message `nid` of the node B-tree read from its property context alone,
// without opening the message (no envelope, recipient or attachment table): a few block reads
// where pst_msg_open makes many, for lists that need one value of thousands of messages. Sets
// *readable (when given) to 1 once the context is read, 0 when it is missing or unreadable; the
// result is NULL also when the property is absent or not a multi-string.
pst_string_list *pst_node_get_multi_string_by_name(pst_handler *pst, uint32_t nid, const char *name,
                                                   int *readable);

// The charset the message's 8-bit strings are read in (its strings_charset): a new string, the
// converter name (upper-case column of the code-page table) of the code page they are written in,
// or PST_CHARSET_UTF8_ELSE_CP1252 where UTF-8 and cp1252 text may both be (code page 65001 in an
// ANSI file, no code page in a Unicode file). NULL when msg is NULL or not loaded (a record of
// pst_msg_new), or memory is short.
char *pst_msg_converter_name(pst_msg_handler *msg);

// Reads msg's recipient table (from its bidSub) into list, decoding 8-bit strings with
// pst_msg_converter_name. Any failure leaves the list empty.
void pst_msg_read_recipients(pst_recipient_list *list, pst_msg_handler *msg);
