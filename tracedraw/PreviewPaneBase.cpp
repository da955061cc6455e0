/*
 * PreviewPaneBase builds a PreviewDataWinWButtons over the host document's view document, then
 * gives it the host's display value, display settings, sampling source and size values.
 * CreatePreviewWindow must run first, as the other methods return early or fail without the
 * window. Re-creating replaces both the window and the source. The scale methods map selector 0 to
 * scale 1 and any other value to scale 2.
 */
#include "tracedraw/PreviewPaneBase.h"

#include <algorithm>

#include "ui/Window.h"

namespace ExtLib {

using vx::ui::Rect;

PreviewPaneBase::~PreviewPaneBase()
{
    // The window is destroyed before the source and documents it was given are released.
    mWindow.reset();
    mSource.Reset();
    mViewDocument.Reset();
    mHostDocument.Reset();
}

namespace {
// A size value of the host: 16 when it reports none.
LONG SizeOr16(IPreviewHostObject& host, HRESULT (IPreviewHostObject::*get)(LONG*))
{
    // Example: a host returning S_FALSE or failing yields 16; one returning S_OK with 24 yields
    // 24.
    LONG value = 16;
    return (host.*get)(&value) == S_OK ? value : 16;
}
} // namespace

HRESULT PreviewPaneBase::CreatePreviewWindow(IPreviewHostObject* host, IUnknown* hostDocument, vx::ui::HWND dialog)
{
    mHost = host;
    mHostDocument = vx::com::Ref<IUnknown>(hostDocument);
    mDialog = dialog;
    vx::com::Ref<IPaneDocument> view;
    // Without IViewDocumentSource, or when the call fails, the view stays null and the window is
    // built with no document.
    if (const auto views = vx::com::Query<IViewDocumentSource>(hostDocument))
        views->GetViewDocument(0xC0000000u, view.Put());
    mViewDocument = std::move(view);

    // Any previous window is destroyed before its replacement is constructed.
    mWindow.reset();
    mWindow = std::make_unique<VarnDraw::PreviewDataWinWButtons>(mViewDocument.Get());
    // A failed Create returns E_FAIL with mCreated unchanged.
    if (!mWindow->Create(dialog, {}))
        return E_FAIL;

    LONG display = 0;
    if (host && host->GetDisplayValue(&display) == S_OK)
        mWindow->NotifyObjects({ VarnDraw::PaneNotification::kDisplayValue, display });
    ReadDisplaySettings();

    // The old source is dropped first, so a re-creation whose host has no free device leaves the
    // preview without one.
    mSource.Reset();
    vx::com::Ref<ISamplingDeviceList> devices;
    if (host && host->GetSamplingDevices(devices.Put()) == S_OK && devices) {
        WORD busy = 0;
        LONG count = 0;
        vx::com::Ref<ISamplingSource> source;
        // The source is taken only when the list is not busy, holds at least one device and gives
        // a source, with each call succeeding.
        if (SUCCEEDED(devices->GetBusy(&busy)) && !busy && SUCCEEDED(devices->GetCount(&count)) && count > 0
            && SUCCEEDED(devices->GetSource(source.Put())) && source) {
            mSource = std::move(source);
            mSource->SetChannel(0x80000000u, 0xC0000000u);
            mWindow->SetSource(0, mSource.Get());
        }
    }
    devices.Reset();
    mWindow->InvalidateControls();

    // Example: size values 12, 24 and none give max(16, 12, 24, 16) = 24; with no host the value
    // stays 16.
    mSize = 16;
    if (host) {
        mSize = std::max({ mSize, SizeOr16(*host, &IPreviewHostObject::GetFirstSize),
            SizeOr16(*host, &IPreviewHostObject::GetSecondSize), SizeOr16(*host, &IPreviewHostObject::GetThirdSize) });
    }
    // Set only after every step, so Created() stays false after a failed Create.
    mCreated = true;
    return S_OK;
}

void PreviewPaneBase::ReadDisplaySettings()
{
    // All outputs are reset first, so any early return leaves no colour, an empty unit and
    // HasDisplaySettings() false.
    mColour = 0;
    mUnit.clear();
    mUnitFlag = false;
    mDisplayRead = false;
    if (!mHost)
        return;
    const vx::com::Ref<IColourService> colours = ColourService();
    vx::com::Ref<IChannelDisplaySettings> settings;
    if (mHost->GetChannelSettings(settings.Put()) != S_OK || !settings)
        return;
    LONG index = 0, flag = 0;
    BSTR unit = nullptr;
    // All three reads must succeed; a unit string returned before a later failure is freed.
    if (FAILED(settings->GetNumber(kChannelColourIndex, &index)) || FAILED(settings->GetText(kChannelUnitText, &unit))
        || FAILED(settings->GetNumber(kChannelUnitFlag, &flag))) {
        SysFreeString(unit);
        return;
    }
    DWORD colour = 0;
    // The host's colour service, or the trace palette entry of the index.
    if (colours && colours->GetColour(index, &colour) == S_OK)
        mColour = colour;
    else
        mColour = VarnDraw::ProcessTracePalette().Entry(index).value;
    // A null BSTR gives an empty unit.
    mUnit = unit ? unit : L"";
    SysFreeString(unit);
    mUnitFlag = flag != 0;
    mDisplayRead = true;
}

void PreviewPaneBase::PlaceOverDialogItem(LONG value)
{
    // The value is stored even when there is no window yet.
    mPlaced = value;
    if (!mWindow)
        return;
    Rect place {};
    // The placeholder's screen rectangle is converted to dialog client coordinates corner by
    // corner; without the control, the window is moved to an empty rectangle at the dialog's
    // origin.
    if (vx::ui::HWND item = vx::ui::GetDlgItem(mDialog, kPreviewPlaceholderId)) {
        Rect screen {};
        vx::ui::GetWindowRect(item, &screen);
        vx::ui::Point topLeft = screen.TopLeft(), bottomRight { screen.right, screen.bottom };
        vx::ui::ScreenToClient(mDialog, &topLeft);
        vx::ui::ScreenToClient(mDialog, &bottomRight);
        place = { topLeft.x, topLeft.y, bottomRight.x, bottomRight.y };
    }
    vx::ui::MoveWindow(mWindow->Handle(), place.left, place.top, place.Width(), place.Height(), true);
}

HRESULT PreviewPaneBase::SetScaleUnitOf(int scaleNumber, const std::wstring& unit, int prefixIndex)
{
    vx::com::Ref<IHostScale> scale;
    if (!mWindow || mWindow->GetScale(0, scaleNumber, scale.Put()) != S_OK || !scale)
        return E_FAIL;
    // The unit text goes to the scale with factor 1 and offset 0; a failure there skips the
    // window's unit call.
    const HRESULT hr = scale->SetTransform(1.0, 0.0, unit.c_str());
    if (FAILED(hr))
        return hr;
    return mWindow->SetScaleUnit(scaleNumber, unit.c_str(), prefixIndex);
}

void PreviewPaneBase::EnableSampling(bool enable)
{
    // Disabling passes null but keeps mSource, so sampling can be enabled again with the same
    // source.
    if (mWindow)
        mWindow->SetSource(0, enable ? mSource.Get() : nullptr);
}

void PreviewPaneBase::AutoscaleOrSetRange(int scaleSelector, const vx::hf::DisplayRange* range)
{
    if (!mWindow)
        return;
    const int number = scaleSelector == 0 ? 1 : 2;
    bool shown = false;
    // Data counts as shown when the window's latest extent is at least 1 and any strip reports an
    // auto range; the search stops at the first.
    if (mWindow->LatestExtent() >= 1)
        for (int i = 0; i < mWindow->ChannelStripCount() && !shown; ++i) {
            vx::hf::DisplayRange r;
            shown = mWindow->ChannelStrip(i)->GetAutoRange(0, &r, nullptr) == S_OK;
        }
    // Without data the given range goes through SetRange, and with no range nothing happens.
    if (!shown) {
        if (range)
            SetRange(scaleSelector, *range);
        return;
    }
    VarnDraw::ChannelPane* strip = mWindow->ChannelStrip(0);
    // With data, the chosen scale of strip 0 receives command -1 and an autoscale is requested for
    // it; the given range is applied to strip 0 last.
    if (const auto scale = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2()))
        scale->Command(-1);
    mWindow->RequestAutoscale(0, number);
    if (range)
        strip->SetScaleRange(0, number, *range, true, false);
}

void PreviewPaneBase::SetRange(int scaleSelector, const vx::hf::DisplayRange& range)
{
    if (!mWindow)
        return;
    const int number = scaleSelector == 0 ? 1 : 2;
    // The window keeps the range, and strip 0, when present, gets the same range.
    mWindow->SetScaleRange(number, range);
    if (mWindow->ChannelStripCount() > 0)
        mWindow->ChannelStrip(0)->SetScaleRange(0, number, range, true, false);
}

} // namespace ExtLib
