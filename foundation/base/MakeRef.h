#pragma once
// Making a counted object: the one way new objects are held. The holder owns the object's first
// reference whichever count the object starts with (0: its creator takes the first reference;
// 1: it is born holding it), so nobody counts by hand.
#include <utility>

#include "com/Ref.h"

namespace vx::com {

// The count a new T starts with: its kBirthCount, or 0 for a class that states none.
template <class T> constexpr ULONG BirthCountOf() noexcept
{
    if constexpr (requires { T::kBirthCount; })
        return T::kBirthCount;
    else
        return 0;
}

// A new T made from `args`, held.
template <class T, class... Args> Ref<T> MakeRef(Args&&... args)
{
    static_assert(BirthCountOf<T>() <= 1, "a new object starts with at most its creator's reference");
    T* object = new T(std::forward<Args>(args)...);
    if constexpr (BirthCountOf<T>() == 1)
        return Ref<T>::Adopt(object);
    else
        return Ref<T>(object);
}

} // namespace vx::com
