#include "host/childdoc/PreviewSource.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/MakeRef.h"
#include "host/childdoc/ChildHostState.h"

namespace vx::host {

namespace {
// A new BSTR of `text` in *out (when out is given).
void SetText(BSTR* out, const wchar_t* text)
{
    if (out) {
        SysFreeString(*out);
        *out = SysAllocString(text);
    }
}

constexpr double kBlockSeconds = 0.1;
} // namespace

HostPlaySource::HostPlaySource(std::shared_ptr<const Recording> source, int record, double speed)
    : mSource(std::move(source))
    , mRecord(record)
    , mSpeed(speed)
{
}

HostPlaySource::~HostPlaySource()
{
    mPlay.reset();
}

HRESULT HostPlaySource::IsSampling(DWORD, WORD* sampling)
{
    if (!sampling)
        return E_POINTER;
    *sampling = mPlay && mPlay->Running() ? 1 : 0;
    return S_OK;
}

HRESULT HostPlaySource::Stop(DWORD, LONG, LONG)
{
    if (!mPlay)
        return S_FALSE;
    mPlay.reset(); // stops the timer and tells the document's panes that sampling ended
    return S_OK;
}

HRESULT HostPlaySource::Prepare(DWORD, DWORD, LONG)
{
    return S_OK;
}

HRESULT HostPlaySource::Start(DWORD, BSTR* errorText, WORD* problem)
{
    if (problem)
        *problem = 0;
    if (mPlay && mPlay->Running())
        return S_FALSE;
    mPlay.reset();
    if (!mTarget) {
        SetText(errorText, L"There is no document to sample into.");
        return E_FAIL;
    }
    if (!mSource || mRecord < 0 || mRecord >= mSource->RecordCount()
        || mSource->records[static_cast<std::size_t>(mRecord)].length <= 0) {
        SetText(errorText, L"The recording has no samples to play.");
        return E_FAIL;
    }
    const Record& from = mSource->records[static_cast<std::size_t>(mRecord)];
    const auto block = std::max<std::int64_t>(1, std::llround(kBlockSeconds / from.interval));
    // A block is due when the acquisition would have finished it.
    const double periodMs = static_cast<double>(block) * from.interval / mSpeed * 1000.0;
    auto play = std::make_unique<TimedPlayback>(mSource, mRecord, *mTarget.Get(), block,
        static_cast<UINT>(std::clamp(std::llround(periodMs), 10LL, 3600000LL)));
    if (!play->Start()) {
        SetText(errorText, L"The recording cannot be played into this document.");
        return E_FAIL;
    }
    mPlay = std::move(play);
    return S_OK;
}

HRESULT HostPlaySource::StartAgain(DWORD reserved, BSTR* errorText)
{
    return Start(reserved, errorText, nullptr);
}

HRESULT HostPlaySource::Link(DWORD, IPaneDocument* document)
{
    // Only documents of this host can be sampled into.
    auto* target = dynamic_cast<HostPaneDocument*>(document);
    if (!target)
        return E_INVALIDARG;
    if (target == mTarget.Get())
        return S_OK;
    mPlay.reset();
    mTarget = vx::com::Ref<HostPaneDocument>(target);
    return S_OK;
}

HRESULT HostPlaySource::Unlink(DWORD, IPaneDocument* document)
{
    if (!mTarget || dynamic_cast<HostPaneDocument*>(document) != mTarget.Get())
        return S_FALSE;
    mPlay.reset();
    mTarget = {};
    return S_OK;
}

HRESULT HostPlaySource::SetChannel(DWORD, DWORD)
{
    return S_OK;
}

HostPreviewSource::HostPreviewSource(ChildHostState& document, std::uint32_t channel)
    : mDocument(document)
    , mChannel(channel)
{
    ChildHostState* state = &document;
    // Formula channels by their number, compiled as they are when a drawing asks for them.
    ComputedChannels computed = [state](int number) -> std::optional<calc::Compiled> {
        const std::wstring name = state->ChannelName({ static_cast<std::uint32_t>(number), 0xC0000000u });
        if (name.empty() || !state->Engine().HasChannel(name))
            return std::nullopt;
        try {
            state->EnsureCompiledForData();
            return state->Engine().Channel(name);
        } catch (const std::exception&) {
            return std::nullopt; // a formula that does not compile shows nothing
        }
    };
    mView = vx::com::MakeRef<HostPaneDocument>(document.Document().SharedData(), nullptr, std::move(computed));
    mPlaySource = vx::com::MakeRef<HostPlaySource>(document.Document().SharedData(), 0);
}

HostPreviewSource::~HostPreviewSource() = default;

HRESULT HostPreviewSource::QueryInterface(REFIID iid, void** out)
{
    // The recording document behind the preview: its channels' value ranges and settings, and
    // its records' timing.
    if (out && (iid == IDataChildHost::kIid || iid == IRecordInformation::kIid))
        return mDocument.Document().QueryInterface(iid, out);
    // Its named channels, where the preview's detector makes its own.
    if (out && iid == IChannelNames::kIid)
        return mDocument.Document().QueryInterface(iid, out);
    return SimpleUnknownImp2<IPreviewHost, IViewDocumentSource, 0>::QueryInterface(iid, out);
}

HRESULT HostPreviewSource::GetSizeValue(LONG, LONG* value)
{
    if (!value)
        return E_POINTER;
    return S_FALSE;
}

HRESULT HostPreviewSource::GetDisplayValue(LONG* value)
{
    if (!value)
        return E_POINTER;
    return S_FALSE;
}

HRESULT HostPreviewSource::GetChannelDisplay(LONG* colourIndex, BSTR* unit, LONG* unitFlag)
{
    if (!colourIndex || !unit || !unitFlag)
        return E_POINTER;
    *unit = nullptr;
    const Recording& recording = mDocument.GetRecording();
    if (mChannel >= static_cast<std::uint32_t>(recording.ChannelCount()))
        return S_FALSE; // not a recorded channel: no settings of its own
    const std::wstring& text = recording.channels[mChannel].unit;
    *unit = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!*unit)
        return E_OUTOFMEMORY;
    *colourIndex = static_cast<LONG>(mChannel);
    *unitFlag = 0;
    return S_OK;
}

HRESULT HostPreviewSource::GetColour(LONG, DWORD* colour)
{
    if (!colour)
        return E_POINTER;
    return S_FALSE;
}

HRESULT HostPreviewSource::GetSamplingDevices(ISamplingSource** source, WORD* busy, LONG* count)
{
    if (!source)
        return E_POINTER;
    mPlaySource->AddRef();
    *source = mPlaySource.Get();
    if (busy)
        *busy = 0;
    if (count)
        *count = 1;
    return S_OK;
}

HRESULT HostPreviewSource::GetViewDocument(DWORD, IPaneDocument** view)
{
    if (!view)
        return E_POINTER;
    mView->AddRef();
    *view = mView.Get();
    return S_OK;
}

} // namespace vx::host
