// The buttons every HRV dialog has, which their base answers: help opens the dialog's own topic
// and leaves it open, Cancel ends it with nothing taken, OK ends it with the values taken.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "hrv_ui/DialogFields.h"
#include "hrv_ui/Dialogs.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/DeviceContext.h"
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

// The limits Classify all Beats as Normal widens (and any value with more digits than a field
// shows) appear rounded to a few significant digits and whole in their fields: the text is no
// wider than the field's inside. The detector dialog's fields likewise.
TEST_F(HRVDialogs, WidenedLimitsShowRoundedAndWholeInTheirFields)
{
    const vx::com::Ref<Settings> settings(new Settings());
    Settings& s = *settings.Get();
    s.mRRMin = 0.0172222222222;
    s.mRRMax = 1.64369896123;
    s.mComplexityMin = 0.66272711234;
    s.mComplexityMax = 1.64369896123;
    s.mPRRThreshold = 0.0523456789;
    s.mSpecies = 8; // Custom: the detector's values are the user's own
    s.mQRSWidth = 0.0876543219;
    s.mNoiseLevel = 0.0123456789;
    struct Case {
        int id;
        const wchar_t* shown;
    };
    const Case settingsCases[] = {
        { Item::kRRMin, L"17.2222" },
        { Item::kRRMax, L"1643.7" },
        { Item::kComplexityMin, L"0.662727" },
        { Item::kComplexityMax, L"1.6437" },
        { Item::kPRRThreshold, L"52.3457" },
    };
    const Case detectorCases[] = {
        { Item::kQRSWidth, L"87.6543" },
        { Item::kNoise, L"0.0123457" },
    };
    // Each field of the dialog: its text as expected, when a case names it, and never wider than
    // the field.
    const auto look = [](ui::HWND dialog, std::span<const FieldSpec> fields, std::span<const Case> cases) {
        std::size_t named = 0;
        for (const FieldSpec& field : fields) {
            const ui::HWND edit = ui::GetDlgItem(dialog, field.id);
            ASSERT_TRUE(edit) << field.id;
            const std::wstring text = ui::GetWindowText(edit);
            SCOPED_TRACE(std::string(text.begin(), text.end()));
            for (const Case& c : cases)
                if (c.id == field.id) {
                    EXPECT_EQ(text, c.shown);
                    ++named;
                }
            auto dc = ui::DC::CreateRecording({ 1, 1 });
            dc->SelectFont(ui::ControlFont(edit));
            ui::Rect inside;
            ui::GetClientRect(edit, &inside);
            // The edit draws its text 3 pixels inside each side.
            EXPECT_LE(dc->GetTextExtent(text).cx, inside.Width() - 6) << field.id;
        }
        EXPECT_EQ(named, cases.size()) << "a case names no field of the dialog";
    };
    int looked = 0;
    const ui::DialogScript previous = ui::SetDialogScript([&](ui::HWND dialog) {
        ++looked;
        look(dialog, kSettingsFields, settingsCases);
        Click(dialog, ui::IDCANCEL);
    });
    SettingsDialog dialog(nullptr, { L"ECG" }, s, nullptr);
    dialog.Execute();
    ui::SetDialogScript([&](ui::HWND dialog) {
        ++looked;
        look(dialog, kDetectorFields, detectorCases);
        Click(dialog, ui::IDCANCEL);
    });
    AdvancedSettingsDialog detector(nullptr, s);
    detector.Run();
    ui::SetDialogScript(previous);
    EXPECT_EQ(looked, 2) << "a dialog did not come up";
}
