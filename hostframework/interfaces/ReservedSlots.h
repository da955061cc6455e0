#pragma once
// The free slots of an interface's table. `VX_RESERVED_SLOTS(first, last);` declares the
// operations Reserved<first> to Reserved<last>, one slot each in that order, each answering
// E_NOTIMPL. A slot's number is its place in the table, so the operation declared after the run
// stands at last + 1.
#include <boost/preprocessor/arithmetic/inc.hpp>
#include <boost/preprocessor/cat.hpp>
#include <boost/preprocessor/repetition/repeat_from_to.hpp>

#include "com/HResult.h"

#define VX_RESERVED_SLOT_(z, number, unused)                                                                           \
    virtual HRESULT BOOST_PP_CAT(Reserved, number)()                                                                   \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

#define VX_RESERVED_SLOTS(first, last)                                                                                 \
    BOOST_PP_REPEAT_FROM_TO(first, BOOST_PP_INC(last), VX_RESERVED_SLOT_, ~)                                           \
    static_assert((first) <= (last), "a run of free slots goes from its first slot to its last")
