// A data-pad function evaluated against the stand-in host's document: it reads the cell's channel
// through the document's data access.
#include "host/recording/HostDocument.h"
#include "hostframework/datapad/DataPadFunc.h"
#include "hostframework/datapad/tests/FakeFunctionClass.h"
#include "hostframework/interfaces/CalcInterfaces.h"

#include <gtest/gtest.h>

namespace {

// The mean of the first ten samples of the cell's channel.
class MeanOfTen final : public ChanDataFuncIfRecordDataMatchesDoc {
public:
    // The base is given nullptr in place of a data access, and the document is stored afterwards,
    // so the function is tied to `document` while SetDataAccess chooses which data access a later
    // GetValue goes through.
    MeanOfTen(DataPadFuncClassBase* c, LONG channel, IDataAccess* document)
        : ChanDataFuncIfRecordDataMatchesDoc(c, nullptr, channel)
    {
        mDocumentDataAccess = document;
    }
    // Counts the calls that reach CalculateValue, so the test can check that a mismatched document
    // stops GetValue before any calculation runs.
    int calculations = 0;
    HRESULT CalculateValue(VARIANT* result) override
    {
        ++calculations;
        IUnknown* object = nullptr;
        // Any result other than S_OK, S_FALSE included, ends the calculation. On success `object`
        // carries a reference that is released just below.
        if (GetChannelSetting(&object) != S_OK)
            return E_FAIL;
        IFloatStreamEx* stream = nullptr;
        object->QueryInterface(IFloatStreamEx::kIid, reinterpret_cast<void**>(&stream));
        // The object is released whether or not the query succeeded. If the query succeeded,
        // `stream` holds its own reference, which is released after the read.
        object->Release();
        if (!stream)
            return E_NOINTERFACE;
        float v[10];
        ULONG got = 0;
        // Exactly ten samples must come back. With Ramp's channel, the values read are 0, 0.5, …
        // 4.5, because the test expects the channel's factor to be applied, so the mean is 2.25.
        const HRESULT hr = stream->Read(10, v, &got);
        stream->Release();
        if (FAILED(hr) || got != 10)
            return E_FAIL;
        double sum = 0;
        for (float x : v)
            sum += x;
        result->vt = VT_R8;
        result->dblVal = sum / 10;
        return S_OK;
    }
};

// Builds one channel with factor 0.5 and one record of 100 raw samples, 0 to 99, so the first ten
// samples are known.
std::shared_ptr<vx::host::Recording> Ramp()
{
    auto r = std::make_shared<vx::host::Recording>();
    vx::host::ChannelSetup setup;
    setup.factor = 0.5;
    r->AddChannel(setup);
    r->AddRecord(0.01);
    std::vector<int16_t> v(100);
    for (int i = 0; i < 100; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<int16_t>(i);
    r->records[0].channels[0] = vx::host::SampleStore(std::move(v));
    r->records[0].length = 100;
    return r;
}

TEST(DataPadOnHost, ReadsTheCellsChannelThroughItsOwnDocument)
{
    // Both documents hold identical samples. The call through `other` is still expected to fail,
    // so the check compares documents, not data.
    auto* doc = new vx::host::HostDocument(Ramp());
    auto* other = new vx::host::HostDocument(Ramp());
    FakeFunctionClass classObject;
    auto* f = new MeanOfTen(&classObject, 0, doc);
    VARIANT v;
    f->SetDataAccess(other);
    EXPECT_EQ(f->GetValue(0, 0, &v), E_FAIL);
    EXPECT_EQ(f->calculations, 0);
    f->SetDataAccess(doc);
    ASSERT_EQ(f->GetValue(0, 0, &v), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 4.5 * 0.5); // mean of 0..9, scaled
    // A channel the document does not have fails with an HRESULT.
    EXPECT_EQ(f->GetValue(0, 5, &v), E_FAIL);
    f->Release();
    // Each document is expected to have no references left once the function is released.
    EXPECT_EQ(doc->Release(), 0u);
    EXPECT_EQ(other->Release(), 0u);
}

} // namespace
