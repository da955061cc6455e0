/*
 * Supplies the host's side of an extension's trace preview. HostPreviewSource builds one
 * HostPaneDocument over the recording document's shared data, able to compute formula channels on
 * demand. It also builds one HostPlaySource that replays record 0 into a linked pane document on a
 * timer, and HostSamplingDevices offers that play source as the preview's only device. Queries
 * about the recording itself are forwarded to the recording document reached through
 * ChildHostState, which must outlive the preview. HostPlaySource owns its TimedPlayback and drops
 * it whenever the target changes, sampling stops or a new start begins.
 */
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
    // Any earlier text in *out is freed before the new BSTR replaces it; SysFreeString ignores a
    // null BSTR.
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
    // Playback is stopped explicitly before the linked document is let go.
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
    // With nothing playing, Stop reports S_FALSE.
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
    // A running playback is left alone; a finished one is dropped on the next line before a new
    // one is built.
    if (mPlay && mPlay->Running())
        return S_FALSE;
    mPlay.reset();
    if (!mTarget) {
        SetText(errorText, L"There is no document to sample into.");
        return E_FAIL;
    }
    // The record index must lie within the recording and the record must have samples.
    if (!mSource || mRecord < 0 || mRecord >= mSource->RecordCount()
        || mSource->records[static_cast<std::size_t>(mRecord)].length <= 0) {
        SetText(errorText, L"The recording has no samples to play.");
        return E_FAIL;
    }
    const Record& from = mSource->records[static_cast<std::size_t>(mRecord)];
    // The block is the sample count nearest a tenth of a second, at least 1. An interval of 0.001
    // s gives 100 samples; 0.5 s gives llround(0.2) = 0, raised to 1.
    const auto block = std::max<std::int64_t>(1, std::llround(kBlockSeconds / from.interval));
    // A block is due when the acquisition would have finished it.
    const double periodMs = static_cast<double>(block) * from.interval / mSpeed * 1000.0;
    auto play = std::make_unique<TimedPlayback>(mSource, mRecord, *mTarget.Get(), block,
        static_cast<UINT>(std::clamp(std::llround(periodMs), 10LL, 3600000LL)));
    // mPlay was reset above, so a failed start leaves nothing playing.
    if (!play->Start()) {
        SetText(errorText, L"The recording cannot be played into this document.");
        return E_FAIL;
    }
    mPlay = std::move(play);
    return S_OK;
}

HRESULT HostPlaySource::StartAgain(DWORD reserved, BSTR* errorText)
{
    // Restarting is a plain start with no problem flag to set.
    return Start(reserved, errorText, nullptr);
}

HRESULT HostPlaySource::Link(DWORD, IPaneDocument* document)
{
    // Only documents of this host can be sampled into.
    auto* target = dynamic_cast<HostPaneDocument*>(document);
    if (!target)
        return E_INVALIDARG;
    // Linking the same document again keeps any running playback.
    if (target == mTarget.Get())
        return S_OK;
    // A different document stops the playback into the old one.
    mPlay.reset();
    mTarget = vx::com::Ref<HostPaneDocument>(target);
    return S_OK;
}

HRESULT HostPlaySource::Unlink(DWORD, IPaneDocument* document)
{
    // Unlinking a document that is not the linked one changes nothing and gives S_FALSE.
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
    // The callbacks keep a raw pointer, which holds because the document outlives the preview.
    ChildHostState* state = &document;
    // Formula channels by their number, compiled as they are when a drawing asks for them.
    ComputedChannels computed = [state](int number) -> std::optional<calc::Compiled> {
        const std::wstring name = state->ChannelName({ static_cast<std::uint32_t>(number), 0xC0000000u });
        // A number without a channel name, or one the engine does not know, yields no channel.
        if (name.empty() || !state->Engine().HasChannel(name))
            return std::nullopt;
        try {
            // Compilation happens at each request, so a formula changed since the last drawing is
            // used.
            state->EnsureCompiledForData();
            return state->Engine().Channel(name);
        } catch (const std::exception&) {
            return std::nullopt; // a formula that does not compile shows nothing
        }
    };
    // The same channels over the data sampled for the preview, as the engine would compute them
    // on that recording: the engine is copied over it, and again once more data arrived or a
    // formula changed.
    ComputedHandOver handOver = [state](std::shared_ptr<Recording> sampled) -> ComputedChannels {
        // The engine copy made over the sampled data, with the engine generation, record count and
        // last record length it was made for.
        struct Copy {
            std::unique_ptr<calc::Engine> engine;
            std::uint64_t generation = 0;
            int records = -1;
            std::int64_t length = -1;
        };
        // Shared, so every copy of the returned function uses one cache.
        auto copy = std::make_shared<Copy>();
        return [state, sampled, copy](int number) -> std::optional<calc::Compiled> {
            const std::wstring name = state->ChannelName({ static_cast<std::uint32_t>(number), 0xC0000000u });
            if (name.empty() || !state->Engine().HasChannel(name))
                return std::nullopt;
            try {
                state->EnsureCompiledForData();
                const int records = sampled->RecordCount();
                // The last record's length, or 0 with no records, tracks the data as it grows.
                const std::int64_t length
                    = records > 0 ? sampled->records[static_cast<std::size_t>(records - 1)].length : 0;
                // Any change makes a new copy. A second record arriving moves records from 1 to 2;
                // a formula edit changes the generation.
                if (!copy->engine || copy->generation != state->Engine().Generation() || copy->records != records
                    || copy->length != length) {
                    copy->engine = state->Engine().CopyOver(sampled);
                    copy->generation = state->Engine().Generation();
                    copy->records = records;
                    copy->length = length;
                }
                return copy->engine->Channel(name);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
    };
    mView = vx::com::MakeRef<HostPaneDocument>(
        document.Document().SharedData(), nullptr, std::move(computed), std::move(handOver));
    // The play source replays record 0 of the same shared data.
    mPlaySource = vx::com::MakeRef<HostPlaySource>(document.Document().SharedData(), 0);
}

HostPreviewSource::~HostPreviewSource() = default;

// These four interfaces are answered by the recording document itself, so the caller receives its
// object rather than this one.
HRESULT HostPreviewSource::QueryInterface(REFIID iid, void** out)
{
    // The recording document behind the preview: its channels' value ranges and settings, and
    // its records' timing.
    if (out && (iid == IDataChildHost::kIid || iid == IRecordInformation::kIid || iid == ::IRecordData::kIid))
        return mDocument.Document().QueryInterface(iid, out);
    // Its named channels, where the preview's detector makes its own.
    if (out && iid == IChannelNames::kIid)
        return mDocument.Document().QueryInterface(iid, out);
    // Every other interface, including this object's own two, is answered by the base.
    return SimpleUnknownImp2<IPreviewHostObject, IViewDocumentSource, 0>::QueryInterface(iid, out);
}

HRESULT HostSamplingDevices::GetCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = mSource ? 1 : 0;
    return S_OK;
}

HRESULT HostSamplingDevices::GetSource(ISamplingSource** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::Ref<ISamplingSource>(mSource.Get()).Detach();
    // S_FALSE tells the caller no source came back.
    return *out ? S_OK : S_FALSE;
}

HRESULT HostSamplingDevices::GetBusy(WORD* busy)
{
    if (!busy)
        return E_POINTER;
    *busy = 0;
    return S_OK;
}

namespace {
HRESULT NoSize(LONG* value)
{
    // S_FALSE reports that no value is given; the output is left unwritten.
    return value ? S_FALSE : E_POINTER;
}
} // namespace

HRESULT HostPreviewSource::GetSecondSize(LONG* value)
{
    return NoSize(value);
}

HRESULT HostPreviewSource::GetFirstSize(LONG* value)
{
    return NoSize(value);
}

HRESULT HostPreviewSource::GetThirdSize(LONG* value)
{
    return NoSize(value);
}

HRESULT HostPreviewSource::GetDisplayValue(LONG* value)
{
    return NoSize(value);
}

HRESULT HostPreviewSource::GetChannelSettings(IChannelDisplaySettings** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The settings are the recording document's display settings of this channel.
    return mDocument.Document().GetDisplaySettings(kChannelDisplaySetting, 0, mChannel, out);
}

HRESULT HostPreviewSource::GetSamplingDevices(ISamplingDeviceList** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::MakeRef<HostSamplingDevices>(mPlaySource).Detach();
    return S_OK;
}

HRESULT HostPreviewSource::GetViewDocument(DWORD, IPaneDocument** view)
{
    if (!view)
        return E_POINTER;
    // The caller receives its own reference to the single view document.
    mView->AddRef();
    *view = mView.Get();
    return S_OK;
}

} // namespace vx::host
