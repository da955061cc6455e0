/*
 * Gives drawers their shared COM behaviour and provides the process trace palette. DrawerBase
 * keeps the bounds, record position and options a strip sets on it, and reaches channel data
 * through the IRecordData of the source's current record, which SetSource looks up afresh each
 * time the source changes. Several optional interface methods answer S_OK or S_FALSE without doing
 * anything. The palette functions pick a colour table by screen depth once per process and map
 * colour indices and channel numbers into it with a non-negative remainder, so any index, negative
 * ones included, lands on an entry.
 */
#include "tracedraw/Drawer.h"

#include <cmath>
#include <limits>

namespace VarnDraw {

using vx::ui::Colour;

int RoundPixel(double x)
{
    // Halves round up: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(x + 0.5);
    // The negated comparisons also catch NaN, which fails every comparison and so gives the int
    // minimum.
    if (!(r > -2147483648.0))
        return std::numeric_limits<int>::min();
    // Values at or beyond the int range are clamped, e.g. 3e9 gives 2147483647, instead of an
    // undefined conversion.
    if (!(r < 2147483647.0))
        return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

DrawerBase::DrawerBase(const DrawerBaseInit& init)
    : DrawerBaseInit(init)
{
}

// The reference-count base is built fresh, not copied; mSource, mRecordData and mPane start empty,
// so a copy needs SetSource and SetDataPane again.
DrawerBase::DrawerBase(const DrawerBase& other)
    : SimpleUnknownImp1<IVarnRecordDrawer, 0>()
    , DrawerBaseInit(other)
    , mBounds(other.mBounds)
    , mRequestFlags(other.mRequestFlags)
    , mWidthValue(other.mWidthValue)
    , mStripChannel(other.mStripChannel)
    , mBlock(other.mBlock)
    , mOption(other.mOption)
    , mRecord(other.mRecord)
    , mRecordSet(other.mRecordSet)
    , mRecordFlag(other.mRecordFlag)
{
}

DrawerBase::~DrawerBase() = default;

HRESULT DrawerBase::SetSource(DWORD, IRecordSource* source)
{
    // A new source drops the record position and the old record data, which is looked up again
    // below.
    mSource = vx::com::Ref<IRecordSource>(source);
    mRecordSet = false;
    mRecordFlag = false;
    mRecordData.Reset();
    if (source) {
        vx::com::Ref<IUnknown> record;
        // Record data is kept only if the current record offers IRecordData; otherwise
        // GetRecordData answers S_FALSE.
        if (SUCCEEDED(source->GetCurrentRecord(record.Put())) && record)
            mRecordData = vx::com::Query<IRecordData>(record.Get());
    }
    return S_OK;
}

HRESULT DrawerBase::SetBounds(std::int64_t widthValue, const vx::ui::Rect* rect)
{
    if (!rect)
        return E_POINTER;
    mWidthValue = widthValue;
    mBounds = *rect;
    return S_OK;
}

HRESULT DrawerBase::GetDrawOrder(std::int32_t* order)
{
    if (!order)
        return E_POINTER;
    *order = drawOrder;
    return S_OK;
}

HRESULT DrawerBase::GetChannel(std::int64_t* identity)
{
    if (!identity)
        return E_POINTER;
    *identity = MakeIdentity(static_cast<std::uint32_t>(channel), selector);
    return S_OK;
}

HRESULT DrawerBase::GetData(int, std::int64_t, IUnknown** out, DWORD*)
{
    // The out pointer is cleared so a caller never sees a stale interface after S_FALSE.
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT DrawerBase::GetValue(int scaleNumber, std::int64_t position, IUnknown** out, DWORD* flag)
{
    return GetData(scaleNumber, position, out, flag);
}

HRESULT DrawerBase::GetRecordData(std::int64_t position, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // No channel (negative) or no record data means there is nothing to ask for.
    if (channel < 0 || !mRecordData)
        return S_FALSE;
    // The selector replaces the low byte of the stored request word: 0x1000 with selector 3
    // becomes 0x1003, and that value is kept for the next request.
    mRequestFlags = RequestWord();
    return mRecordData->GetChannelData(mRequestFlags, position, static_cast<ULONG>(channel), out);
}

HRESULT DrawerBase::SetScaleRange(int, DWORD, const vx::hf::DisplayRange*, IUnknown*)
{
    return S_FALSE;
}

HRESULT DrawerBase::Refresh(DWORD)
{
    return S_OK;
}

HRESULT DrawerBase::SetRecord(LONG record, DWORD flag)
{
    mRecord = record;
    mRecordSet = true;
    mRecordFlag = flag != 0;
    // The block comes from the record data, so without it mBlock keeps its last value.
    if (mRecordData)
        mRecordData->GetCurrentBlock(&mBlock);
    // Goes through the virtual Refresh, so a derived drawer's override sees the new record.
    return Refresh(0xFF000000u);
}

HRESULT DrawerBase::ClearRecord()
{
    mRecordSet = false;
    return S_OK;
}

HRESULT DrawerBase::GetSourceId(std::int64_t* identity)
{
    if (!identity)
        return E_POINTER;
    // The default alternate, kNoIdentity, has 0x80000000 as its low half, so a drawer without an
    // alternate reports its channel identity.
    const bool none = static_cast<std::uint32_t>(alternate) == 0x80000000u;
    if (none)
        return GetChannel(identity);
    *identity = alternate;
    return S_OK;
}

HRESULT DrawerBase::SetChannelIndex(DWORD, int channelIndex)
{
    mStripChannel = channelIndex;
    return S_OK;
}

HRESULT DrawerBase::SetDataPane(IDrawerDataPane* pane)
{
    mPane = pane;
    return S_OK;
}

HRESULT DrawerBase::SetOption(DWORD value)
{
    mOption = value;
    return S_OK;
}

DWORD DrawerBase::ForBackground(DWORD colour) const
{
    DWORD out = colour;
    // Any answer but S_OK puts back the original colour, whatever the pane wrote to out.
    if (mPane && mPane->TraceColourForBackground(colour, &out) != S_OK)
        out = colour;
    return out;
}

// ---- Trace palette ------------------------------------------------------------------------

namespace {
constexpr Colour kTableA[] = {
    Colour::Rgb(255, 0, 0),
    Colour::Rgb(0, 0, 255),
    Colour::Rgb(0, 128, 0),
    Colour::Rgb(255, 0, 255),
    Colour::Rgb(0, 0, 128),
    Colour::Rgb(128, 0, 0),
    Colour::Rgb(128, 128, 0),
    Colour::Rgb(128, 0, 128),
    Colour::Rgb(0, 128, 128),
    Colour::Rgb(0, 0, 0),
    Colour::Rgb(0, 255, 0),
    Colour::Rgb(0, 255, 255),
    Colour::Rgb(255, 128, 0),
    Colour::Rgb(255, 0, 128),
    Colour::Rgb(128, 0, 255),
    Colour::Rgb(128, 64, 0),
    Colour::Rgb(0, 128, 192),
    Colour::Rgb(224, 160, 0),
    Colour::Rgb(0, 128, 255),
    Colour::Rgb(128, 128, 192),
    Colour::Rgb(255, 255, 0),
};
constexpr Colour kTableB[] = {
    Colour::Rgb(213, 0, 0),
    Colour::Rgb(234, 88, 0),
    Colour::Rgb(170, 128, 0),
    Colour::Rgb(168, 191, 0),
    Colour::Rgb(85, 170, 0),
    Colour::Rgb(14, 106, 0),
    Colour::Rgb(0, 128, 32),
    Colour::Rgb(0, 170, 106),
    Colour::Rgb(0, 170, 170),
    Colour::Rgb(0, 147, 234),
    Colour::Rgb(0, 64, 255),
    Colour::Rgb(19, 0, 149),
    Colour::Rgb(106, 0, 213),
    Colour::Rgb(168, 0, 191),
    Colour::Rgb(213, 0, 159),
    Colour::Rgb(234, 0, 88),
    Colour::Rgb(106, 106, 106),
    Colour::Rgb(0, 0, 0),
};
constexpr int kOrderA[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };
constexpr int kOrderB[] = { 0, 10, 5, 14, 11, 7, 2, 12, 6, 1, 9, 4, 15, 13, 8, 16, 3, 17 };
} // namespace

TracePalette SelectTraceColourTable(int bitsPerPixel, bool twentyColours)
{
    // Below 9 bits per pixel (e.g. 8-bit screens) only the first 12 colours of table A are used.
    if (bitsPerPixel < 9)
        return { { kTableA, 12 }, { kOrderA, 12 }, 12, 0 };
    if (twentyColours)
        return { { kTableA, 20 }, { kOrderA, 20 }, 20, 0 };
    // Table B's 18 colours are reached through kOrderB, so neighbouring channels get colours far
    // apart in the table.
    return { kTableB, kOrderB, 18, 0 };
}

const TracePalette& ProcessTracePalette()
{
    // Chosen once, on first use, from the screen's depth without the twenty-colour option.
    static const TracePalette palette = SelectTraceColourTable(vx::ui::GetScreenCaps().bitsPerPixel, false);
    return palette;
}

Colour TracePalette::Entry(std::int64_t index) const
{
    // The remainder keeps any index in range: with 12 colours, index -1 gives entry 11 and 25
    // gives entry 1.
    return colours[static_cast<std::size_t>(Modulo(index, count) + offset)];
}

Colour TracePalette::ForChannel(std::int64_t c) const
{
    const int o = order[static_cast<std::size_t>(Modulo(c, count) + offset)];
    // With table B, channel 1 reads order[1] = 10 and so colours[10], (0, 64, 255); channel -1
    // reads order[17] = 17, black.
    return colours[static_cast<std::size_t>(Modulo(o, count) + offset)];
}

} // namespace VarnDraw
