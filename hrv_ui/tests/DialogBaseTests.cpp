// The buttons every HRV dialog has, which their base answers: help opens the dialog's own topic
// and leaves it open, Cancel ends it with nothing taken, OK ends it with the values taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "hrv_ui/Dialogs.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

using namespace HRV;
namespace ui = vx::ui;
namespace Item = HRV::ControlId;

namespace {

class HRVDialogs : public caf::test::RegisteredFramework { };

void Click(ui::HWND dialog, int id)
{
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<unsigned>(id), ui::BN_CLICKED),
        reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, id)));
}

} // namespace

TEST_F(HRVDialogs, HelpShowsTheDialogsTopicCancelTakesNothingAndOkTakesTheValues)
{
    std::vector<std::wstring> topics;
    const caf::HelpHandler previousHelp
        = caf::SetHelpHandler([&](const std::wstring& file, const std::wstring& topic) -> HRESULT {
              topics.push_back(file + L"/" + topic);
              return S_OK;
          });
    struct Case {
        const char* what;
        int help;
        const wchar_t* topic;
        // Changes a value in the dialog without taking it.
        std::function<void(ui::HWND)> change;
        // Runs the dialog: whether it answered OK, and whether the changed value was taken.
        std::function<std::pair<bool, bool>()> run;
    };
    const Case cases[] = {
        { "settings", Item::kHelp, L"HRVHelp/HRV_Settings2",
            [](ui::HWND dialog) { ui::SetWindowText(ui::GetDlgItem(dialog, Item::kPRRThreshold), L"70"); },
            [] {
                const vx::com::Ref<Settings> settings(new Settings());
                SettingsDialog dialog(nullptr, { L"ECG" }, *settings.Get(), nullptr);
                const bool ok = dialog.Execute() == 1;
                return std::make_pair(ok, settings->mPRRThreshold == 0.07);
            } },
        { "detector settings", Item::kDetectorHelp, L"HRVHelp/HRV_Signal_Preprocessing",
            [](ui::HWND dialog) { ui::SetWindowText(ui::GetDlgItem(dialog, Item::kMinPeriod), L"1000"); },
            [] {
                const vx::com::Ref<Settings> settings(new Settings());
                AdvancedSettingsDialog dialog(nullptr, *settings.Get());
                const bool ok = dialog.Run() == ui::IDOK;
                return std::make_pair(ok, settings->mMinPeriod == 1.0);
            } },
        { "calculations", Item::kHelp, L"HRVHelp/HRV_Calculations",
            // The entry only, without its notification (which stores the measure at once).
            [](ui::HWND dialog) { ui::SendMessage(ui::GetDlgItem(dialog, Item::kMeasure), ui::CB_SETCURSEL, 2, 0); },
            [] {
                CalculationChoice choice;
                Dialog dialog(nullptr, 0, choice);
                const bool ok = dialog.Execute() == ui::IDOK;
                return std::make_pair(ok, choice.mParameter == 2);
            } },
    };
    for (const Case& c : cases)
        for (const int button : { ui::IDCANCEL, ui::IDOK }) {
            SCOPED_TRACE(std::string(c.what) + (button == ui::IDOK ? ", OK" : ", Cancel"));
            topics.clear();
            bool stillOpen = false;
            const ui::DialogScript previous = ui::SetDialogScript([&](ui::HWND dialog) {
                c.change(dialog);
                Click(dialog, c.help);
                stillOpen = ui::IsWindowVisible(dialog);
                Click(dialog, button);
            });
            const auto [ok, taken] = c.run();
            ui::SetDialogScript(previous);
            EXPECT_EQ(topics, std::vector<std::wstring> { c.topic });
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(ok, button == ui::IDOK);
            EXPECT_EQ(taken, button == ui::IDOK);
        }
    caf::SetHelpHandler(previousHelp);
}
