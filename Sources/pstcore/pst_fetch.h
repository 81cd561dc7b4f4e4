// pst_fetch.h: RFC 822 text of a loaded message, IMAP-style.
//
// Everything that leaves the program as mail text (EML files, messages handed to a mail program,
// mbox export) is assembled here from a pst_msg_handler loaded with every stage. The interface is
// modelled on IMAP FETCH: the whole text, the header (all fields or a filtered list), the text
// after the header, or the body or MIME header of one section "n" or "n.m". Sections follow the
// part table of the message: "1" the body (for a message whose first part is multipart/related,
// "1" is that container and "1.1", "1.2" ... its body and inline images), "2", "3" ... the
// attachments; "n.m" continues in the part table of an embedded message at part n.
//
// The text of a message reads (structure 4, multipart/mixed whose first part is related):
//
//   header fields, empty line
//   CRLF "--" M CRLF  multipart/related header, CRLF "--" B CRLF body header and body,
//                     CRLF "--" B CRLF header and data of each inline image, CRLF "--" B "--" CRLF
//   CRLF "--" M CRLF  header and data (or whole text of an embedded message), per attachment
//   CRLF "--" M "--" CRLF
//
// Results are pst_data by value (free with pst_data_free); an empty one means nothing or failure.
// For a message whose attachments were loaded without their data (content flag 0), the text is
// not made: the result has no bytes (bytes NULL) and only its length, which is the byte length
// the full text would have.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pst_data.h"

struct pst_msg_handler;
struct pst_msg_part;
struct pst_attachment_handler;

// What codes of pst_msg_fetch.
enum : uint16_t {
    PST_FETCH_RFC822 = 1,        // the whole text: header (all fields) and text
    PST_FETCH_HEADER = 2,        // the header (all fields, or only those of the list when given)
    PST_FETCH_HEADER_FIELDS = 3, // the header with only the fields of the list
    PST_FETCH_HEADER_NOT = 4,    // the header without the fields of the list
    PST_FETCH_BODY = 5,          // the body of the section
    PST_FETCH_MIME = 6,          // the MIME header of the section
    PST_FETCH_TEXT = 7,          // everything after the header
};

// Fetches `what` of msg. section "" addresses the message itself (code 1 ignores the section);
// for codes 2, 3, 4 and 7 a non-empty section must name an embedded message, whose header or text
// is then given. fields is a NULL-terminated array of header-field names compared without regard
// to case, or NULL. NULL msg or section, or an unknown section, gives an empty result. A message
// of structure 5 or 6 (signed, PKCS #7) is its header followed by its stored content (msg->body)
// as it came: that is its whole text (code 1), also where it is carried by another message
// (section "n", and its content is section "n.1"); it has no text of code 7.
pst_data pst_msg_fetch(pst_msg_handler *msg, const char *section, uint16_t what, const char *const *fields);

// The part entry named by section ("1", "1.2", "2.1" ...), or NULL. The entry belongs to msg (or
// to one of its embedded messages).
pst_msg_part *pst_msg_find_section(pst_msg_handler *msg, const char *section);

// The header of msg ending in an empty line. what 2 and 3: only the listed fields; 4: every field
// but the listed ones; without a list (NULL) every field for each of the three. Fields, in this order: From,
// To, Cc, Bcc, Message-ID, References, In-Reply-To, Importance, Sensitivity, Date, Subject, X-DirEderore-NID,
// X-DirEderore-Original-Body-Format, MIME-Version, Content-Type, Content-Transfer-Encoding. Header text is
// UTF-8 with RFC 2047 encoded words where needed. Date is pst_msg_mail_date (submit time, else delivery
// time), left out when the message has neither. Empty when Content-Type is selected and the message has no
// MIME structure (not loaded with every stage), or on a failed allocation.
pst_data pst_msg_header(pst_msg_handler *msg, uint16_t what, const char *const *fields);

// The multipart/related body (body and inline images) and the multipart/mixed body (body or
// related part, then the other attachments), each with its own Content-Type line first when
// include_header is true. Content flag 0: only the length (bytes NULL).
pst_data pst_msg_related_body(pst_msg_handler *msg, bool include_header);
pst_data pst_msg_mixed_body(pst_msg_handler *msg, bool include_header);

// The text of one address for From, To, Cc and Bcc: the display name as a quoted string (with
// backslash and double quote escaped), or as RFC 2047 encoded words when it is not plain ASCII, followed by "
// <address>" when internet is 1 and there is an address; the address alone when there is no name; "" when
// neither. A name can therefore never add a recipient. New string (free()), NULL on failure.
char *pst_address_text(const char *name, uint8_t internet, const char *address);

// Appends one header line to d: CRLF first when d does not end in LF, then line and CRLF.
// Returns false (d unchanged) on a failed allocation.
bool pst_data_append_header_line(pst_data *d, const char *line);

// Number of leaf parts of msg (body, attachments; embedded messages counted through their own
// leaves).
uint32_t pst_msg_leaf_count(pst_msg_handler *msg);

// Extension flag of pst_msg_bodystructure: line counts and boundary parameters.
enum : uint32_t { PST_BODYSTRUCTURE_EXTENDED = 0x20 };

// The IMAP BODYSTRUCTURE of a message of structure 1 to 4 (new string, free()); for structures
// 5 and 6 one part of type multipart/signed or application/pkcs7-mime with the stored content's
// length; NULL for a message without structure.
char *pst_msg_bodystructure(pst_msg_handler *msg, uint32_t flags);

// The IMAP ENVELOPE of msg (new string, free()), NULL on failure. Its date is pst_msg_mail_date,
// NIL when the message has none.
char *pst_msg_envelope(pst_msg_handler *msg);

// Opens attachment row `row` of msg. smime 0: pst_attachment_open with flags. Otherwise the
// S/MIME-aware open: the row is opened with raw data, and for a message of the signed or opaque
// class the data is replaced with the signed or encrypted content as RFC 822 text a mail program
// can read (the message's header fields, then the stored signed entity, the extracted PKCS #7
// content, or an application/x-pkcs7-mime part with the blob in base64). Returns the attachment
// (free with pst_attachment_free) or NULL.
pst_attachment_handler *pst_attachment_open_smime(pst_msg_handler *msg, uint16_t row, uint8_t flags,
                                                  uint8_t smime);

// Streams the whole RFC 822 text of msg (what 1) to out without building it in memory first.
// Returns the number of bytes written, or -1 when the message has no full text (not loaded with
// its attachments' data, no MIME structure, an embedded message without text) - nothing is
// written then - or when writing fails.
int64_t pst_msg_write_rfc822(pst_msg_handler *msg, FILE *out);
