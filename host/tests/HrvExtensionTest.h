#pragma once
// The extension as the host runs it, for the tests that meet it through the contract.
// HrvExtensionTest: libhrv.so loaded as `varnex` loads it: the framework registered, the library
// attached and asked to register its class objects, which the test finds in mClassObjects.
// TearDown shuts down in the host's order (the registrations, the library, then the framework);
// a fixture lets go of what it holds of the extension before calling it.
// OpenedHrvDocument: the HRV document of the loaded extension on a host document, opened and
// closed as `varnex` opens and closes it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "foundation/base/MakeRef.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Recording.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostServices.h"

namespace vx::host::test {

// The class objects the loaded extension registered with the framework, in their order; the
// registrations hold them.
inline std::vector<IUnknown*> RegisteredClassObjects()
{
    std::vector<IUnknown*> objects;
    for (const caf::Registration& r : caf::Registrations())
        if (r.kind == caf::Registration::Kind::ClassObject)
            objects.push_back(r.object);
    return objects;
}

// A recording of one channel, "ECG" in mV: one record of two seconds at 1 kHz, a ramp from 0 to
// 0.99 repeated every 100 samples.
inline std::shared_ptr<Recording> TwoSecondRamp()
{
    auto r = std::make_shared<Recording>();
    r->channels.push_back({ L"ECG", L"mV" });
    const int record = r->AddRecord(0.001, 0.0);
    std::vector<float> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i % 100) / 100.0f;
    r->records[static_cast<std::size_t>(record)].channels[0].Append(samples);
    r->records[static_cast<std::size_t>(record)].length = static_cast<std::int64_t>(samples.size());
    return r;
}

class HrvExtensionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFramework = std::make_unique<varnex::HostFramework>(varnex::FrameworkSource::Host);
        ASSERT_EQ(mFramework->Result(), S_OK);
        BeforeLoading();
        std::string error;
        mExtension = varnex::Extension::Load(HRV_EXTENSION_PATH, error);
        ASSERT_TRUE(mExtension) << error;
        ASSERT_EQ(mExtension->RegisterClassObjects(mFramework->Object()), S_OK);
        mClassObjects = RegisteredClassObjects();
    }
    void TearDown() override
    {
        caf::ReleaseRegistrations();
        mExtension.reset();
        mFramework.reset();
    }
    // What the host sets up once its framework is made, before the library is loaded.
    virtual void BeforeLoading() { }

    std::unique_ptr<varnex::HostFramework> mFramework;
    std::unique_ptr<varnex::Extension> mExtension;
    std::vector<IUnknown*> mClassObjects; // registered by the extension; not held
};

// The HRV document of the loaded extension on `host`, opened as `varnex` opens it: a host document
// object over `host`, a recording document over that object, and the document the extension's
// registered document class makes for the recording document, attached as the object's child
// under the class's key and to `host`. Close (or the end of this) detaches the document from
// both and closes it; then the recording document and the object are let go of.
class OpenedHrvDocument {
public:
    // What the extension is handed in place of the host document object (a new reference); the
    // object itself when not set.
    using Offer = std::function<vx::com::Ref<IUnknown>(IUnknown*)>;

    // `framework` gives the document class's key (its type index in the high word).
    OpenedHrvDocument(ChildHostDocument& host, IUnknown* framework, std::wstring title = L"100", Offer offer = {})
        : mHost(host)
        , mObject(vx::com::Ref<ChildHostDocumentObject>::Adopt(new ChildHostDocumentObject(host)))
    {
        IUnknown* object = static_cast<HRV::IDataPadSource*>(mObject.Get());
        mOffered = offer ? offer(object) : vx::com::Ref<IUnknown>(object);
        mRecording = vx::com::MakeRef<caf::HostDocument>(std::move(title), mOffered.Get());
        WORD typeIndex = 0;
        if (const auto types = vx::com::Query<ITypeIdRegistry>(framework))
            types->GetTypeIndex(HRV::GUID_HRVDocumentObj, &typeIndex);
        mClassKey = DWORD(typeIndex) << 16;
    }
    ~OpenedHrvDocument()
    {
        Close();
        mRecording.Reset();
        mOffered.Reset();
        mObject.Reset();
    }
    OpenedHrvDocument(const OpenedHrvDocument&) = delete;
    OpenedHrvDocument& operator=(const OpenedHrvDocument&) = delete;

    // Opens the document through `documentClass`, else through the class registered for the HRV
    // document. True when the document is open and takes commands; Result() says why not.
    bool Open(ICustomDocClass* documentClass = nullptr)
    {
        mResult = E_FAIL;
        mDocument = documentClass ? mRecording->OpenDocument(documentClass, 0, &mResult)
                                  : mRecording->OpenDocument(HRV::GUID_HRVDocumentObj, 0, &mResult);
        mCommands = vx::com::Query<ICAFCommandHandler>(mDocument);
        if (!mDocument || !mCommands)
            return false;
        mObject->AttachChild(mClassKey, mDocument);
        mHost.Attach(mDocument);
        mAttached = true;
        return true;
    }
    // Detaches the document from the host and closes it; nothing when it is not open.
    void Close()
    {
        if (!mAttached)
            return;
        mAttached = false;
        mHost.Detach();
        mObject->DetachChildren();
        mCommands.Reset();
        mDocument = nullptr;
        mRecording->CloseDocuments();
    }

    // Gives the open document its session as `varnex` does once a document opens: `session` read
    // from `path`, or none for a record without a session file. Whether the session was used; a
    // session that cannot be used is reported on `err`.
    bool ApplySession(const SessionContent* session, const std::string& path, std::ostream& err)
    {
        return varnex::OpenWithSession(mHost, mDocument, static_cast<ISubject*>(mRecording.Get()), session, path, err);
    }

    // Opens the document as `varnex` opens a record without a session file: the document gets its
    // defaults as its session.
    bool OpenWithoutSession()
    {
        if (!Open())
            return false;
        std::ostringstream err;
        ApplySession(nullptr, "", err);
        return true;
    }

    HRESULT Command(DWORD number) { return mCommands ? mCommands->OnCommand(mClassKey | number) : E_FAIL; }

    HRESULT Result() const { return mResult; }
    ICustomDocument2* Document() const { return mDocument; } // held by the recording document
    ICAFCommandHandler* Commands() const { return mCommands.Get(); }
    DWORD ClassKey() const { return mClassKey; }
    ChildHostDocumentObject* Object() const { return mObject.Get(); }
    // The host document object as the extension was handed it.
    IUnknown* Offered() const { return mOffered.Get(); }
    caf::HostDocument* Recording() const { return mRecording.Get(); }

private:
    ChildHostDocument& mHost;
    vx::com::Ref<ChildHostDocumentObject> mObject;
    vx::com::Ref<IUnknown> mOffered;
    vx::com::Ref<caf::HostDocument> mRecording;
    ICustomDocument2* mDocument = nullptr;
    vx::com::Ref<ICAFCommandHandler> mCommands;
    DWORD mClassKey = 0;
    HRESULT mResult = E_FAIL;
    bool mAttached = false;
};

} // namespace vx::host::test
