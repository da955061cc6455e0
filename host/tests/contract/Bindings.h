#pragma once
// The host's implementation of each operation of the contract table, found by the operation's
// name: which operation of our headers carries it, where the header puts it, and a thunk that a
// built table places at the contract's slot. The thunk asks the object for the header's interface
// and calls the operation by name, so the header's numbering never decides what runs.
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ContractTable.h"
#include "TableHost.h"

struct IKELString;
namespace vx::ui {
struct HWND__;
}

namespace vx::contract {

struct Binding {
    const char* interface; // as the contract table names it
    const char* operation;
    const char* method; // "Type::Method" of our headers
    std::string headerId; // the header type's id, "" when it has none
    int place; // the header's slot of the method
    const void* thunk;
};

const std::vector<Binding>& Bindings();
const Binding* BindingOf(const std::string& interface, const std::string& operation);

namespace detail {

// The slot of a virtual operation, read from a pointer to it as the compiler's ABI writes one: an
// odd number, one more than the slot's byte offset in the table.
template <class Op> int PlaceOf(Op op)
{
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(std::is_member_function_pointer_v<Op> && sizeof(Op) == sizeof(Representation));
    Representation r;
    __builtin_memcpy(&r, &op, sizeof r);
    return r.pointer % 2 == 1 ? static_cast<int>((r.pointer - 1) / sizeof(void*)) : -1;
}

template <class T> std::string HeaderIdOf()
{
    if constexpr (requires { T::kIid; })
        return IdText(T::kIid);
    else
        return "";
}

void NoteMissingInterface(const void* self, const char* method);

template <class A> const void* IidArgument(const A& a)
{
    if constexpr (std::is_same_v<std::decay_t<A>, IID>)
        return &a;
    else
        return nullptr;
}

template <class A> constexpr bool IsObjectOut()
{
    using Middle = std::remove_pointer_t<A>;
    // An object comes out through a pointer to an interface pointer, or to an untyped one
    // (`void**`, beside the id it is asked for). A window handle is a value, not an object.
    if constexpr (std::is_same_v<A, void**>)
        return true;
    else if constexpr (std::is_same_v<A, vx::ui::HWND__**>)
        return false;
    else if constexpr (std::is_pointer_v<A> && std::is_pointer_v<Middle>)
        return !std::is_const_v<
                   Middle> && std::is_class_v<std::remove_pointer_t<Middle>> && !std::is_const_v<std::remove_pointer_t<Middle>>;
    else
        return false;
}

// The argument the contract names when it carries an object out; else, when our header's
// argument list differs there, the header's last object out-argument.
template <class... A> int OutArgument(int named)
{
    constexpr bool isOut[] = { IsObjectOut<A>()..., false };
    if (named >= 0 && named < int(sizeof...(A)) && isOut[named])
        return named;
    int last = -1;
    for (int i = 0; i < int(sizeof...(A)); ++i)
        if (isOut[i])
            last = i;
    return last;
}

template <class A> void OfferIfOut(A a, int index, int chosen, const HandOut& rule, const void* iid)
{
    if constexpr (IsObjectOut<A>()) {
        if (index == chosen && a && *a)
            OfferOut(reinterpret_cast<void**>(a), rule.as, iid);
    }
}

// An object the host's operation handed out although the contract's row names no interface for
// it: the extension would get it with the host's own table, so it is noted.
void NoteLooseObject(const void* self, void* object, const void* entry);
template <class A> void NoteIfLoose(A a, const void* self, const void* entry)
{
    // A string handed out as a result is taken as a value both sides make and read alike.
    if constexpr (IsObjectOut<A>() && !std::is_same_v<A, IKELString**>)
        if (a && *a)
            NoteLooseObject(self, static_cast<void*>(*a), entry);
}

// The objects the host's operation wrote into the record at `record` for the code `code` (the
// operation's first and last arguments), as the extension gets them.
void OfferInRecord(const void* self, const void* entry, unsigned long code, void* record);
template <class... A> void OfferInRecordOf(const void* self, const void* entry, A... a)
{
    if constexpr (sizeof...(A) >= 2) {
        using First = std::tuple_element_t<0, std::tuple<A...>>;
        using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
        if constexpr (std::is_integral_v<First> && std::is_same_v<Last, void*>) {
            const std::tuple<A...> args { a... };
            OfferInRecord(self, entry, static_cast<unsigned long>(std::get<0>(args)), std::get<sizeof...(A) - 1>(args));
        }
    }
}

template <class T, auto M, class F = decltype(M)> struct Thunk;
template <class T, auto M, class C, class R, class... A> struct Thunk<T, M, R (C::*)(A...)> {
    static R Call(IUnknown* self, A... a)
    {
        // The header's interface of the same object; its own table runs the operation.
        NoteCall(self, reinterpret_cast<const void*>(&Call));
        T* target = reinterpret_cast<T*>(self);
        IUnknown* held = nullptr;
        if constexpr (requires { T::kIid; }) {
            void* out = nullptr;
            if (FAILED(self->QueryInterface(T::kIid, &out)) || !out) {
                NoteMissingInterface(self, __PRETTY_FUNCTION__);
                return R();
            }
            held = static_cast<IUnknown*>(out);
            target = static_cast<T*>(out);
        }
        if constexpr (std::is_void_v<R>) {
            // An operation without a result (a destructor, a notice) may end the object: the
            // reference taken here is given back first.
            if (held)
                held->Release();
            (target->*M)(a...);
            return;
        } else {
            const R result = (target->*M)(a...);
            if (held)
                held->Release();
            bool handedOut = true;
            if constexpr (std::is_same_v<R, HRESULT>)
                handedOut = SUCCEEDED(result);
            if constexpr (sizeof...(A) > 0)
                if (handedOut) {
                    const HandOut rule = HandOutOf(self, reinterpret_cast<const void*>(&Call));
                    if (rule.argument >= 0) {
                        const void* iid = nullptr;
                        ((iid = iid ? iid : IidArgument(a)), ...);
                        const int chosen = OutArgument<A...>(rule.argument);
                        int index = 0;
                        (OfferIfOut(a, index++, chosen, rule, iid), ...);
                    } else {
                        (NoteIfLoose(a, self, reinterpret_cast<const void*>(&Call)), ...);
                    }
                    OfferInRecordOf(self, reinterpret_cast<const void*>(&Call), a...);
                }
            return result;
        }
    }
};

template <class T, auto M> Binding Bind(const char* interface, const char* operation, const char* method)
{
    return { interface, operation, method, HeaderIdOf<T>(), PlaceOf(M),
        reinterpret_cast<const void*>(&Thunk<T, M>::Call) };
}

} // namespace detail

} // namespace vx::contract
