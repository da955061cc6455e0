#pragma once
// The host's document of a recording, as extensions reach it: the recording's channels and
// their data objects, named formula channels evaluated by the calculation engine, channel
// links, channel calculations, the data access of data-pad functions and the online-data
// service that delivers sampled blocks to registered sinks.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/calc/Engine.h"
#include "host/recording/Recording.h"
#include "hostframework/datapad/DataPadInterfaces.h"
#include "hostframework/interfaces/ChannelRecordInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/DataPaneInterfaces.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/RecordingInterfaces.h"

namespace vx::host {

class HostDocument final : public IDataChildHost,
                           public IOnlineRegistry,
                           public IChannelNames,
                           public IChannelCollection,
                           public IChannelValues,
                           public ::IRecordData,
                           public IDocumentTime,
                           public IChannelRecords,
                           public IRecordInformation {
public:
    // Count 1 for the creator.
    explicit HostDocument(std::shared_ptr<Recording> recording);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Born holding its creator's reference (vx::com::MakeRef reads it).
    static constexpr ULONG kBirthCount = 1;

    Recording& Data() { return *mRecording; }
    std::shared_ptr<Recording> SharedData() const { return mRecording; }
    calc::Engine& Engine() { return mEngine; }
    // The channel number of a named channel, -1 when the name is unknown.
    int NamedChannelNumber(const std::wstring& name) const;
    const std::wstring* NameOfNumber(std::uint32_t number) const;
    // The named channels there are, in the order they were made.
    std::vector<std::wstring> NamedChannels() const;
    // What the channel names say of a named channel: its flag and its group name (0 and empty
    // when none was set).
    WORD NameFlag(const std::wstring& name) const;
    std::wstring GroupName(const std::wstring& name) const;
    // The link items, by the number of the channel they are kept under.
    const std::map<std::uint32_t, std::vector<vx::hf::LinkItem>>& LinkItems() const { return mLinks; }
    // The channels linked to a channel (their link items' first word), in the order linked.
    std::vector<std::uint32_t> LinkedChannels(std::uint32_t channel) const;
    // The events linked to a channel: the first named channel linked to it whose formula gives
    // events, compiled, with its number; nullopt when no such link stands. A linked formula the
    // engine refuses throws its CalcError.
    struct LinkedEventChannel {
        std::uint32_t channel;
        calc::Compiled compiled;
    };
    std::optional<LinkedEventChannel> LinkedEvents(std::uint32_t channel);
    // Whether a named channel's formula gives events, linked or not (a refused formula gives none).
    bool ComputesEvents();

    // Told after a named channel's formula was set by its calculation, or refused by the engine
    // (with the engine's reason, which names the function and what it cannot take), and after a
    // name was removed. A formula set may be the source a computed channel waits for: each
    // computed channel whose calculation set up nothing yet is set up again first.
    enum class FormulaChange { Set, Refused, Removed };
    using FormulaListener
        = std::function<void(const std::wstring& name, FormulaChange change, const std::string& reason)>;
    void SetFormulaListener(FormulaListener listener) { mFormulaListener = std::move(listener); }
    void FormulaChanged(const std::wstring& name, FormulaChange change, const std::string& reason = {});

    // Channel calculations: the one attached to a channel (held), or null.
    IChannelCalculation* CalculationOf(std::uint32_t channel) const;
    void SetCalculation(std::uint32_t channel, IChannelCalculation* calc);
    void ClearCalculation(std::uint32_t channel, IChannelCalculation* calc);

    // Channel calculations of an extension's calculation class: the host asks the class for a
    // calculation of a named channel (on a site that gives the document, the channel and the
    // factory), hands it the settings and keeps it for the channel, in place of the one it had.
    // E_INVALIDARG for a channel that is not a named one. The calculation's own answer to its
    // settings is returned (S_FALSE: it set up nothing yet, as when a channel it reads is not
    // there; it is set up again with its settings once a named channel gets a formula); a
    // failure keeps nothing.
    HRESULT ComputeChannel(
        std::uint32_t channel, ICalculationClass* calcClass, IUnknown* settings, IHostClassObject* factory);
    // The calculation computing a channel (not counted), or null.
    IChannelCalc* ChannelCalcOf(std::uint32_t channel) const;
    // The computed channels with the class and the calculation computing each (not counted), in
    // order of channel.
    struct ComputedChannelInfo {
        std::uint32_t channel;
        ICalculationClass* calcClass;
        IChannelCalc* calc;
    };
    // The calculation of a computed channel as its channel object hands it out (with a
    // reference): its class's id and the calculation; false for a channel no calculation computes.
    bool ComputedCalculationOf(std::uint32_t channel, IChannelCalculation** out) const;
    std::vector<ComputedChannelInfo> ComputedChannels() const;
    // Counts the channels set up or dropped, so that whoever keeps them can tell what is new.
    std::uint64_t ComputedChanges() const { return mComputedChanges; }
    // Told when a channel gets a calculation (set up by ComputeChannel) or loses it (null: its
    // name removed), after the change; the host passes it on to the documents on the recording.
    using ChannelSetupListener = std::function<void(std::uint32_t channel, IChannelCalc* calc)>;
    void SetChannelSetupListener(ChannelSetupListener listener) { mSetupListener = std::move(listener); }
    // Samples of a computed channel, through its calculation: E_INVALIDARG when no calculation
    // computes it; S_FALSE when the calculation has nothing to show.
    HRESULT ReadComputedChannel(std::uint32_t channel, LONG record, LONG start, std::span<float> out);

    // Online sampling: a new record at the sample interval, blocks of samples (one span per
    // recorded channel), the end. Sinks hear of each step. A block of `count` ticks brings each
    // channel the samples that keep it at the record's length over its ticks per sample (all
    // `count` when every channel runs at the record's rate; without `count`, the longest span's
    // length). A block that does not fit (not sampling, wrong channel count, ragged) is refused
    // whole.
    bool StartSampling(double interval);
    bool DeliverBlock(const std::vector<std::span<const float>>& channels);
    bool DeliverBlock(const std::vector<std::span<const float>>& channels, int64_t count);
    // The same for a record whose channels all share the samples of channels decoded from a file
    // (SampleStore::Prefix): the record grows by `count` ticks and each channel shows its samples
    // of them, nothing is copied. False (nothing changed) when a channel is not such a store or
    // has fewer samples left.
    bool DeliverShared(int64_t count);
    void StopSampling();
    std::size_t SinkCount() const { return mSinks.size(); }

    // IDataChildHost: the recording's counts and the data of its channels. The recording keeps no
    // data children: the container, the state flag and the change notice answer E_NOTIMPL.
    HRESULT GetDataChildContainer(IDataChildContainer** out) override;
    HRESULT GetShownChannelCount(ULONG* count) override;
    HRESULT GetCalculatedChannelCount(DWORD reserved, ULONG* count) override;
    HRESULT GetStateFlag(DWORD reserved, WORD* flag) override;
    HRESULT GetSampleInterval(DWORD kind, LONG record, ULONG channel, double* interval) override;
    HRESULT GetDataObject(
        DWORD kind, ULONG channel, std::int64_t position, LONG limit, DWORD reserved, IUnknown** out) override;
    HRESULT ChildChanged(DWORD reserved) override;
    HRESULT GetSourceObject(DWORD kind, LONG record, ULONG channel, IUnknown** out) override;
    HRESULT GetChannelValues(IChannelValues** out) override;
    // The object of a record of the recording (kind 0xC0000000), a new one for each request.
    HRESULT GetRecordObject(DWORD kind, LONG record, IUnknown** out) override;
    HRESULT GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset) override;
    // IOnlineRegistry
    HRESULT AddSink(IOnlineDataSink* sink) override;
    HRESULT RemoveSink(IOnlineDataSink* sink) override;
    // IChannelNames
    HRESULT CreateNamedChannel(DWORD, const wchar_t* name, IKELString** text, vx::hf::ChannelRef* ref) override;
    HRESULT RemoveName(DWORD, const wchar_t* name) override;
    HRESULT LookUp(DWORD, const wchar_t* name, vx::hf::ChannelRef* ref) override;
    HRESULT NameOf(DWORD, vx::hf::ChannelRef ref, IKELString** text) override;
    HRESULT AddLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item) override;
    HRESULT ReadLinkItem(DWORD, vx::hf::ChannelRef key, ULONG i, vx::hf::LinkItem* item, ULONG* count) override;
    HRESULT RemoveLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item) override;
    HRESULT SetNameFlag(DWORD, const wchar_t* name, WORD value) override;
    HRESULT GetNameFlag(DWORD, const wchar_t* name, WORD* value) override;
    HRESULT SetGroupName(DWORD, const wchar_t* name, const wchar_t* group) override;
    // IChannelCollection
    HRESULT GetChannelObject(vx::hf::ChannelRef ref, IChannelObject** out) override;
    // IChannelValues
    HRESULT GetValueRange(DWORD reserved, ULONG channel, DWORD kind, vx::hf::ValueRange* range) override;
    HRESULT GetSetting(DWORD code, LONG record, ULONG channel, void* out) override;
    // ::IRecordData, as the data access of data-pad functions: a channel's samples (3), the text
    // of a channel's value (15) and the descriptor of the document's data (52).
    HRESULT GetChannelSetting(DWORD kind, LONG channel, LONG record, IUnknown** out) override;
    HRESULT GetText(DWORD code, LONG value, LONG channel, BSTR* text) override;
    // A recorded channel's display settings (code 4096; any record): its colour index is its
    // number, its unit the recording's, its unit flag 0.
    HRESULT GetDisplaySettings(DWORD code, LONG record, ULONG channel, IChannelDisplaySettings** out) override;
    HRESULT GetSourceDescriptor(DWORD reserved, vx::hf::SourceDescriptor* out) override;
    // IDocumentTime
    HRESULT IsTickValid(std::int64_t tick) override;
    HRESULT PositionsToTicks(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, std::int64_t* startTick,
        std::int64_t* endTick) override;
    HRESULT TickToPosition(std::int64_t tick, vx::hf::DocPosition* position) override;
    HRESULT GetRecordCount(LONG* count) override;
    HRESULT GetRecordEndTick(LONG record, std::int64_t* tick) override;
    HRESULT GetTickTime(std::int64_t tick, double* seconds) override;
    // IChannelRecords: recorded channels only; a named channel holds no samples of its own.
    HRESULT HasChannelData(DWORD kind, LONG record, ULONG channel) override;
    HRESULT GetChannelInterval(DWORD kind, LONG record, ULONG channel, double* seconds) override;
    // IRecordInformation (its record count is IDocumentTime's)
    HRESULT GetRecordInfo(LONG record, vx::hf::RecordInformation* info) override;
    HRESULT GetSampledRecord(LONG* record) override;

    // The stream of a channel (recorded or named) in a record from an offset; null when there is
    // no such channel or record.
    IUnknown* MakeStream(std::uint32_t channel, LONG record, LONG offset);

private:
    ~HostDocument();

    std::shared_ptr<Recording> mRecording;
    calc::Engine mEngine;
    std::atomic<ULONG> mRefCount { 1 };
    std::vector<std::wstring> mNamed; // channel number - recorded count -> name ("" once removed)
    std::map<std::wstring, WORD> mNameFlags;
    std::map<std::wstring, std::wstring> mGroupNames;
    FormulaListener mFormulaListener;
    std::map<std::uint32_t, std::vector<vx::hf::LinkItem>> mLinks;
    std::map<std::uint32_t, vx::com::Ref<IChannelCalculation>> mCalculations;
    struct ComputedChannel {
        vx::com::Ref<IChannelCalc> calc;
        vx::com::Ref<IUnknown> site; // forgets the document when the document goes
        vx::com::Ref<ICalculationClass> calcClass;
        bool waiting = false; // its calculation set up nothing yet
    };
    std::map<std::uint32_t, ComputedChannel> mComputed;
    std::uint64_t mComputedChanges = 0;
    ChannelSetupListener mSetupListener;
    // True when the channel had a calculation.
    bool DropComputed(std::uint32_t channel);
    // Sets up again, with their own settings, the computed channels that wait for a source.
    void SetUpWaitingChannels();
    bool mSettingUpWaiting = false;
    std::vector<IOnlineDataSink*> mSinks; // not held: sinks remove themselves
};

// A view of a document: the document's selection and a displayed range, handed out under the
// view-range key.
class HostView final : public SimpleUnknownImp1<IHostView, 1> {
public:
    HostView(HostDocument* document, DWORD rangeKey);
    HRESULT GetSelection(IViewSelection** out) override;
    HRESULT GetDocument(IUnknown** out) override;
    HRESULT GetKeyedObject(DWORD key, IUnknown** out) override;

    // The displayed range and its time scale.
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 0;
    double scale = 1.0;

private:
    ~HostView() override;
    vx::com::Ref<HostDocument> mDocument;
    DWORD mRangeKey;
};

// The host's object factory for the classes extensions ask for here: formula calculations and
// their settings objects, under the keys the host registered for them.
class HostObjectFactory final : public SimpleUnknownImp1<IHostClassObject, 1> {
public:
    // `calcKey` and `formulaCalcKey` both make formula calculations (the second 0: none), which
    // report the key they were made under as their class id.
    HostObjectFactory(DWORD calcKey, DWORD formulaSettingsKey, DWORD formulaCalcKey = 0);
    // Formula settings, made alone.
    HRESULT CreateAggregated(IUnknown* outer, DWORD classKey, REFIID iid, void** out) override;
    // Formula calculations.
    HRESULT CreateObject(DWORD classKey, REFIID iid, void** out) override;
    // The factory takes no class objects.
    HRESULT RegisterClassObject(IUnknown* classObject) override;

private:
    ~HostObjectFactory() override = default;
    DWORD mCalcKey;
    DWORD mSettingsKey;
    DWORD mFormulaCalcKey;
};

} // namespace vx::host
