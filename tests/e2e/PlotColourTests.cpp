// The plots' colours in their pictures: the RR histogram of record 100, analysed in this process
// through the host document as `varnex analyse` does it, after the user gave the analysed channel
// a trace colour of their own. Its picture comes from the view's own Copy (the page's SVG,
// rendered to PNG as `--plot` writes it), in WebKitGTK under this program's own Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/tests/HrvExtensionTest.h"
#include "host/varnex/cli/PlotFile.h"
#include "host/varnex/session/OutputFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "ui/Gdi.h"

// After the host's headers: the system's file-lock names would clash with the storage's.
#include "VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using vx::com::Query;

vx::e2e::VirtualDisplay* gDisplay = nullptr;
vx::e2e::TemporaryHome* gHome = nullptr;
std::string gWhy;

struct Rgb {
    int r, g, b;
};

// A COLORREF's components.
Rgb Components(DWORD colour)
{
    return { static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
        static_cast<int>((colour >> 16) & 0xFF) };
}

// `colour` at `opacity` over white, as a picture shows a translucent fill on the plot's white.
Rgb OverWhite(Rgb colour, double opacity)
{
    const auto blend = [opacity](int c) { return static_cast<int>(c * opacity + 255 * (1 - opacity) + 0.5); };
    return { blend(colour.r), blend(colour.g), blend(colour.b) };
}

// Pixels of the picture within 3 of `want` in each component.
int PixelsOf(const vx::ui::Bitmap& image, Rgb want)
{
    int n = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const vx::ui::Colour c = image.Pixel(x, y);
            n += std::abs(c.Red() - want.r) <= 3 && std::abs(c.Green() - want.g) <= 3
                && std::abs(c.Blue() - want.b) <= 3;
        }
    return n;
}

// The host's views are made without showing the application's windows.
class PlotColour : public vx::host::test::HrvExtensionTest {
protected:
    void BeforeLoading() override { caf::SetApplicationFlag(L"kel\\application\\visible", false); }
};

} // namespace

// The user gives the analysed channel (the first, MLII) a trace colour and the other channel
// another: the histogram's bars are filled with the first at 0.8 opacity over the plot's white,
// and neither the other channel's colour nor the default blue fills anything.
TEST_F(PlotColour, TheRrHistogramsBarsAreFilledInTheAnalysedChannelsTraceColour)
{
    ASSERT_TRUE(gDisplay) << "no virtual display: " << gWhy;
    const std::vector<IUnknown*>& classObjects = mClassObjects;
    const fs::path png = gHome->Path() / "rr.png";
    {
        auto recording = std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {}));
        vx::host::ChildHostDocument host(recording, {});
        host.RegisterEnumerators(classObjects);
        const auto types = Query<ITypeIdRegistry>(mFramework->Object());
        ASSERT_TRUE(types);
        host.RegisterCalculationClasses(classObjects, types.Get());
        vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
        ASSERT_TRUE(opened.Open());
        WORD copyType = 0;
        types->GetTypeIndex(vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}"), &copyType);
        ASSERT_EQ(opened.Command(18), S_OK); // HRV|Analyse

        host.SetTraceColour(0, 0x408020); // COLORREF: red 0x20, green 0x80, blue 0x40
        host.SetTraceColour(1, 0x0000FF);
        varnex::PlotSource source;
        source.classObjects = classObjects;
        source.document = opened.Commands();
        source.host = &host;
        source.copyCommand = DWORD(copyType) << 16;
        varnex::OutputFile file(png.string());
        EXPECT_EQ(varnex::WritePlotFiles(source, { { "rr-histogram", png.string() } }, { &file }), "");
        file.Commit();
    }

    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const vx::ui::BitmapPtr image = vx::ui::Bitmap::FromPng(bytes);
    ASSERT_TRUE(image) << png;
    if (const char* keep = std::getenv("VX_JOURNEY_SHOTS"))
        fs::copy_file(png, fs::path(keep) / "rr-histogram-colour.png", fs::copy_options::overwrite_existing);
    const int bars = PixelsOf(*image, OverWhite(Components(0x408020), 0.8));
    EXPECT_GT(bars, 2000) << "the bars' fill";
    EXPECT_EQ(PixelsOf(*image, Components(0x408020)), 0) << "the fill is translucent";
    EXPECT_EQ(PixelsOf(*image, OverWhite(Components(0x0000FF), 0.8)), 0) << "the other channel's colour";
    EXPECT_EQ(PixelsOf(*image, OverWhite(Components(0xFF0000), 0.8)), 0) << "the default blue";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vx::e2e::SkipUnlessInstalled({ "Xvfb" });
    vx::e2e::TemporaryHome home("vx_plot_colour_");
    home.Apply();
    gHome = &home;
    vx::e2e::VirtualDisplay display;
    if (display.Start(gWhy)) {
        gDisplay = &display;
        setenv("DISPLAY", display.Display().c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    vx::e2e::InstallWatchdog(240, &display, &home);
    vx::e2e::ExitAfterTests(RUN_ALL_TESTS(), display, home);
}
