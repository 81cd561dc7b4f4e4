// ndb_walk.cpp: a walk over everything reachable in a PST file, for the damage tests of the NDB
// and LTP layers.

#include "ndb_walk.h"

#include "pstcore.h"

// Walks everything reachable from the root folder without checking values: the point is that a
// damaged file never crashes, hangs or reads outside a buffer. Bounded in folders and rows.
void ndb_walk_blind(pst_handler *h, uint32_t nid, int depth, int *budget)
{
    if (depth > 16 || --*budget < 0)
        return;
    pst_pc *pc = pst_pc_open(h, nid);
    for (uint32_t id : {0x3001u, 0x0037u, 0x1000u, 0x3613u, 0x8005u}) {
        pst_data v = pst_pc_get(pc, id);
        pst_data_free(&v);
    }
    if (pc && pc->bidSub) {
        pst_subnode_list l = pst_subnodes_of_type(h, pc->bidSub, 0x11);
        for (uint32_t i = 0; i < l.count; ++i) {
            pst_tc *tc = pst_tc_open_blocks(h, l.entries[i].bidData, l.entries[i].bidSub);
            pst_row_index ri = pst_tc_row_index(tc);
            for (uint32_t r = 0; r < ri.count && r < 50; ++r) {
                pst_pc *apc = pst_pc_open_subnode(h, pc->bidSub, ri.row_ids[r]);
                pst_data v = pst_pc_get(apc, 0x3701);
                pst_data_free(&v);
                pst_pc_free(&apc);
            }
            pst_tc_row_index_free(&ri);
            pst_tc_free(&tc);
        }
        pst_subnode_list_free(&l);
    }
    pst_pc_free(&pc);
    for (uint32_t type : {0x0Eu, 0x0Du}) {
        pst_tc *tc = pst_tc_open(h, (nid & ~0x1Fu) | type);
        pst_row_index ri = pst_tc_row_index(tc);
        for (uint32_t r = 0; r < ri.count && r < 200; ++r) {
            for (uint32_t col = 0; tc && col < tc->cCols; ++col) {
                pst_data v = pst_tc_get(tc, ri.row_indices[r], tc->columns[col].id);
                pst_data_free(&v);
            }
            if (type == 0x0D)
                ndb_walk_blind(h, ri.row_ids[r], depth + 1, budget);
            else {
                pst_pc *m = pst_pc_open(h, ri.row_ids[r]);
                pst_data v = pst_pc_get(m, 0x1000);
                pst_data_free(&v);
                pst_pc_free(&m);
            }
        }
        pst_tc_row_index_free(&ri);
        pst_tc_free(&tc);
    }
}
