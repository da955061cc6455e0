// The extension on a host that answers only the interface ids of the host's contract: the host's
// own objects, each handed to the extension through a filter that refuses every other id (the
// host's project-only services among them), run the user's journey (a click on a beat of a plot
// view and the settings dialog with its detector preview among its steps, in windows of the
// headless window system), and the numbers come out as they do on the full host in the same
// process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "InterfaceFilter.h"
#include "Journey.h"
#include "VarnexCommand.h"
#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/core/Bitset.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/datapad/DataPadInterfaces.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/DataPaneInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/PlotStateInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReportInterfaces.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"
#include "hostframework/interfaces/SettingNameInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Messages.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"

using vx::com::Query;
using vx::com::Ref;
using vx::host::test::InterfaceFilter;
using vx::host::test::Journey;

namespace {

#define VX_ALLOW(I)                                                                                                    \
    InterfaceFilter::Allowed                                                                                           \
    {                                                                                                                  \
        I::kIid, #I                                                                                                    \
    }

// What the conformance host answers: the ids of the host's contract, and the host's small
// interfaces for the services the contract describes without giving them an id (child site, host
// object, channel settings, a preview's host object, sampling devices and channel settings, busy
// state, selection, region object, record timing, channel comments, channel records, the data-pad
// source).
std::vector<InterfaceFilter::Allowed> ContractIds()
{
    return {
        // The framework.
        VX_ALLOW(IAppServices),
        VX_ALLOW(ISubjectRegistry),
        VX_ALLOW(IHostClassObject),
        VX_ALLOW(ITypeIdRegistry),
        VX_ALLOW(IMessageRouter),
        VX_ALLOW(IMessageCreator),
        VX_ALLOW(IObjectFactory),
        VX_ALLOW(ISharedHostObject),
        VX_ALLOW(IMessageFactory),
        VX_ALLOW(IUnitTestRegistry),
        VX_ALLOW(ICAFClassObject),
        VX_ALLOW(IGenericClassObject),
        VX_ALLOW(ISubject),
        VX_ALLOW(IObserver),
        VX_ALLOW(IMessage),
        VX_ALLOW(IMessageHandler),
        // Asked of the application services by a preview; this host has none.
        VX_ALLOW(IColourService),
        // The host document and its recording.
        VX_ALLOW(IHostDocumentData),
        VX_ALLOW(HRV::IRecordingDocument),
        VX_ALLOW(IDataChildHost),
        VX_ALLOW(IVarnDataChildData),
        VX_ALLOW(ISelectionRange),
        VX_ALLOW(IChildSiteStore),
        VX_ALLOW(IAnalysisManager),
        VX_ALLOW(IDocumentLoadNotice),
        VX_ALLOW(IDisplaySettings),
        VX_ALLOW(IRecordData),
        VX_ALLOW(ISourceData),
        VX_ALLOW(IChannelNames),
        VX_ALLOW(IChannelCalc),
        VX_ALLOW(IChannelCalculation),
        VX_ALLOW(ICalculationClass),
        VX_ALLOW(IChannelCollection),
        VX_ALLOW(ICalculationSite),
        VX_ALLOW(IOnlineRegistry),
        VX_ALLOW(IOnlineDataSink),
        VX_ALLOW(IEnumCreator),
        VX_ALLOW(IRecordingDataSource),
        VX_ALLOW(IRecordingSink),
        VX_ALLOW(IViewRange),
        VX_ALLOW(IDocumentWindowName),
        VX_ALLOW(IEnumEventEx),
        VX_ALLOW(ICalcEnum),
        VX_ALLOW(IFloatStreamEx),
        VX_ALLOW(IVarnComment),
        // Read by the detector preview (how the channel is drawn).
        VX_ALLOW(IChannelDrawSettings),
        // The services described without an id.
        VX_ALLOW(IChildSite),
        VX_ALLOW(IHostObjectSource),
        VX_ALLOW(IChannelSettingsService),
        VX_ALLOW(IPreviewHostObject),
        VX_ALLOW(ISamplingDeviceList),
        VX_ALLOW(IChannelDisplaySettings),
        VX_ALLOW(IHostState),
        VX_ALLOW(ISelectionService),
        VX_ALLOW(IRegionObject),
        VX_ALLOW(IRecordInformation),
        VX_ALLOW(IEnumHostComments),
        VX_ALLOW(IChannelRecords),
        VX_ALLOW(HRV::IDataPadSource),
        // A view's site: the document the site holds (the extension's).
        InterfaceFilter::Allowed { vx::com::MakeGuid("{D6EA89AC-5B62-402C-A488-1E8CDDA95E3A}"), "the site's document" },
    };
}

#undef VX_ALLOW

// The filter as the journey's gate.
class FilterGate final : public vx::host::test::Gate {
public:
    explicit FilterGate(InterfaceFilter& filter)
        : mFilter(filter)
    {
    }
    IUnknown* Offer(IUnknown* object) override { return mFilter.Wrap(object); }
    std::string Name() const override { return "filtered"; }

private:
    InterfaceFilter& mFilter;
};

} // namespace

// Open, analyse record 100, the data pad's parameters, a click on a beat of the Poincaré plot,
// beats removed and added and the parameters again, the session saved and the record opened again
// from it, the settings dialog with the detector preview, and the record played online: the same
// on the host that answers only the
// contract's ids as on the full host, and no id off the contract is needed on the way.
TEST(ConformanceHost, TheJourneyOnRecord100GivesTheFullHostsNumbers)
{
    const Journey full = vx::host::test::RunJourney(nullptr);
    ASSERT_EQ(full.failure, "");
    ASSERT_EQ(full.analysed.size(), 27u);

    InterfaceFilter filter(ContractIds(), HRV_EXTENSION_PATH);
    FilterGate gate(filter);
    const Journey conformance = vx::host::test::RunJourney(&gate);
    // The filter stood between the extension and the host on the way.
    const std::vector<std::string> answered = filter.Answered();
    for (const IID& iid : { IHostDocumentData::kIid, HRV::IRecordingDocument::kIid, IChildSite::kIid,
             IHostClassObject::kIid, HRV::IDataPadSource::kIid })
        EXPECT_NE(std::find(answered.begin(), answered.end(), vx::host::test::GuidText(iid)), answered.end())
            << vx::host::test::GuidText(iid) << " was never asked for";
    // Only the host's own extras, which the extension does without, were refused.
    const std::vector<std::string> extras = { vx::host::test::GuidText(IDialogService::kIid),
        vx::host::test::GuidText(ISettingsEditor::kIid), vx::host::test::GuidText(IReportSource::kIid),
        vx::host::test::GuidText(IChannelSettingName::kIid), vx::host::test::GuidText(IHostValues::kIid) };
    for (const std::string& id : filter.Refused())
        EXPECT_TRUE(std::find(extras.begin(), extras.end(), id) != extras.end()) << id << " is needed but refused";
    EXPECT_EQ(conformance.failure, "");
    EXPECT_EQ(conformance.analysed, full.analysed);
    // The extension's calculation showed beat periods on a channel, and the session brought it back.
    ASSERT_EQ(full.calculated.size(), 6u);
    for (const std::string& value : full.calculated) {
        ASSERT_EQ(value.find("failed"), std::string::npos) << value;
        EXPECT_GT(std::stod(value.substr(value.find(": ") + 2)), 0.3) << value;
    }
    EXPECT_EQ(conformance.calculated, full.calculated);
    // Brought back, it follows the corrected beats: the beats of 10 s to 20 s are gone.
    ASSERT_EQ(full.recalculated.size(), full.calculated.size());
    for (std::size_t i = 0; i < full.calculated.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(full.recalculated[i], full.calculated[i]);
        }
    }
    EXPECT_GT(std::stod(full.recalculated[1].substr(full.recalculated[1].find(": ") + 2)), 2.0) << full.recalculated[1];
    EXPECT_EQ(conformance.recalculated, full.recalculated);
    EXPECT_EQ(conformance.edited, full.edited);
    EXPECT_EQ(conformance.reloaded, full.reloaded);
    EXPECT_EQ(full.reloaded, full.edited) << "the corrected beats did not come back from the session";
    EXPECT_EQ(conformance.online, full.online);
    // The click on a beat found its comment on both hosts, and the host opened the comment's own
    // popup with the beat's time and text.
    ASSERT_EQ(full.clicked.size(), 2u);
    EXPECT_EQ(full.clicked[1].rfind("popup t = ", 0), 0u) << full.clicked[1];
    EXPECT_EQ(conformance.clicked, full.clicked);
    // The preview showed beats, fewer once the minimum period was 1 s, and the same on both hosts;
    // the settings taken with OK changed the analysis alike.
    ASSERT_EQ(full.preview.size() % 2, 0u);
    ASSERT_FALSE(full.preview.empty());
    const auto beats = [](const std::string& line) { return std::count(line.begin(), line.end(), ' ') - 2; };
    for (std::size_t i = 0, half = full.preview.size() / 2; i < half; ++i) {
        EXPECT_GT(beats(full.preview[i]), 2) << full.preview[i];
        EXPECT_LT(beats(full.preview[half + i]), beats(full.preview[i])) << full.preview[half + i];
    }
    EXPECT_EQ(conformance.preview, full.preview);
    EXPECT_EQ(conformance.sampled, full.sampled);
    EXPECT_EQ(conformance.configured, full.configured);
    ASSERT_EQ(full.configured.size(), 27u);
    EXPECT_NE(full.configured, full.reloaded) << "the detector settings changed no parameter";
    ASSERT_EQ(full.online.size(), 27u);
    EXPECT_NE(full.online[2], "TotalCount = I4 0 [] General") << "nothing was analysed while sampling";
    // Each function gave its unit and number format (the count none and "General", a time "ms").
    EXPECT_TRUE(full.analysed[2].starts_with("TotalCount = I4 ") && full.analysed[2].ends_with(" [] General"))
        << full.analysed[2];
    EXPECT_TRUE(full.analysed[5].starts_with("MeanRR = R8 ") && full.analysed[5].ends_with(" [ms] 0.0###"))
        << full.analysed[5];
    EXPECT_NE(full.edited, full.analysed) << "the beat edits changed no parameter";
}
