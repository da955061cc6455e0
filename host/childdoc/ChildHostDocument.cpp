#include "host/childdoc/ChildHostDocument.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/LogLines.h"
#include "host/extcalc/ExtensionEnumerators.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/interfaces/SettingNameInterfaces.h"

namespace vx::host {

namespace {

// The host's formula calculation and its settings, as the calculations' glue names them.
constexpr GUID kFormulaCalcType = vx::com::MakeGuid("{C3397303-5AAD-11D3-AB07-00A0CC40B4CE}");

// The framework's object factory makes the host's formula calculations (number 0 of their type)
// and their formula settings (number 1) for whoever asks: a calculation is attached to a named
// channel of whichever document it is given. Once per process.
void ServeFormulaCalculations()
{
    static const std::size_t provider = caf::AddHostClassProvider([](DWORD key, REFIID iid, void** out) -> HRESULT {
        const DWORD calc = DWORD(caf::TypeIndexOf(kFormulaCalcType)) << 16;
        if (calc == 0 || (key != calc && key != (calc | 1)))
            return CLASS_E_CLASSNOTAVAILABLE;
        const auto factory = vx::com::MakeRef<HostObjectFactory>(calc, calc | 1);
        return key == calc ? factory->CreateObject(key, iid, out) : factory->CreateAggregated(nullptr, key, iid, out);
    });
    (void)provider;
}

// The type whose class number 9 is the host's scale factory.
constexpr GUID kScaleFactoryType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");

// The framework's object factory hands out the host's scale factory (number 9 of its type), which
// makes the amplitude scales of the previews' strips: one for the process. Once per process.
void ServeScaleFactory()
{
    static const std::size_t provider = caf::AddHostClassProvider([](DWORD key, REFIID iid, void** out) -> HRESULT {
        const WORD type = caf::TypeIndexOf(kScaleFactoryType);
        if (type == 0 || key != ((DWORD(type) << 16) | 9))
            return CLASS_E_CLASSNOTAVAILABLE;
        static IScaleFactory* const factory = [] {
            IScaleFactory* made = new HostScaleFactory();
            made->AddRef(); // kept for the process
            return made;
        }();
        return factory->QueryInterface(iid, out);
    });
    (void)provider;
}

} // namespace

ChildHostDocument::ChildHostDocument(std::shared_ptr<Recording> recording, ChildHostOptions opts)
    : ChildHostState(std::move(recording), std::move(opts))
    , AnalysisHostSide(static_cast<ChildHostState&>(*this))
    , AnalysisManagerSide(static_cast<ChildHostState&>(*this))
    , DialogServiceSide(static_cast<ChildHostState&>(*this))
{
    ServeFormulaCalculations();
    ServeScaleFactory();
    Document().SetFormulaListener([this](const std::wstring& name, HostDocument::FormulaChange change,
                                      const std::string& reason) { FormulaChanged(name, change, reason); });
    Document().SetChannelSetupListener(
        [this](std::uint32_t channel, IChannelCalc* calc) { NotifyChannelSetup(channel, calc); });
}

ChildHostDocument::~ChildHostDocument()
{
    // A paced play ends with the sinks told, while they are still there.
    mPlay.reset();
    Document().SetChannelSetupListener({});
    Document().SetFormulaListener({});
    Detach();
    if (onlineSink)
        Document().RemoveSink(onlineSink);
}

namespace {

// The documents that answer the framework's message boxes, the one attached last answering: the
// desktop keeps a document per window side by side, attached and detached in any order. The
// handler there before the first is back once the last is detached.
struct BoxAnswerers {
    std::vector<ChildHostDocument*> documents;
    caf::MessageBoxHandler before;
};

BoxAnswerers& Answerers()
{
    static BoxAnswerers answerers;
    return answerers;
}

} // namespace

void ChildHostDocument::Attach(IUnknown* document)
{
    Detach();
    if (document) {
        documentHandler = vx::com::Query<IMessageHandler>(document);
        documentObserver = vx::com::Query<IObserver>(document);
        if (documentHandler)
            caf::BindMessageReceiver(documentHandler.Get(), &mMessages);
        BoxAnswerers& answerers = Answerers();
        if (answerers.documents.empty())
            answerers.before = caf::SetMessageBoxHandler([](const caf::MessageBoxRequest& box) {
                return Answerers().documents.empty() ? 1 : Answerers().documents.back()->AnswerMessageBox(box);
            });
        answerers.documents.push_back(this);
        mAnswersBoxes = true;
    }
}

int ChildHostDocument::AnswerMessageBox(const caf::MessageBoxRequest& box)
{
    if (auto* log = Log())
        log->push_back("messagebox " + NarrowText(box.caption) + " " + HexText(box.style) + " "
            + HexText(static_cast<DWORD>(box.helpContext)) + " " + NarrowText(box.text.substr(0, 32)));
    MessageShown(box.text);
    if (options.messageBoxAnswer != 0)
        return options.messageBoxAnswer;
    // No answer of the host's own: the handler before, else OK.
    return Answerers().before ? Answerers().before(box) : 1;
}

void ChildHostDocument::Detach()
{
    if (mAnswersBoxes) {
        BoxAnswerers& answerers = Answerers();
        std::erase(answerers.documents, this);
        if (answerers.documents.empty()) {
            caf::SetMessageBoxHandler(std::move(answerers.before));
            answerers.before = {};
        }
        mAnswersBoxes = false;
    }
    if (documentHandler)
        caf::UnbindMessageReceiver(documentHandler.Get());
    documentHandler = {};
    documentObserver = {};
}

std::wstring ChildHostDocument::SettingOfChannel(const std::wstring& channel) const
{
    const auto names = vx::com::Query<IChannelSettingName>(documentHandler.Get());
    if (!names)
        return {};
    BSTR setting = nullptr;
    const HRESULT hr = names->GetSettingName(channel.c_str(), &setting);
    const std::wstring text = hr == S_OK && setting ? std::wstring(setting) : std::wstring();
    SysFreeString(setting);
    return text;
}

std::vector<std::wstring> ChildHostDocument::NamedChannels()
{
    std::vector<std::wstring> named;
    for (const std::wstring& name : Document().NamedChannels())
        if (Engine().HasChannel(name) && !Engine().Formula(name).empty()
            && !Document().ChannelCalcOf(static_cast<std::uint32_t>(Document().NamedChannelNumber(name))))
            named.push_back(name);
    return named;
}

void ChildHostDocument::NotifyChannelSetup(std::uint32_t channel, IChannelCalc* calc)
{
    if (auto* log = Log())
        log->push_back("channel setup " + std::to_string(channel) + (calc ? " calculated" : " plain"));
    // The channel number and its calculation (null when it lost it), as the notification's two
    // values.
    if (documentObserver && channelSetupEvent)
        documentObserver->OnNotify(nullptr, channelSetupEvent, channel, reinterpret_cast<std::uintptr_t>(calc));
}

int ChildHostDocument::RegisterEnumerators(const std::vector<IUnknown*>& classObjects)
{
    return extcalc::RegisterExtensionEnumerators(
        Engine(), classObjects, DataStore(), [this](int record) { return RecordGrowing(record); });
}

void ChildHostDocument::RegisterCalculationClasses(const std::vector<IUnknown*>& classObjects, ITypeIdRegistry* types)
{
    calcClasses.RegisterAll(classObjects);
    // The channel calculation's formula class, the host's formula calculation and its settings.
    constexpr GUID kArithmeticCalcType = vx::com::MakeGuid("{88736FEF-F85F-4B09-862A-B4E59B348DE4}");
    WORD calcIndex = 0, settingsIndex = 0;
    if (types) {
        types->GetTypeIndex(kArithmeticCalcType, &calcIndex);
        types->GetTypeIndex(kFormulaCalcType, &settingsIndex);
    }
    calcFactory = vx::com::MakeRef<HostObjectFactory>(
        DWORD(calcIndex) << 16, DWORD(settingsIndex) << 16 | 1, DWORD(settingsIndex) << 16);
    // The recording's notifications, under the type of the host's recording events.
    constexpr GUID kRecordingEventsType = vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}");
    WORD eventsIndex = 0;
    if (types && SUCCEEDED(types->GetTypeIndex(kRecordingEventsType, &eventsIndex)) && eventsIndex)
        channelSetupEvent = DWORD(eventsIndex) << 16 | 6;
    if (eventsIndex)
        displayColoursEvent = DWORD(eventsIndex) << 16 | 8;
}

void ChildHostDocument::SetTraceColour(std::uint32_t channel, DWORD colour)
{
    traceColours[channel] = colour & 0xFFFFFF;
    if (displayColoursEvent)
        Updated(displayColoursEvent, 0);
}

void ChildHostDocument::SetGraticuleColour(DWORD colour)
{
    graticuleColour = colour & 0xFFFFFF;
    if (displayColoursEvent)
        Updated(displayColoursEvent, 0);
}

// ---- Online play

bool ChildHostDocument::BeginOnline(const Recording& source, int sourceRecord)
{
    if (sourceRecord < 0 || sourceRecord >= source.RecordCount()
        || source.ChannelCount() != GetRecording().ChannelCount())
        return false;
    const Record& from = source.records[static_cast<std::size_t>(sourceRecord)];
    recordComplete = false;
    if (!Document().StartSampling(from.interval)) {
        if (auto* log = Log())
            log->push_back("online.refused");
        return false;
    }
    // Channels decoded from a file on first read are shared, not copied: the record being sampled
    // shows more of them block by block, and a channel nothing reads is never decoded.
    Record& sampled = GetRecording().records[static_cast<std::size_t>(GetRecording().samplingRecord)];
    std::vector<SampleStore> shared;
    for (const SampleStore& s : from.channels)
        if (auto prefix = SampleStore::Prefix(s, 0))
            shared.push_back(std::move(*prefix));
    const bool share = shared.size() == sampled.channels.size() && sampled.length == 0;
    mOnlineShared = share;
    if (share)
        sampled.channels = std::move(shared);
    // Otherwise the record being sampled holds what the source's channels hold (16-bit samples
    // stay 16-bit) and has room for the whole record: it never grows by copying itself.
    for (std::size_t c = 0; c < sampled.channels.size() && !share; ++c) {
        if (sampled.channels[c].Length() == 0 && from.channels[c].IsInt16())
            sampled.channels[c] = SampleStore(std::vector<int16_t> {});
        sampled.channels[c].Reserve(sampled.channels[c].Length() + from.channels[c].Length());
    }
    if (options.online)
        options.online(GetRecording().samplingRecord, ChildHostOptions::OnlineStep::Started);
    return true;
}

void ChildHostDocument::DeliverOnline(const std::vector<std::span<const float>>& block)
{
    const int record = GetRecording().samplingRecord;
    // A record that shares the source's channels only shows more of them.
    if (mOnlineShared)
        Document().DeliverShared(block.empty() ? 0 : static_cast<int64_t>(block.front().size()));
    else
        Document().DeliverBlock(block);
    if (options.online)
        options.online(record, ChildHostOptions::OnlineStep::Block);
}

void ChildHostDocument::EndOnline()
{
    const int record = GetRecording().samplingRecord;
    // The record has all its data from here on: what it holds has settled.
    recordComplete = true;
    SampledRecordComplete();
    Document().StopSampling();
    recordComplete = false;
    if (options.online && record >= 0)
        options.online(record, ChildHostOptions::OnlineStep::Stopped);
}

bool ChildHostDocument::PlayOnline(const Recording& source, int sourceRecord, double blockSeconds)
{
    if (OnlinePlaying() || !BeginOnline(source, sourceRecord))
        return false;
    const Record& from = source.records[static_cast<std::size_t>(sourceRecord)];
    const auto block = std::max<int64_t>(1, static_cast<int64_t>(std::llround(blockSeconds / from.interval)));
    std::vector<std::vector<float>> values(static_cast<std::size_t>(source.ChannelCount()));
    std::vector<std::span<const float>> spans(values.size());
    for (int64_t at = 0; at < from.length; at += block) {
        const int64_t n = std::min(block, from.length - at);
        if (mOnlineShared) {
            if (!Document().DeliverShared(n)) {
                EndOnline();
                return false;
            }
            if (options.online)
                options.online(GetRecording().samplingRecord, ChildHostOptions::OnlineStep::Block);
            continue;
        }
        for (std::size_t c = 0; c < values.size(); ++c) {
            // A slower channel's samples of these ticks.
            const int tps = std::max(1, source.channels[c].ticksPerSample);
            values[c].resize(static_cast<std::size_t>((at + n) / tps - at / tps));
            from.channels[c].Read(at / tps, values[c]);
            spans[c] = values[c];
        }
        if (!Document().DeliverBlock(spans, n)) {
            EndOnline();
            return false;
        }
        if (options.online)
            options.online(GetRecording().samplingRecord, ChildHostOptions::OnlineStep::Block);
    }
    EndOnline();
    return true;
}

bool ChildHostDocument::StartOnlinePlay(
    std::shared_ptr<const Recording> source, int sourceRecord, double blockSeconds, double speed)
{
    if (OnlinePlaying() || !source || !(speed > 0) || !(blockSeconds > 0) || sourceRecord < 0
        || sourceRecord >= source->RecordCount())
        return false;
    const Record& from = source->records[static_cast<std::size_t>(sourceRecord)];
    const auto block = std::max<int64_t>(1, static_cast<int64_t>(std::llround(blockSeconds / from.interval)));
    // A block is due when the acquisition would have finished it.
    const double periodMs = static_cast<double>(block) * from.interval / speed * 1000.0;
    PlaybackTarget target;
    target.channels = GetRecording().ChannelCount();
    const Recording* played = source.get();
    target.start = [this, played, sourceRecord](
                       double) { return BeginOnline(*played, sourceRecord) ? GetRecording().samplingRecord : -1; };
    target.deliver = [this](int, const std::vector<std::span<const float>>& block) { DeliverOnline(block); };
    target.stop = [this] { EndOnline(); };
    mPlay = std::make_unique<TimedPlayback>(std::move(source), sourceRecord, std::move(target), block,
        static_cast<UINT>(std::clamp(std::llround(periodMs), 10LL, 3600000LL)));
    if (!mPlay->Start()) {
        mPlay.reset();
        return false;
    }
    return true;
}

bool ChildHostDocument::OnlinePlaying() const
{
    return mPlay && mPlay->Running();
}

void ChildHostDocument::StopOnlinePlay()
{
    if (mPlay)
        mPlay->Stop();
}

} // namespace vx::host
