#pragma once
// What the host document of a recording keeps for the HRV document, shared by the classes that
// answer the document's interfaces (ChildDocumentServices, DocumentMessages, AnalysisHostSide,
// AnalysisManagerSide, DialogServiceSide): the recording and the host's document of it, the
// options the host set, and what the document has told and asked the host so far.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "host/calc/Engine.h"
#include "host/recording/CalculationClasses.h"
#include "host/recording/HostDocument.h"
#include "host/recording/Recording.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"

namespace vx::host {

struct ChildHostOptions {
    // The answer of every message box; 0: the host cannot show one.
    int messageBoxAnswer = 0;
    // Told of the text of every message box shown, before it is answered.
    std::function<void(const std::wstring& text)> messageShown;
    // The settings dialog: fills the dialog's fields through the editor and returns 1 to press
    // OK, 2 to press Cancel. Unset: cancelled, unless the user answers the dialogs.
    std::function<int(ISettingsEditor&)> settingsDialog;
    // The dialogs are left to the user (a desktop host).
    bool userAnswersDialogs = false;
    // Online: events of a record being sampled are handed out only this many seconds behind the
    // end of its data, where later samples can no longer change them.
    double onlineSettleSeconds = 10.0;
    // The name of the document's window (the recording's file name).
    std::wstring windowName;
    // The document asks the host to open a view of the view class with this class id. Unset:
    // the request is only recorded.
    std::function<HRESULT(DWORD classId)> openView;
    // The document asks the host to show a comment (the desktop host opens its popup).
    std::function<void(IVarnComment* comment)> showComment;
    // Given the message that asks it, before the comment is shown.
    std::function<void(IMessage* message)> commentMessage;
    // Told of every update the document sends (message id, code), after it is counted: the
    // desktop host redraws what the analysis changed and its views follow the analysis.
    std::function<void(DWORD messageId, DWORD code)> updated;
    // Told of online play: the record being sampled and the step (started, a block added, stopped),
    // after the document's sinks have heard of it.
    enum class OnlineStep { Started, Block, Stopped };
    std::function<void(int record, OnlineStep step)> online;
    // Told after the selection was set or cleared (by the document or by the host).
    std::function<void()> selectionChanged;
};

// What the document told and asked the host, kept for a test that attaches it to the host
// document (ChildHostDocument::AttachRecorder). Without one the host builds none of it.
struct ChildHostRecorder {
    // Every update the document sent (message id, code), in order.
    std::vector<std::pair<DWORD, DWORD>> updates;
    // One line per call worth following ("selection.clear", "store.add 00010002", ...).
    std::vector<std::string> log;
    // The texts of the message boxes shown, in order.
    std::vector<std::wstring> messages;
};

// A comment the host keeps on a channel of a record (set by call; the chart sets them later).
struct HostCommentEntry {
    uint32_t channel = 0;
    int32_t record = 0;
    int32_t offset = 0;
    std::wstring text;
};

// A comment the document asked the host to show.
struct ShownComment {
    int64_t position = 0; // record in the low half, offset in the high half
    DWORD channel = 0;
    std::wstring text;
    DWORD value = 0; // the message's second value
    DWORD kind = 0; // the comment's kind
    DWORD fill = 0; // its fill colour (not selected)
};

// A guide line of a channel as the host keeps it from the guide-line messages.
struct GuideLine {
    double value = 0.0;
    std::wstring label, secondLabel;
    bool shown = false;
    DWORD colour = 0;
};
struct ChannelGuides {
    GuideLine lines[2];
    bool band = false; // the band between the two lines is filled
    DWORD bandColour = 0;
};

// Why a named channel's formula could not be set: the first formula that the engine refused
// and that still stands (formulas reading that channel then fail for want of it), in the
// engine's words (the function and what it cannot take), with the channel it was meant for.
struct ChannelRefusal {
    std::string reason; // empty: no refusal stands
    std::wstring channel;
};

class ChildHostState {
public:
    ChildHostState(std::shared_ptr<Recording> recording, ChildHostOptions options);
    ~ChildHostState();
    ChildHostState(const ChildHostState&) = delete;
    ChildHostState& operator=(const ChildHostState&) = delete;

    ChildHostOptions options;

    // ---- The document's services (ChildDocumentServices, DocumentMessages)
    bool busy = false;
    int canSample = 1;
    ::Position selectionStart { 0, 0 }, selectionEnd { 0, 0 };
    bool hasSelection = false;
    // The selection is a cursor at selectionStart rather than a stretch.
    bool selectionIsPoint = false;
    std::map<DWORD, vx::com::Ref<IVarnDataChildData>> dataChildren;
    std::map<DWORD, vx::com::Ref<IPersist>> stored;
    bool regionObject = false;
    IOnlineDataSink* onlineSink = nullptr; // the sink registered through this host, not held
    std::vector<HostCommentEntry> comments;
    std::vector<ShownComment> shownComments;
    // What the guide-line messages set, by channel (drawn by the chart; kept here headless).
    std::map<int32_t, ChannelGuides> guides;
    // How often the document told the host it changed what it shows (a plot's box moved).
    std::size_t childChanges = 0;
    // The view classes the document asked the host to open, in order.
    std::vector<DWORD> openedViews;
    // The document's message handler (messages routed back to it) and its observer (the host's
    // notifications), held while the document is attached.
    vx::com::Ref<IMessageHandler> documentHandler;
    vx::com::Ref<IObserver> documentObserver;

    // ---- The named channels' formulas (the host document's formula calculations)
    // Formulas set ("+name", also when refused) and names removed ("-name"), in order.
    std::vector<std::wstring> channelRequests;
    // The formulas refused and not set since, in the order they were refused.
    std::vector<std::pair<std::wstring, ChannelRefusal>> refusals;
    // The first refusal that still stands.
    ChannelRefusal StandingRefusal() const;
    // Told by the host document of each formula set or refused and each name removed.
    void FormulaChanged(const std::wstring& name, HostDocument::FormulaChange change, const std::string& reason);
    // A named channel with a formula of the host's own (a session's channels, before any document
    // is made); false, with no new name left behind, when the engine refuses the formula.
    bool SetChannelFormula(const std::wstring& name, const std::wstring& formula);

    // ---- The analysis manager's clients (AnalysisManagerSide)
    std::map<int32_t, std::wstring> managerClients;

    // ---- Online play
    // The sampled record has all its data (its end is near).
    bool recordComplete = false;

    // The document's count of computed-channel changes that the session file holds.
    std::uint64_t savedComputedChanges = 0;

    // How many updates the document has sent: what has changed since a count was taken.
    std::size_t UpdateCount() const { return mUpdateCount; }
    // Counts an update and tells the recorder and the host of it.
    void Updated(DWORD messageId, DWORD code);
    // Tells the recorder of a message box shown, and the host.
    void MessageShown(const std::wstring& text);
    // The recorder's log, for a line to be added; null when no recorder listens, so that the host
    // builds no lines for nobody.
    std::vector<std::string>* Log() const { return mRecorder ? &mRecorder->log : nullptr; }
    void AttachRecorder(ChildHostRecorder* recorder) { mRecorder = recorder; }

    Recording& GetRecording() { return *mRecording; }
    const Recording& GetRecording() const { return *mRecording; }
    HostDocument& Document() { return *mDocument.Get(); }
    calc::Engine& Engine() { return mDocument->Engine(); }
    int32_t RecordCount() const { return mRecording->RecordCount(); }
    // The selection: its positions (false without one); cleared, set to a region, a channel
    // selected (only noted). The changes are told to options.selectionChanged.
    bool GetSelection(::Position& start, ::Position& end) const;
    bool SelectionIsPoint() const { return hasSelection && selectionIsPoint; }
    void ClearSelection();
    void SelectRegion(::Position start, ::Position end);
    void SelectChannel(uint32_t channel);
    // The end of the recorded data: the last record and its length ({0, 0} with no record).
    ::Position DataEnd() const;
    int32_t LastRecord() const { return RecordCount() - 1; }

    // The named channel of a channel reference (empty when it names none).
    std::wstring ChannelName(const ::ChannelRef& ref) const;
    // The time base of the positions the document works in, in a record: the length and sample
    // interval of the channels it computes (each runs at the rate of the recorded channel it
    // reads, which may be slower than the record's fastest), or the record's own ticks before it
    // computes any. Its record information, data end, selections and events count these.
    calc::TimeBase AnalysisTimeBase(int32_t record) const;
    // The record's ticks per position of AnalysisTimeBase: 1, or the ticks per sample of the slower
    // channel the document works on. A chart that shows the record's ticks scales by it.
    int64_t TicksPerPosition(int32_t record) const;
    // The events a live enumeration may hand out now: up to the end of the record, or while the
    // record is being sampled, up to the settle time behind its data end (in the positions of
    // AnalysisTimeBase).
    int64_t EventLimit(int32_t record) const;
    // True while the record is being sampled and its data still grow (not once the whole record
    // has been delivered).
    bool RecordGrowing(int32_t record) const;
    // Compiled channels read the recording as it was: once a record has been added or a record
    // not being sampled has changed, every named channel is compiled again. The record being
    // sampled only grows: its stages compute again the blocks computed from shorter data, and its
    // enumerators read on.
    void EnsureCompiledForData();
    // The record being sampled has all its data: what was compiled while it grew stays.
    void SampledRecordComplete();

    CalculationClassRegistry calcClasses;
    vx::com::Ref<IHostClassObject> calcFactory;
    // The host's notification that a channel's calculation changed (0 until the framework's type
    // registry gave its id).
    DWORD channelSetupEvent = 0;

    // ---- The display's colours (COLORREF): the trace colours the user gave channels, by channel
    // number, and the graticule colour. The plots of a channel's analysis draw in them.
    std::map<uint32_t, DWORD> traceColours;
    DWORD graticuleColour = DefaultGraticuleColour();
    // The colour a channel's trace is drawn in: the user's, else the trace palette's for the
    // channel, as the chart draws it.
    DWORD TraceColourOf(uint32_t channel) const;
    // The colour of the chart's grid lines on its white background.
    static DWORD DefaultGraticuleColour();
    // The host's notification that a display colour changed (0 until the framework's type
    // registry gave its id).
    DWORD displayColoursEvent = 0;

private:
    void RecompileChannels();

    std::shared_ptr<Recording> mRecording;
    vx::com::Ref<HostDocument> mDocument;
    ChildHostRecorder* mRecorder = nullptr;
    std::size_t mUpdateCount = 0;
    int64_t mCompiledFor = -1; // samples of the records not being sampled when the channels were compiled
    int64_t mCompiledRecords = -1; // and the number of records
};

} // namespace vx::host
