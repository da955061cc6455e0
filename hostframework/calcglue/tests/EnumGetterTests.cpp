/*
 * Tests the channel-reference parser, the lifecycle of an event-enumerator data getter, and how a
 * channel calculation aggregates an inner object. Each test builds reference-counted fakes for the
 * host's document, factory, enumerator and streams, so it can check that every reference handed
 * out is given back. In the getter tests the factory answers class key 42 with a creator that
 * hands out the fixture's FakeEnum. The document serves each channel's stream either through a
 * source object wrapping it or through GetDataObject. The tests then follow CreateEnum,
 * SetSources, the sampling stop and destruction, checking what the enumerator received and every
 * reference count.
 */
#include "hostframework/calcglue/EnumGetter.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/units/UnitEntry.h"
#include "log/Log.h"

using ExtLib::EnumGetterBase;
using ExtLib::SourceEntry;

namespace {

// A stream object that counts its references, to show that every one handed out comes back.
class FakeStream final : public SimpleUnknownImp1<IFloatStreamEx, 1> {
public:
    HRESULT GetLength(LONG* l) override
    {
        *l = 100;
        return S_OK;
    }
    HRESULT SeekRelative(LONG, LONG*) override { return S_OK; }
    HRESULT GetPosition(LONG* p) override
    {
        *p = 0;
        return S_OK;
    }
    HRESULT GetRecord(LONG* r) override
    {
        *r = 0;
        return S_OK;
    }
    HRESULT GetTimeBase(vx::hf::RateRatio* r) override
    {
        *r = {};
        return S_OK;
    }
    // Reports zero values read, so no test depends on sample data.
    HRESULT Read(ULONG, float*, ULONG* n) override
    {
        *n = 0;
        return S_OK;
    }
};

// Wraps one FakeStream and takes no reference of its own; GetStream adds one before handing the
// stream out, so the getter must release it (s0 counts 2 while held and 1 afterwards).
class FakeSourceData final : public SimpleUnknownImp1<ISourceData, 1> {
public:
    explicit FakeSourceData(FakeStream* s)
        : stream(s)
    {
    }
    FakeStream* stream;
    HRESULT GetStream(DWORD, LONG, LONG, DWORD, IUnknown** out) override
    {
        stream->AddRef();
        *out = stream;
        return S_OK;
    }
    HRESULT GetTimeBase(DWORD, vx::hf::SourceTimeBase*) override { return E_NOTIMPL; }
};

// Acts as both the document and the online registry. It records which sinks are registered and
// which source kinds were asked for, so tests can inspect the getter's calls afterwards.
class FakeDoc final : public SimpleUnknownImp2<IDataChildHost, IOnlineRegistry, 1> {
public:
    // Channels with a source object, channels reachable only through GetDataObject; others fail.
    std::map<ULONG, FakeStream*> sources, fallbacks;
    std::vector<IOnlineDataSink*> sinks;
    std::vector<DWORD> sourceKinds;

    HRESULT GetDataChildContainer(IDataChildContainer** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetStateFlag(DWORD, WORD*) override { return E_NOTIMPL; }
    HRESULT ChildChanged(DWORD) override { return E_NOTIMPL; }
    HRESULT GetShownChannelCount(ULONG* c) override
    {
        *c = 4;
        return S_OK;
    }
    HRESULT GetCalculatedChannelCount(DWORD, ULONG* c) override
    {
        *c = 4;
        return S_OK;
    }
    // Gives each channel its own interval: channel 0 gets 0.001 and channel 1 gets 0.002, so a
    // test can tell which source's interval reached the enumerator.
    HRESULT GetSampleInterval(DWORD, LONG, ULONG channel, double* interval) override
    {
        *interval = 0.001 * (channel + 1);
        return S_OK;
    }
    HRESULT GetDataObject(DWORD, ULONG channel, std::int64_t, LONG, DWORD, IUnknown** out) override
    {
        auto it = fallbacks.find(channel);
        *out = nullptr;
        if (it == fallbacks.end())
            return E_FAIL;
        // The reference is added before the pointer goes out, following the out-parameter rule the
        // getter's release relies on.
        it->second->AddRef();
        *out = it->second;
        return S_OK;
    }
    HRESULT GetSourceObject(DWORD kind, LONG, ULONG channel, IUnknown** out) override
    {
        // The kind is recorded before the lookup, so failed requests are counted too.
        sourceKinds.push_back(kind);
        auto it = sources.find(channel);
        *out = nullptr;
        if (it == sources.end())
            return E_FAIL;
        *out = new FakeSourceData(it->second);
        return S_OK;
    }
    HRESULT GetChannelValues(IChannelValues** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // No reference is taken on the sink. RemoveSink erases every copy of the pointer, so an
    // emptied list shows the getter left the registry.
    HRESULT AddSink(IOnlineDataSink* s) override
    {
        sinks.push_back(s);
        return S_OK;
    }
    HRESULT RemoveSink(IOnlineDataSink* s) override
    {
        std::erase(sinks, s);
        return S_OK;
    }
};

// Records each argument of Init and counts Init and ClearSources calls. Tests then read what the
// getter passed without driving a real enumeration.
class FakeEnum final : public SimpleUnknownImp1<ICalcEnum, 1> {
public:
    std::wstring params;
    int inits = 0, clears = 0;
    ULONG count = 0;
    double interval = 0;
    DWORD mode = 1;
    // Both start at -1, so a value that was never set is easy to tell apart from 0.
    LONG record = -1, seek = -1;
    std::vector<std::wstring> units;
    // Lets a test make Init fail, to check that the getter then gives back the references it took.
    HRESULT initResult = S_OK;

    HRESULT GetClassId(DWORD* id) override
    {
        *id = 0;
        return S_OK;
    }
    HRESULT GetClassObject(IUnknown** o) override
    {
        *o = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetParams(const wchar_t* text, DWORD* flags) override
    {
        params = text;
        *flags = 0;
        return S_OK;
    }
    HRESULT GetParams(BSTR* t) override
    {
        *t = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Clone(ICalcEnum** o) override
    {
        *o = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Init(LONG r, ULONG n, IUnknown* const* sources, IUnitName* const* unitNames, double v, DWORD m) override
    {
        ++inits;
        record = r;
        count = n;
        interval = v;
        mode = m;
        units.clear();
        // Reads each unit's text and releases the returned string, so unit handling leaves no
        // reference behind.
        for (ULONG i = 0; i < n; ++i) {
            EXPECT_NE(sources[i], nullptr);
            IKELString* text = nullptr;
            unitNames[i]->GetText(0, &text);
            units.push_back(KEL::String(text).ToWString());
            text->Release();
        }
        return initResult;
    }
    HRESULT Seek(LONG p) override
    {
        seek = p;
        return S_OK;
    }
    HRESULT ClearSources() override
    {
        ++clears;
        return S_OK;
    }
};

// Hands out the same FakeEnum on each call and adds a reference each time, so the enumerator's
// count returning to 1 proves the getter released it.
class FakeCreator final : public SimpleUnknownImp1<IEnumCreator, 1> {
public:
    explicit FakeCreator(FakeEnum* e)
        : made(e)
    {
    }
    FakeEnum* made;
    HRESULT CreateEnumerator(IUnknown* document, ICalcEnum** out) override
    {
        EXPECT_NE(document, nullptr);
        made->AddRef();
        *out = made;
        return S_OK;
    }
};

// Only class key 42 with IEnumCreator yields a creator, which is why CreateEnum(7, ...) fails.
// CreateAggregated records the outer object and key, and returns `inner` with an added reference,
// or E_FAIL when `inner` is null.
class FakeFactory final : public SimpleUnknownImp1<IHostClassObject, 1> {
public:
    FakeEnum* enumerator = nullptr;
    IUnknown* inner = nullptr;
    DWORD lastKey = 0;
    IUnknown* lastOuter = nullptr;
    HRESULT CreateObject(DWORD classKey, REFIID iid, void** out) override
    {
        *out = nullptr;
        if (classKey != 42 || iid != IEnumCreator::kIid)
            return CLASS_E_CLASSNOTAVAILABLE;
        *out = static_cast<IEnumCreator*>(new FakeCreator(enumerator));
        return S_OK;
    }
    HRESULT CreateAggregated(IUnknown* outer, DWORD key, REFIID, void** out) override
    {
        lastOuter = outer;
        lastKey = key;
        *out = inner;
        if (inner)
            inner->AddRef();
        return inner ? S_OK : E_FAIL;
    }
    HRESULT RegisterClassObject(IUnknown*) override { return E_NOTIMPL; }
};

// Returns the fixture's factory from ObjectFactory, so enumerator creation goes through
// FakeFactory.
class TestGetter final : public ExtLib::EventEnumDataGetter {
public:
    TestGetter(IDataChildHost* d, IHostClassObject* f)
        : EventEnumDataGetter(d)
        , factory(f)
    {
    }
    IHostClassObject* factory;
    IHostClassObject* ObjectFactory() override { return factory; }
};

std::vector<SourceEntry> Parse(const wchar_t* text)
{
    std::vector<SourceEntry> out { SourceEntry {} }; // parsing starts from a cleared list
    EnumGetterBase::ParseChannelReferences(KEL::String(text), out);
    return out;
}

// Builds an expected entry; `channel` is zero-based, so ch2 in the text becomes 1.
SourceEntry E(std::uint32_t channel, bool r = false, bool v = false)
{
    SourceEntry e;
    e.channel = channel;
    e.r = r;
    e.v = v;
    return e;
}

TEST(ParseChannelReferences, FindsEachReferenceOnce)
{
    // Text channel numbers are one-based and stored zero-based. A repeated reference with the same
    // r/v flags yields one entry, so "rch2+ch2+channel2" gives an r entry and one plain entry,
    // both for channel 1. A name without digits is no reference, and trailing text such as "*2" is
    // ignored.
    const struct {
        const wchar_t* text;
        std::vector<SourceEntry> expected;
    } cases[] = {
        { L"rch2+ch2+channel2", { E(1, true), E(1) } },
        { L"vch10", { E(9, false, true) } },
        { L"fiducial(ch1, rch3, vch1)", { E(0), E(2, true), E(0, false, true) } },
        { L"channel12*2", { E(11) } },
        { L"x+ch", {} },
        { L"chx", {} },
        { L"channel", {} },
        { L"abc(ch3)", { E(2) } },
        // Numbers that name no channel are skipped, never turned into channel 0xFFFFFFFF.
        { L"ch0", {} },
        { L"ch0+ch1", { E(0) } },
        { L"ch-1", {} },
        { L"ch99999999999", {} },
        { L"rch00", {} },
    };
    // The trace names the failing input text, since every case shares one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        const auto got = Parse(c.text);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].channel, c.expected[i].channel) << i;
            EXPECT_EQ(got[i].r, c.expected[i].r) << i;
            EXPECT_EQ(got[i].v, c.expected[i].v) << i;
        }
    }
}

// The fakes live on the stack as fixture members, so they outlive each getter made in the test
// body and their counts can be checked after it is destroyed.
struct GetterFixture : ::testing::Test {
    FakeDoc doc;
    FakeEnum enumerator;
    FakeFactory factory;
    FakeStream s0, s1;
    GetterFixture() { factory.enumerator = &enumerator; }
};

TEST_F(GetterFixture, CreatesTheEnumeratorAndHandsItItsSources)
{
    {
        TestGetter g(&doc, &factory);
        // Key 7 is refused by FakeFactory, so no enumerator exists and SetSources fails too.
        EXPECT_FALSE(g.CreateEnum(7, KEL::String(L"Fiducial(Ch1)")));
        EXPECT_EQ(g.Enumerator(), nullptr);
        EXPECT_FALSE(g.SetSources(0, false, 0.5));

        // "Ch1" and "RCh2" are parsed regardless of case, giving two sources.
        ASSERT_TRUE(g.CreateEnum(42, KEL::String(L"Fiducial(Ch1, RCh2)")));
        EXPECT_EQ(enumerator.params, L"Fiducial(Ch1, RCh2)"); // as given, not lower-cased
        ASSERT_EQ(g.Sources().size(), 2u);

        doc.sources[0] = &s0; // through the source object
        doc.fallbacks[1] = &s1; // only through the document's data object
        // Record 3 and position 250 reach Init's record and Seek respectively.
        ASSERT_TRUE(g.SetSources(vx::hf::MakeTickPosition(3, 250), false, 0.5));
        // The first request (plain Ch1) and the last (the r source) ask the document for different
        // kinds.
        EXPECT_EQ(doc.sourceKinds.front(), 0x40001000u);
        EXPECT_EQ(doc.sourceKinds.back(), 0x1001u); // the r source
        EXPECT_EQ(enumerator.inits, 1);
        EXPECT_EQ(enumerator.record, 3);
        EXPECT_EQ(enumerator.count, 2u);
        EXPECT_DOUBLE_EQ(enumerator.interval, 0.001); // the first source's interval
        EXPECT_EQ(enumerator.mode, 0xC0000000u);
        EXPECT_EQ(enumerator.units, (std::vector<std::wstring> { L"V", L"V" }));
        EXPECT_EQ(enumerator.seek, 250);
        EXPECT_EQ(g.SourceDataCount(), 2u);
        // Two references: the test's own and the one the getter holds through the stream.
        EXPECT_EQ(s0.RefCount(), 2u);

        // A second call before a stop changes nothing.
        EXPECT_FALSE(g.SetSources(vx::hf::MakeTickPosition(4, 0), false, 0.5));
        // The first SetSources is still in force, so Init is not run again.
        EXPECT_EQ(enumerator.inits, 1);

        // Sampling stops: without a callback nothing is thrown; the sources go.
        EXPECT_EQ(g.OnSamplingStopped(), S_OK);
        EXPECT_EQ(enumerator.clears, 1);
        EXPECT_FALSE(g.SourcesSet());
        EXPECT_EQ(s0.RefCount(), 1u);
        EXPECT_EQ(s1.RefCount(), 1u);
        // After the stop the sources are cleared, so SetSources is accepted again.
        ASSERT_TRUE(g.SetSources(vx::hf::MakeTickPosition(4, 0), false, 0.5));
    }
    // The destructor stops the enumerator and lets every reference go.
    EXPECT_EQ(enumerator.clears, 2);
    // The destructor cleared the enumerator a second time and released the stream, the enumerator
    // and the document.
    EXPECT_EQ(s0.RefCount(), 1u);
    EXPECT_EQ(enumerator.RefCount(), 1u);
    EXPECT_EQ(doc.RefCount(), 1u);
}

TEST_F(GetterFixture, AFailedSetSourcesLeavesEverythingAsItWas)
{
    TestGetter g(&doc, &factory);
    ASSERT_TRUE(g.CreateEnum(42, KEL::String(L"f(ch1, ch2, ch3)")));
    doc.sources[0] = &s0;
    doc.sources[1] = &s1; // channel 3 (number 2) is nowhere
    // Channel index 2 is in neither map, so the whole call fails and the streams already fetched
    // for indexes 0 and 1 are released.
    EXPECT_FALSE(g.SetSources(0, false, 0.5));
    EXPECT_FALSE(g.SourcesSet());
    EXPECT_EQ(g.SourceDataCount(), 0u);
    EXPECT_EQ(enumerator.inits, 0);
    EXPECT_EQ(s0.RefCount(), 1u);
    EXPECT_EQ(s1.RefCount(), 1u);

    // An enumerator that refuses its start keeps nothing either.
    doc.fallbacks[2] = &s0;
    // Init now fails although all three channels resolve, and the streams fetched for it are
    // released again.
    enumerator.initResult = E_INVALIDARG;
    EXPECT_FALSE(g.SetSources(0, false, 0.5));
    EXPECT_EQ(g.SourceDataCount(), 0u);
    EXPECT_EQ(s0.RefCount(), 1u);
    enumerator.initResult = S_OK;
    // The same s0 now serves channel indexes 0 and 2, so three sources are held.
    EXPECT_TRUE(g.SetSources(0, false, 0.5));
    EXPECT_EQ(g.SourceDataCount(), 3u);
}

TEST_F(GetterFixture, TheStartModeIsTheKindModesOnlyWhetherOrNotTheGetterListensOnline)
{
    // 0xC0000000 for the kind modes 0 and 2, else 0; a getter registered as online sink adds
    // nothing: whether the record grows is for the host to say.
    struct Case {
        DWORD kindMode;
        bool online;
        DWORD mode;
    };
    // Each case makes a fresh getter but reuses the fixture's enumerator, so `mode` shows only the
    // latest Init.
    for (const Case c : { Case { 0, false, 0xC0000000u }, Case { 0, true, 0xC0000000u }, Case { 2, true, 0xC0000000u },
             Case { 1, false, 0u }, Case { 1, true, 0u }, Case { 3, true, 0u } }) {
        TestGetter g(&doc, &factory);
        g.SetKindMode(c.kindMode);
        if (c.online) {
            ASSERT_TRUE(g.RegisterAsSink());
        }
        ASSERT_TRUE(g.CreateEnum(42, KEL::String(L"f(ch1)")));
        doc.sources[0] = &s0;
        ASSERT_TRUE(g.SetSources(0, false, 0.5));
        EXPECT_EQ(enumerator.mode, c.mode) << c.kindMode << (c.online ? " online" : " offline");
    }
}

TEST_F(GetterFixture, ACallbackRunsAtTheStopAndNothingEscapesTheInterface)
{
    TestGetter g(&doc, &factory);
    // Registration puts the getter's sink into the document's list; the test drives it directly
    // from there.
    ASSERT_TRUE(g.RegisterAsSink());
    ASSERT_EQ(doc.sinks.size(), 1u);
    IOnlineDataSink* sink = doc.sinks.front();
    int calls = 0;
    g.SetCallback([&] { ++calls; });
    // The callback runs at the stop even though no sources were ever set.
    EXPECT_EQ(sink->SamplingEnd(), S_OK);
    EXPECT_EQ(calls, 1);

    ASSERT_TRUE(g.CreateEnum(42, KEL::String(L"f(ch1)")));
    doc.sources[0] = &s0;
    ASSERT_TRUE(g.SetSources(0, false, 0.5));
    // A throwing callback is caught inside the sink: it is logged, SamplingEnd returns E_FAIL, and
    // the sources are still released.
    g.SetCallback([] { throw std::runtime_error("callback failed"); });
    HRESULT hr = S_OK;
    {
        vx::log::Capture capture;
        EXPECT_NO_THROW(hr = sink->SamplingEnd());
        EXPECT_EQ(capture.Lines(), (std::vector<std::string> { "EnumGetterBase::OnSamplingStopped: callback failed" }));
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(g.SourcesSet()); // the sources still go
    EXPECT_EQ(s0.RefCount(), 1u);

    DWORD value = 7;
    // The sink's remaining methods give fixed answers: 0, 100 and 65535 here.
    EXPECT_EQ(sink->GetValue13(&value), S_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(sink->GetValue14(1, 2, 3, &value), S_OK);
    EXPECT_EQ(value, 100u);
    WORD verdict = 0;
    EXPECT_EQ(sink->MaySamplingStart(nullptr, &verdict), S_OK);
    EXPECT_EQ(verdict, 65535);
    // AddRef and Release both return 1, so the sink does not track references itself.
    EXPECT_EQ(sink->AddRef(), 1u);
    EXPECT_EQ(sink->Release(), 1u);
}

TEST(EnumGetterLifetime, TheDestructorLeavesTheOnlineRegistry)
{
    FakeDoc doc;
    FakeFactory factory;
    {
        TestGetter g(&doc, &factory);
        ASSERT_TRUE(g.RegisterAsSink());
        EXPECT_EQ(doc.sinks.size(), 1u);
    }
    // The destructor removed the sink it registered, leaving the list empty.
    EXPECT_TRUE(doc.sinks.empty());
}

// --- ChannelCalcBase -----------------------------------------------------------------------------

struct IInnerOnly : IUnknown {
    // An interface only Inner answers, so a successful query on the calculation must have been
    // passed to the inner object.
    static constexpr IID kIid = vx::com::MakeGuid("{4021A447-7899-11D4-8110-00A0C9E26433}");
};

class Inner final : public SimpleUnknownImp1<IInnerOnly, 1> { };

class TestCalc final : public ChannelCalcBase {
public:
    // The key passed here reaches the factory's CreateAggregated, which the test reads back from
    // lastKey.
    TestCalc(IHostClassObject* f)
        : ChannelCalcBase(nullptr, 0, 3, f, 0x00050011)
    {
    }
    HRESULT Calculate(LONG, LONG, ULONG, float*, ULONG*) override { return E_NOTIMPL; }
    HRESULT Setup(IUnknown*) override { return S_OK; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetSettings(IUnknown** s) override
    {
        *s = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFlags(DWORD* f) override
    {
        *f = 0x10000000;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* t) override
    {
        *t = nullptr;
        return E_NOTIMPL;
    }
    std::uint32_t A() const { return mA; }
    std::uint32_t B() const { return mB; }
    // Checks the three pointer-sized base fields; the middle one is what Hold sets.
    bool PointerFieldsEmpty() const { return !mField1 && !mHeld && !mField3; }
    // Adds a reference before storing it, so the destructor's release leaves the held object's
    // count back at 1.
    void Hold(IUnknown* held)
    {
        held->AddRef();
        mHeld = held;
    }
};

// An object the calculation holds; its last release notes whether the inner object was still held.
class HeldObject final : public SimpleUnknownImp1<IUnknown, 1> {
public:
    explicit HeldObject(const Inner& inner)
        : mInner(inner)
    {
    }
    // Notes the inner object's count at each release; the test reads it after the calculation is
    // destroyed, when the last release has happened.
    ULONG Release() override
    {
        innerCountAtRelease = mInner.RefCount();
        return SimpleUnknownImp1<IUnknown, 1>::Release();
    }
    ULONG innerCountAtRelease = 0;

private:
    const Inner& mInner;
};

TEST(ChannelCalcBase, OtherInterfacesComeFromTheInnerObject)
{
    Inner inner;
    FakeFactory factory;
    factory.inner = &inner;
    auto* calc = new TestCalc(&factory);
    EXPECT_EQ(factory.lastKey, 0x00050011u);
    EXPECT_EQ(factory.lastOuter, static_cast<IUnknown*>(static_cast<IChannelCalc*>(calc)));
    EXPECT_EQ(inner.RefCount(), 2u); // held once; its own interface is not counted
    void* out = nullptr;
    // The query is forwarded to the inner object and returns its pointer with a reference, which
    // is released on the next line.
    ASSERT_EQ(calc->QueryInterface(IInnerOnly::kIid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(static_cast<IInnerOnly*>(&inner)));
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(calc->QueryInterface(IChannelCalc::kIid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(static_cast<IChannelCalc*>(calc)));
    // This drops the reference the IChannelCalc query added; the calculation's own reference
    // stays.
    calc->Release();
    EXPECT_EQ(calc->QueryInterface(IOnlineDataSink::kIid, &out), E_NOINTERFACE);
    // A non-null starting value shows that GetExtra clears its output.
    IUnknown* extra = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(calc->GetExtra(&extra), E_NOTIMPL);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(calc->Refresh(), S_OK);
    // The last release destroys the calculation, which lets go of the inner object, so its count
    // is back to 1.
    calc->Release();
    EXPECT_EQ(inner.RefCount(), 1u);

    // The fields the constructor sets beside the arguments: the values 2 and 1 and three empty
    // pointer-sized fields. The interface held in the second is released by the destructor,
    // before the inner object goes.
    auto* holding = new TestCalc(&factory);
    EXPECT_EQ(holding->A(), 2u);
    EXPECT_EQ(holding->B(), 1u);
    EXPECT_TRUE(holding->PointerFieldsEmpty());
    HeldObject held(inner);
    holding->Hold(&held);
    EXPECT_EQ(held.RefCount(), 2u);
    holding->Release();
    EXPECT_EQ(held.RefCount(), 1u);
    // A count of 2 means the calculation still held the inner object when it released `held`.
    EXPECT_EQ(held.innerCountAtRelease, 2u);
    EXPECT_EQ(inner.RefCount(), 1u);

    // Without an inner object only the calculation's own interfaces answer.
    factory.inner = nullptr;
    auto* alone = new TestCalc(&factory);
    // With no inner object, a query for its interface is answered E_NOINTERFACE.
    EXPECT_EQ(alone->QueryInterface(IInnerOnly::kIid, &out), E_NOINTERFACE);
    alone->Release();
}

} // namespace
