// The desktop's words: menu commands named as their menus show them, and the intervals an
// analysis left out counted from its beats.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "hostframework/interfaces/BeatEvents.h"
#include "ui/Menu.h"
#include "varnex/desktop/Summary.h"

namespace {

namespace ui = vx::ui;

TEST(DesktopWords, MenuTextsBecomeWords)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        { L"&Open...\tCtrl+O", L"Open" },
        { L"Analyze &while Sampling", L"Analyze while Sampling" },
        { L"&Settings...", L"Settings" },
        { L"Save && Close", L"Save & Close" },
        { L"Plain", L"Plain" },
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(varnex::MenuWords(text), words);
}

TEST(DesktopWords, ACommandIsNamedByTheItemsLeadingToIt)
{
    ui::HMENU bar = ui::CreateMenu();
    ui::HMENU hrv = ui::CreatePopupMenu();
    ui::HMENU plots = ui::CreatePopupMenu();
    ui::AppendMenu(plots, ui::MF_STRING, 0x9005, L"&Poincar\u00e9 Plot");
    ui::AppendMenu(hrv, ui::MF_STRING, 0x9001, L"Analyze");
    ui::AppendMenu(hrv, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(plots), L"Analysis &Plots");
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(hrv), L"HRV");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9001), L"HRV > Analyze");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9005), L"HRV > Analysis Plots > Poincar\u00e9 Plot");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9999), L"");
    EXPECT_EQ(varnex::CommandWords(nullptr, 0x9001), L"");
    ui::DestroyMenu(bar);
}

TEST(DesktopWords, TheIntervalsLeftOutAreCountedWithTheirReasons)
{
    constexpr std::uint32_t kUsed = HRV::kClassIntervalUsable | HRV::kClassDeltaUsable;
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double rr, deltaRR;
        std::uint32_t beatClass;
    };
    const Row rows[] = {
        { none, none, 0 }, // the first beat: no interval
        { 0.8, none, HRV::kClassIntervalUsable }, // no change from the last: not weighed
        { 0.8, 0.0, kUsed }, { 0.8, 0.01, kUsed }, { 2.5, 1.7, HRV::kClassRROutside }, // outside the range
        { 0.4, -2.1, HRV::kClassComplexityOutside | HRV::kClassIntervalUsable }, // unusual shape
        { 0.9, 0.5, HRV::kClassIntervalUsable }, // next to an ectopic beat
    };
    auto bytes = std::make_shared<std::vector<std::byte>>(std::size(rows) * sizeof(HRV::FiducialEvent));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        HRV::FiducialEvent e;
        e.mPosition = static_cast<std::int32_t>(i * 100);
        e.mRR = rows[i].rr;
        e.mDeltaRR = rows[i].deltaRR;
        e.mClass = rows[i].beatClass;
        std::memcpy(bytes->data() + i * sizeof e, &e, sizeof e);
    }
    vx::host::ComputedEvents beats;
    beats.recordSize = sizeof(HRV::FiducialEvent);
    beats.records = { bytes, bytes }; // two records alike
    const varnex::Exclusion e = varnex::CountExclusion(beats);
    EXPECT_EQ(e.intervals, 10u);
    EXPECT_EQ(e.excluded, 6u);
    EXPECT_EQ(e.outside, 2u);
    EXPECT_EQ(e.shape, 2u);
    EXPECT_EQ(e.neighbour, 2u);
    EXPECT_EQ(varnex::DescribeExclusion(e),
        L"6 of 10 intervals were left out of the analysis (2 outside the normal RR range, 2 of an unusual beat "
        L"shape, 2 next to an ectopic beat)");
    EXPECT_EQ(varnex::DescribeExclusion({ 10, 0, 0, 0, 0 }), L"");
    // Events too short to be beats count nothing.
    beats.recordSize = 16;
    EXPECT_EQ(varnex::CountExclusion(beats).intervals, 0u);
}

} // namespace
