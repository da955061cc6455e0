#pragma once
// The "HRV Calculations" dialog over template 101: which beat measure the HRV channel
// calculation shows, and whether it sets guide lines.
#include <cstdint>

#include "hrv/core/HRVInterfaces.h"
#include "hrv_ui/HRVDialogBase.h"

namespace HRV {

class Dialog final : public HRVDialogBase {
public:
    static constexpr const wchar_t* kHelpTopic = L"HRV_Calculations";

    // The host's help context is taken for the help button's topic, which is fixed.
    Dialog(HWND parent, std::uintptr_t helpContext, CalculationChoice& settings);
    ~Dialog() override;
    // 2 when cancelled; otherwise the settings hold the chosen measure and guide-line choice.
    // A measure without an entry in the list is kept as it was.
    int Execute();

private:
    void SetupWindow() override;
    // OK takes the chosen measure and guide-line choice.
    bool CanClose() override;
    bool OnCommand(int id, UINT code) override;
    // The selected entry's measure; the settings' own when nothing is selected.
    std::uint32_t SelectedParameter() const;
    void Take();

    CalculationChoice& mSettings;
};

} // namespace HRV
