#include "hostframework/datapad/DataPadFunc.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>

#include "foundation/XKEL.h"
#include "hostframework/datapad/tests/FakeFunctionClass.h"

using vx::hf::MakeTickPosition;
using vx::hf::SourceDescriptor;

namespace {

class FakeDataAccess final : public SimpleUnknownImp1<IDataAccess, 1> {
public:
    DWORD descriptorCode = 0x801E0001u;
    int textCalls = 0;
    HRESULT GetChannelSetting(DWORD kind, LONG channel, LONG, IUnknown** out) override
    {
        lastKind = kind;
        lastChannel = channel;
        *out = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetText(DWORD code, LONG value, LONG channel, BSTR* text) override
    {
        ++textCalls;
        const std::wstring t
            = std::to_wstring(code == 0xC0002000u) + L":" + std::to_wstring(value) + L":" + std::to_wstring(channel);
        *text = SysAllocString(t.c_str());
        return S_OK;
    }
    HRESULT GetSourceDescriptor(DWORD, SourceDescriptor* out) override
    {
        *out = { descriptorCode, 7, 0 };
        return S_OK;
    }
    DWORD lastKind = 0;
    LONG lastChannel = -1;
};

// A data-pad function whose calculation is a test's function; it records the change flags it saw.
class TestFunc final : public ChanDataFuncIfRecordDataMatchesDoc {
public:
    TestFunc(DataPadFuncClassBase* c, LONG channel)
        : ChanDataFuncIfRecordDataMatchesDoc(c, nullptr, channel)
    {
    }
    std::function<HRESULT(TestFunc&, VARIANT*)> calculate = [](TestFunc&, VARIANT* v) {
        v->vt = VT_R8;
        v->dblVal = 0.75;
        return S_OK;
    };
    std::vector<DWORD> seenFlags;
    const SourceDescriptor& AccessSource() const { return mAccessSource; }
    void SetDocument(IDataAccess* a) { mDocumentDataAccess = a; }
    void AskForText(LONG value)
    {
        mTextFlag = 1;
        mTextValue = value;
    }

    HRESULT CalculateValue(VARIANT* result) override
    {
        seenFlags.push_back(ChangeFlags());
        seenChannelChanged.push_back(ChannelChanged());
        // A function that has taken the new channel in clears the flag, as a derived one may.
        mChannelChanged = false;
        return calculate(*this, result);
    }
    std::vector<bool> seenChannelChanged;
};

struct DataPadFixture : ::testing::Test {
    FakeFunctionClass classObject;
    FakeDataAccess access;
    TestFunc* f = new TestFunc(&classObject, 2);
    ~DataPadFixture() override { f->Release(); }
};

TEST_F(DataPadFixture, EvaluatesOnlyWithDataAccessAndReportsWhatChanged)
{
    VARIANT v;
    EXPECT_EQ(f->Evaluate(2, 2, &v), E_FAIL);
    EXPECT_TRUE(f->seenFlags.empty());

    f->SetDataAccess(&access);
    ASSERT_EQ(f->Evaluate(2, 2, &v), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 0.75);
    EXPECT_EQ(f->ChangeFlags(), 0u);
    VARIANT again;
    EXPECT_EQ(f->GetResult(&again), S_OK);
    EXPECT_EQ(again.dblVal, 0.75);

    // Each reason adds its flag; reason 0 after any other leaves all five.
    const struct {
        DWORD reason;
        DWORD flags;
    } cases[] = { { 2, 0x01 }, { 1, 0x02 }, { 8, 0x08 }, { 16, 0x10 }, { 5, 0 }, { 0, 31 } };
    for (const auto& c : cases) {
        f->Evaluate(c.reason, 2, &v);
        EXPECT_EQ(f->seenFlags.back(), c.flags) << c.reason;
    }
    f->Evaluate(2, 2, &v);
    f->Evaluate(0, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 31u);
    // The same access again is no change; a new one is, and its descriptor is read.
    f->SetDataAccess(&access);
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0u);
    EXPECT_EQ(f->AccessSource().code, 0x801E0001u);
    FakeDataAccess other;
    other.descriptorCode = 0x801E0002u;
    f->SetDataAccess(&other);
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0x08u);
    EXPECT_EQ(f->AccessSource().code, 0x801E0002u);
    EXPECT_EQ(f->AccessSource().word, 7u);
    f->SetDataAccess(&access);
    EXPECT_EQ(f->RefCount(), 1u);
}

// The channel an evaluation is asked for is compared with the one before: another channel sets
// the channel-changed flag (also when the evaluation then fails for want of data access), the
// same one leaves it as the function left it.
TEST_F(DataPadFixture, AnotherChannelThanBeforeSetsTheChannelChangedFlag)
{
    VARIANT v;
    EXPECT_TRUE(f->ChannelChanged()); // set until a function takes a channel in
    f->SetDataAccess(&access);
    const struct {
        LONG channel;
        bool changed;
    } cases[] = { { 2, true }, { 2, false }, { 3, true }, { 3, false }, { -1, true }, { 2, true } };
    for (const auto& c : cases) {
        ASSERT_EQ(f->Evaluate(0, c.channel, &v), S_OK);
        EXPECT_EQ(f->seenChannelChanged.back(), c.changed) << c.channel;
        EXPECT_EQ(f->Channel(), c.channel);
    }
    // Without data access the channel is still taken in and compared.
    EXPECT_FALSE(f->ChannelChanged());
    f->SetDataAccess(nullptr);
    EXPECT_EQ(f->Evaluate(0, 5, &v), E_FAIL);
    EXPECT_TRUE(f->ChannelChanged());
    EXPECT_EQ(f->Channel(), 5);
    // The host's slot 7 on the data function takes the same way.
    f->SetDataAccess(&access);
    f->SetDocument(&access);
    ASSERT_EQ(f->GetValue(0, 5, &v), S_OK);
    EXPECT_TRUE(f->seenChannelChanged.back()); // still set from the failed evaluation
    ASSERT_EQ(f->GetValue(0, 6, &v), S_OK);
    EXPECT_TRUE(f->seenChannelChanged.back());
    ASSERT_EQ(f->GetValue(0, 6, &v), S_OK);
    EXPECT_FALSE(f->seenChannelChanged.back());
    f->SetDataAccess(nullptr);
}

TEST_F(DataPadFixture, RangePositionAndChannelSetRecordChangesOnce)
{
    const SourceDescriptor d { 0x801E0003u, 1, 0 };
    f->SetDataAccess(&access);
    VARIANT v;
    f->Evaluate(7, 2, &v); // clears the flags
    f->SetRange(&d, MakeTickPosition(0, 0), MakeTickPosition(0, 100));
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0x02u);
    EXPECT_TRUE(f->RangeSet());
    f->SetRange(&d, MakeTickPosition(0, 0), MakeTickPosition(0, 100));
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0u);
    IKELString* text = nullptr;
    EXPECT_EQ(f->GetRangeText(&text), S_OK);
    ASSERT_NE(text, nullptr);
    text->Release();

    // An end record of 0x7FFFFFFF is stored, but the range is not set.
    f->SetRange(&d, MakeTickPosition(0, 0), MakeTickPosition(0x7FFFFFFF, 100));
    EXPECT_EQ(f->RangeEnd(), MakeTickPosition(0x7FFFFFFF, 100));
    EXPECT_FALSE(f->RangeSet());
    EXPECT_EQ(f->GetRangeText(&text), S_FALSE);
    EXPECT_EQ(text, nullptr);

    f->Evaluate(7, 2, &v);
    f->SetPosition(&d, MakeTickPosition(1, 5), 3);
    f->SetPosition(&d, MakeTickPosition(1, 5), 3);
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0x01u);
    EXPECT_TRUE(f->PositionSet());

    // Channel sets compare by value.
    KEL::Bitset same; // empty, like the held set
    f->SetChannels(same.Rep());
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0u);
    KEL::Bitset other;
    other.Set(3);
    f->SetChannels(other.Rep());
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0x02u);
    EXPECT_TRUE(KEL::Bitset(f->Channels()).Test(3));
    KEL::Bitset equal;
    equal.Set(3);
    f->SetChannels(equal.Rep());
    f->Evaluate(7, 2, &v);
    EXPECT_EQ(f->seenFlags.back(), 0u);
}

TEST_F(DataPadFixture, OnlyTheDocumentsOwnDataAccessIsEvaluated)
{
    FakeDataAccess otherDocument;
    f->SetDocument(&access);
    f->SetDataAccess(&otherDocument);
    VARIANT v;
    v.vt = VT_R8;
    EXPECT_EQ(f->GetValue(0, 2, &v), E_FAIL);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_TRUE(f->seenFlags.empty());
    f->SetDataAccess(&access);
    EXPECT_EQ(f->GetValue(0, 2, &v), S_OK);
    EXPECT_EQ(v.dblVal, 0.75);
    // Through the interface the host holds.
    IKELDataFunction* data = nullptr;
    ASSERT_EQ(f->QueryInterface(IKELDataFunction::kIid, reinterpret_cast<void**>(&data)), S_OK);
    DWORD id = 0;
    EXPECT_EQ(data->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 22u);
    EXPECT_EQ(data->GetGroupId(&id), S_OK);
    EXPECT_EQ(id, 11u);
    EXPECT_EQ(data->Detach(), S_OK); // releases the data access
    EXPECT_EQ(f->DataAccess(), nullptr);
    EXPECT_EQ(data->GetValue(0, 2, &v), E_FAIL);
    data->Release();
}

TEST_F(DataPadFixture, FailuresComeBackAsResultsNeverAsExceptions)
{
    f->SetDataAccess(&access);
    VARIANT v;
    const struct {
        const char* what;
        std::function<HRESULT(TestFunc&, VARIANT*)> calculate;
        HRESULT expected;
    } cases[] = {
        { "returned failure", [](TestFunc&, VARIANT*) { return E_INVALIDARG; }, E_INVALIDARG },
        { "XKEL", [](TestFunc&, VARIANT*) -> HRESULT { throw XKEL(E_OUTOFMEMORY); }, E_OUTOFMEMORY },
        { "standard exception", [](TestFunc&, VARIANT*) -> HRESULT { throw std::runtime_error("x"); }, E_FAIL },
        { "bad result type",
            [](TestFunc&, VARIANT* r) {
                r->vt = 0x77;
                return S_OK;
            },
            DISP_E_BADVARTYPE },
        { "aborted meanwhile",
            [](TestFunc& self, VARIANT* r) {
                r->vt = VT_R8;
                self.SetAbort(1);
                return S_OK;
            },
            E_ABORT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f->calculate = c.calculate;
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = f->Evaluate(0, 2, &v));
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(f->LastResult(), c.expected);
        VariantClear(&v);
    }
    f->calculate = [](TestFunc&, VARIANT*) { return E_INVALIDARG; };
    f->Evaluate(0, 2, &v);
    // The bad-type case leaves VT_ERROR with the code in the caller's VARIANT.
    f->calculate = [](TestFunc&, VARIANT* r) {
        r->vt = 0x77;
        return S_OK;
    };
    f->Evaluate(0, 2, &v);
    EXPECT_EQ(v.vt, VT_ERROR);
    EXPECT_EQ(v.scode, DISP_E_BADVARTYPE);
}

TEST_F(DataPadFixture, ChannelSettingAndValueText)
{
    IUnknown* setting = nullptr;
    EXPECT_EQ(f->GetChannelSetting(&setting), S_FALSE); // no data access yet
    EXPECT_EQ(setting, nullptr);
    f->SetDataAccess(&access);
    ASSERT_EQ(f->GetChannelSetting(&setting), S_OK);
    EXPECT_EQ(access.lastKind, 0x40000000u);
    EXPECT_EQ(access.lastChannel, 2);
    setting->Release();
    classObject.sourceWord = 0; // a function that reads no channel
    EXPECT_EQ(f->GetChannelSetting(&setting), S_FALSE);

    // The value text as the host's data pad asks it, through the function's interface: none
    // until a calculation asks for one, then the data access's text of the value; an evaluation
    // clears the request.
    IDataPadFunction* pad = f;
    const auto valueText = [&](HRESULT expected) {
        IKELString* rep = nullptr;
        EXPECT_EQ(pad->GetValueText(&rep), expected);
        KEL::String text;
        text.AssignRep(rep);
        return text.ToWString();
    };
    EXPECT_EQ(valueText(S_OK), L"");
    EXPECT_EQ(access.textCalls, 0);
    f->AskForText(42);
    EXPECT_EQ(valueText(S_OK), L"1:42:2");
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(pad->Evaluate(0, 2, &v), S_OK);
    EXPECT_EQ(valueText(S_OK), L"");
    EXPECT_EQ(access.textCalls, 1);
}

TEST_F(DataPadFixture, NamesFallBackAndTheClassObjectGivesItsId)
{
    // Kind 2 asks the third name, 1 the second; an empty one falls back to the one before.
    IDataPadFunction* pad = f;
    const auto name = [&](DWORD kind) {
        IKELString* rep = nullptr;
        EXPECT_EQ(pad->GetName(kind, &rep), S_OK);
        KEL::String text;
        text.AssignRep(rep);
        return text.ToWString();
    };
    const struct {
        std::array<std::wstring, 3> names;
        DWORD kind;
        const wchar_t* expected;
    } cases[] = {
        { { L"A", L"", L"" }, 2, L"A" },
        { { L"A", L"B", L"" }, 2, L"B" },
        { { L"A", L"B", L"C" }, 2, L"C" },
        { { L"A", L"B", L"C" }, 1, L"B" },
        { { L"A", L"", L"C" }, 1, L"A" },
        { { L"A", L"B", L"C" }, 0, L"A" },
        { { L"A", L"B", L"C" }, 7, L"A" },
    };
    for (const auto& c : cases) {
        classObject.names = c.names;
        EXPECT_EQ(name(c.kind), c.expected) << "kind " << c.kind;
    }

    // The class object comes back with a reference, and its first operation is the class id.
    ICAFClassObject* owner = nullptr;
    ASSERT_EQ(pad->GetClassObject(&owner), S_OK);
    ASSERT_EQ(owner, static_cast<ICAFClassObject*>(&classObject));
    EXPECT_EQ(classObject.count, 2u);
    DWORD id = 0;
    EXPECT_EQ(owner->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 22u);
    owner->Release();

    // Without a number format of its own the format slot is not implemented; the unit slot
    // answers the range text.
    IKELDataFunction* data = nullptr;
    ASSERT_EQ(f->QueryInterface(IKELDataFunction::kIid, reinterpret_cast<void**>(&data)), S_OK);
    IKELString* text = reinterpret_cast<IKELString*>(1);
    EXPECT_EQ(data->GetFormatText(&text), E_NOTIMPL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(data->GetUnitText(&text), S_FALSE); // no range set
    data->Release();
}

} // namespace
