// The user's journey on record 100 on a host whose tables are built from the contract table: no
// call of the extension may land on a slot the contract does not give the operation it means, no
// id off the contract and the listed own ids may be asked, and the numbers are those varnex wrote
// for the record (the stored references) and those of the full host. The table host's run goes
// in a child process, so a call that lands on a wrong slot and breaks the extension still shows
// as the readable list of what went wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ContractTable.h"
#include "Journey.h"
#include "OpenGaps.h"
#include "TableHost.h"
#include "VarnexCommand.h"
#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/synthetic/SyntheticRecordings.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"

namespace {

using vx::host::test::Journey;

class TableGate final : public vx::host::test::Gate {
public:
    explicit TableGate(vx::contract::TableHost& host)
        : mHost(host)
    {
    }
    IUnknown* Offer(IUnknown* object) override { return mHost.Offer(object); }
    IUnknown* OfferAs(IUnknown* object, const std::string& interface) override
    {
        return mHost.Offer(object, interface);
    }
    std::string Name() const override { return "table"; }

private:
    vx::contract::TableHost& mHost;
};

// "id value" of each parameter, as varnex writes it to its JSON.
std::vector<std::string> JsonValues(const std::vector<std::string>& journeyLines)
{
    std::vector<std::string> out;
    for (const std::string& line : journeyLines) {
        // "id = R8 827.43 [ms] 0.0###": the id, the value's type and the value.
        const std::string id = line.substr(0, line.find(" = "));
        const std::string value = line.substr(line.find(" = ") + 3, line.find(" [") - line.find(" = ") - 3);
        char text[40] = "null";
        if (value.rfind("R8 ", 0) == 0)
            std::snprintf(text, sizeof text, "%.10g", std::stod(value.substr(3)));
        else if (value.rfind("I4 ", 0) == 0)
            std::snprintf(text, sizeof text, "%s", value.substr(3).c_str());
        out.push_back(id + " " + text);
    }
    return out;
}

std::vector<std::string> ReferenceValues(const char* mode)
{
    const std::string json = vx::test::ReadWholeFile(vx::test::TestData() / "varnex-100" / mode / "params.json");
    const std::regex row(R"re(\{"id": "([^"]+)", "name": "[^"]*", "value": ([^,]+),)re");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str() + " " + (*it)[2].str());
    return out;
}

// One result a line: "section: text".
void Write(std::ofstream& out, const char* section, const std::vector<std::string>& lines)
{
    for (const std::string& l : lines)
        out << section << ": " << l << "\n";
}

std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& section)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(section + ": ", 0) == 0)
            out.push_back(l.substr(section.size() + 2));
    return out;
}

// What a child run wrote: its log's lines and the failures the table host recorded beside it;
// both files are removed.
void ReadChildLog(const std::string& log, std::vector<std::string>& lines, std::vector<std::string>& failures)
{
    for (const std::string& file : { log, log + ".failures" }) {
        std::vector<std::string>& into = file == log ? lines : failures;
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);)
            into.push_back(l);
        in.close();
        std::filesystem::remove(file);
    }
}

TEST(TableHost, TheJourneyOnRecord100RunsOnTablesBuiltFromTheContract)
{
    const Journey full = vx::host::test::RunJourney(nullptr);
    ASSERT_EQ(full.failure, "");
    ASSERT_EQ(full.analysed.size(), 27u);

    const std::string log
        = (std::filesystem::temp_directory_path() / ("table-host-" + std::to_string(::getpid()) + ".txt")).string();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ofstream out(log);
        {
            vx::contract::TableHost host(HRV_EXTENSION_PATH);
            host.LogTo(log + ".failures");
            TableGate gate(host);
            const Journey j = vx::host::test::RunJourney(&gate);
            Write(out, "failure", { j.failure });
            Write(out, "analysed", j.analysed);
            Write(out, "calculated", j.calculated);
            Write(out, "edited", j.edited);
            Write(out, "reloaded", j.reloaded);
            Write(out, "recalculated", j.recalculated);
            Write(out, "online", j.online);
            Write(out, "clicked", j.clicked);
            Write(out, "viewed", j.viewed);
            Write(out, "preview", j.preview);
            Write(out, "sampled", { j.sampled });
            Write(out, "configured", j.configured);
            Write(out, "answered", host.Answered());
        }
        out.close();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines, failures;
    ReadChildLog(log, lines, failures);
    std::string list, closed;
    for (const std::string& f : failures)
        list += "\n  " + f;
    // The calls let through are still outside the contract: once a row describes one, it goes.
    for (const auto& [name, slot] : vx::contract::OpenCalls())
        for (const vx::contract::Row* row : vx::contract::RowsOf(name))
            if (row->slot == slot)
                closed += "\n  " + name + " slot " + std::to_string(slot);
    EXPECT_TRUE(closed.empty()) << "described by the contract now (take them out of OpenCalls()):" << closed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the journey on the table host did not finish (" << (WIFSIGNALED(status) ? "signal " : "status ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) << ")";
    EXPECT_TRUE(list.empty()) << "calls of the extension off the contract:" << list;
    EXPECT_EQ(Section(lines, "failure"), std::vector<std::string> { "" });
    // The numbers varnex wrote for the record, and the full host's on every later step.
    EXPECT_EQ(JsonValues(full.analysed), ReferenceValues("offline"));
    EXPECT_EQ(JsonValues(Section(lines, "analysed")), ReferenceValues("offline"));
    EXPECT_EQ(Section(lines, "calculated"), full.calculated);
    EXPECT_EQ(Section(lines, "edited"), full.edited);
    EXPECT_EQ(Section(lines, "reloaded"), full.reloaded);
    EXPECT_EQ(Section(lines, "recalculated"), full.recalculated);
    EXPECT_EQ(Section(lines, "online"), full.online);
    EXPECT_EQ(Section(lines, "clicked"), full.clicked);
    // The click on a beat reached the comment's own popup.
    ASSERT_EQ(full.clicked.size(), 2u);
    EXPECT_EQ(full.clicked[1].rfind("popup t = ", 0), 0u) << full.clicked[1];
    // Every view opened, and copied and printed, on built tables as on the full host.
    ASSERT_EQ(full.viewed.size(), 7u);
    const struct {
        const char* view;
        const char* copy;
        const char* print;
    } views[] = {
        { "HRV Report View", " copy put the text '", "; print '" },
        { "HRV Tachogram View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
        { "HRV Spectrum View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
        { "HRV RR Histogram View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
        { "HRV Delta RR Histogram View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
        { "HRV Classifier View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
        { "HRV Poincare View", " copy sent etch.get_plot('local').copy('copy');",
            "; print sent etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });" },
    };
    for (std::size_t i = 0; i < std::size(views); ++i) {
        const std::string& line = full.viewed[i];
        EXPECT_EQ(line.rfind(std::string(views[i].view) + ":" + views[i].copy, 0), 0u) << line;
        EXPECT_NE(line.find(views[i].print), std::string::npos) << line;
    }
    EXPECT_NE(full.viewed[0].find("' printed"), std::string::npos) << "the report's print: " << full.viewed[0];
    EXPECT_EQ(Section(lines, "viewed"), full.viewed);
    EXPECT_EQ(Section(lines, "preview"), full.preview);
    // The preview sampled and paused through the host's sampling source on built tables too.
    EXPECT_EQ(full.sampled, "played into the preview and paused");
    EXPECT_EQ(Section(lines, "sampled"), std::vector<std::string> { full.sampled });
    EXPECT_EQ(Section(lines, "configured"), full.configured);
    // The tables stood between the extension and the host on the way.
    EXPECT_FALSE(Section(lines, "answered").empty());
}

// The extension's self-tests write their recordings with its data adders: the record data made by
// the host's factory, its recording side and sink, the formula calculation made for each channel
// and the float enumerator the adder hands the sink, all on tables built from the contract. Each
// case passes as it does on the full host.
TEST(TableHost, TheSelfTestsWriteTheirRecordsThroughTablesBuiltFromTheContract)
{
    const std::vector<std::string> cases = {
        "HRV_TestFiducialEnum::EventEnumTestNextOffline",
        "HRV_TestFiducialEnum::EventEnumTestNextOnline",
    };
    const std::string log
        = (std::filesystem::temp_directory_path() / ("table-selftest-" + std::to_string(::getpid()) + ".txt")).string();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ofstream out(log);
        {
            vx::contract::TableHost host(HRV_EXTENSION_PATH);
            host.LogTo(log + ".failures");
            varnex::HostFramework framework(varnex::FrameworkSource::Extension);
            const auto offered = vx::com::Ref<IUnknown>::Adopt(host.Offer(framework.Object()));
            DWORD cookie = 0;
            if (!offered
                || FAILED(CoRegisterClassObject(
                    CLSID_CAFFrameWork, offered.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
                ::_exit(3);
            TableGate gate(host);
            vx::host::test::OfferServices(gate);
            std::string error;
            std::unique_ptr<varnex::Extension> extension = varnex::Extension::Load(HRV_EXTENSION_PATH, error);
            if (!extension || FAILED(extension->RegisterClassObjects(offered.Get())))
                ::_exit(4);
            std::vector<IUnknown*> classObjects;
            std::vector<vx::com::Ref<IUnitTest>> tests;
            for (const caf::Registration& r : caf::Registrations()) {
                if (r.kind == caf::Registration::Kind::ClassObject)
                    classObjects.push_back(r.object);
                if (r.kind == caf::Registration::Kind::UnitTest)
                    if (auto test = vx::com::Query<IUnitTest>(r.object))
                        tests.push_back(std::move(test));
            }
            {
                vx::host::SyntheticRecordingHost recordings(
                    vx::com::Query<ITypeIdRegistry>(framework.Object()).Get(), classObjects);
                for (const vx::com::Ref<IUnitTest>& test : tests) {
                    test->Initialise(20261210, 0, 0);
                    ULONG count = 0;
                    test->GetTestCount(&count);
                    for (ULONG i = 0; i < count; ++i) {
                        IKELString* rep = nullptr;
                        if (FAILED(test->GetTestName(i, &rep)))
                            continue;
                        KEL::String name;
                        name.AssignRep(rep);
                        if (std::find(cases.begin(), cases.end(), name.Utf8()) == cases.end())
                            continue;
                        test->RunTest(i);
                        VARIANT_BOOL passed = VARIANT_FALSE;
                        IKELString* message = nullptr;
                        test->GetTestResult(&passed, &message);
                        KEL::String text;
                        text.AssignRep(message);
                        out << name.Utf8() << ": " << (passed != VARIANT_FALSE ? "passed" : "failed " + text.Utf8())
                            << "\n";
                    }
                }
                tests.clear();
            }
            caf::ReleaseRegistrations();
            extension.reset();
            CoRevokeClassObject(cookie);
        }
        out.close();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines, failures;
    ReadChildLog(log, lines, failures);
    std::string list;
    for (const std::string& f : failures)
        list += "\n  " + f;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the self-tests on the table host did not finish (" << (WIFSIGNALED(status) ? "signal " : "status ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)) << ")";
    EXPECT_TRUE(list.empty()) << "calls of the extension off the contract:" << list;
    std::vector<std::string> expected;
    for (const std::string& c : cases)
        expected.push_back(c + ": passed");
    EXPECT_EQ(lines, expected);
}

} // namespace
