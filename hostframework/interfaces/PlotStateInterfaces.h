#pragma once
// The messages of a plot's persisted state (the scale ranges a user set in a plot, where the user
// put its legend and text regions and what they say). A plot sends each change as a host message
// to the receiver the shared host object names for the settings registrar; the registrar keeps it
// and hands it to every plot of the document's message chain, the sender included, and hands what
// it kept to a plot that starts (IDisplaySettings slot 25).
#include <cstring>
#include <vector>

#include "com/Guid.h"
#include "com/Unknown.h"
#include "foundation/IKELString.h"

// The settings registrar: the type of the messages' ids ((type index << 16) | number) and the
// service named to the shared host object's receiver lookup (ISharedHostObject slot 13).
inline constexpr GUID GUID_SettingsRegistrar = vx::com::MakeGuid("{2C8774BE-06B3-4ABF-8CDD-3EB5D2BBB730}");

namespace vx::hf {

// The message numbers (the low half of the ids).
enum PlotStateNumber : DWORD { kPlotItemPosition = 2, kPlotItemText = 3, kPlotXRange = 4, kPlotYRange = 5 };

// The records (IMessageRecord): message id, option word, descriptor word, fields. The option word
// is 0x100000 for a range the plot scaled itself, 32 otherwise.
inline constexpr DWORD kPlotStateOption = 32;
inline constexpr DWORD kPlotStateAutoOption = 0x100000;
// A range: plot id (text), maximum, minimum (doubles), the auto-scaled flag (32-bit).
inline constexpr DWORD kPlotRangeRecord = 4919; // 0x1337
// An item's position: plot id, item id (texts), x and y percent (doubles).
inline constexpr DWORD kPlotPositionRecord = 13175; // 0x3377
// An item's text: plot id, item id, text.
inline constexpr DWORD kPlotTextRecord = 0x777;

// The descriptor a message number's record has; 0 for a number that is none of them.
constexpr DWORD PlotStateRecordKind(DWORD number)
{
    switch (number) {
    case kPlotXRange:
    case kPlotYRange:
        return kPlotRangeRecord;
    case kPlotItemPosition:
        return kPlotPositionRecord;
    case kPlotItemText:
        return kPlotTextRecord;
    default:
        return 0;
    }
}

// One record's words and fields. Texts are borrowed: they stay the caller's (null reads as empty).
struct PlotStateRecord {
    DWORD id = 0;
    DWORD option = kPlotStateOption;
    DWORD kind = 0;
    IKELString* plotId = nullptr;
    IKELString* itemId = nullptr; // item position and text
    double first = 0; // x percent, or the range's maximum
    double second = 0; // y percent, or the range's minimum
    IKELString* text = nullptr; // item text
    DWORD flag = 0; // ranges: the plot scaled itself
};

// The record's bytes, its fields in the order its kind's digits give them (lowest first).
inline std::vector<BYTE> WritePlotStateRecord(const PlotStateRecord& r)
{
    std::vector<BYTE> bytes;
    const auto put = [&bytes](const auto& value) {
        const auto* p = reinterpret_cast<const BYTE*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    };
    put(r.id);
    put(r.option);
    put(r.kind);
    switch (r.kind) {
    case kPlotRangeRecord:
        put(r.plotId), put(r.first), put(r.second), put(r.flag);
        break;
    case kPlotPositionRecord:
        put(r.plotId), put(r.itemId), put(r.first), put(r.second);
        break;
    case kPlotTextRecord:
        put(r.plotId), put(r.itemId), put(r.text);
        break;
    default:
        break;
    }
    return bytes;
}

// Reads a record back; false when the bytes are not a whole record of the kind its number has.
inline bool ReadPlotStateRecord(const BYTE* bytes, DWORD size, PlotStateRecord& r)
{
    if (!bytes || size < 12)
        return false;
    std::size_t at = 0;
    bool fits = true;
    const auto get = [&](auto& value) {
        if (at + sizeof value > size) {
            fits = false;
            return;
        }
        std::memcpy(&value, bytes + at, sizeof value);
        at += sizeof value;
    };
    get(r.id);
    get(r.option);
    get(r.kind);
    if (r.kind == 0 || r.kind != PlotStateRecordKind(r.id & 0xFFFF))
        return false;
    switch (r.kind) {
    case kPlotRangeRecord:
        get(r.plotId), get(r.first), get(r.second), get(r.flag);
        break;
    case kPlotPositionRecord:
        get(r.plotId), get(r.itemId), get(r.first), get(r.second);
        break;
    default:
        get(r.plotId), get(r.itemId), get(r.text);
        break;
    }
    return fits && at == size;
}

} // namespace vx::hf
