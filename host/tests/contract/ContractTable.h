#pragma once
// The contract between the host and an extension as one table, written down from the contract's
// own text and not from our headers: every operation the host or an extension calls across the
// seam, by interface id (or the interface's name where it has no id), slot (IUnknown's three
// operations are slots 0 to 2), operation and arguments, and, for an operation that hands out an
// object, which argument carries it and as which interface. The tests build tables from it, check
// our headers against it and call the extension's objects by its slots.
#include <cstddef>
#include <string>
#include <vector>

#include "com/Unknown.h"

namespace vx::contract {

// Who implements the interface: the host (the extension calls it) or the extension (the host
// calls it). Some interfaces have implementations on both sides.
enum class Side { Host, Extension, Both };

struct Row {
    const char* interface; // "{XXXXXXXX-...}" or, without an id, the interface's name
    int slot;
    const char* operation;
    const char* arguments;
    Side side;
    int handsOutArgument = -1; // 0-based argument that carries an object out, -1 none
    const char* handsOutAs = nullptr; // the interface (id or name) of that object; "iid" when an argument names it
};

const std::vector<Row>& Rows();
// The rows of the interfaces the host hands out under its own ids (and of the contract's ids whose
// rows are not written yet), as our headers have them: part of Rows().
const std::vector<Row>& OwnIdRows();

// The interface's rows, in slot order.
std::vector<const Row*> RowsOf(const std::string& interface);
// The row of one operation; null when the table has none.
const Row* Find(const std::string& interface, const std::string& operation);
// The slot of one operation; -1 when the table has none.
int SlotOf(const std::string& interface, const std::string& operation);

// An object the host hands out inside a record that an operation writes through an untyped
// pointer (its last argument), for the record's code (its first argument): at `offset` bytes into
// the record, as the interface `as`.
struct RecordObject {
    const char* interface;
    int slot;
    unsigned long code;
    std::size_t offset;
    const char* as;
};
const std::vector<RecordObject>& RecordObjects();

// Ids of the contract with no operations of their own: each stands for the way from one object to
// another interface (QueryInterface answers it, and the object answers that interface).
const std::vector<const char*>& RouteIds();

// Ids the host answers the extension beyond the table's: the services the contract describes
// without a route of its own, each with the service it stands for.
struct OwnId {
    const char* id;
    const char* service;
};
const std::vector<OwnId>& OwnIds();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", and back.
std::string IdText(REFIID iid);
IID IdOf(const std::string& text);

} // namespace vx::contract
