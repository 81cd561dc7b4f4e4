// pst_message_private.h: what message.cpp and attachment.cpp share and nobody else needs: the
// nested open of an embedded message, the bounds on one load (nesting depth, embedded messages
// and attachment bytes), small property readers with the "absent / ok / mistyped" outcome
// both record readers need, and the charset an HTML body declares (read in rtf_html.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pst_data.h"
#include "pst_message.h"

struct pst_pc;

// Opens message nid of subnode tree bid (0: the node B-tree) at nesting depth `depth`.
pst_msg_handler *pst_msg_open_nested(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags,
                                     uint8_t depth);

// One load (a top-level pst_msg_open, pst_attachment_open or pst_msg_open_attachments with all
// the opens nested inside it) is bounded: at most kMaxEmbeddedPerLoad embedded messages and at
// most a byte budget of attachment data (twice the file's size plus 64 MiB), so that embedded
// messages that refer to each other's subnodes cannot make a load run or grow without end.
// PstLoadScope marks the outermost call on this thread; the budget is per thread.
inline constexpr uint32_t kMaxEmbeddedPerLoad = 4096;
struct PstLoadScope {
    PstLoadScope();
    ~PstLoadScope();
    PstLoadScope(const PstLoadScope &) = delete;
    PstLoadScope &operator=(const PstLoadScope &) = delete;
};
// Takes one embedded message from the budget; false when it is used up.
bool pst_load_take_embedded(void);
// Takes n bytes of attachment data from the budget of a load of pst's file; false when used up.
bool pst_load_take_bytes(const pst_handler *pst, uint64_t n);

// Outcome of reading one property.
enum class PstGot { Absent, Ok, Mistyped, Undecodable };

// A property value that frees itself.
struct PstValue {
    pst_data v{};
    PstValue() = default;
    explicit PstValue(pst_data d) : v(d) {}
    ~PstValue() { pst_data_free(&v); }
    PstValue(const PstValue &) = delete;
    PstValue &operator=(const PstValue &) = delete;
};

// PT_LONG (at least 4 bytes) property: Ok with *out set, Absent (out untouched) or Mistyped.
PstGot pst_pc_read_u32(pst_pc *pc, uint32_t id, uint32_t *out);
// String property decoded with charset (NULL: "iso-8859-1" for 8-bit text): Ok with *out a new
// string, Absent, Mistyped (not a string) or Undecodable.
PstGot pst_pc_read_string(pst_pc *pc, uint32_t id, const char *charset, char **out);
// PT_BOOLEAN (at least 1 byte): Ok with *out 0 or 1, Absent or Mistyped.
PstGot pst_pc_read_bool(pst_pc *pc, uint32_t id, uint8_t *out);

// The character encoding n bytes of HTML declare for themselves, as a new string (free with
// free), or NULL when they declare none: a UTF-8 byte order mark ("utf-8"), the encoding of an
// XML declaration at the start, else the first <meta charset=...> or <meta http-equiv=
// "Content-Type" content="...charset=..."> before the body (comments passed over). Only a name of
// letters, digits and "-_.:" of at most 40 characters counts. Reads bytes only: no parser, no
// network. (pst_html_image_sources gives the same declaration as its list's charset.)
char *pst_html_declared_charset(size_t n, const uint8_t *bytes);
