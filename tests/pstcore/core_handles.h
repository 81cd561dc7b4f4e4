// core_handles.h: owning holders of core records for the tests (each releases its record with the
// core's matching free function when it goes out of scope), and readers of text values.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "pst_record_ptr.h"
#include "pstcore.h"

template <typename T, void (*Free)(T **)> using Owned = pst_record_ptr<T, Free>;

using Pst = Owned<pst_handler, pst_close>;
using Msg = Owned<pst_msg_handler, pst_msg_free>;
using Att = Owned<pst_attachment_handler, pst_attachment_free>;
using ShortMsg = Owned<pst_short_msg_handler, pst_short_msg_free>;

// The UTF-8 text of a string value; "" for an absent value or one of another type.
inline std::string value_text(pst_data v)
{
    std::string s;
    if (v.type == PT_UNICODE || v.type == PT_STRING8) {
        char *t = static_cast<char *>(pst_value_decode(v));
        if (t)
            s = t;
        free(t);
    }
    return s;
}

// The text of property id of a property context, as value_text gives it.
inline std::string pc_text(pst_pc *pc, uint32_t id)
{
    pst_data v = pst_pc_get(pc, id);
    std::string s = value_text(v);
    pst_data_free(&v);
    return s;
}
