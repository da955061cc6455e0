/*
 * Holds the parent's recording document and borrows five host services from it when it is created,
 * and drops them all in one place on closing or destruction.
 */
#include "hrv/document/VarnChildDocument.h"

#include "hostframework/events/ComQuery.h"

VarnChildDocument::VarnChildDocument(IUnknown* parent, IUnknown* classObject, DWORD flags)
    : CAFDocument(parent, classObject, flags)
{
    // Held with a reference; the services below are borrowed from it, so they are asked only when
    // it exists.
    mRecording = vx::hf::Query<HRV::IRecordingDocument>(parent);
    if (mRecording) {
        mChildSite = vx::hf::QueryUnheld<IChildSite>(mRecording.Get());
        mHostState = vx::hf::QueryUnheld<IHostState>(mRecording.Get());
        mDataChildHost = vx::hf::QueryUnheld<IDataChildHost>(mRecording.Get());
        mHostDocument = vx::hf::QueryUnheld<IDisplaySettings>(mRecording.Get());
        mSelection = vx::hf::QueryUnheld<ISelectionService>(mRecording.Get());
    }
}

VarnChildDocument::~VarnChildDocument()
{
    LetGoOfRecording();
}

void VarnChildDocument::LetGoOfRecording()
{
    mChildSite = nullptr;
    mHostState = nullptr;
    mDataChildHost = nullptr;
    mHostDocument = nullptr;
    mSelection = nullptr;
    // Released after the borrowed pointers are cleared, since the recording keeps them alive.
    mRecording.Reset();
}

HRESULT VarnChildDocument::DisconnectSender()
{
    // The destructor calls this again; by then every pointer is already null.
    LetGoOfRecording();
    return CAFDocument::DisconnectSender();
}
