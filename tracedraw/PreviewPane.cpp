/*
 * PreviewDataPane shows a view document until it is switched into sampling. At that point it takes
 * a sampling document from the view document, links the host source to it and starts the source.
 * Pausing only stops the source, and the document view state unlinks it and restores the view
 * document at its saved right edge. SetSamplingState is the entry that records mState, with
 * ApplyState doing the work, while SetSource and SetDocument keep the source's link on the current
 * sampling document. AttachWindow creates the preview and optional trace controls, SizeChanged
 * lays them out in the zoom strip's row, and Autoscale applies the trace modes to the first
 * channel strip.
 */
#include "tracedraw/PreviewPane.h"

#include <algorithm>
#include <cfloat>

#include "com/LastError.h"
#include "foundation/XKEL.h"
#include "tracedraw/StripResources.h"

namespace VarnDraw {

namespace {
// Evaluates to 72: the trace strip's width when the trace control reports no natural width of its
// own.
constexpr int kTraceStripWidth = 3 * 18 + 6 + 12;

// The sampling messages from the strings of this library, each loaded once.
const std::wstring& CannotStartText()
{
    // Loaded on the first call only and then kept; both strings feed the message box of a failed
    // start.
    static const std::wstring text = StripText(kTextCannotStartSampling);
    return text;
}

const std::wstring& CaptionText()
{
    static const std::wstring text = StripText(kTextApplicationName);
    return text;
}
} // namespace

PreviewDataPane::PreviewDataPane(DWORD optionWord, IPaneDocument* viewDocument)
    : SimpleDataPane(optionWord, nullptr)
{
    // A preview's strip has a second scale for the traces that are not the source.
    stripScaleOptions = 0xC0000000u;
    mViewDocument = vx::com::Ref<IPaneDocument>(viewDocument);
    // The base's SetDocument is called rather than this class's override, so the base alone is
    // given the document; no sampling document exists yet.
    if (viewDocument)
        DataPane::SetDocument(0, viewDocument);
}

PreviewDataPane::~PreviewDataPane()
{
    traceModeCallback = nullptr;
    samplingDocumentCallback = nullptr;
    mSource.Reset();
    mSamplingDocument.Reset();
    mViewDocument.Reset();
    mTraceControl.reset();
    mPreviewControl.reset();
}

HRESULT PreviewDataPane::SetSource(DWORD, ISamplingSource* source)
{
    // Removing the source while not in the document view first returns to that view, through the
    // preview control when there is one and otherwise directly. This comes before mSource is
    // replaced, since SetSamplingState does nothing once mSource is null.
    if (!source && mState != kStateDocumentView && mPreviewControl)
        mPreviewControl->ReturnToDocumentView();
    else if (!source && mState != kStateDocumentView)
        SetSamplingState(kStateDocumentView);
    // An existing sampling document is moved from the old source to the new one, so the next start
    // samples into it without a new Link.
    if (mSamplingDocument) {
        if (mSource)
            mSource->Unlink(0, mSamplingDocument.Get());
        if (source)
            source->Link(0, mSamplingDocument.Get());
    }
    mSource = vx::com::Ref<ISamplingSource>(source);
    if (mPreviewControl)
        mPreviewControl->SetSourcePresent(static_cast<bool>(mSource));
    return S_OK;
}

HRESULT PreviewDataPane::StartSampling()
{
    // E_FAIL before a sampling document exists, and in this file only ApplyState(kStateSampling)
    // makes one, so this restarts a sampling that has already been set up.
    if (!mSamplingDocument || !mSource)
        return E_FAIL;
    WORD sampling = 0;
    mSource->IsSampling(0, &sampling);
    // S_FALSE when the source is already sampling, so a repeated start does not prepare it again.
    if (sampling)
        return S_FALSE;
    mSource->Prepare(0, 0x80000000u, 1);
    BSTR text = nullptr;
    WORD problem = 0;
    HRESULT hr = mSource->Start(0, &text, &problem);
    // A problem reported by Start leads to one StartAgain, whose result is returned instead of
    // Start's.
    if (problem)
        hr = mSource->StartAgain(0, &text);
    SysFreeString(text);
    return hr;
}

HRESULT PreviewDataPane::StopSampling()
{
    // S_FALSE, not a failure, when there is nothing to stop.
    if (!mSamplingDocument || !mSource)
        return S_FALSE;
    WORD sampling = 0;
    mSource->IsSampling(0, &sampling);
    if (!sampling)
        return S_FALSE;
    const HRESULT hr = mSource->Stop(0, 0, 0);
    UpdateScrollBar();
    return hr;
}

void PreviewDataPane::SetSamplingState(int state, LONG a, LONG b)
{
    // Without a source no state changes and mState keeps its old value.
    if (!mSource)
        return;
    // kStateReapply is never stored: it re-runs the current state with new a and b, so a paused
    // pane stops again with the new arguments.
    if (state == kStateReapply) {
        ApplyState(mState, a, b);
        return;
    }
    if (state == mState)
        return;
    ApplyState(state, a, b);
    // mState is recorded after ApplyState even when the start failed or no sampling document could
    // be made.
    mState = state;
}

void PreviewDataPane::ApplyState(int state, LONG a, LONG b)
{
    switch (state) {
    case kStateDocumentView: {
        // Stopping, unlinking and dropping the sampling document, then passing null to the
        // callback, returns the pane to its view document at the right edge saved on entering
        // sampling.
        mSource->Stop(0, a, b);
        if (mSamplingDocument)
            mSource->Unlink(0, mSamplingDocument.Get());
        mSamplingDocument.Reset();
        if (samplingDocumentCallback)
            samplingDocumentCallback(nullptr);
        const std::int64_t start = mSavedRightEdge;
        DataPane::SetDocument(0x80000000u, mViewDocument.Get(), &start);
        break;
    }
    case kStateSampling: {
        // A sampling document is fetched from the view document only once; a pause keeps it, so
        // going from paused to sampling reuses it. The base's SetDocument is used so that
        // mViewDocument keeps the view document instead of being overwritten with the sampling
        // one.
        if (!mSamplingDocument && mViewDocument) {
            vx::com::Ref<IPaneDocument> sampling;
            const auto documents = vx::com::Query<IViewDocumentSource>(mViewDocument.Get());
            if (documents && documents->GetViewDocument(0, sampling.Put()) == S_OK && sampling) {
                mSamplingDocument = sampling;
                if (samplingDocumentCallback)
                    samplingDocumentCallback(sampling.Get());
                mViewDocument->HandOverSettings(0, sampling.Get());
                mSource->Link(0, sampling.Get());
                mSavedRightEdge = mRightEdge;
                DataPane::SetDocument(0x80000000u, sampling.Get(), nullptr);
            }
        }
        mSource->Prepare(0, 0x80000000u, 1);
        BSTR text = nullptr;
        WORD problem = 0;
        HRESULT hr = mSource->Start(0, &text, &problem);
        // Start's text is freed before StartAgain writes the pointer again, so the message shows
        // StartAgain's text.
        if (problem) {
            SysFreeString(text);
            text = nullptr;
            hr = mSource->StartAgain(0, &text);
        }
        // kSamplingCancelled shows no message; any other failure shows the source's text when it
        // is non-empty, else the library's own message.
        if (FAILED(hr) && hr != kSamplingCancelled && messageBox)
            messageBox(text && *text ? std::wstring(text) : CannotStartText(), CaptionText(), 0x2010u, hr);
        SysFreeString(text);
        break;
    }
    case kStatePaused:
        // A pause only stops the source; the sampling document stays linked and shown.
        mSource->Stop(0, a, b);
        break;
    default:
        break;
    }
}

void PreviewDataPane::SetDocument(DWORD flags, IPaneDocument* document, const std::int64_t* start)
{
    // A new view document makes the sampling document stale, so it is unlinked and dropped and the
    // next sampling state fetches one from the new document. mState is not changed here.
    mViewDocument = vx::com::Ref<IPaneDocument>(document);
    DataPane::SetDocument(flags, document, start);
    if (mSamplingDocument) {
        if (mSource)
            mSource->Unlink(0, mSamplingDocument.Get());
        mSamplingDocument.Reset();
    }
}

void PreviewDataPane::AttachWindow(vx::ui::HWND parent, vx::ui::HWND window)
{
    mWindow = window;
    mPreviewControl = WsCreatePreviewControl(mZoomArgument);
    if (mPreviewControl)
        mPreviewControl->SetSourcePresent(static_cast<bool>(mSource));
    // Bit 0 of previewOptions alone decides whether a trace control is created; with the default
    // width of 72, the left margin then becomes at least 76.
    if (previewOptions & 1)
        mTraceControl = WsCreateTraceControl();
    // The trace strip sits under the left scale: the scale area is at least as wide as it.
    if (mTraceControl)
        SetMinimumMargins(std::max(mMinLeft, TraceStripWidth() + 4), mMinRight);
    DataPane::AttachWindow(parent, window);
}

int PreviewDataPane::TraceStripWidth() const
{
    const int natural = mTraceControl ? mTraceControl->NaturalWidth() : 0;
    // A natural width of zero or less counts as none.
    return natural > 0 ? natural : kTraceStripWidth;
}

void PreviewDataPane::SizeChanged(const vx::ui::Rect& rect)
{
    DataPane::SizeChanged(rect);
    if (!mPreviewControl)
        return;
    // Without a zoom control the row is 20 pixels high and nothing is reserved on the right.
    const vx::ui::Size zoom = mZoom ? mZoom->GetSize() : vx::ui::Size { 0, 20 };
    const int zoomHeight = zoom.cy;
    // In the row of the zoom strip under the plot (which ends a pixel above the pane's bottom).
    const int top = rect.top + mHeight;
    // Falls back to 66 pixels when the control reports no width.
    const int width = mPreviewControl->NaturalWidth() > 0 ? mPreviewControl->NaturalWidth() : 3 * 18 + 12;
    const int leftScale = PlotLeft() - rect.left - Border();
    // Beside the zoom strip, the scroll bar giving way to it.
    const int right = rect.right - (mZoom ? zoom.cx + 4 : 0);
    // With a trace control, the preview control sits right-aligned before the zoom strip, and the
    // scroll bar spans from the plot's left edge to 4 pixels before it, never ending left of its
    // start. Without a trace control, the preview control starts 2 pixels in from the left.
    const int left = mTraceControl ? right - width : rect.left + 2;
    mPreviewControl->SetRect({ left, top, left + width, top + zoomHeight });
    if (mTraceControl && GetScrollBar())
        GetScrollBar()->SetRect({ PlotLeft(), top, std::max(PlotLeft(), left - 4), top + zoomHeight });
    if (mTraceControl) {
        const int traceWidth = TraceStripWidth();
        // The trace strip must fit into the left scale area: one that does not is refused (and
        // stays hidden rather than covering the plot).
        if (traceWidth > leftScale) {
            // Example: a trace width of 72 with a left scale area of 60 pixels hides the trace
            // control with an empty rectangle and throws, with the last Win32 error as the code.
            const DWORD lastError = GetLastError();
            mTraceControl->SetRect({});
            throw XKEL(KEL::String(L"PreviewDataPane: the trace control is wider than the left scale area"),
                HRESULT_FROM_WIN32(lastError));
        }
        mTraceControl->SetRect({ rect.left, top, rect.left + traceWidth, top + zoomHeight });
    }
}

void PreviewDataPane::Close()
{
    // Closing only stops the source; documents and links are left as they are.
    if (mSource)
        mSource->Stop(0, 0, 0);
}

void PreviewDataPane::Autoscale(int mode, DWORD flags, LONG value)
{
    // Only strip 0 is acted on; a pane without strips returns before the final invalidation.
    if (ChannelStripCount() == 0)
        return;
    ChannelPane* strip = ChannelStrip(0);
    // Sends command -1 to scale 1 or 2 of strip 0, skipping a missing scale.
    auto autoscale = [&](int number) {
        if (const auto scale = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2()))
            scale->Command(-1);
        (void)value;
    };
    switch (mode) {
    case kTraceOverlaid: {
        // Both scales autoscale; a scale that finds no range takes no part. Both then show the
        // common range of those that found one (nothing changes when neither did).
        vx::hf::DisplayRange common { DBL_MAX, -DBL_MAX };
        // The common range starts inverted, so the first range found replaces it. Each range is
        // put in order and divided by its scale's factor: scale 1 at 0..10 with factor 1 and scale
        // 2 at 2..-4 with factor 2 give -2..10.
        for (int number = 1; number <= 2; ++number) {
            const auto scale = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2());
            if (!scale)
                continue;
            // A scale whose autoscale command does not return S_OK takes no part in the common
            // range.
            if (scale->Command(-1) != S_OK)
                continue;
            const auto range = vx::com::Query<IScaleRange>(scale.Get());
            vx::hf::DisplayRange r;
            if (range && range->GetRange(&r) == S_OK) {
                const double factor = strip->ScaleFactor(number);
                common.bottom = std::min(common.bottom, std::min(r.bottom, r.top) / factor);
                common.top = std::max(common.top, std::max(r.bottom, r.top) / factor);
            }
        }
        (void)value;
        // The strict test also skips a common range of zero width; otherwise both scales are
        // marked pending and given the same range.
        if (common.bottom < common.top)
            for (int number = 1; number <= 2; ++number) {
                strip->SetPendingAutoscale(number);
                strip->SetScaleRange(0, number, common, true, true);
            }
        // The strip is refreshed whether or not a common range was set.
        strip->Refresh(0);
        break;
    }
    case kTraceStacked:
        autoscale(1);
        autoscale(2);
        break;
    case kTraceSourceOnly:
        // Bit 0 wins when both bits are set: scale 1 is autoscaled and the callback gets false.
        // Bit 1 alone gives true. The strips are reset in every case.
        if (flags & 1) {
            autoscale(1);
            NotifyTraceMode(false);
        } else if (flags & 2) {
            NotifyTraceMode(true);
        }
        ResetStrips();
        break;
    default:
        break;
    }
    // Each mode, including an unknown one, ends with this invalidation.
    WsInvalidateAll(false);
}

void PreviewDataPane::NotifyTraceMode(bool showSource)
{
    if (traceModeCallback)
        traceModeCallback(showSource);
}

} // namespace VarnDraw
