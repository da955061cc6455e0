#pragma once
// The host's drawing interfaces that the trace drawing library paints from: the record source of
// a data pane and the record data of a shown record (with the segment iterator that hands out the
// per-pixel-column minimum and maximum runs of a channel, and event enumerators), the colour
// source, the scale factory and its scale objects, channel and display settings and event draw
// policies. The host implements them (host/tracedraw); the drawers see only these declarations.
#include <cstdint>

#include "com/Bstr.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReservedSlots.h"
#include "hostframework/interfaces/TickPosition.h"
#include "ui/Geometry.h"
#include "ui/Messages.h"

namespace vx::ui {
class DC;
}

namespace vx::hf {
struct RecordInformation;
}

namespace vx::hf {
// Where a channel's samples land in a strip: sample s of the record lies at pixel column
// (s - firstSample) / samplesPerPixel + firstColumn; `columns` columns from firstColumn are
// drawn; values map to rows through the displayed range (top at row 0, bottom at row `height`).
struct StripGeometry {
    double firstSample = 0.0;
    double samplesPerPixel = 1.0;
    std::int32_t firstColumn = 0;
    std::int32_t columns = 0;
    std::int32_t height = 0;
};

// A displayed amplitude range: bottom and top value.
struct DisplayRange {
    double bottom = 0.0;
    double top = 1.0;
};

// One guide-line or band setting of a channel's display settings.
struct GuideSetting {
    std::int32_t on = 0; // 0: off
    std::uint32_t colour = 0; // COLORREF
    double value = 0.0; // a guide line's value in the channel's units
    wchar_t unit[16] {}; // the unit the value is given in
    wchar_t label[48] {};
};

// Ids of the channel display settings the graticule reads.
inline constexpr DWORD kGuideBandSetting = 0x800C0084u;
inline constexpr DWORD kGuideLineSetting = 0x800C0086u;
// The title of a channel (a BSTR).
inline constexpr DWORD kChannelTitleSetting = 0x40000000u;
} // namespace vx::hf

// Pixel runs of a channel for one drawing: for each pixel column one vertical segment from the
// column's smallest to its largest value, stretched to reach the previous column's last value so
// that columns join. Each segment is two points.
struct ISegmentIterator : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{6E0B4D39-2A75-4C1E-9F83-51D7A2C6B094}");
    // Writes up to maxPoints points (whole segments); *count gets the points written, *columns
    // the pixel columns they cover. S_FALSE once no column is left.
    virtual HRESULT Next(ULONG maxPoints, vx::ui::Point* points, ULONG* count, ULONG* columns) = 0;
    // Samples read so far from the first sample of the drawing.
    virtual HRESULT GetSamplesConsumed(std::int64_t* samples) = 0;
    // Continues from a later sample (data that arrived since); the columns before it are skipped.
    virtual HRESULT AdvanceTo(std::int64_t sample) = 0;

protected:
    ~ISegmentIterator() = default;
};

// The record data of one record of a recording: what the trace drawers show, the self-tests and
// the data sources read, and the data pad resolves positions with. One table, which each host
// object answering it fills with what it holds; every other slot answers E_NOTIMPL.
struct IChannelDisplaySettings;

struct IRecordData : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}");
    // The code of slot 15 under which a channel's unit text is read.
    static constexpr DWORD kUnitTextCode = 0x40002000u;
    // 3: the data object of a channel for a source kind (0x40000000: the channel's samples) at a
    // record, with a reference.
    virtual HRESULT GetChannelSetting(DWORD /*kind*/, LONG /*channel*/, LONG /*record*/, IUnknown** /*out*/)
    {
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(4, 8);
    // 9: the event type of an event channel (0 when it has none).
    virtual HRESULT GetEventType(ULONG /*channel*/, DWORD* /*type*/) { return E_NOTIMPL; }
    // 10: the end of the data: the last record and the number of its ticks available.
    virtual HRESULT GetEndPosition(DWORD /*reserved*/, vx::hf::RecordTick* /*end*/) { return E_NOTIMPL; }
    virtual HRESULT Reserved11() { return E_NOTIMPL; }
    // 12: the sample position of the shown block.
    virtual HRESULT GetCurrentBlock(std::int64_t* /*block*/) { return E_NOTIMPL; }
    // 13: the lowest and highest value of a channel in the record (S_FALSE: no samples).
    virtual HRESULT QueryValues(DWORD /*request*/, ULONG /*channel*/, vx::hf::DisplayRange* /*range*/)
    {
        return E_NOTIMPL;
    }
    // 14: the 16-bit presence indicator of a channel at a block (a sample position) of the
    // record, asked with the caller's request word (its request flags, the data selector in the
    // low byte): non-zero when the channel holds samples there.
    virtual HRESULT GetPresence(DWORD /*request*/, ULONG /*channel*/, std::int64_t /*block*/, WORD* /*present*/)
    {
        return E_NOTIMPL;
    }
    // 15: the display text of a value of a kind for a channel, a new BSTR. 0xC0002000: the
    // channel's value text; 0x40002000 (kUnitTextCode): the channel's unit, its prefix letter
    // first, for the value at a position (the value argument).
    virtual HRESULT GetText(DWORD /*code*/, LONG /*value*/, LONG /*channel*/, BSTR* /*text*/) { return E_NOTIMPL; }
    VX_RESERVED_SLOTS(16, 16);
    // 17: the data of a channel at a position, asked with the caller's request word, with a
    // reference.
    virtual HRESULT GetChannelData(DWORD /*request*/, std::int64_t /*position*/, ULONG /*channel*/, IUnknown** /*out*/)
    {
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(18, 18);
    // 19: the record's start time in seconds; -1.0 (as the caller preset it) when unknown.
    // E_INVALIDARG for no such record.
    virtual HRESULT GetStartTime(DWORD /*reserved*/, LONG /*record*/, double* /*seconds*/) { return E_NOTIMPL; }
    VX_RESERVED_SLOTS(20, 30);
    // 31: the events of an event channel from `first` up to `last` (0x7FFFFFFF: the record's end);
    // the drawers pass 0x40000000 and 0 for the two words.
    virtual HRESULT CreateEventEnumerator(DWORD /*request*/, ULONG /*channel*/, DWORD /*kind*/, LONG /*first*/,
        LONG /*last*/, DWORD /*word*/, IEnumEventEx** /*out*/)
    {
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(32, 35);
    // 36: the pixel runs of a channel over the strip, from the drawn position on.
    virtual HRESULT CreateSegmentIterator(DWORD /*request*/, ULONG /*channel*/, const vx::hf::DisplayRange* /*range*/,
        std::int64_t /*drawnPosition*/, const vx::hf::StripGeometry* /*geometry*/, ISegmentIterator** /*out*/)
    {
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(37, 42);
    // 43: the display settings of a channel for a setting code (4096: how the channel is shown) in
    // a record (-2: the default), with a reference; S_FALSE and null when there are none.
    virtual HRESULT GetDisplaySettings(
        DWORD /*code*/, LONG /*record*/, ULONG /*channel*/, IChannelDisplaySettings** /*out*/)
    {
        return E_NOTIMPL;
    }
    // 44: the nearest tick at or before `tick` at which data exist in the record.
    virtual HRESULT GetDataTick(LONG /*record*/, LONG /*tick*/, LONG* /*dataTick*/) { return E_NOTIMPL; }
    // 45: the nearest tick at or after `tick` at which data exist in the record; S_FALSE (and
    // *dataTick left as it was) when none does.
    virtual HRESULT GetNextDataTick(LONG /*record*/, LONG /*tick*/, LONG* /*dataTick*/) { return E_NOTIMPL; }
    VX_RESERVED_SLOTS(46, 46);
    // 47: replaces an end-of-record position (offset 0x7FFFFFFF) by the record's actual end.
    virtual HRESULT ResolvePosition(std::int64_t* /*position*/, DWORD /*word*/) { return E_NOTIMPL; }
    VX_RESERVED_SLOTS(48, 51);
    // 52: the descriptor of the data this record data reads.
    virtual HRESULT GetSourceDescriptor(DWORD /*reserved*/, vx::hf::SourceDescriptor* /*out*/) { return E_NOTIMPL; }

    // The start time under the name the data sources know it by (slot 19).
    HRESULT GetRecordStartTime(DWORD reserved, LONG record, double* seconds)
    {
        return GetStartTime(reserved, record, seconds);
    }

protected:
    ~IRecordData() = default;
};

// A data pane's record source: the shown record and where its samples lie on the screen. Slots 3
// and 4 answer what the pane itself asks (the shown record's index and its sample interval).
struct IRecordSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4}");
    // 3: the shown record's index.
    virtual HRESULT GetRecordIndex(LONG* record) = 0;
    // 4: seconds per sample of the shown record.
    virtual HRESULT GetSampleInterval(double* seconds) = 0;
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    // 6: layout values the drawers tell the source's time axis (id, value).
    virtual HRESULT SetAxis(DWORD id, LONG value) = 0;
    VX_RESERVED_SLOTS(7, 15);
    // 16: the sample position the source stands at: while it samples, the block it samples into
    // (where that record begins, as the record data's slot 12 gives a record's block); otherwise
    // the end of the shown record's data.
    virtual HRESULT GetCurrentPosition(std::int64_t* position) = 0;
    // 17: the shown record's data object (IRecordData), with a reference.
    virtual HRESULT GetCurrentRecord(IUnknown** recordData) = 0;
    VX_RESERVED_SLOTS(18, 23);
    // 24: the sample position at the left edge of pixel column x, where a pixel range starts.
    virtual HRESULT PixelToFirstSample(DWORD flags, LONG record, LONG x, double* sample) = 0;
    // 25: the pixel column (fractional) of a sample position.
    virtual HRESULT SampleToPixel(DWORD flags, LONG record, double sample, double* x) = 0;
    // 26: the sample position at the left edge of pixel column x, where a pixel range ends.
    virtual HRESULT PixelToLastSample(DWORD flags, LONG record, LONG x, double* sample) = 0;

protected:
    ~IRecordSource() = default;
};

// The channel scale settings of each record, answered by a record source that knows them: the
// unit text and displayed range of a channel in a record. S_FALSE when the record's settings for
// the channel cannot be read (no such record or channel, no samples).
struct IRecordChannelScale : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{4A7C2E19-8B3D-4F06-9E51-C2D8A6B07F13}");
    virtual HRESULT GetRecordCount(LONG* count) = 0;
    virtual HRESULT GetChannelScale(LONG record, LONG channel, BSTR* unit, vx::hf::DisplayRange* range) = 0;

protected:
    ~IRecordChannelScale() = default;
};

// The values of a record's channels one by one, answered beside the record data by a record
// data that can read them (a trace shows the value under the cursor through it).
struct IRecordValues : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{FBE39989-4FF2-4D28-AF56-D1E3B6830F72}");
    // The value of a channel at a tick of the record in its unit; the unit text (a new BSTR) and
    // the unit's scale factor and offset from stored values (physical = (stored + offset) x
    // factor); any out but `value` may be null. E_INVALIDARG outside the channel's data.
    virtual HRESULT ReadValue(
        ULONG channel, std::int64_t position, double* value, BSTR* unit, double* factor, double* offset)
        = 0;

protected:
    ~IRecordValues() = default;
};

// The colour source of a record source (absent when the source has none): the mode in which
// traces are coloured and the sample range that a pixel range covers.
struct IColourSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{9BC31240-8993-40B9-B4A2-6D23DC5B68B5}");
    // 3: 2: black (lightened in the light trace style), 3: the mapped trace colour, else the trace
    // colour.
    virtual HRESULT GetColourMode(DWORD* mode) = 0;
    VX_RESERVED_SLOTS(4, 19);
    // 20: the sample positions at the left edges of pixel columns x0 and x1 of a record.
    virtual HRESULT GetSampleRange(DWORD flags, LONG x0, LONG x1, LONG record, double* first, double* last) = 0;

protected:
    ~IColourSource() = default;
};

// What a scale reports to the strip that shows it.
struct IDragScaleObserver : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{5F2A9C61-7B04-4D8E-A3B9-0C6E1F47D825}");
    virtual HRESULT ScaleDragged(DWORD flags, LONG a, LONG b) = 0;
    virtual HRESULT ScaleSelected(LONG scaleNumber, LONG value) = 0;
    virtual HRESULT ScaleRangeChanged(LONG scaleNumber, DWORD ignored, const vx::hf::DisplayRange* range) = 0;
    virtual HRESULT SendScaleCommand(LONG scaleNumber) = 0;
    // The value range of the traces drawn on the scale numbered by the flags' low byte (0: on
    // every scale); S_FALSE when none has one.
    virtual HRESULT GetAutoRange(DWORD flags, vx::hf::DisplayRange* range, WORD* flag) = 0;

protected:
    ~IDragScaleObserver() = default;
};

// The range side of a scale: its range, its grid lines and the range in which values are valid.
struct IScaleRange : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{CDD20818-F236-4416-88AC-3631F931A539}");
    virtual HRESULT GetRange(vx::hf::DisplayRange* range) = 0;
    virtual HRESULT SetRange(const vx::hf::DisplayRange* range) = 0;
    virtual HRESULT GetGridLineCount(ULONG* count) = 0;
    // Grid line i: its value and kind (2: major, 1: minor).
    virtual HRESULT GetGridLine(ULONG i, double* value, LONG* kind) = 0;
    virtual HRESULT GetValidRange(vx::hf::DisplayRange* range) = 0;

protected:
    ~IScaleRange() = default;
};

// An amplitude scale: a child window beside a strip (or window-less, for output) that paints
// its axis with the unit and reports drags to its observer.
struct IHostScale : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{EBAD47D1-A398-11D3-80C0-005004AD3C53}");
    virtual HRESULT SetObserver(IDragScaleObserver* observer) = 0;
    // The scale's window, null when window-less.
    virtual HRESULT GetWindow(vx::ui::HWND* window) = 0;
    virtual HRESULT Place(const vx::ui::Rect* rect) = 0;
    // Sets the unit transform (displayed = value * factor + offset) and the unit text.
    virtual HRESULT SetTransform(double factor, double offset, const wchar_t* unit) = 0;
    // The unit text, a new BSTR.
    virtual HRESULT GetUnitText(BSTR* unit) = 0;
    virtual HRESULT SetRange(const vx::hf::DisplayRange* range) = 0;
    virtual HRESULT Show(WORD shown) = 0;
    virtual HRESULT SetColour(DWORD colour) = 0;
    virtual HRESULT Paint(vx::ui::DC* dc, const vx::ui::Rect* rect) = 0;
    // The answer to a scale command for the scale's channel and number (auto-scale): a strip
    // sends the host's scale command ((type index of the host's recording events << 16) | 47), a
    // preview -1.
    virtual HRESULT Command(LONG command) = 0;
    virtual HRESULT SetChannel(LONG channel) = 0;

protected:
    ~IHostScale() = default;
};

// The host's scale factory.
struct IScaleFactory : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{EBAD47D2-A398-11D3-80C0-005004AD3C53}");
    VX_RESERVED_SLOTS(3, 6);
    // 7: a scale window beside a strip.
    virtual HRESULT CreateScaleWindow(
        vx::ui::HWND parent, LONG insetTop, LONG insetBottom, DWORD style, LONG scaleNumber, IHostScale** out)
        = 0;
    // 8: a scale without a window, for output.
    virtual HRESULT CreateWindowlessScale(DWORD style, LONG scaleNumber, DWORD reserved, IHostScale** out) = 0;

protected:
    ~IScaleFactory() = default;
};

// A channel's drawing settings.
struct IChannelDrawSettings : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{B43836B3-BDA6-4F14-8DB2-754731A027BE}");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    // 4: the background colour and the show-grid switch.
    virtual HRESULT GetBackground(DWORD* colour, WORD* showGrid) = 0;
    // 5: the record-start-marker switch.
    virtual HRESULT GetRecordStartMarker(WORD* shown) = 0;
    // 6: a channel's pen width in pixels.
    virtual HRESULT GetPenWidth(LONG channel, LONG* width) = 0;
    VX_RESERVED_SLOTS(7, 11);
    // 12: a channel's trace style; 1: the lightened style.
    virtual HRESULT GetTraceStyle(DWORD item, LONG channel, LONG* style) = 0;
    // 13: the colour of a source's trace.
    virtual HRESULT GetTraceColour(DWORD item, std::int64_t identity, DWORD* colour) = 0;

protected:
    ~IChannelDrawSettings() = default;
};

struct IStoredMessages;

// The host document: the display settings of its channels (guide lines and bands, titles), the
// extent of its data, its counts and regions, and the events of its channels; the object a
// document keeps its plots' settings in answers it too, as their settings registrar (slot 25).
struct IDisplaySettings : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{8C9C3423-CD9C-11D1-B2EA-00600894D72A}");
    // The setting `id` of a channel's sub-item, into the record of the id's type: a
    // vx::hf::GuideSetting for the guide ids (S_FALSE and a cleared setting when the channel has
    // none); a BSTR that the caller frees for kChannelTitleSetting (sub-item 0xC0000000).
    virtual HRESULT GetSetting(DWORD id, LONG channel, LONG subItem, void* setting) = 0;
    VX_RESERVED_SLOTS(4, 9);
    // A position of the recorded data: 0x80000000 the end of the data recorded, 0xC0000000 the
    // current end of the data (while sampling, the end of what has come). E_INVALIDARG for any
    // other.
    virtual HRESULT GetDataPosition(DWORD which, vx::hf::DocPosition* out) = 0;
    virtual HRESULT Reserved11() { return E_NOTIMPL; }
    // A count of the document: 0 the channels; 0x80000000 the index of the last record (-1 with
    // no record). E_INVALIDARG for any other.
    virtual HRESULT GetCount(DWORD which, LONG* out) = 0;
    VX_RESERVED_SLOTS(13, 24);
    // 25: as the settings registrar of the document's plots, the messages it keeps of the type
    // index `typeIndex` (the high half of their ids), in the order first kept; *out gets a
    // reference.
    virtual HRESULT GetStoredMessages(WORD /*typeIndex*/, IStoredMessages** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(26, 30);
    // The events of a channel: `kind` 0x80000004 for an event channel (kind word's low byte 4),
    // else 0xC0000000; `flags` 0x40000000; from `position` (record in the high half, offset in
    // the low half) up to the offset `end` of that record. *out (with a reference) answers
    // IEnumEventEx; S_FALSE or a failure with null when the host has no such events.
    virtual HRESULT GetEvents(
        DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD reserved, IUnknown** out)
        = 0;
    VX_RESERVED_SLOTS(32, 39);
    // 40: the timing of a record (the one being sampled too, as far as it has come). E_INVALIDARG
    // for a record that is not there.
    virtual HRESULT GetRecordInformation(LONG /*record*/, vx::hf::RecordInformation* /*info*/) { return E_NOTIMPL; }
    VX_RESERVED_SLOTS(41, 56);
    // S_OK when the document has a region from start to end (an end offset 0x7FFFFFFF is the end
    // of its record, an end record 0x7FFFFFFE the last record), S_FALSE otherwise.
    virtual HRESULT RegionExists(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end) = 0;
    VX_RESERVED_SLOTS(58, 59);
    // S_OK when the channel (of the kind) holds data in a record from startRecord to endRecord
    // (0x7FFFFFFE: the last record), S_FALSE otherwise.
    virtual HRESULT ChannelHasData(DWORD kind, LONG startRecord, LONG endRecord, ULONG channel) = 0;

protected:
    ~IDisplaySettings() = default;
};

// How the marks of one event type are coloured and worded; the host's object factory makes one
// for an event type (class key = the type): an extension's event-draw class answers it for its
// type.
struct IEventDrawPolicy : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{2DE99796-4D8F-4666-97C0-4F6F7203229E}");
    // 3: the fill colour of an event's mark (a COLORREF) from one whole event record of the type;
    // S_FALSE leaves the default. Callers pass 0 first; the host's own policy over a trace reads
    // it as the size of the record it hands, and refuses a record shorter than the type's.
    virtual HRESULT GetColour(DWORD recordBytes, const void* event, DWORD* colour) = 0;
    // 4: the text of an event (a new BSTR): 0, the host document, the record number, the event
    // record, the record object (each of the three may be null).
    virtual HRESULT GetText(DWORD /*reserved*/, IUnknown* /*document*/, LONG /*record*/, const void* /*event*/,
        IUnknown* /*recordObject*/, BSTR* /*text*/)
    {
        return E_NOTIMPL;
    }

protected:
    ~IEventDrawPolicy() = default;
};
