// pst_attachment.h: the attachments of a message and its S/MIME parts.
//
// A message's attachments are subnodes of its node, listed in its attachment table (rows read by
// the message loader into pst_msg_handler: names, sizes, methods, row IDs). This layer opens one
// attachment into a pst_attachment_handler, names attachments that carry no stored name, opens
// all attachments of a message in display order and tells inline images of the HTML body
// (related) from the other attachments (mixed), turns pictures embedded in an RTF body into
// attachments of their own, and extracts the content of an opaque PKCS #7 blob.
//
// It reads the file only through property contexts and subnodes (pst_ndb.h / pst_ltp.h), and
// uses the MIME encoders, the RTF/HTML helpers and the OLE object preview of the core.
#pragma once

#include <cstdint>

#include "pst_data.h"

struct pst_msg_handler;

// Attachment methods (PidTagAttachMethod) the core tells apart.
enum : uint32_t {
    PST_ATTACH_BY_VALUE = 1,
    PST_ATTACH_EMBEDDED_MESSAGE = 5,
    PST_ATTACH_OLE = 6,
    PST_ATTACH_RTF_PICTURE = 256, // a picture taken out of an RTF body (not a stored method)
};

// Inline classes of an opened attachment.
enum : uint8_t {
    PST_INLINE_RELATED = 1, // an image the HTML body refers to (cid: or Content-Location)
    PST_INLINE_MIXED = 2,   // every other attachment
};

// Attachment flags (the byte passed to the opens): what to read of the data.
enum : uint8_t {
    PST_ATTACH_NAMES_ONLY = 0, // any value other than 6 and 7: names and sizes, no data
    PST_ATTACH_BASE64 = 6,     // the data as base64 text (lines of 76 characters + CRLF)
    PST_ATTACH_RAW = 7,        // the raw bytes
};

// One opened attachment. Every string is NUL-terminated UTF-8 and owned by the record (never
// NULL once pst_attachment_open has succeeded). Release with pst_attachment_free.
struct pst_attachment_handler {
    char *display_name;          // PidTagDisplayName (0x3001); "" when absent
    char *filename;              // stored (0x3707, else 0x3704) or generated name
    char *mime_type;             // PidTagAttachMimeTag (0x370E); "application/octet-stream" when absent
                                 // or undecodable; "message/rfc822" for an embedded message
    char *content_id;            // "<token>" from PidTagAttachContentId (0x3712), or a generated one
    char *content_location;      // PidTagAttachContentLocation (0x3713); "" when absent
    char *content_base;          // PidTagAttachContentBase (0x3711); "" when absent
    uint32_t size;               // PidTagAttachSize (0x0E20) in bytes; 0 when absent
    uint32_t message_nid;        // NID of the message that holds the attachment (0 for RTF pictures)
    uint32_t row_id;             // the attachment's subnode NID (0 for RTF pictures)
    int32_t attach_flags;        // PidTagAttachFlags (0x3714), 0 when absent; -1 for an RTF picture
                                 // of a type that is not recognised
    pst_data data;               // the bytes (flags 7; an OLE object's preview picture), their
                                 // base64 text (flags 6, OLE previews opened with any flags but 7,
                                 // RTF pictures), or for data not read: bytes NULL and length = the
                                 // length the base64 text of `size` bytes would have
    pst_msg_handler *embedded;   // the embedded message of method 5, owned; else NULL
    uint32_t rendering_position; // PidTagRenderingPosition (0x370B); 0xFFFFFFFF when absent
    uint32_t link_id;            // PidTagAttachmentLinkId (0x7FFA); 0 when absent
    uint8_t hidden;              // PidTagAttachmentHidden (0x7FFE); 0 when absent
    char *attach_encoding;       // PidTagAttachEncoding (0x3702) bytes; "" when absent
    pst_data mime_header;        // the part's MIME header lines, ending in an empty line
    uint32_t method;             // PidTagAttachMethod of the table row; 256 for an RTF picture
    uint8_t inline_class;        // PST_INLINE_RELATED or PST_INLINE_MIXED (2 in a new record)
};

// An empty record: inline class 2, everything else empty. NULL when memory is short.
pst_attachment_handler *pst_attachment_new(void);

// Opens row `row` of msg's attachment table (read by the attachment-table stage) with the
// attachment flags above. Methods 5 and 6 always read their data. Returns the opened attachment
// (free with pst_attachment_free), or NULL: NULL msg, row not below the row count, an object that
// cannot be read, a mistyped property, an OLE object without a picture, an embedded message that
// cannot be opened (or nests deeper than 32 levels), data asked for but absent.
pst_attachment_handler *pst_attachment_open(pst_msg_handler *msg, uint16_t row, uint8_t flags);

// Frees every string, the data, the MIME header and the embedded message, then the record, and
// sets *a to NULL. NULL is accepted.
void pst_attachment_free(pst_attachment_handler **a);

// PidTagAttachmentHidden of the attachment object with subnode NID row_id: 1 or 0; -1 when absent,
// mistyped or unreadable.
int8_t pst_attachment_hidden(pst_msg_handler *msg, uint32_t row_id);

// The generated name of an attachment row without a stored name in the table: NULL for a row not
// below the row count; "signed-message.eml" for row 0 of a one-row message of the signed class;
// "message.eml" / "message_%i.eml" for an embedded message; else the long or short file name
// stored in the attachment object itself; else NULL. A new string (free()).
char *pst_attachment_default_name(pst_msg_handler *msg, uint16_t row);

// Opens every attachment row of msg with the flags, keeps them in display order (by rendering
// position, unsigned; rows of equal position in row order), adds pictures of an RTF body, and marks
// the images the HTML body refers to as related. Stores the list and the related/mixed counts in
// msg. Rows that fail to open are skipped. Returns 1 when done; 0 for a NULL message, one that
// already has opened attachments, a cancelled load or memory running short (msg is then left
// without opened attachments).
int pst_msg_open_attachments(pst_msg_handler *msg, uint8_t flags);

// Takes the next picture embedded with \bin out of the RTF text in *rtf (up to its first NUL):
// the picture becomes a new attachment (base64 data, name "embeded<number>.<type>"), and the RTF
// text is rewritten with "<<name>>" in place of the control word and the picture's bytes.
// Returns NULL (and leaves *rtf unchanged) when there is no such picture, its length does not
// parse or runs past the text, or memory is short.
pst_attachment_handler *pst_rtf_take_embedded_object(pst_data *rtf, int number);

// Replaces the first "\objattph" that is followed by a character other than a letter with
// "<<filename>>". Returns the new text (rtf's buffers are then freed), or rtf unchanged when there
// is none or memory is short.
pst_data pst_rtf_mark_object_placeholder(pst_data rtf, const char *filename);

// Result codes of pst_smime_extract_pkcs7_data.
enum : int {
    PST_PKCS7_NOT_FOUND = 0, // no id-data content (or not decodable); the data is unchanged
    PST_PKCS7_PARTIAL = 1,   // malformed after some content was moved; the data was changed
    PST_PKCS7_EXTRACTED = 2, // the content now fills the data (NUL-terminated)
};

// Finds the id-data content (OID 1.2.840.113549.1.7.1) of a DER/BER PKCS #7 blob in *d and moves
// the content of its OCTET STRING (primitive, or constructed from primitive chunks) to the start
// of the buffer, setting the length. BER lengths take at most 4 length bytes.
int pst_smime_extract_pkcs7_data(pst_data *d);

// Appends an attachment made from a memory buffer to a loaded message: base64 data, the given
// name and MIME type, Content-ID "<ADDED%08x@DIREDERORE>", method 1, inline class 2, row ID
// 0xFFFFFFFF. Grows the row arrays and the opened list by one. Returns 1, or 0 when msg is NULL
// or memory is short (msg unchanged).
int pst_msg_add_attachment(pst_msg_handler *msg, const uint8_t *bytes, uint32_t length, const char *filename,
                           const char *mime_type);
