// The extension's message boxes on the desktop, headless: the HRV extension loaded as `varnex
// open` loads it, its host document with the desktop's options and the desktop's message-box
// handler. A box the extension asks for (here the question before online sampling that would leave
// a gap after the analysed range) reaches the window system as a message box over the window in
// use (else the main frame) with the extension's caption, text and buttons, and the user's answer
// is the extension's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/varnex/desktop/MessageBoxes.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/Window.h"

namespace {

namespace ui = vx::ui;
using vx::com::Query;

constexpr DWORD kCmdSettings = 1, kCmdOnlineMode = 15, kCmdAnalyse = 18;

class DesktopMessageBoxes : public vx::host::test::HrvExtensionTest { };

TEST_F(DesktopMessageBoxes, TheExtensionsQuestionIsShownOverTheFrameAndTheUsersAnswerIsTaken)
{
    // The main frame the boxes are shown over, and the desktop's handler as `varnex open` installs
    // it before the document opens.
    ui::RegisterClass({ L"DesktopMessageBoxTestFrame", 0, ui::DefWindowProc });
    ui::HWND frame = ui::CreateWindowEx(
        0, L"DesktopMessageBoxTestFrame", L"100", ui::WS_OVERLAPPED, 0, 0, 800, 600, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    const caf::MessageBoxHandler before
        = caf::SetMessageBoxHandler(varnex::DesktopMessageBoxes([frame] { return frame; }));
    ui::TakeMessageBoxRequests();
    {
        const auto source = std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {}));
        vx::host::ChildHostDocument host(
            std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {})),
            varnex::DesktopHostOptions());
        host.RegisterEnumerators(mClassObjects);
        vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
        ASSERT_TRUE(opened.Open());

        // The user analyses a selection (1 to 10 minutes), then turns Analyze while Sampling on:
        // a record sampled now would follow the analysed range with a gap, and the extension asks
        // first.
        host.hasSelection = true;
        host.selectionStart = { 21600, 0 };
        host.selectionEnd = { 216000, 0 };
        host.options.settingsDialog = [](ISettingsEditor& editor) {
            BSTR reason = nullptr;
            const HRESULT hr = editor.SetValue(L"UseSelection", L"1", &reason);
            SysFreeString(reason);
            return SUCCEEDED(hr) ? 1 : 2;
        };
        ASSERT_EQ(opened.Command(kCmdSettings), S_OK);
        host.options.settingsDialog = nullptr;
        ASSERT_EQ(opened.Command(kCmdAnalyse), S_OK);
        ASSERT_EQ(opened.Command(kCmdOnlineMode), S_OK);
        const int records = host.GetRecording().RecordCount();
        const std::wstring question = L"Online data would be discontinuous with the existing analysis region.\r\n"
                                      L"Do you wish to delete the current analysis region and continue sampling?";
        // A window the user works in (a dialog, say) that the box comes up over.
        ui::HWND dialog = ui::CreateWindowEx(0, L"DesktopMessageBoxTestFrame", L"dialog", ui::WS_POPUP | ui::WS_VISIBLE,
            10, 10, 300, 200, frame, 0, nullptr);
        ASSERT_NE(dialog, nullptr);
        struct Case {
            const char* what;
            int answer;
            bool sampled;
            ui::HWND active; // the active window while the box is up; none: the frame owns it
        };
        // Cancel keeps the analysed range and refuses the sampling; OK deletes it and samples.
        for (const Case& c :
            { Case { "Cancel", ui::IDCANCEL, false, nullptr }, Case { "OK", ui::IDOK, true, dialog } }) {
            SCOPED_TRACE(c.what);
            ui::SetActiveWindow(c.active);
            ASSERT_EQ(ui::GetActiveWindow(), c.active);
            ui::QueueMessageBoxAnswer(c.answer);
            EXPECT_EQ(host.PlayOnline(*source, 0, 10.0), c.sampled);
            const std::vector<ui::MessageBoxRequest> shown = ui::TakeMessageBoxRequests();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].owner, c.active ? c.active : frame);
            EXPECT_EQ(shown[0].caption, L"HRV");
            EXPECT_EQ(shown[0].text, question);
            EXPECT_EQ(shown[0].type, 0x2031u); // OK and Cancel, a warning, over the whole application
            EXPECT_EQ(host.GetRecording().RecordCount() > records, c.sampled);
        }

        ui::DestroyWindow(dialog);
    }
    caf::SetMessageBoxHandler(before);
    ui::DestroyWindow(frame);
}

} // namespace
