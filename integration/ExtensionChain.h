#pragma once
// The extension's detector and enumerators on the host's calculation engine, wired as the host
// and the extension meet in the product: the extension registers its enumerator classes through
// the host's class-object service, the host bridges them into its engine, and the detector writes
// its formula chain into named channels whose formulas the engine computes. Used by the integration tests and the
// detection scorer.
#include "foundation/base/SimpleUnknownImp.h"
#include "host/calc/CalcError.h"
#include "host/calc/Engine.h"
#include "host/extcalc/ExtensionEnumerators.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/TickPosition.h"
#include "hrv/analysis/AnalysisEngine.h"
#include "hrv/analysis/Detector.h"
#include "hrv/analysis/EngineRecording.h"
#include "hrv/analysis/Enumerators.h"
#include "integration/ChannelSource.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace vx::integration {

// The host's class-object service as far as registration goes: keeps what is registered.
class RegistrationCollector final : public SimpleUnknownImp1<IHostClassObject, 1> {
public:
    HRESULT CreateObject(DWORD, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT RegisterClassObject(IUnknown* object) override
    {
        if (!object)
            return E_POINTER;
        mObjects.push_back(object);
        return S_OK;
    }
    std::vector<IUnknown*> mObjects;
};

// The host document's channels as the detector reaches them, over the engine: named channels
// whose formulas the engine computes, with their links, and the records of the recording.
class EngineChannels {
public:
    EngineChannels(calc::Engine& engine, std::shared_ptr<calc::IRecording> recording)
        : mRecording(std::move(recording))
        , mSource(ChannelSource::Owner {
              [&engine](const std::wstring& name, const std::wstring& formula) { engine.SetFormula(name, formula); },
              [&engine](const std::wstring& name) {
                  if (engine.HasChannel(name))
                      engine.RemoveChannel(name);
              },
              [this] { return mRecording->RecordCount(); },
              [this](std::uint32_t channel, std::int32_t record) {
                  return Exists(channel, record)
                      && mRecording->ChannelInfo(static_cast<int>(channel), record).length > 0;
              },
              [this](std::uint32_t channel, std::int32_t record) {
                  return Exists(channel, record) ? mRecording->ChannelInfo(static_cast<int>(channel), record).interval
                                                 : 0.0;
              } })
    {
    }
    // The detector's stages become channels of this source.
    void Serve(ExtLib::ArithmeticChannelManager& detector) { mSource.Serve(detector); }
    // Every formula set, in order, and why the last one was refused.
    const std::vector<std::pair<std::wstring, std::wstring>>& Formulas() const { return mSource.formulas; }
    const std::string& LastError() const { return mSource.lastError; }

private:
    bool Exists(std::uint32_t channel, std::int32_t record) const
    {
        return record >= 0 && record < mRecording->RecordCount()
            && channel < static_cast<std::uint32_t>(mRecording->ChannelCount());
    }
    std::shared_ptr<calc::IRecording> mRecording;
    ChannelSource mSource;
};

// Registers the extension's enumerator classes with the engine through the framework's
// class-object service; returns how many the engine took.
// `types`: the host's type registry, which gives the enumerators' event types the host's type
// index as the extension's registration does (none: index 0).
inline int InstallExtensionEnumerators(
    calc::Engine& engine, std::shared_ptr<const HRV::FiducialContext> context = {}, ITypeIdRegistry* types = nullptr)
{
    RegistrationCollector collector;
    if (FAILED(HRV::RegisterEnumeratorClasses(&collector, types, std::move(context))))
        return 0;
    return extcalc::RegisterExtensionEnumerators(engine, collector.mObjects);
}

// Every beat event of a record of a named event channel, read in stretches of 2^20 samples.
inline std::vector<HRV::FiducialEvent> ReadBeats(
    calc::Engine& engine, const std::wstring& channel, int record, int64_t start, int64_t end)
{
    calc::Compiled c = engine.Channel(channel);
    calc::EventBuffer events;
    for (int64_t s = start; s < end; s += 1 << 20)
        c.events->Read(record, s, std::min(end, s + (1 << 20)), events);
    std::vector<HRV::FiducialEvent> beats(events.Count());
    for (std::size_t i = 0; i < beats.size(); ++i)
        std::memcpy(&beats[i], events.Record(i), std::min<std::size_t>(events.recordSize, sizeof(HRV::FiducialEvent)));
    return beats;
}

// A host event enumeration of a named channel over one stretch of a record.
class EngineEvents final : public SimpleUnknownImp1<IEnumEventEx, 0> {
public:
    EngineEvents(calc::Engine& engine, const std::wstring& channel, int record, int64_t start, int64_t end)
    {
        calc::Compiled c = engine.Channel(channel);
        const int64_t length = c.events->Info(record).length;
        mEvents.recordSize = c.events->RecordSize();
        c.events->Read(record, start, std::min(end, length), mEvents);
    }
    HRESULT Next(ULONG bytes, LONG, void* buffer, ULONG* count, LONG* next) override
    {
        if (!count || !next || !buffer || bytes < mEvents.recordSize)
            return E_INVALIDARG;
        const std::size_t n = std::min<std::size_t>(bytes / mEvents.recordSize, mEvents.Count() - mIndex);
        std::memcpy(buffer, mEvents.Record(mIndex), n * mEvents.recordSize);
        mIndex += n;
        *count = static_cast<DWORD>(n);
        *next = mIndex < mEvents.Count() ? mEvents.Position(mIndex) : 0x7FFFFFFF;
        return mIndex < mEvents.Count() ? S_OK : S_FALSE;
    }
    HRESULT Find(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetPosition(LONG* p) override { return *p = 0, S_OK; }
    HRESULT Move(LONG) override { return E_NOTIMPL; }
    HRESULT Clone(IEnumEventEx**) override { return E_NOTIMPL; }
    HRESULT GetRecordSize(ULONG* b) override { return *b = mEvents.recordSize, S_OK; }
    HRESULT GetEventType(DWORD* id) override { return *id = 0, S_OK; }
    HRESULT Reserved10(LONG*) override { return E_NOTIMPL; }
    HRESULT GetTimeBase(vx::hf::RateRatio* r) override { return *r = {}, S_OK; }

private:
    calc::EventBuffer mEvents;
    std::size_t mIndex = 0;
};

// The host document as the analysis engine reads it (its events and its records' timing), over
// the calculation engine: records start one after another.
class EngineHostDocument final : public SimpleUnknownImp2<IDisplaySettings, IRecordInformation, 1> {
public:
    EngineHostDocument(calc::Engine& engine, std::shared_ptr<calc::IRecording> recording, std::wstring channel)
        : mEngine(engine)
        , mRecording(std::move(recording))
        , mChannel(std::move(channel))
    {
    }
    HRESULT GetEvents(DWORD, ULONG, DWORD, std::int64_t position, LONG end, DWORD, IUnknown** out) override
    {
        *out = nullptr;
        try {
            auto* e
                = new EngineEvents(mEngine, mChannel, vx::hf::TickRecord(position), vx::hf::TickOffset(position), end);
            e->AddRef();
            *out = e;
            return S_OK;
        } catch (const calc::CalcError&) {
            return E_FAIL;
        }
    }
    // The host document's other operations are not read here.
    HRESULT GetSetting(DWORD, LONG, LONG, void*) override { return E_NOTIMPL; }
    HRESULT GetDataPosition(DWORD, vx::hf::DocPosition*) override { return E_NOTIMPL; }
    // The last record is the one being sampled.
    HRESULT GetCount(DWORD which, LONG* out) override
    {
        if (which != 0x80000000u)
            return E_NOTIMPL;
        *out = mRecording->RecordCount() - 1;
        return S_OK;
    }
    HRESULT GetRecordInformation(LONG record, vx::hf::RecordInformation* info) override
    {
        return GetRecordInfo(record, info);
    }
    HRESULT RegionExists(const vx::hf::DocPosition*, const vx::hf::DocPosition*) override { return E_NOTIMPL; }
    HRESULT ChannelHasData(DWORD, LONG, LONG, ULONG) override { return E_NOTIMPL; }
    HRESULT GetRecordCount(LONG* count) override { return *count = mRecording->RecordCount(), S_OK; }
    HRESULT GetRecordInfo(LONG record, vx::hf::RecordInformation* info) override
    {
        if (record < 0 || record >= mRecording->RecordCount())
            return E_INVALIDARG;
        const calc::TimeBase tb = mRecording->RecordInfo(record);
        *info = {};
        info->interval = tb.interval;
        info->length = tb.length;
        return S_OK;
    }
    HRESULT GetSampledRecord(LONG* record) override { return *record = mRecording->RecordCount() - 1, S_OK; }

private:
    calc::Engine& mEngine;
    std::shared_ptr<calc::IRecording> mRecording;
    std::wstring mChannel;
};

} // namespace vx::integration
