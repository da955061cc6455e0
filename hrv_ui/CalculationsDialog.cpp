#include "hrv_ui/CalculationsDialog.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/ResString.h"
#include "foundation/String.h"
#include "hrv_ui/DialogIds.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace HRV {

using namespace vx::ui;
using namespace ControlId;

namespace {
// The measures of the list, in order, with the string of each name.
constexpr std::pair<std::uint32_t, UINT> kMeasures[] = { { 0, 14 }, { 1, 15 }, { 2, 16 }, { 5, 17 } };
} // namespace

Dialog::Dialog(HWND parent, std::uintptr_t, CalculationChoice& settings)
    : HRVDialogBase(parent, kCalculationsDialogId, kHelp, kHelpTopic)
    , mSettings(settings)
{
}

Dialog::~Dialog() = default;

int Dialog::Execute()
{
    return KEL::DialogBase::Execute() == IDOK ? IDOK : 2;
}

void Dialog::SetupWindow()
{
    HWND dialog = GetHandle();
    HWND list = GetDlgItem(dialog, kMeasure);
    static const std::vector<std::wstring> texts = [] {
        std::vector<std::wstring> loaded;
        for (const auto& [value, id] : kMeasures)
            loaded.push_back(KEL::GetResString(DialogModule(), id, false).ToWString());
        return loaded;
    }();
    for (std::size_t n = 0; n < std::size(kMeasures); ++n) {
        SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[n].c_str()));
        SendMessage(list, CB_SETITEMDATA, n, static_cast<LPARAM>(kMeasures[n].first));
        if (kMeasures[n].first == mSettings.mParameter)
            SendMessage(list, CB_SETCURSEL, n, 0);
    }
    Check(kGuideLines, mSettings.mSetGuideLines);
    Enable(kGuideLines, mSettings.mParameter != 1);
}

std::uint32_t Dialog::SelectedParameter() const
{
    HWND list = GetDlgItem(GetHandle(), kMeasure);
    const LRESULT selected = SendMessage(list, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR)
        return mSettings.mParameter; // a measure without a name (3, 4) stays as it was
    return static_cast<std::uint32_t>(SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
}

void Dialog::Take()
{
    mSettings.mParameter = SelectedParameter();
    mSettings.mSetGuideLines = Checked(kGuideLines);
}

bool Dialog::CanClose()
{
    Take();
    return true;
}

bool Dialog::OnCommand(int id, UINT code)
{
    if (id != kMeasure)
        return false;
    // Every change of the measure is stored with the guide-line choice at once.
    // "Set Guide Lines" means nothing for the change in beat period; its state is kept.
    if (code == CBN_SELCHANGE) {
        Take();
        Enable(kGuideLines, mSettings.mParameter != 1);
    }
    return true;
}

} // namespace HRV
