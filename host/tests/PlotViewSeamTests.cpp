// The spectrum view of the real extension, opened by the host in a frame of its own over the fake
// web view: dragging the LF/HF boundary in the page re-analyses, and the data pad's LF/HF follows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/TickPosition.h"
#include "ui/Input.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"

namespace {

using vx::com::Query;

std::wstring Take(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return s.ToWString();
}

// floor(a / b) of integers, b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

// What a plot's page reads of one of its data sources, as the page asks for it.
std::vector<double> PageData(vx::webview::FakeWebView* page, const std::string& source)
{
    const std::string id = page->Call("etch_proxy_RequestPixData", "[\"" + source + "\", 0, 1, 100000]");
    const auto reply = page->ReplyTo(id);
    std::vector<double> values;
    if (!reply)
        return values;
    const nlohmann::json parsed = nlohmann::json::parse(reply->result);
    for (const auto& v : parsed.at("result"))
        if (v.is_number())
            values.push_back(v.get<double>());
    return values;
}

// The host's frames open views without showing the application's windows.
class PlotViewSeam : public vx::host::test::HrvExtensionTest {
protected:
    void BeforeLoading() override { caf::SetApplicationFlag(L"kel\\application\\visible", false); }
};

} // namespace

TEST_F(PlotViewSeam, DraggingTheLfHfBoundaryReanalysesAndTheDataPadFollows)
{
    const std::vector<IUnknown*>& classObjects = mClassObjects;
    vx::webview::FakeEngine engine;
    {
        auto recording = std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {}));
        vx::host::ChildHostDocument host(recording, {});
        host.RegisterEnumerators(classObjects);
        vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
        ASSERT_TRUE(opened.Open());
        ICustomDocument2* document = opened.Document();
        vx::host::ChildHostDocumentObject* hostObject = opened.Object();
        WORD copyType = 0;
        if (const auto types = Query<ITypeIdRegistry>(mFramework->Object()))
            types->GetTypeIndex(vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}"), &copyType);
        ASSERT_EQ(opened.Command(18), S_OK); // HRV|Analyse

        // The data pad's LF/HF over the whole record, as the host's data pad asks it.
        auto lfhf = [&]() {
            for (IUnknown* c : classObjects) {
                const auto f = Query<HRV::IDataPadFunctionClass2>(c);
                if (!f)
                    continue;
                IKELString* id = nullptr;
                f->GetIdText(&id);
                if (Take(id) != L"LFHFRatio")
                    continue;
                vx::com::Ref<IUnknown> function;
                f->CreateFunction(static_cast<HRV::IDataPadSource*>(hostObject), 0, nullptr, function.Put());
                const auto data = Query<IKELDataFunction>(function.Get());
                if (!data)
                    return std::nan("");
                const vx::hf::SourceDescriptor own {};
                const HRV::Position end = host.DataEnd();
                VARIANT value;
                VariantInit(&value);
                data->SetDataAccess(hostObject->DataAccess());
                data->SetRange(
                    &own, vx::hf::MakeTickPosition(0, 0), vx::hf::MakeTickPosition(end.mRecord, end.mOffset));
                data->GetValue(0, 0, &value);
                return value.vt == VT_R8 ? value.dblVal : std::nan("");
            }
            return std::nan("");
        };
        const double before = lfhf();
        ASSERT_TRUE(std::isfinite(before));

        {
            // The frames' window keeps its plots' state apart from the other windows': its host
            // document hands its own registrar to the plots of the views opened on it.
            const auto plotStates = vx::com::Ref<caf::PlotStateRegistrar>::Adopt(new caf::PlotStateRegistrar);
            host.SetPlotStates(plotStates.Get());
            varnex::ViewFrames frames(classObjects, document, static_cast<IHostDocumentData*>(hostObject));
            frames.SetPlotCopyCommand(DWORD(copyType) << 16);
            host.options.updated = [&frames](DWORD id, DWORD code) { frames.DeliverUpdate(id, code); };
            DWORD spectrumClass = 0, tachogramClass = 0;
            for (IUnknown* c : classObjects)
                if (const auto v = Query<IDocViewClass>(c)) {
                    IKELString* name = nullptr;
                    DWORD id = 0;
                    if (FAILED(v->GetName(&name)) || FAILED(v->GetClassId(&id)))
                        continue;
                    const std::wstring text = Take(name);
                    if (text == L"HRV Spectrum View")
                        spectrumClass = id;
                    else if (text == L"HRV Tachogram View")
                        tachogramClass = id;
                }
            ASSERT_EQ(frames.Open(spectrumClass), S_OK);
            vx::webview::FakeWebView* page = engine.Last();
            ASSERT_NE(page, nullptr);
            const std::size_t scripts = page->evaluated.size();
            // The user drags the LF/HF boundary from 0.15 Hz to 0.25 Hz.
            page->Call("etch_proxy_VLinesDragged", R"(["spectrum_freq_bands", [0.0033, 0.04, 0.04, 0.25, 0.25, 0.4]])");
            // The re-analysis reached the view, which sent the page new markup.
            EXPECT_GT(page->evaluated.size(), scripts);
            EXPECT_NE(page->evaluated.back().find("[0.04, 0.25], [0.25, 0.4]"), std::string::npos)
                << page->evaluated.back();
            // A scale the user sets in the plot is kept by the window's registrar alone.
            page->Call("etch_proxy_YScalingChanged", R"(["local", [-2, 2, 1]])");
            const std::vector<caf::StoredPlotState> kept = plotStates->Snapshot();
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                [](const caf::StoredPlotState& state) {
                    return state.plotId == L"hrv_spectrum_view" && state.first == 2 && state.second == -2;
                }))
                << kept.size() << " states kept";
            for (const caf::StoredPlotState& state : caf::PlotStateRegistrarObject()->Snapshot())
                EXPECT_NE(state.plotId, L"hrv_spectrum_view") << "the process's registrar took the window's plot state";
            // Choosing the spectrum again while the tachogram was opened after it brings the open
            // spectrum forward: no second frame or page, and it is the view Copy acts on.
            ASSERT_NE(tachogramClass, 0u);
            ASSERT_EQ(frames.Open(tachogramClass), S_OK);
            vx::webview::FakeWebView* tachogram = engine.Last();
            ASSERT_NE(tachogram, page);
            const vx::ui::HWND spectrumFrame = frames.Sites().front()->Frame();
            EXPECT_NE(frames.ActiveFrame(), spectrumFrame);
            ASSERT_EQ(frames.Open(spectrumClass), S_OK);
            EXPECT_EQ(frames.Sites().size(), 2u);
            EXPECT_EQ(engine.Last(), tachogram);
            EXPECT_EQ(frames.ActiveFrame(), spectrumFrame);
            EXPECT_EQ(vx::ui::GetActiveWindow(), spectrumFrame);
            // Edit|Copy reaches the page as the plot's copy.
            EXPECT_EQ(frames.RunMenuCommand(varnex::ViewFrames::MenuCommand::Copy), S_OK);
            EXPECT_EQ(page->evaluated.back(), "etch.get_plot('local').copy('copy');");
            host.options.updated = nullptr;
        }
        host.SetPlotStates(nullptr);
        const double after = lfhf();
        EXPECT_GT(after, before);
    }
}

// The histograms the plots show of record 100, bin by bin, against exact integer arithmetic on
// the sample counts of the intervals the Poincare plot shows (previous RR and RR, whole samples at
// 360 Hz). The bins are [a, b): an interval or change exactly on an edge counts in the bin that
// starts there; an 18-sample change is exactly 50 ms and belongs to [-50, -40) ms, not
// [-60, -50) ms.
TEST_F(PlotViewSeam, TheHistogramPlotsCountAValueOnABinEdgeInTheBinThatStartsThere)
{
    const std::vector<IUnknown*>& classObjects = mClassObjects;
    vx::webview::FakeEngine engine;
    auto recording = std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {}));
    vx::host::ChildHostDocument host(recording, {});
    host.RegisterEnumerators(classObjects);
    vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
    ASSERT_TRUE(opened.Open());
    ASSERT_EQ(opened.Command(18), S_OK); // HRV|Analyse

    varnex::ViewFrames frames(classObjects, opened.Document(), static_cast<IHostDocumentData*>(opened.Object()));
    const auto open = [&](const std::wstring& name) -> vx::webview::FakeWebView* {
        for (IUnknown* c : classObjects)
            if (const auto v = Query<IDocViewClass>(c)) {
                IKELString* text = nullptr;
                DWORD id = 0;
                if (FAILED(v->GetName(&text)) || FAILED(v->GetClassId(&id)) || Take(text) != name)
                    continue;
                return frames.Open(id) == S_OK ? engine.Last() : nullptr;
            }
        return nullptr;
    };
    vx::webview::FakeWebView* poincare = open(L"HRV Poincare View");
    vx::webview::FakeWebView* rrPlot = open(L"HRV RR Histogram View");
    vx::webview::FakeWebView* deltaPlot = open(L"HRV Delta RR Histogram View");
    ASSERT_TRUE(poincare && rrPlot && deltaPlot);

    // The intervals in samples, from the Poincare plot's milliseconds.
    constexpr std::int64_t kRate = 360;
    const std::vector<double> previous = PageData(poincare, "$HRV_Poincare_X");
    const std::vector<double> current = PageData(poincare, "$HRV_Poincare_Y");
    ASSERT_GT(current.size(), 500u);
    ASSERT_EQ(previous.size(), current.size());
    const auto samples = [](double ms) {
        const double s = ms * kRate / 1000.0;
        EXPECT_NEAR(s, std::round(s), 0.01) << ms << " ms is not whole samples";
        return static_cast<std::int64_t>(std::round(s));
    };

    // The bins of 10 ms (the default width) as the plot's markup and data give them.
    const auto shown = [](vx::webview::FakeWebView* page, const std::string& source) {
        std::string markup;
        for (const std::string& script : page->evaluated)
            if (script.find("etch.make_plot('local'") != std::string::npos)
                markup = script;
        std::smatch bins;
        std::map<std::int64_t, double> counts;
        if (!std::regex_search(markup, bins, std::regex(R"(bins: \[(-?[0-9.]+):0\.01:end\])"))) {
            ADD_FAILURE() << "no bins of 10 ms in " << markup;
            return counts;
        }
        const auto first = static_cast<std::int64_t>(std::round(std::stod(bins[1]) * 100.0));
        const std::vector<double> heights = PageData(page, source);
        for (std::size_t j = 0; j < heights.size(); ++j)
            if (heights[j] != 0)
                counts[first + static_cast<std::int64_t>(j)] = heights[j];
        return counts;
    };

    std::map<std::int64_t, double> rrBins, deltaBins;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::int64_t rr = samples(current[i]);
        rrBins[FloorDiv(rr * 100, kRate)] += 1;
        deltaBins[FloorDiv((rr - samples(previous[i])) * 100, kRate)] += 1;
    }
    EXPECT_EQ(shown(rrPlot, "$HRV_RRHistogram"), rrBins);
    const std::map<std::int64_t, double> delta = shown(deltaPlot, "$HRV_DeltaRRHistogram");
    EXPECT_EQ(delta, deltaBins);
    // The two bins either side of -50 ms.
    EXPECT_EQ(deltaBins[-6], 5);
    EXPECT_EQ(deltaBins[-5], 19);
    EXPECT_EQ(delta.count(-6) ? delta.at(-6) : 0.0, deltaBins[-6]);
    EXPECT_EQ(delta.count(-5) ? delta.at(-5) : 0.0, deltaBins[-5]);
    frames.CloseAll();
}
