// Where a view's frame opens: beside its main window on that window's screen, or cascaded from it,
// at the size the frame of its class last closed with, which the user's configuration folder keeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/varnex/views/ViewFrames.h"
#include "host/varnex/views/ViewSizes.h"

namespace {

namespace fs = std::filesystem;
using vx::ui::Rect;
using vx::ui::Size;

TEST(ViewPlacement, AFrameOpensBesideItsMainWindowOrCascadedFromItWithinTheWorkArea)
{
    // Each case expects a frame 16 beside its main window, stepping 32 down and right per frame
    // already open; e.g. "room on the right" puts the 420-wide frame at 640 + 16 = 656 to 1076,
    // top 40, and with one open the top becomes 72.
    const Rect work { 0, 0, 1280, 770 }; // a screen of 1280 x 800 with a panel at its bottom
    struct Case {
        const char* what;
        Rect main;
        Size size;
        int opened;
        Rect expected;
    };
    // The cascaded cases start at 40 + 32 × (opened + 1): 72, then 136 for two open; with five
    // open the left is 232, and the bottom of 832 is pulled back to 770, so the top becomes 170.
    const Case cases[] = {
        { "room on the right", { 40, 40, 640, 440 }, { 420, 500 }, 0, { 656, 40, 1076, 540 } },
        { "a second frame steps down", { 40, 40, 640, 440 }, { 420, 500 }, 1, { 656, 72, 1076, 572 } },
        { "no room on the right: on the left", { 700, 100, 1200, 500 }, { 420, 300 }, 0, { 264, 100, 684, 400 } },
        { "room on neither side: cascaded", { 40, 40, 940, 600 }, { 960, 600 }, 0, { 72, 72, 1032, 672 } },
        { "cascaded again, further", { 40, 40, 940, 600 }, { 960, 600 }, 2, { 136, 136, 1096, 736 } },
        { "kept above the work area's bottom", { 40, 40, 940, 600 }, { 960, 600 }, 5, { 232, 170, 1192, 770 } },
        { "beside, low down: pulled up", { 40, 500, 640, 760 }, { 420, 500 }, 0, { 656, 270, 1076, 770 } },
        { "larger than the screen: fitted", { 40, 40, 940, 600 }, { 3000, 2000 }, 0, { 0, 0, 1280, 770 } },
    };
    for (const Case& c : cases) {
        // The last argument is how many frames are already open, so a case with zero opened is the
        // first frame for that main window.
        const Rect got = varnex::ViewFrames::PlaceFrame(c.main, c.size, work, c.opened);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.left << "," << got.top << " " << got.right << ","
                                   << got.bottom;
    }
    // On a second screen right of the first, a frame stays on its main window's screen.
    const Rect second { 1280, 0, 2560, 800 };
    // Only bounds are checked here, so which side the frame lands on is left to PlaceFrame.
    const Rect got = varnex::ViewFrames::PlaceFrame({ 1900, 100, 2500, 500 }, { 420, 300 }, second, 0);
    EXPECT_GE(got.left, second.left);
    EXPECT_LE(got.right, second.right);
}

// Each test gets a fresh folder that is removed before and after, so kept sizes never leak between
// runs.
class ViewSizesFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent test runs from sharing a folder.
        mDir = fs::temp_directory_path() / ("vxviewsizes" + std::to_string(getpid()));
        fs::remove_all(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }
    fs::path mDir;
};

TEST_F(ViewSizesFile, EachClassKeepsItsLastSizeAndBadLinesArePassedOver)
{
    // Neither "varnex" nor the file exists yet, so the first Keep must create the folder itself.
    const fs::path file = mDir / "varnex" / "view-sizes";
    const varnex::ViewSizes sizes(file);
    EXPECT_FALSE(sizes.Find(L"HRV Report View")) << "nothing kept yet";
    ASSERT_TRUE(sizes.Keep(L"HRV Report View", { 420, 500 })) << "the folder is made";
    ASSERT_TRUE(sizes.Keep(L"HRV Poincare View", { 600, 600 }));
    ASSERT_TRUE(sizes.Keep(L"HRV Report View", { 430, 510 }));
    EXPECT_EQ(sizes.Find(L"HRV Report View"), std::optional(Size { 430, 510 })) << "the last size counts";
    // A new ViewSizes on the same path proves the sizes reach the file, not just the first object.
    EXPECT_EQ(varnex::ViewSizes(file).Find(L"HRV Poincare View"), std::optional(Size { 600, 600 }))
        << "another class's size stays, read again from the file";
    // A failed Keep stores nothing, as the next Find confirms.
    EXPECT_FALSE(sizes.Keep(L"HRV Tachogram View", { 0, 500 })) << "no frame has no width";
    EXPECT_FALSE(sizes.Find(L"HRV Tachogram View"));

    // A damaged file: what reads as a size is used, the rest passed over, nothing else lost.
    {
        std::ofstream out(file, std::ios::app);
        // The lines hold non-numeric text, a negative width, an out-of-range height, one good
        // entry and a line missing its height.
        out << "garbage\n-5 300 HRV Tachogram View\n700 99999 HRV Spectrum View\n"
            << "640 480 HRV RR Histogram View\n800\n";
    }
    EXPECT_FALSE(sizes.Find(L"HRV Tachogram View"));
    EXPECT_FALSE(sizes.Find(L"HRV Spectrum View"));
    EXPECT_EQ(sizes.Find(L"HRV RR Histogram View"), std::optional(Size { 640, 480 }));
    // Keeping a size after the damage must leave the earlier and the readable appended entries
    // intact.
    ASSERT_TRUE(sizes.Keep(L"HRV Tachogram View", { 500, 400 }));
    EXPECT_EQ(sizes.Find(L"HRV Report View"), std::optional(Size { 430, 510 }));
    EXPECT_EQ(sizes.Find(L"HRV RR Histogram View"), std::optional(Size { 640, 480 }));
    EXPECT_EQ(sizes.Find(L"HRV Tachogram View"), std::optional(Size { 500, 400 }));
}

TEST_F(ViewSizesFile, TheFileIsInTheUsersConfigurationFolder)
{
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // A copy of the value is kept, since setenv may invalidate the pointer getenv returned.
    const std::string keptConfig = savedConfig ? savedConfig : "";
    setenv("XDG_CONFIG_HOME", mDir.c_str(), 1);
    EXPECT_EQ(varnex::ViewSizes::UserFile(), mDir / "varnex" / "view-sizes");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The HOME fallback is only checked when HOME is set and non-empty.
    if (home && *home) {
        EXPECT_EQ(varnex::ViewSizes::UserFile(), fs::path(home) / ".config" / "varnex" / "view-sizes");
    }
    // If XDG_CONFIG_HOME was unset before the test, it stays unset.
    if (savedConfig)
        setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}

} // namespace
