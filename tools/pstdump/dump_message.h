// dump_message.h: the full-message object of `pstdump --json --messages`.
#pragma once

#include <cstdint>

#include "json_writer.h"

struct pst_handler;

// Writes the key "message" and the object of message `nid` (see dump_message.cpp) into the
// current JSON object. A message that cannot be loaded gives {"error": S}; never fails the dump.
void pstdump_write_message(JsonWriter &json, pst_handler *pst, uint32_t nid);
