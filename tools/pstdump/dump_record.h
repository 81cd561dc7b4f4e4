// dump_record.h: the "record" object of `pstdump --json --messages`.
#pragma once

#include "json_writer.h"

struct pst_msg_handler;

// For a contact, distribution list, appointment, task or journal entry, writes the key "record"
// and the item's kind-specific record (see dump_record.cpp) into the current JSON object; writes
// nothing for other items. A record that cannot be read gives {"kind": S, "error": S}.
void pstdump_write_record(JsonWriter &json, pst_msg_handler *msg);
