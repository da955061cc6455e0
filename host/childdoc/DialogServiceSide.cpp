/*
 * Answers the host's settings dialog: logs the editor's channel count, then takes the button from
 * the scripted settingsDialog option when both it and an editor exist, otherwise 0 when
 * userAnswersDialogs is set and 2 when it is not.
 */
#include "host/childdoc/DialogServiceSide.h"

namespace vx::host {

HRESULT DialogServiceSide::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIid && iid != IDialogService::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IDialogService*>(this);
    return S_OK;
}

HRESULT DialogServiceSide::RunSettings(ISettingsEditor* settings, LONG* button)
{
    if (!button)
        return E_POINTER;
    // Stays 0 without an editor, so the log line still carries a number.
    DWORD channels = 0;
    if (settings)
        settings->GetChannelCount(&channels);
    if (auto* log = mState.Log())
        log->push_back("dialog.settings " + std::to_string(channels));
    if (settings && mState.options.settingsDialog)
        *button = mState.options.settingsDialog(*settings);
    else
        *button = mState.options.userAnswersDialogs ? 0 : 2;
    return S_OK;
}

} // namespace vx::host
