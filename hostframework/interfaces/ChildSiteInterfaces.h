#pragma once
// The host services a child document reaches through its child site and the recording document:
// the child site and its store of persisted objects, the host object that makes the host's
// service objects, the analysis manager, the channel-settings service and the dialog service.
// Operations sit at the host's slot numbers; the slots between them are the host's and answer
// E_NOTIMPL.
#include <cstdint>

#include "com/Bstr.h"
#include "com/Persist.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReservedSlots.h"

// The child site of an extension document: the host's place for the document in its recording.
// Asked of the recording document; its address is what the host's attach notification carries.
struct IChildSite : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{BAD397BB-482D-4B88-862F-22F6A1184601}");
    VX_RESERVED_SLOTS(3, 6);
    // The host object that makes the host's service objects (IHostObjectSource), with a reference.
    virtual HRESULT GetHostObject(IUnknown** out) = 0;

protected:
    ~IChildSite() = default;
};

// The store of persisted objects of a child site, asked of the child site.
struct IChildSiteStore : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{CD8A64F0-48D2-11D1-8D03-00C0D1570D74}");
    VX_RESERVED_SLOTS(3, 6);
    // Keeps `object` (with a reference) under `index` (0 settings, 1 data) for the data holder
    // (the host document's {CD8A64F4-...}), replacing what the index held; `name` may be empty.
    // S_OK; E_POINTER for a null object.
    virtual HRESULT StoreObject(DWORD index, IPersist* object, IUnknown* holder, const wchar_t* name) = 0;

protected:
    ~IChildSiteStore() = default;
};

// The host object a child site hands out: it makes the host's service objects by class id.
struct IHostObjectSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{DB0B866F-45F3-4E16-8304-37F74F411B40}");
    VX_RESERVED_SLOTS(3, 24);
    // The service object of the class id (the host type index of its GUID << 16), with a
    // reference; E_INVALIDARG (and null) for a class the host does not serve.
    virtual HRESULT GetServiceObject(DWORD classId, DWORD reserved, IUnknown** out) = 0;

protected:
    ~IHostObjectSource() = default;
};

// The GUID whose host type index, shifted left by 16, is the analysis manager's class id.
inline constexpr GUID GUID_AnalysisManagerClass = vx::com::MakeGuid("{659C39BA-EB97-4486-842E-10E185D5C17A}");

// The host's analysis manager: the list of analyses stored with a recording, each a client.
struct IAnalysisManager : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{4790D321-302C-4D78-89FD-D11897CEFEA7}");
    // Registers a client with a title and a group; *clientId gets its id.
    virtual HRESULT Register(const wchar_t* title, const wchar_t* group, std::int32_t* clientId) = 0;
    // Lets go of a client: S_OK; S_FALSE when it is not registered.
    virtual HRESULT Drop(std::int32_t clientId) = 0;
    // The client's stored object (its settings), with the flags 65535 when it was loaded.
    virtual HRESULT ReportStored(std::int32_t clientId, DWORD index, IPersistStreamInit* object, DWORD flags) = 0;
    VX_RESERVED_SLOTS(6, 7);
    // S_OK when the manager confirms a request for this client.
    virtual HRESULT Confirm(std::int32_t clientId) = 0;
    // The range the client analysed.
    virtual HRESULT ReportRange(
        std::int32_t clientId, DWORD value, const vx::hf::DocPosition* start, const vx::hf::DocPosition* end)
        = 0;

protected:
    ~IAnalysisManager() = default;
};

// The host's channel settings: what the host shows for a channel, asked of the recording document.
struct IChannelSettingsService : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{0CE37F3A-2CFE-4A62-8400-90D30AA3B6AB}");
    // The host's side of a trace preview of one of its channels (with a reference): an object that
    // answers IPreviewHostObject for the channel's display settings and the sampling devices,
    // IViewDocumentSource for the document the preview shows (which draws the host's formula
    // channels too, and hands them over to the documents sampled for it), and ::IRecordData for
    // the channel's display settings by setting code. The scales of its strips come from the host's scale factory.
    // E_NOTIMPL: the host has no previews.
    virtual HRESULT GetPreviewSource(ULONG channel, IUnknown** out) = 0;

protected:
    ~IChannelSettingsService() = default;
};

// The fields of an open settings dialog, reached by name: setting a value fills the dialog's
// field as a user would. The names are the settings
// fields without their "m" ("RRMin", "NumFrequencies"). A value is refused, with a text that
// says why and nothing changed, when the name is unknown, the text is not a value of the
// field's type or the value lies outside the field's range.
struct ISettingsEditor : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{3C1F7A52-9B64-4E0D-A8C3-52E9D07B16F4}");
    // The source channels the dialog offers.
    virtual HRESULT GetChannelCount(DWORD* count) = 0;
    virtual HRESULT GetChannelTitle(DWORD index, BSTR* title) = 0;
    // Chooses a species preset (0 "Human" to 8 "Custom"), which rewrites its settings; E_INVALIDARG
    // for any other index.
    virtual HRESULT SelectSpecies(LONG index) = 0;
    // S_OK; E_INVALIDARG with the reason in *error (the caller frees it; may be null).
    virtual HRESULT SetValue(const wchar_t* name, const wchar_t* text, BSTR* error) = 0;
    // The value as text, in the form SetValue reads.
    virtual HRESULT GetValue(const wchar_t* name, BSTR* text) = 0;
    // S_OK when every field would pass OK; otherwise S_FALSE with the first field that would not
    // and why in *error (a value can become invalid through another: a band beyond a lowered
    // maximum frequency).
    virtual HRESULT CheckFields(BSTR* error) = 0;

protected:
    ~ISettingsEditor() = default;
};

// The host's dialog service, asked of the recording document (a host may have none: the dialogs
// are then left to the user): called once the settings dialog is up, it may fill the dialog's
// fields through the editor and answer which button to press.
struct IDialogService : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{79C1613B-C177-4BFD-9887-96A8815E4D7F}");
    // *button: 1 presses OK, 2 Cancel; 0 leaves the dialog to its user.
    virtual HRESULT RunSettings(ISettingsEditor* settings, LONG* button) = 0;

protected:
    ~IDialogService() = default;
};
