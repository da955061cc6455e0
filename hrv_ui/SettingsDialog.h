#pragma once
// The settings dialog over template 100. OK stores every valid field (swapped minimum and maximum
// entries in order); with an invalid field it shows the invalid-settings warning and stays open.
//
// The dialog also answers the host's dialog service: once it is up it hands the service an
// editor that fills its fields and presses its buttons as a user would, so that tests and the
// command line run the same dialog a user sees.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hrv/core/Settings.h"
#include "hrv_ui/AdvancedSettingsDialog.h"
#include "hrv_ui/DialogFields.h"
#include "hrv_ui/HRVDialogBase.h"

namespace HRV {

// The species preset that leaves the detector values to the user.
inline constexpr std::int32_t kCustomPreset = 8;

// Gives the document's settings command this settings dialog (SetSettingsDialog); the module
// does so as it registers its classes.
void InstallSettingsDialog();

class SettingsDialog final : public HRVDialogBase {
public:
    SettingsDialog(HWND parent, std::vector<std::wstring> channelTitles, Settings& settings, IDialogService* service,
        IUnknown* host = nullptr);
    ~SettingsDialog() override;
    // 1 when confirmed with OK; 2 when cancelled.
    int Execute();

private:
    class Editor;
    friend class Editor;
    void SetupWindow() override;
    bool CanClose() override;
    // Hands the host's dialog service the editor.
    void Drive() override;
    bool OnCommand(int id, UINT code) override;

    void TransferToControls();
    void OnPresetChanged();
    void CmAdvanced(AdvancedSettingsDialog::Script script = {});
    void OnAutoClicked();
    void OnChannelChanged();
    void OnBandsChanged();
    bool StoreAnalysisFields();
    DialogField& Field(int id);
    std::int32_t SelectedPreset() const;

    std::vector<std::wstring> mTitles;
    Settings& mSettings;
    const vx::com::Ref<Settings> mSettingsHeld; // the settings live as long as the dialog
    IDialogService* mService;
    IUnknown* mHost;
    std::vector<DialogField> mFields;
    std::unique_ptr<Editor> mEditor;
    bool mSetUp = false;
};

} // namespace HRV
