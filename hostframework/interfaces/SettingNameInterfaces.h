#pragma once
// An extra of this project, beside the interfaces the host and its extensions share: an
// extension's document may say which of its settings a user changes to change the formula of one
// of its named channels. A host that shows why the engine refused a formula asks it, to name the
// setting after its own reason; a document that does not answer it loses nothing.
#include "com/Bstr.h"
#include "com/Unknown.h"

struct IChannelSettingName : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{59FF07AC-998B-4F1E-8DE2-339236E555C9}");
    // S_OK and the setting's name (the caller frees it); S_FALSE and null when no one setting
    // decides the channel's formula or the channel is not the document's.
    virtual HRESULT GetSettingName(const wchar_t* channel, BSTR* setting) = 0;

protected:
    ~IChannelSettingName() = default;
};
