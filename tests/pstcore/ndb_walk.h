// ndb_walk.h: a walk over a PST file that reads every folder, table cell and a few properties of
// every item without checking them. For damage tests: a damaged file must never make it crash,
// hang or read outside a buffer.
#pragma once

#include <cstdint>

struct pst_handler;

// Walks the folder nid and everything below it, at most *budget folders deep in total.
void ndb_walk_blind(pst_handler *h, uint32_t nid, int depth, int *budget);
