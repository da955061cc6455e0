// The host document's named channels as an extension reaches them: the framework's object factory
// makes the host's formula calculations and their settings under the formula calculation's key,
// the channel names keep a name's flag and group at their slots, and the links between channels
// are the document's link items, the one store that the analysis, the session and the slots read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/recording/Import.h"
#include "host/varnex/session/SessionFile.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/SettingNameInterfaces.h"

#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/childdoc/Session.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/interfaces/ChannelRecordInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/RecordingInterfaces.h"

using vx::com::Ref;

namespace {

constexpr GUID kFormulaCalcType = vx::com::MakeGuid("{C3397303-5AAD-11D3-AB07-00A0CC40B4CE}");

// Operation `slot` of an interface's table, called as the extension calls it: by its place in the
// table, not by its name.
template <class Fn, class I> Fn Slot(I* object, int slot)
{
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

using vx::host::test::TwoSecondRamp;

class ChannelSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFramework = std::make_unique<varnex::HostFramework>(varnex::FrameworkSource::Host);
        ASSERT_EQ(mFramework->Result(), S_OK);
    }
    void TearDown() override
    {
        caf::ReleaseRegistrations();
        mFramework.reset();
    }
    // The host's object factory, fetched as the extension's glue fetches it: the framework's
    // class object.
    Ref<IHostClassObject> HostFactory()
    {
        Ref<IHostClassObject> host;
        EXPECT_EQ(CoGetClassObject(
                      CLSID_CAFFrameWork, 23, nullptr, IHostClassObject::kIid, reinterpret_cast<void**>(host.Put())),
            S_OK);
        return host;
    }
    std::unique_ptr<varnex::HostFramework> mFramework;
};

TEST_F(ChannelSeam, TheHostsObjectFactoryMakesFormulaCalculationsThatComputeANamedChannel)
{
    vx::host::ChildHostDocument host(TwoSecondRamp());
    vx::host::HostDocument& doc = host.Document();
    const Ref<IHostClassObject> factory = HostFactory();
    ASSERT_TRUE(factory);
    const DWORD calcKey = DWORD(caf::TypeIndexOf(kFormulaCalcType)) << 16;
    ASSERT_NE(calcKey, 0u);

    vx::hf::ChannelRef ref;
    ASSERT_EQ(doc.CreateNamedChannel(0, L"Smooth", nullptr, &ref), S_OK);
    // Slot 5: the calculation, attached to the named channel; it reports the key as its class.
    using CreateInstance = HRESULT (*)(IHostClassObject*, DWORD, REFIID, void**);
    Ref<ICalculationClass> made;
    ASSERT_EQ(Slot<CreateInstance>(factory.Get(), 5)(
                  factory.Get(), calcKey, ICalculationClass::kIid, reinterpret_cast<void**>(made.Put())),
        S_OK);
    Ref<IChannelCalculation> calc;
    ASSERT_EQ(made->Attach(ref, static_cast<IChannelCollection*>(&doc), calc.Put()), S_OK);
    DWORD classId = 0;
    ASSERT_EQ(calc->GetClassId(&classId), S_OK);
    EXPECT_EQ(classId, calcKey);
    // Slot 3, no outer object: the settings carrying the formula.
    using CreateAggregated = HRESULT (*)(IHostClassObject*, IUnknown*, DWORD, REFIID, void**);
    Ref<IUnknown> settings;
    ASSERT_EQ(Slot<CreateAggregated>(factory.Get(), 3)(factory.Get(), nullptr, calcKey | 1,
                  IFormulaSettingsObject::kIid, reinterpret_cast<void**>(settings.Put())),
        S_OK);
    const auto text = vx::com::Query<IFormulaText>(settings.Get());
    ASSERT_TRUE(text);
    ASSERT_EQ(text->SetFormula(L"lowpass(Ch1,30)", L"", 0), S_OK);
    ASSERT_EQ(calc->SetSettings(settings.Get(), 65535), S_OK);
    EXPECT_EQ(host.Engine().Formula(L"Smooth"), L"lowpass(Ch1,30)");

    // No aggregation, and no other number of the type.
    Ref<IUnknown> refused;
    EXPECT_EQ(Slot<CreateAggregated>(factory.Get(), 3)(factory.Get(), settings.Get(), calcKey | 1,
                  IFormulaSettingsObject::kIid, reinterpret_cast<void**>(refused.Put())),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(Slot<CreateInstance>(factory.Get(), 5)(
                  factory.Get(), calcKey | 2, ICalculationClass::kIid, reinterpret_cast<void**>(refused.Put())),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(refused);
}

TEST_F(ChannelSeam, AFormulaTheEngineRefusesIsToldInTheHostsWordsAndKeepsThePreviousOne)
{
    vx::host::ChildHostDocument host(TwoSecondRamp());
    vx::host::HostDocument& doc = host.Document();
    std::vector<std::string> told;
    doc.SetFormulaListener(
        [&](const std::wstring& name, vx::host::HostDocument::FormulaChange change, const std::string& reason) {
            told.push_back(std::string(name.begin(), name.end()) + " " + std::to_string(static_cast<int>(change))
                + (reason.empty() ? "" : " " + reason));
        });
    const Ref<IHostClassObject> factory = HostFactory();
    ASSERT_TRUE(factory);
    const DWORD calcKey = DWORD(caf::TypeIndexOf(kFormulaCalcType)) << 16;
    vx::hf::ChannelRef ref;
    ASSERT_EQ(doc.CreateNamedChannel(0, L"Smooth", nullptr, &ref), S_OK);
    Ref<ICalculationClass> made;
    ASSERT_EQ(factory->CreateObject(calcKey, ICalculationClass::kIid, reinterpret_cast<void**>(made.Put())), S_OK);
    Ref<IChannelCalculation> calc;
    ASSERT_EQ(made->Attach(ref, static_cast<IChannelCollection*>(&doc), calc.Put()), S_OK);
    const auto setFormula = [&](const wchar_t* formula) {
        Ref<IUnknown> settings;
        EXPECT_EQ(factory->CreateAggregated(
                      nullptr, calcKey | 1, IFormulaSettingsObject::kIid, reinterpret_cast<void**>(settings.Put())),
            S_OK);
        vx::com::Query<IFormulaText>(settings.Get())->SetFormula(formula, L"", 0);
        return calc->SetSettings(settings.Get(), 65535);
    };
    ASSERT_EQ(setFormula(L"lowpass(Ch1,30)"), S_OK);
    // 1 kHz carries no cut-off of 600 Hz: the engine's lowpass says which function, cut-off and rate.
    EXPECT_TRUE(FAILED(setFormula(L"lowpass(Ch1,600)")));
    EXPECT_EQ(host.Engine().Formula(L"Smooth"), L"lowpass(Ch1,30)");
    ASSERT_EQ(doc.RemoveName(0, L"Smooth"), S_OK);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], "Smooth 0");
    EXPECT_EQ(told[1],
        "Smooth 1 the low-pass cut-off 600 Hz is not below half the sample rate (1000 Hz, so its Nyquist frequency "
        "is 500 Hz)");
    EXPECT_EQ(told[2], "Smooth 2");
}

TEST_F(ChannelSeam, TheChannelNamesKeepAFlagAtTenAndElevenAndAGroupAtThirteen)
{
    vx::host::ChildHostDocument host(TwoSecondRamp());
    IChannelNames* names = &host.Document();
    vx::hf::ChannelRef ref;
    ASSERT_EQ(names->CreateNamedChannel(0, L"Beats", nullptr, &ref), S_OK);

    using SetFlag = HRESULT (*)(IChannelNames*, DWORD, const wchar_t*, WORD);
    using GetFlag = HRESULT (*)(IChannelNames*, DWORD, const wchar_t*, WORD*);
    using Reserved = HRESULT (*)(IChannelNames*);
    using SetGroup = HRESULT (*)(IChannelNames*, DWORD, const wchar_t*, const wchar_t*);
    EXPECT_EQ(Slot<SetFlag>(names, 10)(names, 0, L"Beats", 0xFFFF), S_OK);
    WORD flag = 0;
    EXPECT_EQ(Slot<GetFlag>(names, 11)(names, 0, L"Beats", &flag), S_OK);
    EXPECT_EQ(flag, 0xFFFF);
    EXPECT_EQ(Slot<Reserved>(names, 12)(names), E_NOTIMPL);
    EXPECT_EQ(Slot<SetGroup>(names, 13)(names, 0, L"Beats", L"HRV"), S_OK);
    EXPECT_EQ(host.Document().GroupName(L"Beats"), L"HRV");
    EXPECT_EQ(host.Document().NameFlag(L"Beats"), 0xFFFF);
    // A name the host does not have takes neither; a removed name forgets both.
    EXPECT_EQ(Slot<SetGroup>(names, 13)(names, 0, L"Nothing", L"HRV"), E_INVALIDARG);
    EXPECT_EQ(Slot<SetGroup>(names, 13)(names, 0, L"Beats", nullptr), E_POINTER);
    ASSERT_EQ(names->RemoveName(0, L"Beats"), S_OK);
    ASSERT_EQ(names->CreateNamedChannel(0, L"Beats", nullptr, &ref), S_OK);
    EXPECT_EQ(host.Document().GroupName(L"Beats"), L"");
    EXPECT_EQ(host.Document().NameFlag(L"Beats"), 0);
}

TEST_F(ChannelSeam, ALinkIsOneLinkItemThatTheAnalysisTheSessionAndTheSlotsSee)
{
    vx::host::ChildHostDocument host(TwoSecondRamp());
    IChannelNames* names = &host.Document();
    vx::hf::ChannelRef beats;
    ASSERT_EQ(names->CreateNamedChannel(0, L"Beats", nullptr, &beats), S_OK);
    ASSERT_EQ(host.Engine().HasChannel(L"Beats"), true);
    using AddItem = HRESULT (*)(IChannelNames*, DWORD, vx::hf::ChannelRef, const vx::hf::LinkItem*);
    using ReadItem = HRESULT (*)(IChannelNames*, DWORD, vx::hf::ChannelRef, ULONG, vx::hf::LinkItem*, ULONG*);
    const vx::hf::ChannelRef key { 0, 0xC0000000u };
    const vx::hf::LinkItem item { beats.number };
    ASSERT_EQ(Slot<AddItem>(names, 7)(names, 0, key, &item), S_OK);

    vx::hf::LinkItem read {};
    ULONG count = 0;
    ASSERT_EQ(Slot<ReadItem>(names, 8)(names, 0, key, 0, &read, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(read, item);
    // The analysis finds the beats of channel 0 through the link, read from the host document
    // object as the event walk reads it.
    const auto object = Ref<vx::host::ChildHostDocumentObject>::Adopt(new vx::host::ChildHostDocumentObject(host));
    const auto walked = vx::com::Query<IChannelNames>(static_cast<HRV::IDataPadSource*>(object.Get()));
    ASSERT_TRUE(walked);
    vx::hf::LinkItem linked {};
    ASSERT_EQ(walked->ReadLinkItem(0, { 0, 0 }, 0, &linked, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(linked.channel, beats.number);
    EXPECT_EQ(linked.tag, 0x801D0001u);
    EXPECT_EQ(walked->ReadLinkItem(0, { 0, 0 }, 1, &linked, &count), S_FALSE);
    // The session keeps it, and a host document made from the session has the same item.
    const vx::host::SessionContent saved = vx::host::CollectSession(host);
    ASSERT_EQ(saved.links.size(), 1u);
    vx::host::ChildHostDocument again(TwoSecondRamp());
    vx::hf::ChannelRef beatsAgain;
    ASSERT_EQ(again.Document().CreateNamedChannel(0, L"Beats", nullptr, &beatsAgain), S_OK);
    vx::host::RestoreSessionChannels(again, saved);
    EXPECT_EQ(again.Document().LinkedChannels(0), std::vector<std::uint32_t> { beatsAgain.number });
    // A removed channel takes its links with it; slot 9 takes one away from every reader.
    vx::hf::ChannelRef gone;
    ASSERT_EQ(names->CreateNamedChannel(0, L"Gone", nullptr, &gone), S_OK);
    const vx::hf::LinkItem goneItem { gone.number };
    ASSERT_EQ(Slot<AddItem>(names, 7)(names, 0, key, &goneItem), S_OK);
    ASSERT_EQ(names->RemoveName(0, L"Gone"), S_OK);
    EXPECT_EQ(host.Document().LinkedChannels(0), std::vector<std::uint32_t> { beats.number });
    using RemoveItem = HRESULT (*)(IChannelNames*, DWORD, vx::hf::ChannelRef, const vx::hf::LinkItem*);
    ASSERT_EQ(Slot<RemoveItem>(names, 9)(names, 0, key, &item), S_OK);
    EXPECT_EQ(walked->ReadLinkItem(0, { 0, 0 }, 0, &linked, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(vx::host::CollectSession(host).links.empty());
}

TEST_F(ChannelSeam, TheChannelRecordsSayWhereARecordedChannelHasSamples)
{
    auto recording = TwoSecondRamp();
    recording->AddRecord(0.002, 2.0); // a second record, still empty
    vx::host::ChildHostDocument host(recording);
    const auto records = vx::com::Query<IChannelRecords>(static_cast<IChannelNames*>(&host.Document()));
    ASSERT_TRUE(records);
    using Count = HRESULT (*)(IChannelRecords*, LONG*);
    using Has = HRESULT (*)(IChannelRecords*, DWORD, LONG, ULONG);
    using Interval = HRESULT (*)(IChannelRecords*, DWORD, LONG, ULONG, double*);
    LONG count = 0;
    ASSERT_EQ(Slot<Count>(records.Get(), 3)(records.Get(), &count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Slot<Has>(records.Get(), 4)(records.Get(), 0, 0, 0), S_OK);
    EXPECT_EQ(Slot<Has>(records.Get(), 4)(records.Get(), 0, 1, 0), S_FALSE);
    EXPECT_EQ(Slot<Has>(records.Get(), 4)(records.Get(), 0, 2, 0), S_FALSE);
    EXPECT_EQ(Slot<Has>(records.Get(), 4)(records.Get(), 0, 0, 1), S_FALSE);
    double seconds = -1;
    EXPECT_EQ(Slot<Interval>(records.Get(), 5)(records.Get(), 0, 1, 0, &seconds), S_OK);
    EXPECT_EQ(seconds, 0.002);
    // Record 0x7FFFFFFE is the last record: the empty one has its rate before its first sample.
    seconds = -1;
    EXPECT_EQ(Slot<Interval>(records.Get(), 5)(records.Get(), 0, 0x7FFFFFFE, 0, &seconds), S_OK);
    EXPECT_EQ(seconds, 0.002);
    EXPECT_EQ(Slot<Interval>(records.Get(), 5)(records.Get(), 0, 2, 0, &seconds), E_INVALIDARG);
    EXPECT_EQ(seconds, 0.0);
}

// ---- The loaded extension's detector on the host document's channels

std::shared_ptr<vx::host::Recording> Record100(double seconds)
{
    const char* dir = std::getenv("VX_TEST_DATA");
    static const vx::host::Recording full
        = vx::host::ImportWfdb(std::filesystem::path(dir ? dir : VX_TEST_DATA_DIR) / "mitdb" / "100.hea", {});
    auto r = std::make_shared<vx::host::Recording>();
    r->channels = full.channels;
    const int record = r->AddRecord(full.records[0].interval, 0.0);
    const auto n = static_cast<int64_t>(seconds / full.records[0].interval);
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int c = 0; c < full.ChannelCount(); ++c) {
        full.records[0].channels[static_cast<std::size_t>(c)].Read(0, values);
        r->records[static_cast<std::size_t>(record)].channels[static_cast<std::size_t>(c)].Append(values);
    }
    r->records[static_cast<std::size_t>(record)].length = n;
    return r;
}

// The HRV document of the loaded extension, opened on a host document as the desktop opens it.
class OpenedDocument : public vx::host::test::OpenedHrvDocument {
public:
    // The host document has the extension's enumerators and calculation classes (Prepare).
    OpenedDocument(vx::host::ChildHostDocument& host, IUnknown* framework)
        : OpenedHrvDocument(host, framework)
    {
        OpenWithoutSession();
    }
    HRESULT Analyse() { return Command(18); }
};

class LoadedDetector : public vx::host::test::HrvExtensionTest {
protected:
    // The extension's enumerators and calculation classes in the host document, as the host
    // registers them before it makes any channel.
    void Prepare(vx::host::ChildHostDocument& host)
    {
        host.RegisterEnumerators(mClassObjects);
        host.RegisterCalculationClasses(mClassObjects, nullptr);
    }
};

TEST_F(LoadedDetector, ItsStagesAreTheHostsFormulaChannelsAndTheBeatsAreLinkedToTheSource)
{
    vx::host::SessionContent kept;
    const DWORD formulaKey = DWORD(caf::TypeIndexOf(kFormulaCalcType)) << 16;
    const wchar_t* const stages[]
        = { L"HRV_vLPF", L"HRV_vDIF", L"HRV_vHLB", L"HRV_vENV", L"HRV_vNRM", L"HRV_vDET", L"HRV_vFID" };
    {
        vx::host::ChildHostDocument host(Record100(30));
        Prepare(host);
        OpenedDocument opened(host, mFramework->Object());
        ASSERT_NE(opened.Document(), nullptr);
        ASSERT_EQ(opened.Analyse(), S_OK);
        EXPECT_EQ(host.Engine().Formula(L"HRV_vLPF"), L"lowpass(Ch1,30)");
        EXPECT_EQ(host.Engine().Formula(L"HRV_vHLB"), L"resample(HRV_vDIF,1,1,1,57,0,2)"); // 360 Hz
        // Each stage is computed by a formula calculation the extension made through the host's
        // object factory under the formula calculation's key.
        for (const wchar_t* stage : stages) {
            vx::hf::ChannelRef ref;
            ASSERT_EQ(host.Document().LookUp(0, stage, &ref), S_OK);
            Ref<IChannelObject> channel;
            ASSERT_EQ(host.Document().GetChannelObject(ref, channel.Put()), S_OK);
            Ref<IChannelCalculation> calc;
            ASSERT_EQ(channel->GetCalculation(calc.Put()), S_OK) << stage;
            DWORD classId = 0;
            ASSERT_EQ(calc->GetClassId(&classId), S_OK);
            EXPECT_EQ(classId, formulaKey);
        }
        // The beats are linked to the source channel: one link item, the one the analysis follows.
        vx::hf::ChannelRef fid;
        ASSERT_EQ(host.Document().LookUp(0, L"HRV_vFID", &fid), S_OK);
        EXPECT_EQ(host.Document().LinkedChannels(0), std::vector<std::uint32_t> { fid.number });
        EXPECT_GT(host.Engine().Channel(L"HRV_vFID").events->Info(0).length, 0);

        // The document names the setting of its low-pass stage at slot 3 of its setting names.
        const auto names = vx::com::Query<IChannelSettingName>(opened.Document());
        ASSERT_TRUE(names);
        using GetSettingName = HRESULT (*)(IChannelSettingName*, const wchar_t*, BSTR*);
        BSTR setting = nullptr;
        ASSERT_EQ(Slot<GetSettingName>(names.Get(), 3)(names.Get(), L"HRV_vLPF", &setting), S_OK);
        EXPECT_EQ(std::wstring(setting), L"LowPassCutoff");
        SysFreeString(setting);
        EXPECT_EQ(Slot<GetSettingName>(names.Get(), 3)(names.Get(), L"HRV_vDIF", &setting), S_FALSE);
        EXPECT_EQ(setting, nullptr);
        kept = vx::host::CollectSession(host);
    }
    // A host document that kept the channels: the document opened on it marks the fiducial channel
    // as the extension's (slot 10) under its group (slot 13), and the beats are still linked.
    vx::host::ChildHostDocument host(Record100(30));
    Prepare(host);
    vx::host::RestoreSessionChannels(host, kept);
    EXPECT_EQ(host.Document().NameFlag(L"HRV_vFID"), 0);
    OpenedDocument opened(host, mFramework->Object());
    ASSERT_NE(opened.Document(), nullptr);
    EXPECT_EQ(host.Document().NameFlag(L"HRV_vFID"), 0xFFFF);
    EXPECT_EQ(host.Document().GroupName(L"HRV_vFID"), L"HRV");
    EXPECT_EQ(host.Document().GroupName(L"HRV_vLPF"), L"");
    vx::hf::ChannelRef fid;
    ASSERT_EQ(host.Document().LookUp(0, L"HRV_vFID", &fid), S_OK);
    EXPECT_EQ(host.Document().LinkedChannels(0), std::vector<std::uint32_t> { fid.number });
}

// The record is named only when the recording has several: a record of one is the file itself.
TEST_F(LoadedDetector, ARecordTooSlowForTheLowPassIsRefusedInTheHostsWordsAndTheDocumentNamesTheSetting)
{
    const struct {
        std::vector<double> rates;
        const char* reason;
    } cases[] = {
        { { 55 },
            "the low-pass cut-off 30 Hz is not below half the sample rate (55 Hz, so its Nyquist frequency is 27.5 "
            "Hz)" },
        { { 360, 55 },
            "the low-pass cut-off 30 Hz is not below half the sample rate of record 2 (55 Hz, so its Nyquist "
            "frequency is 27.5 Hz)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto slow = std::make_shared<vx::host::Recording>();
        slow->channels.push_back({ L"ECG", L"mV" });
        for (const double rate : c.rates) {
            const int r = slow->AddRecord(1.0 / rate, 0.0);
            // Ten seconds, a beat a second.
            std::vector<float> samples(static_cast<std::size_t>(10 * rate));
            for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(rate))
                samples[i] = 1.0f;
            slow->records[static_cast<std::size_t>(r)].channels[0].Append(samples);
            slow->records[static_cast<std::size_t>(r)].length = static_cast<int64_t>(samples.size());
        }
        vx::host::ChildHostDocument host(slow);
        Prepare(host);
        OpenedDocument opened(host, mFramework->Object());
        ASSERT_NE(opened.Document(), nullptr);
        opened.Analyse();
        const vx::host::ChannelRefusal refusal = host.StandingRefusal();
        EXPECT_EQ(refusal.reason, c.reason);
        EXPECT_EQ(refusal.channel, L"HRV_vLPF");
        EXPECT_EQ(host.SettingOfChannel(refusal.channel), L"LowPassCutoff");
    }
}

} // namespace
