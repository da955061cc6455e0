#pragma once
// The HRV document on the stand-in host, as its tests share it: the first seconds of MIT-BIH
// record 100, the host with the document attached (the real detector chain and engine behind it),
// a command enabler that keeps its answers, and the analysis-changing/changed pairs the views hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/analysis/Enumerators.h"
#include "hrv/document/Document.h"
#include "hrv/document/SettingsDialogHook.h"
#include "hrv_ui/Dialogs.h"
#include "integration/ExtensionChain.h"

namespace DocumentFixture {

using namespace HRV;
using vx::host::ChildHostDocument;
using vx::host::Recording;

inline std::filesystem::path TestData()
{
    const char* dir = std::getenv("VX_TEST_DATA");
    return dir ? dir : VX_TEST_DATA_DIR;
}

// The first `seconds` of MIT-BIH record 100, one record.
inline std::shared_ptr<Recording> Mitdb100(double seconds, double skipSeconds = 0.0)
{
    static const Recording full = vx::host::ImportWfdb(TestData() / "mitdb" / "100.hea", {});
    auto r = std::make_shared<Recording>();
    r->channels = full.channels;
    const vx::host::Record& src = full.records[0];
    const int record = r->AddRecord(src.interval, 0.0);
    const auto skip = static_cast<int64_t>(skipSeconds / src.interval);
    const auto n = std::min<int64_t>(static_cast<int64_t>(seconds / src.interval), src.length - skip);
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int c = 0; c < full.ChannelCount(); ++c) {
        src.channels[static_cast<std::size_t>(c)].Read(skip, values);
        r->records[static_cast<std::size_t>(record)].channels[static_cast<std::size_t>(c)].Append(values);
    }
    r->records[static_cast<std::size_t>(record)].length = n;
    return r;
}

class Enabler final : public SimpleUnknownImp1<ICommandEnabler, 1> {
public:
    HRESULT SetText(const wchar_t* t) override
    {
        text = t;
        return S_OK;
    }
    HRESULT Enable(WORD e) override
    {
        enabled = e;
        return S_OK;
    }
    HRESULT SetCheck(WORD c) override
    {
        checked = c;
        return S_OK;
    }
    std::wstring text;
    int enabled = -1;
    int checked = -1;
};

struct HostAndDocument {
    explicit HostAndDocument(std::shared_ptr<Recording> recording, vx::host::ChildHostOptions options = {})
        : host(std::move(recording), std::move(options))
    {
        // The settings command runs the user interface's settings dialog, as the module gives it.
        HRV::InstallSettingsDialog();
        host.AttachRecorder(&recorded);
        // The enumerators reach the host's data-child store, as the host makes them: the
        // fiducial stage merges the user's beat marks.
        vx::integration::RegistrationCollector collector;
        // The enumerators' event types carry the host's type index, as the extension registers them.
        EXPECT_EQ(HRV::RegisterEnumeratorClasses(&collector, CAFFrameWork::GetTypeIdRegistry(), {}), S_OK);
        // Registered as the host registers them: told while a record is being sampled.
        EXPECT_EQ(host.RegisterEnumerators(collector.mObjects), 2);
        doc = new Document(static_cast<IRecordingDocument*>(parent), nullptr, 0);
        doc->AddRef();
        host.Attach(static_cast<ICAFCommandHandler*>(doc));
    }
    ~HostAndDocument()
    {
        doc->Close();
        host.Detach();
        doc->Release();
        parent->Release();
    }
    // Runs a command as the host's menu does.
    HRESULT Command(DWORD n) { return doc->OnCommand(Document::CommandId(n)); }
    std::vector<std::pair<DWORD, DWORD>> TakeUpdates()
    {
        auto u = std::move(recorded.updates);
        recorded.updates.clear();
        return u;
    }
    // What the document tells and asks the host.
    vx::host::ChildHostRecorder recorded;
    ChildHostDocument host;
    // The recording document the host hands its HRV document (count 1, the fixture's).
    vx::host::ChildHostDocumentObject* parent = new vx::host::ChildHostDocumentObject(host);
    Document* doc;
};

inline std::pair<DWORD, DWORD> Changing(DWORD code)
{
    return { Document::MsgIdAnalysisChanging(), code };
}
inline std::pair<DWORD, DWORD> Changed(DWORD code)
{
    return { Document::MsgIdAnalysisChanged(), code };
}

class DocumentTest : public caf::test::RegisteredFramework { };

} // namespace DocumentFixture
