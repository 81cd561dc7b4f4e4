// core_handles.h: owning holders of core records for the tests. Each holder releases its record
// with the core's matching free function when it goes out of scope.
#pragma once

#include <memory>

#include "pstcore.h"

template <typename T, void (*Free)(T **)> struct Freer {
    void operator()(T *p) const
    {
        T *q = p;
        Free(&q);
    }
};
template <typename T, void (*Free)(T **)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

using Pst = Owned<pst_handler, pst_close>;
using Msg = Owned<pst_msg_handler, pst_msg_free>;
using Att = Owned<pst_attachment_handler, pst_attachment_free>;
