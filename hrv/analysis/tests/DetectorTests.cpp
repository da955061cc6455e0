/*
 * Checks the formulas that the detector writes for its seven stages through a fake host channel
 * source. The fake records each formula by name and in request order, counts the marker links, and
 * answers the record count, the data presence and the sampling interval from plain fields. The
 * tests cover the default formulas and the formatting of numbers, updates driven by the change
 * mask of document settings, and the reference counting of SettingsPtr. They also cover the window
 * guards of TransformWindow, which stages each flag word rebuilds, and how the fiducial marker
 * link is set and removed.
 */
#include "hrv/analysis/Detector.h"
#include "hrv/core/Data.h"
#include "hrv/core/Settings.h"
#include "integration/ChannelSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

using namespace HRV;

namespace {

// The host document's channel source as the detector sees it: the formulas its stages get, in
// request order, the records and their sampling.
struct FakeHost {
    int32_t records = 1;
    double interval = 0.001;
    // Answers every data query for any channel and any record alike.
    bool hasData = true;
    std::map<std::wstring, std::wstring> channels;
    std::vector<std::wstring> written; // names, in request order
    // Keeps the record of the last interval query, so a test can see which record the detector
    // sampled.
    int32_t askedRecord = -1;
    // The callbacks, in order: write a formula, remove a channel, count the records, report
    // whether data is present, and give the interval.
    vx::integration::ChannelSource source { vx::integration::ChannelSource::Owner {
        [this](const std::wstring& name, const std::wstring& formula) {
            channels[name] = formula;
            written.push_back(name);
        },
        [this](const std::wstring& name) { channels.erase(name); }, [this] { return records; },
        [this](uint32_t, int32_t) { return hasData; },
        [this](uint32_t, int32_t record) {
            askedRecord = record;
            return interval;
        } } };

    void Serve(DetectorBase& detector) { source.Serve(detector); }
    // Sums the linked items over every key, so it counts all links regardless of which channel
    // they hang on.
    std::size_t Links() const
    {
        std::size_t n = 0;
        for (const auto& [key, items] : source.links)
            n += items.size();
        return n;
    }
};

DetectorSettings Defaults()
{
    DetectorSettings s = DefaultDetectorSettings();
    // A zeroed range makes the four range arguments at the end of the fiducial formula read
    // 0,0,0,0.
    s.mRangeStart = { 0, 0 };
    s.mRangeEnd = { 0, 0 };
    return s;
}

TEST(Detector, DefaultChainFormulas)
{
    FakeHost host;
    HRVDetector detector;
    host.Serve(detector);
    DetectorSettings s = Defaults();
    // All flags set, so all seven stages are written.
    ASSERT_TRUE(detector.Update(0xFFFFFFFF, &s));
    EXPECT_EQ(host.channels[L"HRV_vLPF"], L"lowpass(Ch1,30)");
    EXPECT_EQ(host.channels[L"HRV_vDIF"], L"differentiate(HRV_vLPF,3)");
    EXPECT_EQ(host.channels[L"HRV_vHLB"], L"resample(HRV_vDIF,1,1,1,160,0,2)");
    EXPECT_EQ(host.channels[L"HRV_vENV"], L"HRV_vDIF * HRV_vDIF + HRV_vHLB * HRV_vHLB");
    EXPECT_EQ(host.channels[L"HRV_vNRM"], L"normalizeSec(HRV_vENV,5,2.5,0)");
    EXPECT_EQ(host.channels[L"HRV_vDET"], L"cmpeakdet(HRV_vNRM,3,0.3,30)");
    EXPECT_EQ(host.channels[L"HRV_vFID"], L"fiducial(HRV_vLPF,HRV_vDET,0.08,0,0.8,1.2,1,1.5,0,0,0,0,1)");
    EXPECT_EQ(host.Links(), 1u); // the beat marks are shown on the source channel

    // Positions and counts are written exactly; reals with six significant digits.
    s.mRangeStart = { 3, 1234567 };
    // Positions at the int32 maximum still appear digit for digit in the formula.
    s.mRangeEnd = { 2147483647, 2147483647 };
    s.mRRMin = 0.123456789;
    // With ectopic exclusion off, the last fiducial argument becomes 0 instead of 1.
    s.mExcludeEctopics = false;
    FakeHost other;
    PreviewDetector preview;
    // The preview detector writes its stages under the HRV_p prefix, not HRV_v.
    other.Serve(preview);
    ASSERT_TRUE(preview.BuildDetectorChannels(0xFFFFFFFF, &s));
    EXPECT_EQ(other.channels[L"HRV_pFID"],
        L"fiducial(HRV_pLPF,HRV_pDET,0.08,0,0.123457,1.2,1,1.5,3,1234567,2147483647,2147483647,0)");
    EXPECT_EQ(other.channels[L"HRV_pHLB"], L"resample(HRV_pDIF,1,1,1,160,0,2)");
}

TEST(Detector, DocumentSettingsGiveTheDefaultChain)
{
    auto* settings = new Settings();
    // The test holds its own reference, and the Release at the end balances it.
    settings->AddRef();
    settings->mRangeStart.mRecord = 0;
    settings->mRangeStart.mOffset = 0;
    settings->mRangeEnd.mRecord = 0;
    settings->mRangeEnd.mOffset = 0;
    FakeHost host;
    HRVDetector detector;
    host.Serve(detector);
    ASSERT_TRUE(detector.Update(0xFFFFFFFF, settings));
    EXPECT_EQ(host.channels[L"HRV_vNRM"], L"normalizeSec(HRV_vENV,5,2.5,0)");
    EXPECT_EQ(host.channels[L"HRV_vFID"], L"fiducial(HRV_vLPF,HRV_vDET,0.08,0,0.8,1.2,1,1.5,0,0,0,0,1)");
    // The change mask of the settings selects the stages: a QRS width change rebuilds stage 7.
    Settings* changed = nullptr;
    ASSERT_EQ(settings->Clone(&changed), S_OK);
    changed->mQRSWidth = 0.1;
    host.written.clear();
    // Compare yields the change mask between the two settings objects, and only the stages it
    // selects are rewritten.
    detector.Update(changed->Compare(settings), changed);
    EXPECT_EQ(host.written, (std::vector<std::wstring> { L"HRV_vFID" }));
    EXPECT_EQ(host.channels[L"HRV_vFID"], L"fiducial(HRV_vLPF,HRV_vDET,0.1,0,0.8,1.2,1,1.5,0,0,0,0,1)");
    changed->Release();
    settings->Release();
}

TEST(Detector, SettingsPtrCountsItsReference)
{
    SettingsPtr none(nullptr);
    EXPECT_FALSE(none);
    auto* settings = new Settings();
    settings->AddRef();
    {
        SettingsPtr a(settings);
        // One reference belongs to the test and one to a.
        EXPECT_EQ(settings->RefCount(), 2u);
        SettingsPtr b = a;
        SettingsPtr c = std::move(b);
        // b's reference moved into c, so a and c add two to the test's one, and b is left empty.
        EXPECT_EQ(settings->RefCount(), 3u);
        EXPECT_FALSE(b);
        HRVDetector detector;
        // This detector was never served by a host.
        EXPECT_FALSE(detector.Update(0xFFFFFFFF, c.Get())); // no host interface: nothing happens
    }
    // Leaving the scope releases the references of a and c.
    EXPECT_EQ(settings->RefCount(), 1u);
    SettingsPtr last(settings);
    settings->Release(); // the pointer holds the last reference and deletes the settings with it
    EXPECT_EQ(last->RefCount(), 1u);
}

TEST(Detector, TransformWindowGuards)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Going by the expectations below, invalid intervals or widths fall back to 21, and a huge
    // width over a tiny interval stops at the int32 maximum.
    EXPECT_EQ(TransformWindow(0.08, 0.001), 160);
    EXPECT_EQ(TransformWindow(0.005, 0.001), 21); // k = 10
    EXPECT_EQ(TransformWindow(0.08, 1.0 / 360), 57);
    EXPECT_EQ(TransformWindow(0.08, 0.0), 21);
    EXPECT_EQ(TransformWindow(0.08, -0.001), 21);
    EXPECT_EQ(TransformWindow(0.08, nan), 21);
    EXPECT_EQ(TransformWindow(nan, 0.001), 21);
    EXPECT_EQ(TransformWindow(1e6, 1e-9), std::numeric_limits<int32_t>::max());

    // A source without data in any record asks for record 0x7FFFFFFE; its interval 0 gives 21.
    FakeHost host;
    host.records = 3;
    host.hasData = false;
    // With interval 0 the window falls back to 21, as the last line checks.
    host.interval = 0.0;
    HRVDetector detector;
    host.Serve(detector);
    DetectorSettings s = Defaults();
    detector.BuildDetectorChannels(0xFFFFFFFF, &s);
    EXPECT_EQ(host.askedRecord, 0x7FFFFFFE);
    EXPECT_EQ(host.channels[L"HRV_vHLB"], L"resample(HRV_vDIF,1,1,1,21,0,2)");
}

TEST(Detector, StageFlagsRebuildTheirStages)
{
    struct Case {
        uint32_t flags;
        std::vector<std::wstring> stages;
    };
    // Each flag word is paired with the stages it should rebuild, in request order. 0x6FFFFFF is
    // 0x4FFFFFF with 0x2000000 added, and its stages are the union of those two rows.
    const Case cases[] = {
        { 0xFFFFFFFF, { L"HRV_vLPF", L"HRV_vDIF", L"HRV_vHLB", L"HRV_vENV", L"HRV_vNRM", L"HRV_vDET", L"HRV_vFID" } },
        { 0xFF000000, { L"HRV_vLPF", L"HRV_vDIF", L"HRV_vHLB", L"HRV_vENV", L"HRV_vNRM", L"HRV_vDET", L"HRV_vFID" } },
        { 0x6FFFFFF, { L"HRV_vNRM", L"HRV_vDET", L"HRV_vFID" } },
        { 0x4FFFFFF, { L"HRV_vFID" } },
        { 0x2000000, { L"HRV_vNRM", L"HRV_vDET" } },
    };
    for (const Case& c : cases) {
        FakeHost host;
        HRVDetector detector;
        host.Serve(detector);
        DetectorSettings s = Defaults();
        EXPECT_TRUE(detector.BuildDetectorChannels(c.flags, &s));
        EXPECT_EQ(host.written, c.stages) << std::hex << c.flags;
    }
    FakeHost host;
    HRVDetector detector;
    host.Serve(detector);
    // Null settings are refused even though a host is present.
    EXPECT_FALSE(detector.BuildDetectorChannels(0xFFFFFFFF, static_cast<const DetectorSettings*>(nullptr)));
    EXPECT_FALSE(detector.Update(0xFFFFFFFF, static_cast<const Settings*>(nullptr)));
    // A detector that no host has served cannot update.
    HRVDetector noHost;
    DetectorSettings s = Defaults();
    EXPECT_FALSE(noHost.Update(0xFFFFFFFF, &s));
}

TEST(Detector, FiducialChannelLinkAndRemoval)
{
    FakeHost host;
    HRVDetector detector;
    host.Serve(detector);
    DetectorSettings s = Defaults();
    // Syncing fails while the fiducial stage has not been built.
    EXPECT_FALSE(detector.SyncFiducialChannel(&s)); // no fiducial channel yet
    EXPECT_FALSE(detector.GetFiducialChannel().IsSet());
    // With markers off, the update builds every stage but links nothing.
    s.mShowEventMarkers = false;
    ASSERT_TRUE(detector.Update(0xFFFFFFFF, &s));
    EXPECT_EQ(host.Links(), 0u);
    EXPECT_TRUE(detector.SyncFiducialChannel(&s)); // flag clear, no link: nothing changes
    EXPECT_EQ(host.Links(), 0u);
    s.mShowEventMarkers = true;
    EXPECT_TRUE(detector.SyncFiducialChannel(&s));
    EXPECT_EQ(host.Links(), 1u);
    EXPECT_EQ(detector.GetFiducialChannel(), (ChannelRef { host.source.Number(L"HRV_vFID"), 0 }));
    // These flags remove only the fiducial stage and its link, which leaves six of the seven
    // channels.
    EXPECT_TRUE(detector.RemoveChannels(0x4FFFFFF, &s));
    EXPECT_EQ(host.Links(), 0u);
    EXPECT_EQ(host.channels.size(), 6u);
    // The fiducial stage is gone already: only the others are removed, with their flags.
    EXPECT_TRUE(detector.DetachChannels());
    EXPECT_TRUE(host.channels.empty());
}

} // namespace
