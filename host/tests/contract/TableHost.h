#pragma once
// A host whose objects reach the extension with tables built from the contract table rather than
// from our headers. When the extension asks one of the host's objects for an interface of the
// table or one of the listed own ids, the object's table is replaced by one whose slot N, for calls from the extension,
// runs the host's implementation of the operation the contract puts at N, found by the operation's name (Bindings.h);
// every other slot is a trap that notes the interface, the slot and the operation the contract expects there. Calls
// that do not come from the extension (the host's own) keep going to the object's own table, so the object stays itself
// for the host. An id outside the table and the listed own ids is refused and noted. Objects the host hands out as
// out-arguments of the table's operations are treated the same way.
#include <mutex>
#include <string>
#include <vector>

#include "com/Unknown.h"

namespace vx::contract {

class TableHost {
public:
    // The calls that count as the extension's are those made from the library at
    // `extensionPath` and, for interface queries, from the class-object lookup on its behalf.
    explicit TableHost(const std::string& extensionPath);
    ~TableHost(); // objects handed out keep their built tables, which stop trapping
    TableHost(const TableHost&) = delete;
    TableHost& operator=(const TableHost&) = delete;

    // `object` (the host's) as the extension gets it: its interface `interface` (an id or a
    // name of the table) with the built table; returns it with a reference for the caller.
    IUnknown* Offer(IUnknown* object, const std::string& interface = "IUnknown");

    // What went wrong on the way, one readable line each, in the order first seen: a trap hit
    // ("{id} slot N: the contract's 'operation' ..."), an unlisted id, an operation of the
    // table the host has no binding for.
    std::vector<std::string> Failures() const;
    // The ids the extension was answered, in the order first asked.
    std::vector<std::string> Answered() const;

    // Each failure is also appended to `path` as it is noted (a run that ends early keeps them).
    void LogTo(const std::string& path) { mLog = path; }

    // Used by the built tables.
    void Note(std::vector<std::string>& list, const std::string& line);
    std::vector<std::string> mFailures, mAnswered;
    std::string mLog;
    mutable std::mutex mLock;
};

namespace detail {

// The interface the built table of `self` stands for, and the out-argument rule of the slot whose
// extension-side entry is `entry`: the argument index (-1 none) and the interface it is handed
// out as.
struct HandOut {
    int argument = -1;
    std::string as;
};
HandOut HandOutOf(const void* self, const void* entry);
// Notes, when our headers put another operation of the interface at the slot whose
// extension-side entry is `entry`, that the extension meant that one and the contract's ran.
void NoteCall(const void* self, const void* entry);
// `*out` (a host object handed to the extension) as the extension gets it: interface `as`.
void OfferOut(void** out, const std::string& as, const void* iidArgument);

} // namespace detail

} // namespace vx::contract
