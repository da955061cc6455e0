#include "hrv/document/VarnChildDocument.h"

#include "hostframework/events/ComQuery.h"

VarnChildDocument::VarnChildDocument(IUnknown* parent, IUnknown* classObject, DWORD flags)
    : CAFDocument(parent, classObject, flags)
{
    mRecording = vx::hf::Query<HRV::IRecordingDocument>(parent).Detach();
    if (mRecording) {
        mChildSite = vx::hf::QueryUnheld<IChildSite>(mRecording);
        mHostState = vx::hf::QueryUnheld<IHostState>(mRecording);
        mDataChildHost = vx::hf::QueryUnheld<IDataChildHost>(mRecording);
        mHostDocument = vx::hf::QueryUnheld<IDisplaySettings>(mRecording);
        mSelection = vx::hf::QueryUnheld<ISelectionService>(mRecording);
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
    if (auto* recording = mRecording) {
        mRecording = nullptr;
        recording->Release();
    }
}

HRESULT VarnChildDocument::DisconnectSender()
{
    LetGoOfRecording();
    return CAFDocument::DisconnectSender();
}
