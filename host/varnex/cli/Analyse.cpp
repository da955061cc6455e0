#include "host/varnex/cli/Analyse.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "foundation/core/Bitset.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/extcalc/ExtensionEnumerators.h"
#include "host/import/Wfdb.h"
#include "host/recording/Import.h"
#include "host/varnex/cli/Interruption.h"
#include "host/varnex/cli/ReportFile.h"
#include "host/varnex/desktop/CommandEnabling.h"
#include "host/varnex/session/OutputFile.h"
#include "host/varnex/session/SaveAs.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/startup/Messages.h"
#include "hostframework/datapad/DataPadInterfaces.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/BeatEvents.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "log/Log.h"
#include "text/Unicode.h"

namespace varnex {
namespace {

using vx::host::Recording;

const char* const kSpecies[]
    = { "Human", "Large Dog", "Small Dog", "Guinea Pig", "Mouse", "Pig", "Rabbit", "Rat", "Custom" };

template <class T> bool ParseNumber(const std::string& text, T& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

int SpeciesIndex(const std::string& text)
{
    for (int i = 0; i < 9; ++i)
        if (text == kSpecies[i])
            return i;
    int index = -1;
    return ParseNumber(text, index) && index >= 0 && index <= 8 ? index : -1;
}

std::string Narrow(const std::wstring& text)
{
    return KEL::Utf16ToUtf8(text.c_str(), text.size());
}

std::string TakeText(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return Narrow(std::wstring(s.c_str()));
}

std::string DefaultExtension()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("libhrv.so") : (self.parent_path() / "libhrv.so").string();
}

using vx::com::Query;
using vx::com::Ref;

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// One parameter as the data pad shows it.
struct ParameterRow {
    std::string id, name, unit, format;
    std::string text; // the function's own text of its value; empty when it gives none
    VARIANT value;
    HRESULT result;
};

std::string FormatValue(const ParameterRow& row)
{
    const VARIANT& v = row.value;
    char text[64];
    if (v.vt == VT_I4)
        return std::to_string(v.lVal);
    if (v.vt != VT_R8)
        return "";
    const double x = v.dblVal;
    if (!std::isfinite(x))
        return "";
    if (row.format == "HH:mm:ss.00") {
        const double t = std::max(0.0, x);
        const auto h = static_cast<long>(t / 3600);
        const auto m = static_cast<int>((t - h * 3600.0) / 60);
        std::snprintf(text, sizeof text, "%02ld:%02d:%05.2f", h, m, t - h * 3600.0 - m * 60.0);
        return text;
    }
    if (row.format == "0.0###") {
        // One decimal at least, up to four.
        std::snprintf(text, sizeof text, "%.4f", x);
        std::string s = text;
        while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.')
            s.pop_back();
        return s;
    }
    std::snprintf(text, sizeof text, "%.10g", x);
    return text;
}

// The value as a machine reads it: the whole number, or the finite real to ten significant
// digits; `missing` where the parameter has no value.
std::string PlainValue(const ParameterRow& row, const char* missing)
{
    if (row.result == S_OK && row.value.vt == VT_I4)
        return std::to_string(row.value.lVal);
    if (row.result == S_OK && row.value.vt == VT_R8 && std::isfinite(row.value.dblVal)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", row.value.dblVal);
        return text;
    }
    return missing;
}

std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// The sample interval of a channel in a record, in seconds: a channel slower than the record's
// fastest (several samples per frame, mixed rates) takes several of the record's ticks per sample.
// The positions of what the analysis computes from the channel count its samples.
double ChannelInterval(const vx::host::Recording& r, std::uint32_t channel, const vx::host::Record& rec)
{
    const int tps = channel < r.channels.size() ? std::max(1, r.channels[channel].ticksPerSample) : 1;
    return rec.interval * tps;
}

int64_t ChannelSamples(const vx::host::Recording& r, std::uint32_t channel, const vx::host::Record& rec)
{
    const int tps = channel < r.channels.size() ? std::max(1, r.channels[channel].ticksPerSample) : 1;
    return rec.length / tps;
}

// Where a time (seconds from the recording's start) falls: the record that holds it and the
// sample offset of the channel in it.
::Position PositionOfTime(const vx::host::Recording& r, std::uint32_t channel, double t, bool end)
{
    for (int i = 0; i < r.RecordCount(); ++i) {
        const auto& rec = r.records[static_cast<std::size_t>(i)];
        const double last = rec.startTime + rec.length * rec.interval;
        if (t < last || i + 1 == r.RecordCount()) {
            const double offset = std::clamp(
                (t - rec.startTime) / ChannelInterval(r, channel, rec), 0.0, double(ChannelSamples(r, channel, rec)));
            return { static_cast<int32_t>(end ? std::ceil(offset) : std::floor(offset)), i };
        }
    }
    return { 0, 0 };
}

class Progress {
public:
    Progress(std::ostream& err, bool on)
        : mErr(err)
        , mOn(on)
    {
    }
    void Stage(const std::string& text)
    {
        if (mOn)
            WriteMessage(mErr, text);
    }

private:
    std::ostream& mErr;
    bool mOn;
};

int Fail(std::ostream& err, const std::string& reason)
{
    WriteMessage(err, reason);
    return 1;
}

// Samples a second at or below which no beat can be detected: such a signal holds one or two
// samples of a heart beat's QRS complex (60 to 100 ms in an adult) at best.
constexpr int kSlowestBeatRate = 20;

// Why there are no beats to write when the document links none to the analysed channel.
constexpr const char* kBeatsNotLinked = "no beats are linked to the analysed channel while ShowEventMarkers is clear; "
                                        "--set ShowEventMarkers=1 links them";

// What stops an analysis: the one line the user reads.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The beats of the fiducial channel over the analysed range, held in a deque: a week's 763,000
// beats are never copied to grow.
struct Beat {
    double time, rr, deltaRR;
    std::uint32_t beatClass;
};

// What the run says about the beats it read: how many, how many intervals the statistics weigh,
// and how many of those were left out and why. Counted as the beats are read, so that the list
// itself is held only when a beat file is written.
struct BeatTally {
    std::size_t beats = 0, intervals = 0, excluded = 0, outside = 0, shape = 0, neighbour = 0;

    void Add(double rr, double deltaRR, std::uint32_t beatClass)
    {
        ++beats;
        // The intervals the statistics weigh: those with a length and a change from the last.
        if (!std::isfinite(rr) || !std::isfinite(deltaRR))
            return;
        ++intervals;
        ::FiducialEvent e;
        e.mClass = beatClass;
        if (e.IsUsed())
            return;
        ++excluded;
        if (beatClass & ::kClassRROutside)
            ++outside;
        else if (beatClass & ::kClassComplexityOutside)
            ++shape;
        else
            ++neighbour;
    }
};

// One analysis: the recording, the host document, the extension and its HRV document, in the
// order they are made; the destructor takes them down as the host does.
class Session {
public:
    Session(const AnalyseOptions& options, std::ostream& err, Interruption& interruption)
        : o(options)
        , mProgress(err, options.progress)
        , mInterruption(interruption)
    {
    }
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void LoadRecording(std::ostream& err);
    void LoadExtension();
    void OpenDocument();
    void Run();
    void EditBeats();
    void SaveSession();
    std::vector<ParameterRow> Parameters();
    // Counts the beats of the analysed range, and lists them in `list` when it is given; nullopt
    // when no events are linked to the analysed channel (the document links them only while
    // ShowEventMarkers is set).
    std::optional<BeatTally> Beats(std::deque<Beat>* list);
    // Why the detector found nothing, when the host refused one of its channels; empty otherwise.
    std::string DetectorRefusal() const;
    // The refusal of a channel sampled too slowly for any beat, when the host refused one of the
    // detector's channels; empty otherwise.
    std::string SlowChannelRefusal() const;
    void ExportRR(OutputFile& file);
    std::string WriteReport(OutputFile& file);
    std::string WritePlots(const std::vector<OutputFile*>& files);
    void Stage(const std::string& text) { mProgress.Stage(text); }
    std::vector<InputFile> InputFiles() const;
    // Stops the run when a read of the recording's files failed since it was opened (a file
    // changed or cut short while the run reads it): whatever was computed then lacks the samples
    // that could not be read, however the reader took the failure.
    void CheckReads() const;
    std::shared_ptr<const Recording> Source() const { return mSource; }

private:
    void ChooseChannel();
    void CheckChannel();
    void ChooseRange();
    void ChooseSelection();
    bool AdoptDocumentChannel(ISettingsEditor& editor);
    void RunOnline();
    void ReadSession(std::ostream& err);
    void LoadSession(ICustomDocument2* document);
    bool RunBeatCommand(DWORD command, ::Position start, ::Position end, bool point);

    const AnalyseOptions& o;
    Progress mProgress;
    Interruption& mInterruption;
    std::shared_ptr<Recording> mSource, mRecording;
    std::uint32_t mChannel = 0;
    bool mUseSelection = false;
    // The first refusal of the settings dialog's answers: it ends the run.
    std::string mSettingsError;
    // What the document told the host: its updates (message id, code) and the texts of its
    // message boxes, in order.
    std::vector<std::pair<DWORD, DWORD>> mUpdates;
    std::vector<std::wstring> mMessages;
    ::Position mRangeStart { 0, 0 }, mRangeEnd { 0, 0 };
    std::unique_ptr<vx::host::ChildHostDocument> mHost;
    std::unique_ptr<HostFramework> mFramework;
    std::unique_ptr<Extension> mExtension;
    std::vector<IUnknown*> mClassObjects;
    Ref<IFileSaveAsClass2> mRRExport;
    std::vector<Ref<IDataPadFunctionClass2>> mFunctions;
    Ref<vx::host::ChildHostDocumentObject> mHostObject;
    Ref<caf::HostDocument> mRecordingDocument;
    Ref<ICAFCommandHandler> mCommands;
    bool mAttached = false;
    DWORD mClassKey = 0;
    std::string mSessionPath;
    std::optional<vx::host::SessionContent> mSession;
    std::ostream* mErr = nullptr;
    // The diagnostic sink the run found; while the run lasts, the lines that readers write about a
    // read of the recording that failed are left out: the failure ends the run in one line.
    std::optional<vx::log::Sink> mPreviousSink;
};

Session::~Session()
{
    if (mAttached) {
        mHost->Detach();
        mHostObject->DetachChildren();
    }
    mCommands.Reset();
    mRecordingDocument = {};
    mHostObject = {};
    mRRExport.Reset();
    mFunctions.clear();
    // The host document (which holds the extension's data children) goes first, then the class
    // objects, then the library.
    mHost.reset();
    if (mExtension) {
        caf::ReleaseRegistrations();
        mExtension.reset();
    }
    mFramework.reset();
    if (mPreviousSink)
        vx::log::SetSink(std::move(*mPreviousSink));
}

void Session::CheckReads() const
{
    mInterruption.Check();
    if (const std::string why = mSource ? mSource->ReadFailure() : std::string(); !why.empty())
        throw Failure(why);
}

void Session::LoadRecording(std::ostream& err)
{
    Stage("loading " + o.record);
    try {
        vx::host::DelimitedOptions text;
        text.sampleRate = o.rate;
        mSource = std::make_shared<Recording>(vx::host::ImportFile(o.record, text));
    } catch (const std::exception& e) {
        throw Failure(e.what());
    }
    for (const std::string& warning : mSource->warnings)
        WriteMessage(err, "warning: " + warning);
    const std::shared_ptr<const Recording> source = mSource;
    mPreviousSink = vx::log::SetSink({});
    vx::log::SetSink([source, previous = *mPreviousSink](std::string_view line) {
        if (!source->ReadFailure().empty())
            return;
        if (previous)
            previous(line);
        else {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    });
    if (mSource->RecordCount() == 0 || mSource->ChannelCount() == 0)
        throw Failure(o.record + " holds no signal");
    ChooseChannel();
    CheckChannel();
    ChooseRange();
    ReadSession(err);
}

std::vector<InputFile> Session::InputFiles() const
{
    return RunInputs(mSource->files, o.record, vx::host::SessionPathFor(o.record),
        o.extension.empty() ? DefaultExtension() : o.extension);
}

// The session file beside the recording, when there is one. A damaged file is reported and left
// as it is; the recording then opens with the default settings.
void Session::ReadSession(std::ostream& err)
{
    mErr = &err;
    if (o.online)
        return;
    mSessionPath = vx::host::SessionPathFor(o.record);
    try {
        mSession = ReadSessionFile(mSessionPath, vx::host::SessionSizeLimit(*mSource));
    } catch (const vx::host::SessionError& e) {
        const std::string why = vx::import::Printable(e.what());
        if (o.saveSession)
            throw Failure(KeptSessionRefusal(mSessionPath, { KeptSession::Why::Unreadable, why }));
        WriteMessage(err,
            "the session file " + mSessionPath + " cannot be read (" + why
                + "); it is left as it is and the recording opens with the default settings");
        return;
    }
}

// The document's persisted objects from the session (or new), then the host's attach
// notification, as the host opens a recording whose analysis it keeps.
void Session::LoadSession(ICustomDocument2* document)
{
    // A session that does not fit the recording is left as it is: a run that would save over it
    // stops here, before its work, with the one line that says how to proceed.
    std::ostringstream refused;
    std::string unusable;
    if (!OpenWithSession(*mHost, document, static_cast<ISubject*>(mRecordingDocument.Get()),
            mSession ? &*mSession : nullptr, mSessionPath, o.saveSession ? refused : *mErr, &unusable))
        mSession.reset();
    else if (mSession)
        WriteMessage(*mErr, "using the session file " + mSessionPath);
    if (!unusable.empty() && o.saveSession)
        throw Failure(KeptSessionRefusal(mSessionPath, { KeptSession::Why::Unusable, unusable }));
}

void Session::ChooseChannel()
{
    if (o.channel.empty())
        return;
    int n = 0;
    if (ParseNumber(o.channel, n)) {
        if (n < 1 || n > mSource->ChannelCount())
            throw Failure("no channel " + o.channel + " in " + o.record);
        mChannel = static_cast<std::uint32_t>(n - 1);
        return;
    }
    // A title is found as written and without the spaces around it: the WFDB tools show a
    // title's trailing space ("MCL1 "), the header reader drops it.
    const auto trimmed = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    int found = -1;
    for (int c = 0; c < mSource->ChannelCount(); ++c) {
        const std::string title = Narrow(mSource->channels[static_cast<std::size_t>(c)].title);
        if (title == o.channel || (found < 0 && !trimmed(o.channel).empty() && trimmed(title) == trimmed(o.channel)))
            found = c;
    }
    if (found < 0)
        throw Failure("no channel titled " + o.channel + " in " + o.record);
    mChannel = static_cast<std::uint32_t>(found);
}

// A channel that cannot be read (a signal of a WFDB record whose file is missing) is refused with
// its reason before anything is analysed.
void Session::CheckChannel()
{
    if (static_cast<int>(mChannel) >= mSource->ChannelCount())
        return;
    for (const vx::host::Record& record : mSource->records) {
        const vx::host::SampleStore& store = record.channels[mChannel];
        if (store.Length() == 0)
            continue;
        try {
            float first = 0;
            store.Read(0, { &first, 1 });
        } catch (const vx::host::RecordingError& e) {
            throw Failure(e.what());
        }
    }
}

// The samples of --from and --to on the source channel.
void Session::ChooseSelection()
{
    if (!mUseSelection)
        return;
    mRangeStart = o.from >= 0 ? PositionOfTime(*mSource, mChannel, o.from, false) : ::Position { 0, 0 };
    const int last = mSource->RecordCount() - 1;
    mRangeEnd = o.to >= 0 ? PositionOfTime(*mSource, mChannel, o.to, true)
                          : ::Position { static_cast<int32_t>(ChannelSamples(
                                             *mSource, mChannel, mSource->records[static_cast<std::size_t>(last)])),
                                last };
    if (!(mRangeStart < mRangeEnd))
        throw Failure("the time range holds no data of " + o.record);
}

// The host document: the recording itself, or for online play an empty record into which the
// recording is sampled; the selection of --from and --to.
void Session::ChooseRange()
{
    mRecording = mSource;
    if (o.online) {
        mRecording = std::make_shared<Recording>();
        mRecording->channels = mSource->channels;
        mRecording->AddRecord(mSource->records[0].interval, 0.0);
    }
    mUseSelection = o.from >= 0 || o.to >= 0;
    ChooseSelection();

    vx::host::ChildHostOptions hostOptions;
    hostOptions.messageBoxAnswer = 1;
    hostOptions.messageShown = [this](const std::wstring& text) { mMessages.push_back(text); };
    hostOptions.updated = [this](DWORD id, DWORD code) { mUpdates.emplace_back(id, code); };
    hostOptions.windowName = KEL::Utf8ToWide(std::filesystem::path(o.record).filename().string());
    // The settings dialog, answered as the user asked: the document's settings refuse an unknown
    // name or a value out of its range, and the first refusal ends the run.
    hostOptions.settingsDialog = [this](ISettingsEditor& editor) {
        if (o.channel.empty() && !AdoptDocumentChannel(editor))
            return 2;
        if (!o.species.empty() && FAILED(editor.SelectSpecies(SpeciesIndex(o.species)))) {
            mSettingsError = "the document has no species preset " + o.species;
            return 2;
        }
        const auto set = [&](const std::string& name, const std::string& value) {
            BSTR reason = nullptr;
            const HRESULT hr = editor.SetValue(KEL::Utf8ToWide(name).c_str(), KEL::Utf8ToWide(value).c_str(), &reason);
            if (FAILED(hr))
                mSettingsError = reason ? Narrow(reason) : "bad value for " + name + ": " + value;
            SysFreeString(reason);
            return SUCCEEDED(hr);
        };
        if (!set("SourceChannel", std::to_string(mChannel)) || !set("UseSelection", mUseSelection ? "1" : "0"))
            return 2;
        for (const auto& [name, value] : o.set)
            if (!set(name, value))
                return 2;
        // A value can leave another out of its limits (a band beyond a lowered maximum frequency):
        // the dialog would not take them.
        BSTR reason = nullptr;
        if (editor.CheckFields(&reason) != S_OK) {
            mSettingsError = reason ? Narrow(reason) : "the settings dialog does not take these settings";
            SysFreeString(reason);
            return 2;
        }
        return 1;
    };
    mHost = std::make_unique<vx::host::ChildHostDocument>(mRecording, hostOptions);
    if (mUseSelection) {
        mHost->hasSelection = true;
        mHost->selectionStart = mRangeStart;
        mHost->selectionEnd = mRangeEnd;
    }
}

// Without --channel the run analyses the channel the document already holds: a session saved with
// another channel is read as the window reads it. The selection of --from and --to follows that
// channel's samples.
bool Session::AdoptDocumentChannel(ISettingsEditor& editor)
{
    BSTR text = nullptr;
    const HRESULT hr = editor.GetValue(L"SourceChannel", &text);
    int n = -1;
    const bool read = SUCCEEDED(hr) && text && ParseNumber(Narrow(text), n);
    SysFreeString(text);
    if (!read || n < 0 || n >= mSource->ChannelCount() || static_cast<std::uint32_t>(n) == mChannel)
        return true;
    try {
        mChannel = static_cast<std::uint32_t>(n);
        CheckChannel();
        ChooseSelection();
    } catch (const Failure& e) {
        mSettingsError = e.what();
        return false;
    }
    if (mUseSelection) {
        mHost->selectionStart = mRangeStart;
        mHost->selectionEnd = mRangeEnd;
    }
    return true;
}

// The extension, registered with the framework; its enumerators given to the host's engine, its
// parameter and RR-export classes kept.
void Session::LoadExtension()
{
    Stage("loading the HRV extension");
    mFramework = std::make_unique<HostFramework>(FrameworkSource::Host);
    if (FAILED(mFramework->Result()))
        throw Failure("the framework is not available (" + Hex(mFramework->Result()) + ")");
    // The command line shows no window: popups the extension makes stay hidden.
    caf::SetApplicationFlag(L"kel\\application\\visible", false);
    std::string error;
    mExtension = Extension::Load(o.extension.empty() ? DefaultExtension() : o.extension, error);
    if (!mExtension)
        throw Failure(error);
    const HRESULT registered = mExtension->RegisterClassObjects(mFramework->Object());
    if (FAILED(registered))
        throw Failure("the extension refused to register (" + Hex(registered) + ")");

    for (const caf::Registration& r : caf::Registrations())
        if (r.kind == caf::Registration::Kind::ClassObject)
            mClassObjects.push_back(r.object);
    try {
        mHost->RegisterEnumerators(mClassObjects);
        const Ref<ITypeIdRegistry> types = Query<ITypeIdRegistry>(mFramework->Object());
        mHost->RegisterCalculationClasses(mClassObjects, types.Get());
    } catch (const std::exception& e) {
        throw Failure(std::string("the extension's enumerators cannot be used: ") + e.what());
    }
    for (IUnknown* c : mClassObjects) {
        if (auto f = Query<IDataPadFunctionClass2>(c))
            mFunctions.push_back(std::move(f));
        else if (auto s = Query<IFileSaveAsClass2>(c))
            mRRExport = std::move(s);
    }
    // The host learns the functions in the reverse of their construction: show them in table order.
    std::reverse(mFunctions.begin(), mFunctions.end());
}

// The HRV document of the recording, opened by the host document through the registered
// document class. The host document holds the document until it goes.
void Session::OpenDocument()
{
    mHostObject = vx::com::MakeRef<vx::host::ChildHostDocumentObject>(*mHost);
    mRecordingDocument = vx::com::MakeRef<caf::HostDocument>(
        KEL::Utf8ToWide(o.record), static_cast<IDataPadSource*>(mHostObject.Get()));
    HRESULT hr = E_FAIL;
    ICustomDocument2* document = mRecordingDocument->OpenDocument(HRV::GUID_HRVDocumentObj, 0, &hr);
    if (hr == CLASS_E_CLASSNOTAVAILABLE)
        throw Failure("the extension offers no HRV document");
    if (!document)
        throw Failure("the extension cannot open an HRV document (" + Hex(hr) + ")");
    mCommands = Query<ICAFCommandHandler>(document);
    if (!mCommands)
        throw Failure("the HRV document takes no commands");
    WORD typeIndex = 0;
    if (const auto types = Query<ITypeIdRegistry>(mFramework->Object()))
        types->GetTypeIndex(HRV::GUID_HRVDocumentObj, &typeIndex);
    mClassKey = DWORD(typeIndex) << 16;
    mHostObject->AttachChild(mClassKey, document);
    mHost->Attach(document);
    mAttached = true;
    LoadSession(document);
}

// What the document answers about one of its commands: only the check mark is kept.
class CheckState final : public vx::ui::CommandEnabler {
public:
    CheckState()
        : CommandEnabler(0)
    {
    }
    void Enable(bool) override { SetHandled(); }
    void SetText(const std::wstring&) override { }
    void SetCheck(int state) override
    {
        checked = state != 0;
        SetHandled();
    }
    bool checked = false;
};

constexpr DWORD kCmdSettings = 1, kCmdAddMarker = 10, kCmdRemoveMarkers = 11, kCmdOnlineMode = 15, kCmdAnalyse = 18;
constexpr DWORD kUpdateOnlineBlock = 3, kUpdateAnalysed = 4, kUpdateBeatMarks = 6;

// The settings, as the user would set them in the settings dialog, then the analysis.
void Session::Run()
{
    Stage(o.online ? "preparing online analysis" : "detecting beats and analysing");
    const std::size_t messagesBefore = mMessages.size();
    // The question before the user's beat edits go is answered OK here: the run says what went in
    // a line of its own (below) in place of the question.
    HRESULT settingsResult = E_FAIL;
    std::vector<std::string> logged;
    {
        const vx::log::Capture capture;
        settingsResult = mCommands->OnCommand(mClassKey | kCmdSettings);
        logged = capture.Lines();
    }
    for (const std::string& line : logged)
        if (line.find("The changed settings detect the beats again") == std::string::npos)
            vx::log::WriteLine(line);
    if (!mSettingsError.empty())
        throw Failure(mSettingsError);
    for (std::size_t m = messagesBefore; m < mMessages.size(); ++m) {
        if (mMessages[m].starts_with(L"The settings are not valid"))
            throw Failure(Narrow(mMessages[m]));
        // The user's beat edits kept in the session file go with settings that detect the beats
        // again (the question's first line, which the command line answers with OK).
        if (mMessages[m].starts_with(L"The changed settings detect the beats again") && mErr)
            WriteMessage(*mErr, DiscardedEditsNotice(mMessages[m]));
    }
    if (FAILED(settingsResult))
        throw Failure("the HRV document could not take the settings (" + Hex(settingsResult) + ")");
    const DWORD changedId = mClassKey; // the analysis-changed update
    const auto updated = [&](DWORD code) {
        return std::any_of(
            mUpdates.begin(), mUpdates.end(), [&](const auto& u) { return u.first == changedId && u.second == code; });
    };
    if (o.online) {
        // A channel too slow for beats is refused as an offline run refuses it, before the play:
        // played, such a record is delivered a sample a block and ends in the same refusal.
        if (const std::string refusal = SlowChannelRefusal(); !refusal.empty())
            throw Failure(refusal);
        RunOnline();
        // The document tells its views of every block it analysed while sampling.
        if (!updated(kUpdateOnlineBlock))
            throw Failure("the HRV document did not analyse while the record was sampled");
    } else if (!updated(kUpdateAnalysed)) {
        mCommands->OnCommand(mClassKey | kCmdAnalyse);
    }
    // The whole record, in the positions the analysis counts (known once its channels are made).
    if (!mUseSelection && !o.online) {
        mRangeStart = { 0, 0 };
        mRangeEnd = mHost->DataEnd();
    }
}

// The command answers the change of the beat marks with its analysis-changed update.
bool Session::RunBeatCommand(DWORD command, ::Position start, ::Position end, bool point)
{
    mHost->hasSelection = true;
    mHost->selectionIsPoint = point;
    mHost->selectionStart = start;
    mHost->selectionEnd = end;
    const auto edits = [&] {
        return std::count(mUpdates.begin(), mUpdates.end(), std::pair<DWORD, DWORD>(mClassKey, kUpdateBeatMarks));
    };
    const auto before = edits();
    mCommands->OnCommand(mClassKey | command);
    return edits() > before;
}

// The user's corrections, made on a selection as the user makes them on the chart.
void Session::EditBeats()
{
    if (o.removeBeats.empty() && o.addBeats.empty())
        return;
    Stage("correcting beats");
    const auto inside = [&](double t) {
        const auto& last = mRecording->records.back();
        return t <= last.startTime + last.length * last.interval;
    };
    const auto seconds = [](double t) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", t);
        return std::string(text);
    };
    for (const auto& [from, to] : o.removeBeats) {
        if (!inside(from))
            throw Failure(
                "--remove-beats " + seconds(from) + ":" + seconds(to) + " starts after the end of " + o.record);
        if (!RunBeatCommand(kCmdRemoveMarkers, PositionOfTime(*mRecording, mChannel, from, false),
                PositionOfTime(*mRecording, mChannel, to, true), false))
            throw Failure(
                "the HRV document did not remove the beats from " + seconds(from) + " to " + seconds(to) + " s");
    }
    for (double t : o.addBeats) {
        if (!inside(t))
            throw Failure("--add-beat " + seconds(t) + " lies after the end of " + o.record);
        ::Position at = PositionOfTime(*mRecording, mChannel, t, false);
        const auto& rec = mRecording->records[static_cast<std::size_t>(at.mRecord)];
        // The nearest sample.
        if ((t - rec.startTime) / ChannelInterval(*mRecording, mChannel, rec) - at.mOffset >= 0.5
            && at.mOffset + 1 < ChannelSamples(*mRecording, mChannel, rec))
            ++at.mOffset;
        if (!RunBeatCommand(kCmdAddMarker, at, { at.mOffset + 1, at.mRecord }, true))
            throw Failure("the HRV document did not add a beat at " + seconds(t) + " s");
    }
    // The selection the analysis was made on, again.
    mHost->hasSelection = mUseSelection;
    mHost->selectionIsPoint = false;
    mHost->selectionStart = mRangeStart;
    mHost->selectionEnd = mRangeEnd;
}

void Session::SaveSession()
{
    if (!o.saveSession)
        return;
    Stage("saving the session");
    try {
        varnex::SaveSession(*mHost, mSessionPath);
    } catch (const std::exception& e) {
        throw Failure("the session was not saved: " + std::string(e.what()));
    }
}

void Session::RunOnline()
{
    // The command toggles Analyze while Sampling: it is given only when the setting is off, so a
    // setting already on (`--set AnalyzeWhileSampling=1`) stays on.
    CheckState onlineMode;
    if (AskDocumentToEnable(mCommands.Get(), mClassKey | kCmdOnlineMode, onlineMode) != S_OK || !onlineMode.checked)
        mCommands->OnCommand(mClassKey | kCmdOnlineMode);
    const int first = mRecording->RecordCount();
    for (int r = 0; r < mSource->RecordCount(); ++r) {
        mInterruption.Check();
        Stage("sampling record " + std::to_string(r + 1) + " of " + std::to_string(mSource->RecordCount()));
        if (!mHost->PlayOnline(*mSource, r, 10.0))
            throw Failure("the HRV document refused online sampling");
    }
    mRangeStart = { 0, first };
    mRangeEnd = mHost->DataEnd();
}

// The parameters, through the data pad over the analysed range.
std::vector<ParameterRow> Session::Parameters()
{
    Stage("evaluating parameters");
    std::vector<ParameterRow> rows;
    IDataAccess* access = mHostObject->DataAccess();
    const vx::hf::SourceDescriptor own {};
    const std::int64_t startTick = vx::hf::MakeTickPosition(mRangeStart.mRecord, mRangeStart.mOffset);
    const std::int64_t endTick = vx::hf::MakeTickPosition(mRangeEnd.mRecord, mRangeEnd.mOffset);
    KEL::Bitset channels; // the functions' channel: the analysed one
    channels.Set(mChannel);
    for (const Ref<IDataPadFunctionClass2>& c : mFunctions) {
        mInterruption.Check();
        ParameterRow row {};
        VariantInit(&row.value);
        IKELString* text = nullptr;
        if (SUCCEEDED(c->GetIdText(&text)))
            row.id = TakeText(text);
        if (SUCCEEDED(c->GetDisplayName(0, &text)))
            row.name = TakeText(text);
        Ref<IUnknown> function;
        row.result
            = c->CreateFunction(static_cast<IDataPadSource*>(mHostObject.Get()), mChannel, nullptr, function.Put());
        if (const auto pad = Query<IDataPadFunction>(function.Get()); pad && pad->GetUnitText(&text) == S_OK)
            row.unit = TakeText(text);
        if (const auto data = Query<IKELDataFunction>(function.Get()); data && data->GetFormatText(&text) == S_OK)
            row.format = TakeText(text);
        if (const auto data = Query<IKELDataFunction>(function.Get())) {
            data->SetDataAccess(access);
            data->SetChannels(channels.Rep());
            data->SetRange(&own, startTick, endTick);
            // Ctrl+C while the value is computed: the check after it stops the run.
            row.result = data->GetValue(0, mChannel, &row.value);
            // A function may give its value as a text of its own, which the data pad shows in
            // place of the number.
            if (const auto pad = Query<IDataPadFunction>(function.Get())) {
                IKELString* valueText = nullptr;
                if (pad->GetValueText(&valueText) == S_OK)
                    row.text = TakeText(valueText);
            }
            // The value is read: the data pad lets go of the function, which lets go of what the
            // host gave it (each function holds an analysis of the whole range).
            data->Detach();
            mInterruption.Check();
        }
        rows.push_back(row);
    }
    if (rows.empty())
        throw Failure("the extension offers no HRV parameters");
    return rows;
}

std::optional<BeatTally> Session::Beats(std::deque<Beat>* list)
{
    BeatTally tally;
    try {
        // The beats are the events the document links to the channel it analyses.
        const auto linked = mHost->Document().LinkedEvents(mChannel);
        if (!linked) {
            if (const std::string refusal = DetectorRefusal(); !refusal.empty())
                throw Failure(refusal);
            return std::nullopt;
        }
        const vx::calc::Compiled& fid = linked->compiled;
        for (int r = mRangeStart.mRecord; r <= mRangeEnd.mRecord; ++r) {
            mInterruption.Check();
            const auto& rec = mRecording->records[static_cast<std::size_t>(r)];
            const double dt = ChannelInterval(*mRecording, mChannel, rec);
            const int64_t from = r == mRangeStart.mRecord ? mRangeStart.mOffset : 0;
            const int64_t to = r == mRangeEnd.mRecord ? mRangeEnd.mOffset : ChannelSamples(*mRecording, mChannel, rec);
            for (int64_t s = from; s < to; s += 1 << 20) {
                vx::calc::EventBuffer events;
                fid.events->Read(r, s, std::min<int64_t>(to, s + (1 << 20)), events);
                for (std::size_t i = 0; i < events.Count(); ++i) {
                    ::FiducialEvent e;
                    std::memcpy(&e, events.Record(i), std::min<std::size_t>(events.recordSize, sizeof e));
                    tally.Add(e.mRR, e.mDeltaRR, e.mClass);
                    if (list)
                        list->push_back(
                            { rec.startTime + (e.mPosition + e.mFraction) * dt, e.mRR, e.mDeltaRR, e.mClass });
                }
            }
        }
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        if (const std::string refusal = DetectorRefusal(); !refusal.empty())
            throw Failure(refusal);
        throw Failure(std::string("cannot read the beats: ") + e.what());
    }
    return tally;
}

std::string Session::SlowChannelRefusal() const
{
    if (mHost->StandingRefusal().reason.empty())
        return {};
    // A channel sampled too slowly to show a beat at all (a trend of one value a minute): no
    // setting helps, and the channel is what is wrong.
    const double interval = ChannelInterval(*mRecording, mChannel, mRecording->records.at(mRangeStart.mRecord));
    if (!(interval > 0 && 1.0 / interval <= kSlowestBeatRate))
        return {};
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", 1.0 / interval);
    return "cannot detect the beats: channel " + std::to_string(mChannel + 1) + " ("
        + vx::import::Printable(vx::import::ShortTitle(Narrow(mRecording->channels.at(mChannel).title)))
        + ") is sampled at " + rate + " Hz, too slowly to detect beats (a beat detector needs more than "
        + std::to_string(kSlowestBeatRate) + " samples a second)";
}

std::string Session::DetectorRefusal() const
{
    const auto refusal = mHost->StandingRefusal();
    if (refusal.reason.empty())
        return {};
    if (std::string slow = SlowChannelRefusal(); !slow.empty())
        return slow;
    // The engine's reason, and on the same line the setting the extension names for it.
    const std::string setting = Narrow(mHost->SettingOfChannel(refusal.channel));
    return "cannot detect the beats: " + refusal.reason
        + (setting.empty() ? "" : "; --set " + setting + "=VALUE changes it");
}

// The RR intervals, through the extension's own export.
void Session::ExportRR(OutputFile& file)
{
    if (!mRRExport)
        throw Failure("the extension offers no RR-interval export");
    SaveThrough(*mRRExport.Get(), static_cast<IDataPadSource*>(mHostObject.Get()), file);
}

// The plot views of the analysis, drawn by the views themselves.
std::string Session::WritePlots(const std::vector<OutputFile*>& files)
{
    PlotSource source;
    source.classObjects = mClassObjects;
    source.document = mCommands.Get();
    source.host = mHost.get();
    WORD copyType = 0;
    if (const auto types = Query<ITypeIdRegistry>(mFramework->Object()))
        types->GetTypeIndex(vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}"), &copyType);
    source.copyCommand = DWORD(copyType) << 16;
    return WritePlotFiles(source, o.plots, files);
}

// The HRV report page, asked of the extension's report view class. When the analysis holds too
// few beats for a report, the page is the report's own sentence saying so, which is given back for
// the run's line.
std::string Session::WriteReport(OutputFile& file)
{
    std::string unavailable;
    const std::string error
        = WriteReportFile(mClassObjects, static_cast<IHostDocumentData*>(mRecordingDocument.Get()), file, unavailable);
    if (!error.empty())
        throw Failure(error);
    return unavailable;
}

std::string BeatList(const std::deque<Beat>& beats)
{
    std::string text = "time_s,rr_s,class\n";
    text.reserve(text.size() + beats.size() * 26); // a line is about 26 bytes: the text is not copied to grow
    char line[96];
    for (const Beat& b : beats) {
        if (std::isfinite(b.rr))
            std::snprintf(line, sizeof line, "%.6f,%.6f,%u\n", b.time, b.rr, b.beatClass);
        else
            std::snprintf(line, sizeof line, "%.6f,,%u\n", b.time, b.beatClass);
        text += line;
    }
    return text;
}

// One line on the error stream whenever exclusion leaves intervals out (how many, and why) or no
// parameter has a value (why not). Whether the line said that no parameter has a value.
bool ReportExclusion(const BeatTally& tally, bool noValues, std::ostream& err)
{
    const std::size_t intervals = tally.intervals, excluded = tally.excluded;
    const std::size_t outside = tally.outside, shape = tally.shape, neighbour = tally.neighbour;
    // The statistics need one interval at least; an interval needs two beats before it in the range.
    const bool tooFew = noValues && intervals == excluded;
    if (excluded == 0 && !tooFew)
        return false;
    err << "varnex: ";
    if (excluded > 0)
        err << excluded << " of " << intervals << " intervals were left out of the analysis (" << outside
            << " outside the normal RR range RRMin-RRMax, " << shape << " of an unusual beat shape, " << neighbour
            << " next to an ectopic beat)" << (tooFew ? ", so no parameter has a value" : "")
            << "; --set ExcludeEctopics=0 keeps them, --set RRMin=S --set RRMax=S widen the range\n";
    else
        err << "no parameter has a value: too few intervals in the analysed range (" << tally.beats
            << (tally.beats == 1 ? " beat, " : " beats, ") << intervals << (intervals == 1 ? " interval" : " intervals")
            << " with a change from the one before; one at least is needed)\n";
    return tooFew;
}

void PrintParameters(std::vector<ParameterRow>& rows, const AnalyseOptions& o, std::ostream& out)
{
    if (o.format == AnalyseOptions::Format::Json) {
        out << "{\"record\": " << vx::text::JsonQuoted(o.record) << ", \"parameters\": [\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ParameterRow& r = rows[i];
            out << "  {\"id\": " << vx::text::JsonQuoted(r.id) << ", \"name\": " << vx::text::JsonQuoted(r.name)
                << ", \"value\": " << PlainValue(r, "null") << ", \"unit\": " << vx::text::JsonQuoted(r.unit) << "}"
                << (i + 1 < rows.size() ? ",\n" : "\n");
        }
        out << "]}\n";
    } else if (o.format == AnalyseOptions::Format::Csv) {
        out << "id,name,value,unit\n";
        for (const ParameterRow& r : rows)
            out << CsvField(r.id) << "," << CsvField(r.name) << "," << PlainValue(r, "") << "," << CsvField(r.unit)
                << "\n";
    } else {
        // The two ends of the analysed range read alike: the start takes the end's time format.
        const auto end
            = std::find_if(rows.begin(), rows.end(), [](const ParameterRow& r) { return r.id == "AnalysisEnd"; });
        for (ParameterRow& r : rows)
            if (r.id == "AnalysisStart" && end != rows.end())
                r.format = end->format;
        for (const ParameterRow& r : rows) {
            char line[160];
            const std::string value = r.result != S_OK ? "" : !r.text.empty() ? r.text : FormatValue(r);
            std::snprintf(line, sizeof line, "%-16s %-16s %14s %s", r.id.c_str(), r.name.c_str(),
                value.empty() ? "-" : value.c_str(), r.unit.c_str());
            std::string s = line;
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            out << s << "\n";
        }
    }
}

// Clears the parameters' values on every way out.
struct RowsCleared {
    std::vector<ParameterRow>& rows;
    ~RowsCleared()
    {
        for (auto& r : rows)
            VariantClear(&r.value);
    }
};

} // namespace

namespace {

bool TakeTime(const std::string& option, const std::string& v, double& into, std::string& error)
{
    double t = 0;
    if (!ParseNumber(v, t) || !std::isfinite(t) || t < 0) {
        error = option + " needs a time in seconds, not " + v;
        return false;
    }
    into = t;
    return true;
}

using AnalyseOption = Option<AnalyseOptions>;

// A name given to an option; an empty one is refused rather than taken as none.
bool TakeName(const char* option, const char* what, const std::string& v, std::string& into, std::string& error)
{
    if (v.empty()) {
        error = std::string(option) + " needs " + what + ", not an empty text";
        return false;
    }
    into = v;
    return true;
}

const AnalyseOption kAnalyseOptions[] = {
    { "--channel", "N|TITLE", "source channel (default 1, the first)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeName("--channel", "a channel number or title", v, o.channel, error);
        } },
    { "--species", "NAME",
        "preset: Human, Large Dog, Small Dog, Guinea Pig, Mouse, Pig,\nRabbit, Rat, Custom (or its index 0-8)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            o.species = v;
            if (SpeciesIndex(o.species) >= 0)
                return true;
            error = "unknown species preset: " + o.species;
            return false;
        } },
    { "--from", "S", "analyse only from this time on, in seconds",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeTime("--from", v, o.from, error);
        } },
    { "--to", "S", "analyse only up to this time, in seconds",
        [](AnalyseOptions& o, const std::string& v, std::string& error) { return TakeTime("--to", v, o.to, error); } },
    { "--rate", "HZ", "sample rate of delimited text without a time column",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            if (ParseNumber(v, o.rate) && std::isfinite(o.rate) && o.rate > 0)
                return true;
            error = "--rate needs samples per second, not " + v;
            return false;
        } },
    { "--set", "NAME=VALUE", "any setting, e.g. --set ExcludeEctopics=0 --set RRMax=1.5",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            // The document's settings check the name and the value when they are set.
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--set needs NAME=VALUE";
                return false;
            }
            o.set.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            return true;
        } },
    { "--rr", "FILE", "the RR intervals (seconds, one per line)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeName("--rr", "a file name", v, o.rrFile, error);
        } },
    { "--beats", "FILE", "CSV of every beat: time_s,rr_s,class",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeName("--beats", "a file name", v, o.beatsFile, error);
        } },
    { "--report", "FILE", "the HRV report as an HTML page",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeName("--report", "a file name", v, o.reportFile, error);
        } },
    { "--plot", "VIEW=FILE",
        "a plot view as a picture (needs a display; repeatable):\nVIEW: tachogram, spectrum, rr-histogram, "
        "drr-histogram,\npoincare, classifier; FILE .svg, .png, .jpg, .jpeg, .gif,\n.tif or .tiff",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            PlotRequest request;
            if (!ParsePlotRequest(v, request, error))
                return false;
            o.plots.push_back(request);
            return true;
        } },
    { "--remove-beats", "FROM:TO", "remove the detected beats between two times (seconds)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            const auto colon = v.find(':');
            double from = 0, to = 0;
            if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), from)
                || !ParseNumber(v.substr(colon + 1), to) || !std::isfinite(from) || !std::isfinite(to) || from < 0
                || to <= from) {
                error = "--remove-beats needs FROM:TO, two times in seconds with FROM before TO, not " + v;
                return false;
            }
            o.removeBeats.emplace_back(from, to);
            return true;
        } },
    { "--add-beat", "S", "add a beat at a time the detector missed (seconds)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            double t = 0;
            if (!TakeTime("--add-beat", v, t, error))
                return false;
            o.addBeats.push_back(t);
            return true;
        } },
    { "--save-session", "",
        "keep the settings and beat corrections beside the record\n(RECORD.varnex-session), read back by later "
        "runs",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.saveSession = true;
            return true;
        } },
    { "--online", "", "play the record as if it were being sampled",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.online = true;
            return true;
        } },
    { "--json", "", "the parameters as JSON",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.format = AnalyseOptions::Format::Json;
            return true;
        } },
    { "--csv", "", "the parameters as CSV",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.format = AnalyseOptions::Format::Csv;
            return true;
        } },
    { "--extension", "FILE", "the HRV extension (default: libhrv.so beside varnex)",
        [](AnalyseOptions& o, const std::string& v, std::string& error) {
            return TakeName("--extension", "a file name", v, o.extension, error);
        } },
    { "--progress", "", "stage lines on the error stream (default: on a terminal)",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.progress = true;
            return true;
        } },
    { "--quiet", "", "no stage lines",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.progress = false;
            return true;
        } },
    { "--verbose", "", "the libraries' diagnostic lines on the error stream\n(default: ~/.cache/varnex/varnex.log)",
        [](AnalyseOptions& o, const std::string&, std::string&) {
            o.verbose = true;
            return true;
        } },
};

// The record: the one word that is no option.
bool TakeRecord(AnalyseOptions& o, const std::string& word, std::string& error)
{
    if (word.empty() || word[0] == '-' || !o.record.empty()) {
        error = "unexpected argument: " + word;
        return false;
    }
    o.record = word;
    return true;
}

} // namespace

std::string DiscardedEditsNotice(const std::wstring& question)
{
    std::string said = Narrow(question.substr(0, question.find(L"\r\n")));
    const std::size_t will = said.rfind(" will be discarded.");
    if (will == std::string::npos)
        return said;
    // The number of edits is the first number of the line.
    const std::size_t digits = said.find_first_of("0123456789");
    const std::size_t end = digits == std::string::npos ? digits : said.find_first_not_of("0123456789", digits);
    const bool one = digits != std::string::npos && said.compare(digits, end - digits, "1") == 0;
    said.replace(will, std::string::npos, one ? " is discarded." : " are discarded.");
    return said;
}

OptionTable<AnalyseOptions> AnalyseOptionTable()
{
    return kAnalyseOptions;
}

bool ParseAnalyseArguments(const std::vector<std::string>& args, AnalyseOptions& o, std::string& error)
{
    o.progress = isatty(2) != 0;
    if (!ParseOptions<AnalyseOptions>(args, kAnalyseOptions, TakeRecord, o, error))
        return false;
    if (o.record.empty()) {
        error = "no record given";
        return false;
    }
    if (o.from >= 0 && o.to >= 0 && o.to <= o.from) {
        error = "--to must be later than --from";
        return false;
    }
    if (o.online && (o.from >= 0 || o.to >= 0)) {
        error = "--online plays the whole record; --from and --to do not apply";
        return false;
    }
    if (o.online && (o.saveSession || !o.addBeats.empty() || !o.removeBeats.empty())) {
        error = "--online analyses a record being sampled; beat corrections and sessions do not apply";
        return false;
    }
    return true;
}

int Analyse(const AnalyseOptions& o, std::ostream& out, std::ostream& err)
{
    // The recording outlives the run's session: a failure to read it is the reason the run gives,
    // whatever else failed for want of its samples.
    std::shared_ptr<const Recording> source;
    Interruption interruption;
    bool committing = false; // the outputs are complete: Ctrl+C no longer stops the run
    try {
        Session session(o, err, interruption);
        // The values go before the extension that made them.
        std::vector<ParameterRow> rows;
        RowsCleared cleared { rows };
        session.LoadRecording(err);
        source = session.Source();
        // Every output is checked before any work: none may be a file the run reads or another
        // output, and each must be writable. No file is made until its bytes are written.
        std::vector<std::string> outputs;
        for (const std::string* f : { &o.rrFile, &o.beatsFile, &o.reportFile })
            if (!f->empty())
                outputs.push_back(*f);
        for (const PlotRequest& p : o.plots)
            outputs.push_back(p.file);
        CheckOutputs(outputs, session.InputFiles());
        if (o.saveSession)
            CheckSessionTarget(vx::host::SessionPathFor(o.record));
        std::unique_ptr<OutputFile> rrFile, beatsFile, reportFile;
        if (!o.rrFile.empty())
            rrFile = std::make_unique<OutputFile>(o.rrFile);
        if (!o.beatsFile.empty())
            beatsFile = std::make_unique<OutputFile>(o.beatsFile);
        if (!o.reportFile.empty())
            reportFile = std::make_unique<OutputFile>(o.reportFile);
        std::vector<std::unique_ptr<OutputFile>> plotFiles;
        for (const PlotRequest& p : o.plots)
            plotFiles.push_back(std::make_unique<OutputFile>(p.file));

        session.LoadExtension();
        session.OpenDocument();
        session.Run();
        session.CheckReads();
        session.EditBeats();
        session.CheckReads();
        rows = session.Parameters();
        std::deque<Beat> beats; // listed only for the beat file
        const std::optional<BeatTally> tally = session.Beats(beatsFile ? &beats : nullptr);
        session.CheckReads();
        const bool anyValue
            = std::any_of(rows.begin(), rows.end(), [](const ParameterRow& r) { return r.result == S_OK; });
        if ((!tally && (beatsFile || !anyValue)) || (!anyValue && tally->beats == 0)) {
            if (const std::string refusal = session.DetectorRefusal(); !refusal.empty())
                throw Failure(refusal);
            if (!tally)
                throw Failure(kBeatsNotLinked);
            throw Failure("no beats were found in the analysed range of " + o.record);
        }

        // Written beside their targets, then put in place together. Ctrl+C from here on ends the
        // run before the files are put in place.
        interruption.Writing();
        if (rrFile)
            session.ExportRR(*rrFile);
        if (beatsFile) {
            beatsFile->Write(BeatList(beats));
            std::deque<Beat>().swap(beats); // written: the list goes before the report and the plots
        }
        std::string reportUnavailable;
        if (reportFile)
            reportUnavailable = session.WriteReport(*reportFile);
        session.CheckReads();
        interruption.Finish();
        committing = true;
        if (rrFile)
            rrFile->Commit();
        if (beatsFile)
            beatsFile->Commit();
        if (reportFile)
            reportFile->Commit();
        session.SaveSession();
        const bool saidNoValues = tally && ReportExclusion(*tally, !anyValue, err);
        // The report's own sentence, unless the line above said already that nothing has a value.
        if (!reportUnavailable.empty() && !saidNoValues)
            WriteMessage(err, o.reportFile + ": " + reportUnavailable);
        PrintParameters(rows, o, out);
        // The plots last: without a display everything else is written already.
        if (!o.plots.empty()) {
            session.Stage("drawing the plots");
            std::vector<OutputFile*> files;
            for (auto& f : plotFiles)
                files.push_back(f.get());
            const std::string failed = session.WritePlots(files);
            if (!failed.empty()) {
                out.flush();
                return Fail(err, failed);
            }
            for (auto& f : plotFiles)
                f->Commit();
        }
        session.Stage("done");
    } catch (const std::exception& e) {
        if (interruption.Requested() && !committing) {
            interruption.Finish();
            Fail(err, Interruption::kReason);
            return Interruption::kExitStatus;
        }
        if (const std::string why = source ? source->ReadFailure() : std::string(); !why.empty())
            return Fail(err, why);
        if (dynamic_cast<const std::bad_alloc*>(&e))
            return Fail(err, kOutOfMemory);
        return Fail(err, e.what());
    }
    // Output lost (a full disk, a closed pipe) is a failure, not a success.
    out.flush();
    return out.good() ? 0 : Fail(err, "cannot write the parameters to the standard output");
}

} // namespace varnex
