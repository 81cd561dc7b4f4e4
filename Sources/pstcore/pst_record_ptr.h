// pst_record_ptr.h: owning holders of core records for C++ callers (the layers above the core and
// the tests). A pst_record_ptr<T, pst_T_free> frees its record with the core's matching free
// function, which takes the address of the pointer, when it goes out of scope.
#pragma once

#include <memory>

template <typename T, void (*Free)(T **)> struct pst_freer {
    void operator()(T *p) const
    {
        T *q = p;
        Free(&q);
    }
};
template <typename T, void (*Free)(T **)> using pst_record_ptr = std::unique_ptr<T, pst_freer<T, Free>>;
