#pragma once
// The host's dialogs (IDialogService): the settings dialog, answered from the host's options (a
// scripted answer, the user, or Cancel). It lives as long as the host document, so its
// references are not counted.
#include "host/childdoc/ChildHostState.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"

namespace vx::host {

class DialogServiceSide : public IDialogService {
public:
    explicit DialogServiceSide(ChildHostState& state)
        : mState(state)
    {
    }
    DialogServiceSide(const DialogServiceSide&) = delete;
    DialogServiceSide& operator=(const DialogServiceSide&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RunSettings(ISettingsEditor* settings, LONG* button) override;

private:
    ChildHostState& mState;
};

} // namespace vx::host
