#pragma once
// The base of an extension document that lives as a child of a host document (a recording): a
// framework document that also keeps the parent's recording document and the host services it
// hands out (each asked of it by QueryInterface), so the derived document can reach them for its
// whole life.
#include "hostframework/docview/CAFDocument.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "hrv/document/DocumentHost.h"

class VarnChildDocument : public CAFDocument {
public:
    // `parent` is the host document; without one (or when it has no recording document) the
    // document has no host services.
    VarnChildDocument(IUnknown* parent, IUnknown* classObject, DWORD flags);
    ~VarnChildDocument() override;

    // Closing: lets go of the recording document and its services and disconnects the sender.
    HRESULT DisconnectSender() override;

protected:
    HRV::IRecordingDocument* RecordingDocument() const noexcept { return mRecording.Get(); }
    // The host's child site, state, data-child store, host document and selection, asked of the
    // recording document once and borrowed (it keeps them alive); null when the host has none,
    // without a parent or after closing.
    IChildSite* ChildSite() const noexcept { return mChildSite; }
    IHostState* HostState() const noexcept { return mHostState; }
    IDataChildHost* DataChildHost() const noexcept { return mDataChildHost; }
    // The host document: its channels, the extent of its data and its regions.
    IDisplaySettings* HostDocument() const noexcept { return mHostDocument; }
    // The host's selection service.
    ISelectionService* Selection() const noexcept { return mSelection; }
    // A host service asked of the recording document when it is needed, borrowed; null when the
    // host has none.
    template <class I> I* HostService() const
    {
        return mRecording ? vx::hf::QueryUnheld<I>(mRecording.Get()) : nullptr;
    }

private:
    void LetGoOfRecording();

    vx::com::Ref<HRV::IRecordingDocument> mRecording;
    IChildSite* mChildSite = nullptr; // borrowed
    IHostState* mHostState = nullptr; // borrowed
    IDataChildHost* mDataChildHost = nullptr; // borrowed
    IDisplaySettings* mHostDocument = nullptr; // borrowed
    ISelectionService* mSelection = nullptr; // borrowed
};
