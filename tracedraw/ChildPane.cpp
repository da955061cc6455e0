/*
 * Keeps the strips of a data pane, each with its own drawers, and paints them in eight layers
 * chosen by draw order. A ChildPaneBase holds its drawers sorted by draw order and the index range
 * of each layer. It tracks per layer what needs drawing, and can draw a layer into an off-screen
 * bitmap that is then alpha-blended onto the target. ChannelPane adds up to two amplitude scales
 * made through a process-wide factory; their ranges and units are converted and handed to the
 * drawers. DrawerDataPane owns the strips, hands the record source and shown record to new
 * drawers, and serialises drawer and paint calls under one recursive lock.
 */
#include "tracedraw/ChildPane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/XKEL.h"
#include "hostframework/services/CafFrameWork.h"
#include "tracedraw/TraceDrawer.h"

namespace VarnDraw {

using vx::ui::Rect;

namespace {
// A drawer's draw order, or 0 when GetDrawOrder leaves the value unset.
int OrderOf(IVarnRecordDrawer* d)
{
    std::int32_t order = 0;
    d->GetDrawOrder(&order);
    return order;
}

// Each layer spans 256 draw orders, so order 1300 falls in layer 5 and 2047 in layer 7.
int LayerOf(IVarnRecordDrawer* d)
{
    return OrderOf(d) / 256;
}

// A layer's bitmap is cleared where it is drawn again: what its drawers leave untouched stays
// transparent and shows the layers below.
void ClearToTransparent(ScreenBitMapDC& layer, const Rect& area)
{
    // Without a bitmap there is nothing to clear and the call does nothing.
    const vx::ui::BitmapPtr bitmap = layer.GetBitmap();
    if (!bitmap)
        return;
    // Flushed first so that pending drawing reaches the pixels before they are overwritten.
    layer.Flush();
    // Clipped to the bitmap so an area larger than the strip never writes outside it.
    const Rect pixels = area.Intersect({ 0, 0, bitmap->Width(), bitmap->Height() });
    for (int y = pixels.top; y < pixels.bottom; ++y)
        for (int x = pixels.left; x < pixels.right; ++x)
            bitmap->SetArgb(x, y, 0);
    bitmap->MarkDirty();
}

} // namespace

// ---- ChildPaneBase ------------------------------------------------------------------------

ChildPaneBase::ChildPaneBase(const ChildPaneBaseInit& init)
    : ChildPaneBaseInit(init)
{
}

// Clearing the pane here also clears it in every drawer, so none keeps this strip's pane after the
// strip is gone.
ChildPaneBase::~ChildPaneBase()
{
    SetDataPane(nullptr);
}

// Every drawer gets the same pointer as the strip; a null pane clears them all.
void ChildPaneBase::SetDataPane(DrawerDataPane* pane)
{
    mPane = pane;
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->SetDataPane(pane);
}

// Each new drawer gets the strip's pane, channel and bounds before it is placed in order. Bit 31
// of addFlags asks for a buffered layer, and the blend is used only then.
HRESULT ChildPaneBase::AddDrawer(DWORD addFlags, IVarnRecordDrawer* drawer, int blend)
{
    if (!drawer)
        return E_INVALIDARG;
    const int order = OrderOf(drawer);
    // With eight layers of 256 orders each, valid orders run from 0 to 2047.
    if (order < 0 || order >= kLayerCount * 256)
        return E_INVALIDARG;
    drawer->SetDataPane(mPane);
    drawer->SetChannelIndex(0, channelIndex);
    drawer->SetBounds(widthValue, &rect2);
    // Appended, then sorted stably by draw order: equal orders keep the order they came in. The
    // drawers are held while the array is emptied and filled again.
    std::vector<vx::com::Ref<IVarnRecordDrawer>> sorted;
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        sorted.emplace_back(mDrawers[i]);
    sorted.emplace_back(drawer);
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return OrderOf(a.Get()) < OrderOf(b.Get()); });
    mDrawers.RemoveRange(0, mDrawers.Count());
    for (const auto& d : sorted)
        mDrawers.Add(d.Get());
    // The layer becomes buffered and in need of drawing, loses its drawn mark, and is translucent
    // unless the blend is 255.
    if ((addFlags & 0x80000000u) && mPane && mPane->IsLayerBuffering()) {
        StripLayer& layer = mLayers[static_cast<std::size_t>(order / 256)];
        layer.flags = (layer.flags | 0xC0000000u) & ~kLayerDrawn;
        layer.blend = blend;
        if (blend != 255)
            layer.flags &= ~kLayerOpaque;
        layer.flags |= addFlags & kLayerFromAddFlags;
    }
    // Sorting moved indices, so each layer's first and end are rebuilt.
    RecomputeLayers();
    layoutDirty = true;
    return S_OK;
}

// Gives each layer the half-open index range [first, end) of its drawers in the sorted array, or
// -1 for both when it has none. This relies on the array being sorted by order, which keeps a
// layer's drawers contiguous.
void ChildPaneBase::RecomputeLayers()
{
    for (auto& layer : mLayers)
        layer.first = layer.end = -1;
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i) {
        StripLayer& layer = mLayers[static_cast<std::size_t>(LayerOf(mDrawers[i]))];
        if (layer.first < 0)
            layer.first = static_cast<int>(i);
        layer.end = static_cast<int>(i) + 1;
    }
}

// Walks from the end so that removing an entry never shifts one still to be visited.
void ChildPaneBase::RemoveDrawers(DWORD kindMask, std::int64_t identity)
{
    for (std::uint32_t i = mDrawers.Count(); i > 0; --i) {
        IVarnRecordDrawer* d = mDrawers[i - 1];
        DWORD kind = 0;
        d->GetKind(nullptr, &kind, nullptr, nullptr);
        std::int64_t id = 0;
        // kNoIdentity matches every drawer whatever its source id; otherwise GetSourceId must
        // succeed and equal identity.
        const bool anyId = identity == kNoIdentity;
        // A drawer matches when its kind holds every bit of the mask: the trace mask 0x60000000 takes
        // the traces and leaves the event drawers (0x40000000) and the graticule.
        const bool kindMatches = kindMask == 0 || (kind & kindMask) == kindMask;
        if (kindMatches && (anyId || (d->GetSourceId(&id) == S_OK && id == identity)))
            mDrawers.RemoveAt(i - 1);
    }
    RecomputeLayers();
    layoutDirty = true;
}

// Both margins stay 0 when no drawer's order lies in the range.
void ChildPaneBase::Margins(int orderFrom, int orderTo, vx::ui::DC* dc, int& left, int& right) const
{
    left = right = 0;
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i) {
        const int order = OrderOf(mDrawers[i]);
        if (order < orderFrom || order >= orderTo)
            continue;
        std::int32_t l = 0, r = 0;
        DWORD kind = 0;
        mDrawers[i]->GetKind(dc, &kind, &l, &r);
        left = std::max(left, static_cast<int>(l));
        right = std::max(right, static_cast<int>(r));
    }
}

// Layers are buffered only on a buffering pane that is not drawing for output. When buffering,
// every layer is marked buffered and in need of drawing; otherwise only the buffered mark is
// cleared.
void ChildPaneBase::DecideBuffering()
{
    const bool buffered = mPane && mPane->IsLayerBuffering() && !mPane->IsDrawingForOutput();
    for (auto& layer : mLayers) {
        if (buffered)
            layer.flags = (layer.flags | 0xC0000000u) & ~kLayerDrawn;
        else
            layer.flags &= ~kLayerBuffered;
    }
}

// rect is in pane coordinates; rect2 is the same size with its origin at 0,0 and is what drawers
// and invalid areas use.
void ChildPaneBase::SetBounds(std::int64_t width, std::int64_t, const Rect& r)
{
    widthValue = width;
    rect = r;
    rect2 = { 0, 0, r.Width(), r.Height() };
    DecideBuffering();
    // Unbuffered layers drop their bitmap. Buffered ones get a new bitmap only when the size
    // changed, so an unchanged resize keeps the old pixels.
    for (auto& layer : mLayers) {
        if (!(layer.flags & kLayerBuffered)) {
            layer.bitmap.reset();
            continue;
        }
        if (!layer.bitmap || layer.bitmap->Width() != r.Width() || layer.bitmap->Height() != r.Height())
            layer.bitmap = MakeLayerBitmap(r.Width(), r.Height());
    }
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->SetBounds(widthValue, &rect2);
    // The drawers' backgrounds (the graticule's pre-trigger hatch) follow the strip's height.
    CreateBackgrounds(0);
    // A new size invalidates every layer in full.
    InvalidateAll();
    layoutDirty = true;
}

// Index is not range checked here; DrawerDataPane::SetBlend checks it before calling.
void ChildPaneBase::SetLayerBlend(int index, int value)
{
    StripLayer& layer = mLayers[static_cast<std::size_t>(index)];
    layer.blend = value;
    if (value != 255)
        layer.flags &= ~kLayerOpaque;
    else
        layer.flags |= kLayerOpaque;
}

// Every layer must be drawn again over the whole local strip.
void ChildPaneBase::InvalidateAll()
{
    for (auto& layer : mLayers) {
        layer.flags = (layer.flags | kLayerNeedsDrawing) & ~kLayerDrawn;
        layer.invalid = rect2;
    }
}

// Only layers 5 to 7 take the new columns into their invalid area, and only 5 and 6 are marked as
// needing drawing. The pane-wide union is kept in mPaneInvalid.
void ChildPaneBase::InvalidateColumns(int x0, int x1)
{
    const Rect columns { x0, 0, x1, rect2.bottom };
    for (int i = 5; i < kLayerCount; ++i) {
        mLayers[static_cast<std::size_t>(i)].invalid = mLayers[static_cast<std::size_t>(i)].invalid.Union(columns);
        if (i <= 6)
            mLayers[static_cast<std::size_t>(i)].flags |= kLayerNeedsDrawing;
    }
    mPaneInvalid = mPaneInvalid.Union(columns);
}

// Shifts the content of opaque buffered layers by dx pixels and invalidates the exposed columns.
// With a width of 500, dx = 10 exposes columns 0..10 and dx = -10 exposes 490..500. Translucent
// layers keep their pixels and rely on redrawing.
void ChildPaneBase::Scroll(int dx)
{
    for (auto& layer : mLayers) {
        if ((layer.flags & kLayerBuffered) && (layer.flags & kLayerOpaque) && layer.bitmap
            && layer.bitmap->HasBitmap()) {
            // A copy is blitted, so source and target never overlap within one bitmap.
            const vx::ui::BitmapPtr copy = layer.bitmap->GetBitmap()->Copy();
            layer.bitmap->BitBlt({ dx, 0, dx + rect2.Width(), rect2.Height() }, copy, { 0, 0 });
        }
        // Old invalid areas move with the content and are clipped to the strip.
        layer.invalid = layer.invalid.Offset(dx, 0).Intersect(rect2);
        const Rect exposed
            = dx > 0 ? Rect { 0, 0, dx, rect2.bottom } : Rect { rect2.right + dx, 0, rect2.right, rect2.bottom };
        layer.invalid = layer.invalid.Union(exposed.Intersect(rect2));
        // A layer that was drawn needs drawing again; one never drawn keeps its flags.
        if (layer.flags & kLayerDrawn)
            layer.flags = (layer.flags | kLayerNeedsDrawing) & ~kLayerDrawn;
    }
}

void ChildPaneBase::UpdateSettings(IUnknown* channelSettings, IUnknown* displaySettings, int channel)
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->UpdateSettings(channelSettings, displaySettings, channel);
}

void ChildPaneBase::Refresh(DWORD flags)
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->Refresh(flags);
}

void ChildPaneBase::CreateBackgrounds(DWORD)
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->CreateBackground();
}

void ChildPaneBase::SetRecord(LONG record, DWORD flag)
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->SetRecord(record, flag);
}

void ChildPaneBase::ClearRecord()
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->ClearRecord();
}

// Forwards the value unchanged to each drawer's Reserved28.
void ChildPaneBase::SetDrawerOption(DWORD value)
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        mDrawers[i]->Reserved28(value);
}

// Layer mask 1 paints only layer 0, over the whole strip.
void ChildPaneBase::DrawBackground(vx::ui::DC& dc, const DrawParams& params)
{
    Paint(dc, rect, 0, 1u, params);
}

void ChildPaneBase::DrawLayer(vx::ui::DC& dc, int index, const DrawParams& params)
{
    // A layer without drawers has first = -1, so the loop does not run.
    const StripLayer& layer = mLayers[static_cast<std::size_t>(index)];
    for (int i = layer.first; i >= 0 && i < layer.end; ++i)
        mDrawers[static_cast<std::uint32_t>(i)]->Draw(&dc, &params);
}

// Each selected layer is drawn only where its invalid area meets paintRect, and in strip-local
// coordinates. A buffered layer is redrawn into its bitmap only when flagged, and blended onto the
// target every time. Otherwise the drawers draw straight onto dc, clipped and with the origin
// moved.
void ChildPaneBase::Paint(
    vx::ui::DC& dc, const Rect& paintRect, DWORD drawFlags, unsigned layers, const DrawParams& base)
{
    // Nothing is drawn for an empty strip, a paint area outside it, or an empty mask.
    if (rect.Height() <= 0 || paintRect.Intersect(rect).IsEmpty() || layers == 0)
        return;
    // Narrows the loop to the lowest and highest set bits: layers = 0x24 gives lowest 2 and
    // highest 5, and the unset bits 3 and 4 are still skipped inside.
    int lowest = 0;
    while (lowest < kLayerCount && !(layers & (1u << lowest)))
        ++lowest;
    int highest = kLayerCount - 1;
    while (highest > lowest && !(layers & (1u << highest)))
        --highest;
    // Pane coordinates become strip-local so they match the layers' invalid areas.
    const Rect local = paintRect.Intersect(rect).Offset(-rect.left, -rect.top);
    for (int index = lowest; index <= highest; ++index) {
        StripLayer& layer = mLayers[static_cast<std::size_t>(index)];
        if (!(layers & (1u << index)) || layer.first < 0 || layer.invalid.IsEmpty())
            continue;
        const Rect area = layer.invalid.Intersect(local);
        if (area.IsEmpty())
            continue;
        DrawParams p = base;
        // The drawers get the horizontal span of the area to draw and the strip in local
        // coordinates.
        p.xFrom = area.left;
        p.xTo = area.right;
        p.strip = rect2;
        p.flags = drawFlags;
        // Output (a printer, a recording standing in for a picture) is always drawn afresh.
        const bool output = dc.IsRecording() || (mPane && mPane->IsDrawingForOutput());
        const bool buffered = !output && (layer.flags & kLayerBuffered) && layer.bitmap && layer.bitmap->HasBitmap();
        if (buffered) {
            if (layer.flags & kLayerNeedsDrawing) {
                // The layer is drawn with the text settings the strip gave the screen's context
                // (the time axis centres its labels on their ticks in its own font).
                const UINT align = dc.SetTextAlign(vx::ui::TA_LEFT | vx::ui::TA_TOP);
                dc.SetTextAlign(align);
                // The bitmap's state is saved around the drawing so the font and alignment chosen
                // here do not stay on it.
                const int savedLayer = layer.bitmap->SaveDC();
                layer.bitmap->SelectFont(dc.GetFont());
                layer.bitmap->SetTextAlign(align);
                // Only the area being redrawn is cleared, leaving the rest of the cached pixels in
                // place.
                ClearToTransparent(*layer.bitmap, area);
                DrawLayer(*layer.bitmap, index, p);
                layer.bitmap->RestoreDC(savedLayer);
                layer.bitmap->Flush();
            }
            // Composed at once over what the layers below left, so that the layers above land on
            // top of it: each pixel by its own alpha (a layer holds only what its drawers drew),
            // the whole layer by its blend value.
            dc.AlphaBlend(area.Offset(rect.left, rect.top), layer.bitmap->GetBitmap(), area,
                std::clamp(layer.blend, 0, 255), true);
        } else {
            // The clip and viewport origin are changed only between SaveDC and RestoreDC, so dc is
            // left as it was given.
            const int saved = dc.SaveDC();
            const vx::ui::Point origin = dc.GetViewportOrg();
            dc.IntersectClipRect(area.Offset(rect.left, rect.top));
            dc.SetViewportOrg({ origin.x + rect.left, origin.y + rect.top });
            DrawLayer(dc, index, p);
            dc.RestoreDC(saved);
        }
        // The layer counts as drawn whichever way it was painted.
        layer.flags = (layer.flags | kLayerDrawn) & ~kLayerNeedsDrawing;
    }
}

// ---- ChannelPane --------------------------------------------------------------------------

namespace {
// The factory shared by all channel strips, read and written only under gFactoryLock.
std::mutex gFactoryLock;
vx::com::Ref<IScaleFactory> gFactory;
} // namespace

void SetHostScaleFactory(IScaleFactory* factory)
{
    std::lock_guard lock(gFactoryLock);
    gFactory = vx::com::Ref<IScaleFactory>(factory);
}

IScaleFactory* GetHostScaleFactory()
{
    std::lock_guard lock(gFactoryLock);
    // Copying into a Ref and detaching hands the caller its own reference, which the caller must
    // release.
    return vx::com::Ref<IScaleFactory>(gFactory).Detach();
}

ChannelPane::ChannelPane(const ChannelPaneInit& init)
    : ChildPaneBase(init)
    , mInit(init)
{
}

// Observers are cleared before the references drop so a scale kept alive elsewhere cannot call
// back into this strip.
ChannelPane::~ChannelPane()
{
    for (auto& slot : mScale)
        if (slot.scale) {
            slot.scale->SetObserver(nullptr);
            slot.scale.Reset();
        }
}

IHostScale* ChannelPane::GetScale1()
{
    // The caller receives an added reference, or null when the slot has no scale.
    return vx::com::Ref<IHostScale>(mScale[0].scale).Detach();
}

IHostScale* ChannelPane::GetScale2()
{
    return vx::com::Ref<IHostScale>(mScale[1].scale).Detach();
}

// Makes scale 1 when scaleOptions bit 31 is set and scale 2 when bit 30 is set, scale 2 with style
// bit 1 added. The first failure stops the loop and is returned, so scale 1 may already be in
// place when scale 2 fails.
HRESULT ChannelPane::CreateScales(vx::ui::HWND window, DWORD)
{
    const auto factory = vx::com::Ref<IScaleFactory>::Adopt(GetHostScaleFactory());
    if (!factory)
        return E_FAIL;
    const bool output = mPane && mPane->IsDrawingForOutput();
    const LONG inset = (mInit.scaleStyle & (1u << 14)) ? -2 : 0;
    DWORD style = mInit.scaleStyle;
    // For output, style bit 4 is cleared and bit 3 set.
    if (output)
        style = (style & ~(1u << 4)) | (1u << 3);
    HRESULT hr = S_OK;
    for (int number = 1; number <= 2; ++number) {
        const DWORD bit = number == 1 ? 0x80000000u : 0x40000000u;
        if (!(mInit.scaleOptions & bit))
            continue;
        const DWORD s = number == 2 ? style | 2u : style;
        vx::com::Ref<IHostScale> scale;
        // Output, or a missing window, gives a window-less scale.
        hr = output || !window ? factory->CreateWindowlessScale(s, number, 0, scale.Put())
                               : factory->CreateScaleWindow(window, inset, inset, s, number, scale.Put());
        if (FAILED(hr) || !scale)
            break;
        scale->SetObserver(this);
        scale->SetChannel(channelIndex);
        ScaleSlot& slot = mScale[number - 1];
        // A scale replaced in its slot is detached from this strip first.
        if (slot.scale)
            slot.scale->SetObserver(nullptr);
        slot.scale = std::move(scale);
    }
    return hr;
}

// Places scale 1 in the left margin and scale 2 right of the strip after twice the border. With
// style bit 14 the inset is -2: a strip from 100 to 200 gets scales from 98 to 202.
void ChannelPane::SetBounds(std::int64_t width, std::int64_t position, const Rect& r)
{
    const int oldHeight = rect.Height();
    ChildPaneBase::SetBounds(width, position, r);
    const int inset = (mInit.scaleStyle & (1u << 14)) ? -2 : 0;
    Rect s1 { r.left - mLeftMargin, r.top + inset, r.left, r.bottom - inset };
    // scaleOptions bit 28 leaves scale 1 where it is.
    if (mScale[0].scale && !(mInit.scaleOptions & (1u << 28)))
        mScale[0].scale->Place(&s1);
    if (mScale[1].scale) {
        Rect s2 { r.right + 2 * mBorder, r.top + inset, r.right + 2 * mBorder + mRightMargin, r.bottom - inset };
        mScale[1].scale->Place(&s2);
    }
    // The drawers place their grid rows by the strip's height and the scales' ticks, which the
    // scales have just laid out again for the new height: hand them the ranges once more.
    if (r.Height() != oldHeight)
        for (int number = 1; number <= 2; ++number)
            if (const auto range = vx::com::Query<IScaleRange>(mScale[number - 1].scale.Get())) {
                vx::hf::DisplayRange shown;
                if (range->GetRange(&shown) == S_OK)
                    ScaleRangeChanged(number, 0, &shown);
            }
}

// The low byte of flags is replaced by 1 before it reaches the pane: 0x0305 becomes 0x0301.
HRESULT ChannelPane::ScaleDragged(DWORD flags, LONG a, LONG b)
{
    if (mPane)
        mPane->ScaleDragged(channelIndex, (flags & ~0xFFu) | 1u, a, b);
    return S_OK;
}

HRESULT ChannelPane::ScaleSelected(LONG scaleNumber, LONG)
{
    if (!mPane)
        return S_OK;
    // GetScale1 and GetScale2 return an added reference, which Adopt takes over and releases at
    // the end; any other number passes null.
    const auto scale = vx::com::Ref<IHostScale>::Adopt(scaleNumber == 1 ? GetScale1()
            : scaleNumber == 2                                          ? GetScale2()
                                                                        : nullptr);
    mPane->ScaleSelected(channelIndex, scaleNumber, scale.Get());
    return S_OK;
}

// Converts a scale's shown range to base units and gives it to every drawer along with the scale
// object. The pane's lock is held when there is a pane. If any drawer accepts the range, the whole
// strip is invalidated.
HRESULT ChannelPane::ScaleRangeChanged(LONG scaleNumber, DWORD, const vx::hf::DisplayRange* range)
{
    if (!range)
        return E_POINTER;
    std::unique_lock<std::recursive_mutex> lock;
    if (mPane)
        lock = std::unique_lock(mPane->Lock());
    ScaleSlot* slot = Slot(scaleNumber);
    IUnknown* scale = slot ? slot->scale.Get() : nullptr;
    // The scale shows its prefixed unit; the drawers map values in base units.
    const double factor = ScaleFactor(scaleNumber);
    // With a factor of 1000, a shown range of 0..5000 reaches the drawers as 0..5.
    const vx::hf::DisplayRange base { range->bottom / factor, range->top / factor };
    bool accepted = false;
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        accepted |= mDrawers[i]->SetScaleRange(scaleNumber, 0, &base, scale) == S_OK;
    if (accepted) {
        InvalidateAll();
        layoutDirty = true;
    }
    return S_OK;
}

namespace {
// The host's recording events, whose command 47 is a scale's command.
constexpr GUID kHostRecordingEventsType = vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}");
} // namespace

// Fails when the number is neither 1 nor 2 or the slot has no scale.
HRESULT ChannelPane::SendScaleCommand(LONG scaleNumber)
{
    ScaleSlot* slot = Slot(scaleNumber);
    if (!slot || !slot->scale)
        return E_FAIL;
    // The scale was given this strip's channel and its number when it was made.
    return slot->scale->Command(static_cast<LONG>(TypeIdClass<&kHostRecordingEventsType, 47>::Id()));
}

// Combines the value ranges of the matching drawers into their union. Drawers answering -1..2 and
// 0..3 give -1..3. S_FALSE, with range untouched, when no drawer answers.
HRESULT ChannelPane::GetAutoRange(DWORD flags, vx::hf::DisplayRange* range, WORD* flag)
{
    // The scale that asks (the low byte; 0: every scale): each drawer answers for its own scale
    // only, so a scale's range is that of the traces drawn on it.
    const int asking = static_cast<int>(flags & 0xFFu);
    if (!range)
        return E_POINTER;
    // flag is set to 0xFFFF whenever it is given, whether or not a range is found.
    if (flag)
        *flag = 0xFFFF;
    bool any = false;
    // Starts inverted, so the first answer replaces both ends.
    vx::hf::DisplayRange all { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i) {
        int number = 1;
        // A drawer that cannot tell its scale number counts as drawing on scale 1.
        if (mDrawers[i]->GetScaleNumber(&number) != S_OK)
            number = 1;
        if (asking != 0 && number != asking)
            continue;
        vx::hf::DisplayRange r;
        if (mDrawers[i]->QueryValues(0x10000u, number, &r) == S_OK) {
            all.bottom = std::min(all.bottom, r.bottom);
            all.top = std::max(all.top, r.top);
            any = true;
        }
    }
    if (!any)
        return S_FALSE;
    *range = all;
    return S_OK;
}

// Each scale's current range is handed to the drawers again before they refresh.
void ChannelPane::Refresh(DWORD flags)
{
    for (int number = 1; number <= 2; ++number) {
        ScaleSlot& slot = mScale[number - 1];
        if (const auto range = vx::com::Query<IScaleRange>(slot.scale.Get())) {
            vx::hf::DisplayRange r;
            if (range->GetRange(&r) == S_OK)
                ScaleRangeChanged(number, 0, &r);
        }
    }
    ChildPaneBase::Refresh(flags);
}

// The prefix is stored even when the slot has no scale object, which then gives E_FAIL. The scale
// keeps its current unit text and gets the new factor.
HRESULT ChannelPane::SetScaleUnit(const wchar_t*, int scaleNumber, int prefixIndex)
{
    ScaleSlot* slot = Slot(scaleNumber);
    if (!slot)
        return E_FAIL;
    const SiPrefix prefix = SiPrefixOf(prefixIndex);
    slot->letter = prefix.letter;
    slot->factor = prefix.factor;
    slot->prefix = prefixIndex;
    if (!slot->scale)
        return E_FAIL;
    BSTR text = nullptr;
    slot->scale->GetUnitText(&text);
    const HRESULT hr = slot->scale->SetTransform(slot->factor, 0.0, text ? text : L"");
    SysFreeString(text);
    layoutDirty = true;
    return hr;
}

// The range arrives in base units and is converted to the scale's shown units, except for prefix
// 0, 1 or 8. notify passes it through IScaleRange. The scale's own SetRange is called only when
// forced or when an autoscale is pending, and that clears the pending bit.
bool ChannelPane::SetScaleRange(DWORD, int scaleNumber, vx::hf::DisplayRange range, bool notify, bool force)
{
    if (range.bottom == range.top)
        return false;
    ScaleSlot* slot = Slot(scaleNumber);
    if (!slot || !slot->scale)
        return false;
    if (slot->prefix != 0 && slot->prefix != 1 && slot->prefix != 8) {
        range.bottom *= slot->factor;
        range.top *= slot->factor;
    }
    if (notify)
        if (const auto r = vx::com::Query<IScaleRange>(slot->scale.Get()))
            r->SetRange(&range);
    // Pending bit 1 belongs to scale 1 and bit 2 to scale 2, as set by SetPendingAutoscale.
    const std::uint8_t bit = scaleNumber == 1 ? 1 : 2;
    if (force || (mPending & bit)) {
        if (FAILED(slot->scale->SetRange(&range)))
            return false;
        mPending &= static_cast<std::uint8_t>(~bit);
    }
    return true;
}

// The copy has no pane and no scales. Its base init fields, margins and prefixes match this
// strip's, and each drawer that clones is added with flags 0 and blend 255.
vx::com::Ref<ChannelPane> ChannelPane::Clone(DWORD drawerFlags) const
{
    auto copy = vx::com::MakeRef<ChannelPane>(mInit);
    copy->ChildPaneBaseInit::operator=(*this);
    copy->mLeftMargin = mLeftMargin;
    copy->mRightMargin = mRightMargin;
    for (int i = 0; i < 2; ++i) {
        copy->mScale[i].letter = mScale[i].letter;
        copy->mScale[i].factor = mScale[i].factor;
        copy->mScale[i].prefix = mScale[i].prefix;
    }
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i) {
        IVarnRecordDrawer* clone = nullptr;
        if (mDrawers[i]->Clone(drawerFlags, &clone) == S_OK && clone) {
            copy->AddDrawer(0, clone, 255);
            // Releases the reference that Clone handed out.
            clone->Release();
        }
    }
    return copy;
}

void ChannelPane::Save(IBinOutStream* stream) const
{
    if (stream)
        stream->WriteInt32(kChannelPaneVersion);
}

// Reads the version, rejects a later one with kStreamTooNew, and for version 2 reads and drops
// four doubles. Versions 0, 1 and 3 read nothing more.
void ChannelPane::Load(IBinInStream* stream)
{
    if (!stream)
        return;
    ULONG version = 0;
    stream->ReadUInt32(&version);
    if (version > kChannelPaneVersion)
        throw XKEL(kStreamTooNew);
    if (version == 2)
        for (int i = 0; i < 4; ++i) {
            double ignored = 0;
            stream->ReadDouble(&ignored);
        }
}

// Reads channel settings through IRecordChannelScale when the pane's source offers it. A scale
// whose search finds nothing is hidden, and so is every scale when the settings are missing or
// first > last.
void ChannelPane::UpdateScales(LONG first, LONG last)
{
    vx::com::Ref<IRecordChannelScale> settings;
    vx::com::Ref<IRecordSource> source;
    if (mPane && mPane->GetRecordSource(source.Put()) == S_OK && source)
        settings = vx::com::Query<IRecordChannelScale>(source.Get());
    // Only the settings interface is needed past this point.
    source.Reset();
    for (int number = 1; number <= 2; ++number) {
        ScaleSlot& slot = mScale[number - 1];
        if (!slot.scale)
            continue;
        BSTR unit = nullptr;
        vx::hf::DisplayRange range;
        bool found = false;
        // Scale 1 searches forwards, scale 2 backwards.
        for (LONG i = 0; settings && first <= last && i <= last - first && !found; ++i) {
            const LONG record = number == 1 ? first + i : last - i;
            // The unit text from an earlier failed try is freed before the next call fills it.
            SysFreeString(unit);
            unit = nullptr;
            found = settings->GetChannelScale(record, channelIndex, &unit, &range) == S_OK;
        }
        if (found) {
            if (const auto rangeSide = vx::com::Query<IScaleRange>(slot.scale.Get()))
                rangeSide->SetRange(&range);
            slot.scale->SetTransform(slot.factor, 0.0, unit ? unit : L"");
            slot.scale->SetChannel(channelIndex);
        }
        SysFreeString(unit);
        slot.scale->Show(found ? 0xFFFF : 0);
    }
    layoutDirty = true;
}

// ---- DrawerDataPane -----------------------------------------------------------------------

DrawerDataPane::DrawerDataPane() = default;

DrawerDataPane::~DrawerDataPane()
{
    // The strips may outlive the pane (a reference elsewhere): they and their drawers forget it.
    for (auto& strip : mStrips) {
        // Clearing the pane here also clears each strip's drawers' pane pointers before the
        // reference drops.
        strip->SetDataPane(nullptr);
        strip.Reset();
    }
}

// Answers only IUnknown and IDrawerDataPane, both with the same pointer.
HRESULT DrawerDataPane::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid || iid == IDrawerDataPane::kIid) {
        *out = static_cast<IDrawerDataPane*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

void DrawerDataPane::SetRecordSource(IRecordSource* source)
{
    mSource = vx::com::Ref<IRecordSource>(source);
}

// mLayerValues grows with mStrips so a strip's index also indexes its layer values.
int DrawerDataPane::AddStrip(ChildPaneBase* strip)
{
    mStrips.emplace_back(strip);
    mLayerValues.emplace_back();
    strip->SetDataPane(this);
    return StripCount() - 1;
}

void DrawerDataPane::RemoveLastStrip()
{
    if (mStrips.empty())
        return;
    std::lock_guard lock(mLock);
    // The strip is held in a local reference so SetDataPane runs on a live object after it leaves
    // the vector.
    const vx::com::Ref<ChildPaneBase> strip = std::move(mStrips.back());
    mStrips.pop_back();
    mLayerValues.pop_back();
    strip->SetDataPane(nullptr);
}

ChildPaneBase* DrawerDataPane::Strip(int i) const
{
    // Null for any index outside 0..StripCount()-1.
    return Past(i) ? nullptr : mStrips[static_cast<std::size_t>(i)].Get();
}

// The drawer is given the pane's source before the strip adds it. A shown record (record != -1) is
// set only when adding succeeded.
HRESULT DrawerDataPane::AddDrawer(int strip, DWORD addFlags, IVarnRecordDrawer* drawer, int blend)
{
    if (Past(strip) || !drawer)
        return E_INVALIDARG;
    std::lock_guard lock(mLock);
    drawer->SetSource(0, mSource.Get());
    const HRESULT hr = mStrips[static_cast<std::size_t>(strip)]->AddDrawer(addFlags, drawer, blend);
    if (SUCCEEDED(hr) && record != -1)
        drawer->SetRecord(record, 0);
    return hr;
}

// Two passes under the lock. First, every strip is asked to lay out the grid into params.grid, and
// those that do are painted. Then every strip with a channel index other than -1 is painted with
// the grid that pass filled. 0xFF paints all eight layers.
void DrawerDataPane::PaintAll(vx::ui::DC& dc, DrawParams params)
{
    std::lock_guard lock(mLock);
    // The time scale lays out the ticks first; the channel strips draw their grid from them.
    for (const auto& strip : mStrips)
        if (strip->LayoutGrid(dc, params, params.grid))
            strip->Paint(dc, strip->StripRect(), params.flags, 0xFFu, params);
    for (const auto& strip : mStrips)
        if (strip->ChannelIndex() != -1)
            strip->Paint(dc, strip->StripRect(), params.flags, 0xFFu, params);
}

// S_FALSE with a null pointer when no source is set.
HRESULT DrawerDataPane::GetRecordSource(IRecordSource** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::Ref<IRecordSource>(mSource).Detach();
    return *out ? S_OK : S_FALSE;
}

// Both axes get deviceScale, or 1.0 while no device is known.
HRESULT DrawerDataPane::GetDeviceSize(double* x, double* y)
{
    if (!x || !y)
        return E_POINTER;
    *x = *y = deviceScale > 0 ? deviceScale : 1.0;
    return S_OK;
}

// Without an out pointer the result itself gives the answer: S_OK in print mode, S_FALSE
// otherwise.
HRESULT DrawerDataPane::GetPrintMode(WORD* printMode)
{
    const bool on = (optionFlags & (1u << 23)) != 0;
    if (!printMode)
        return on ? S_OK : S_FALSE;
    *printMode = on ? 0xFFFF : 0;
    return S_OK;
}

// Copies 16 bytes from value16 into the strip's slot for that layer.
HRESULT DrawerDataPane::StoreLayerValue(int strip, int layer, const void* value16)
{
    if (Past(strip) || layer < 0 || layer >= kLayerCount || !value16)
        return E_INVALIDARG;
    std::lock_guard lock(mLock);
    std::memcpy(mLayerValues[static_cast<std::size_t>(strip)][static_cast<std::size_t>(layer)].data(), value16, 16);
    return S_OK;
}

HRESULT DrawerDataPane::SetBlend(int strip, int layer, int value)
{
    if (Past(strip) || layer < 0 || layer >= kLayerCount)
        return E_INVALIDARG;
    std::lock_guard lock(mLock);
    mStrips[static_cast<std::size_t>(strip)]->SetLayerBlend(layer, value);
    return S_OK;
}

// A negative strip invalidates every strip. With a range only its columns are invalidated, through
// InvalidateColumns.
HRESULT DrawerDataPane::RedrawStrip(int strip, const Rect* range)
{
    if (strip >= 0 && Past(strip))
        return E_INVALIDARG;
    std::lock_guard lock(mLock);
    if (strip < 0) {
        for (const auto& s : mStrips)
            s->InvalidateAll();
        return S_OK;
    }
    ChildPaneBase& s = *mStrips[static_cast<std::size_t>(strip)].Get();
    if (range)
        s.InvalidateColumns(range->left, range->right);
    else
        s.InvalidateAll();
    return S_OK;
}

// Only invalidates, the same as RedrawStrip; painting happens on the next Paint.
HRESULT DrawerDataPane::RedrawStripNow(int strip, const Rect* range)
{
    return RedrawStrip(strip, range);
}

HRESULT DrawerDataPane::GetBackgroundColour(DWORD* colour)
{
    if (!colour)
        return E_POINTER;
    const bool print = (optionFlags & (1u << 23)) != 0;
    *colour = print && (background & 0xFFFFFF) == 0 ? 0xFFFFFF : background;
    return S_OK;
}

// Colours are returned unchanged on any non-black background. On black, each channel is raised by
// (765 - 2 × sum) / 3, clamped to 0..255. Black gives lift 255 and turns white, pure red gives
// lift 85 and becomes (255, 85, 85), and white gives -255 and turns black.
HRESULT DrawerDataPane::TraceColourForBackground(DWORD colour, DWORD* out)
{
    if (!out)
        return E_POINTER;
    DWORD back = 0;
    GetBackgroundColour(&back);
    if ((back & 0xFFFFFF) != 0) {
        *out = colour;
        return S_OK;
    }
    const vx::ui::Colour c { colour };
    const int lift = (765 - 2 * (c.Red() + c.Green() + c.Blue())) / 3;
    auto up = [lift](int v) { return static_cast<std::uint8_t>(std::clamp(v + lift, 0, 255)); };
    *out = vx::ui::Colour::Rgb(up(c.Red()), up(c.Green()), up(c.Blue())).value;
    return S_OK;
}

HRESULT DrawerDataPane::GetScaleIdentity(int strip, std::int64_t* identity)
{
    if (Past(strip))
        return E_INVALIDARG;
    if (!identity)
        return E_POINTER;
    *identity = mStrips[static_cast<std::size_t>(strip)]->ChannelIndex();
    return S_OK;
}

HRESULT DrawerDataPane::GetScaleObject(int strip, int scaleNumber, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An override pane that answers IDrawerDataPane takes the question, strip check included.
    if (const auto overridePane = vx::com::Query<IDrawerDataPane>(scaleOverride))
        return overridePane->GetScaleObject(strip, scaleNumber, out);
    if (Past(strip))
        return E_INVALIDARG;
    ChildPaneBase* s = mStrips[static_cast<std::size_t>(strip)].Get();
    *out = scaleNumber == 1 ? s->GetScale1() : s->GetScale2();
    return S_OK;
}

HRESULT DrawerDataPane::QueryStripDrawing(int strip, DWORD* answer)
{
    if (Past(strip))
        return E_INVALIDARG;
    if (answer)
        *answer = mStrips[static_cast<std::size_t>(strip)]->DrawerCount();
    return S_OK;
}

HRESULT DrawerDataPane::GetStripWidth(int strip, std::int32_t* width)
{
    if (Past(strip))
        return E_INVALIDARG;
    if (!width)
        return E_POINTER;
    *width = mStrips[static_cast<std::size_t>(strip)]->StripRect().Width();
    return S_OK;
}

HRESULT DrawerDataPane::GetOptionFlags(DWORD* first, DWORD* second)
{
    if (first)
        *first = optionFlags;
    if (second)
        *second = optionFlags2;
    return S_OK;
}

} // namespace VarnDraw
