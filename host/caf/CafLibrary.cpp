// The framework library's entry: its process-wide state, DllGetClassObject and the host API.
#include <mutex>
#include <new>

#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "host/caf/FrameworkServices.h"

namespace caf {
namespace {

// Every service of the framework, built once. The framework's companion classes (application
// services, unit-test registry) are registered in the process's class table when the framework
// class object is first handed out, so that whoever can reach the framework can reach them too;
// they are revoked when the library goes away.
class FrameworkState {
public:
    // Members are built in declaration order, and mRegistrations is declared first. mHost,
    // mMessages and mTests take references to services built above them, and mFramework is built
    // last because it takes five of them. Reordering the member declarations would hand out
    // references to members not yet built.
    FrameworkState()
        : mSubjects(vx::com::MakeRef<SubjectRegistry>())
        , mTypes(vx::com::MakeRef<TypeIdRegistry>())
        , mCreator(vx::com::MakeRef<MessageCreator>())
        , mRouter(vx::com::MakeRef<MessageRouter>())
        , mShared(vx::com::MakeRef<SharedHostObject>())
        , mFactory(vx::com::MakeRef<ObjectFactory>())
        , mCommands(vx::com::MakeRef<HostCommandFactory>())
        , mClasses(vx::com::MakeRef<HostClassFactory>())
        , mHost(vx::com::MakeRef<HostClassObject>(mRegistrations, *mTypes.Get(), *mCreator.Get(), *mShared.Get(),
              *mFactory.Get(), *mCommands.Get(), *mClasses.Get()))
        , mMessages(vx::com::MakeRef<MessageFactory>(mRegistrations))
        , mTests(vx::com::MakeRef<UnitTestRegistry>(mRegistrations))
        , mApp(vx::com::MakeRef<AppServices>())
        , mFramework(vx::com::MakeRef<FrameworkClassObject>(
              *mSubjects.Get(), *mHost.Get(), *mTypes.Get(), *mRouter.Get(), *mMessages.Get()))
    {
    }

    // The companion class objects are revoked before the registered objects are released, so the
    // process class table never hands out companions while shut-down is under way.
    ~FrameworkState()
    {
        for (DWORD cookie : mCompanionCookies)
            CoRevokeClassObject(cookie);
        mRegistrations.ReleaseAll();
        // The services go as their holders do, the framework first.
    }

    // RegisterCompanions can be reached from several threads through GetClassObject, and
    // std::call_once runs the registration only once. A companion whose CoRegisterClassObject
    // fails keeps no cookie and so is never revoked.
    void RegisterCompanions()
    {
        std::call_once(mCompanionsOnce, [this] {
            // mApp is cast to IAppServices* to pick one IUnknown path out of its bases.
            for (auto [clsid, object] :
                { std::pair<CLSID, IUnknown*> { CLSID_CAFAppServices, static_cast<IAppServices*>(mApp.Get()) },
                    std::pair<CLSID, IUnknown*> { CLSID_UnitTestRegistry, mTests.Get() } }) {
                DWORD cookie = 0;
                if (SUCCEEDED(CoRegisterClassObject(clsid, object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
                    mCompanionCookies.push_back(cookie);
            }
        });
    }

    // These members are public so that the host API functions below can reach the services through
    // State().
    RegistrationList mRegistrations;
    vx::com::Ref<SubjectRegistry> mSubjects;
    vx::com::Ref<TypeIdRegistry> mTypes;
    vx::com::Ref<MessageCreator> mCreator;
    vx::com::Ref<MessageRouter> mRouter;
    vx::com::Ref<SharedHostObject> mShared;
    vx::com::Ref<ObjectFactory> mFactory;
    vx::com::Ref<HostCommandFactory> mCommands;
    vx::com::Ref<HostClassFactory> mClasses;
    vx::com::Ref<HostClassObject> mHost;
    vx::com::Ref<MessageFactory> mMessages;
    vx::com::Ref<UnitTestRegistry> mTests;
    vx::com::Ref<AppServices> mApp;
    vx::com::Ref<FrameworkClassObject> mFramework;

private:
    std::once_flag mCompanionsOnce;
    std::vector<DWORD> mCompanionCookies;
};

// A function-local static, built on the first call from any thread and destroyed when the process
// or library goes away.
FrameworkState& State()
{
    static FrameworkState state;
    return state;
}

} // namespace

// Declared ahead so DllGetClassObject can call it; it is defined after the export.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

// Returns a copy, so callers may walk it while registrations change.
std::vector<Registration> Registrations()
{
    return State().mRegistrations.Snapshot();
}

void ReleaseRegistrations()
{
    State().mRegistrations.ReleaseAll();
    // The services go as their holders do, the framework first.
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return State().mApp->SetHandler(std::move(handler));
}

HelpHandler SetHelpHandler(HelpHandler handler)
{
    return State().mApp->SetHelpHandler(std::move(handler));
}

void QueueMessageBoxAnswer(int buttonId)
{
    State().mApp->QueueAnswer(buttonId);
}

// A failed registry lookup gives 0, the index the header promises when a GUID cannot be
// registered.
WORD TypeIndexOf(const GUID& guid)
{
    WORD index = 0;
    if (FAILED(State().mTypes->GetTypeIndex(guid, &index)))
        return 0;
    return index;
}

// A null guid gives false without asking the registry.
bool TypeGuidOf(WORD index, GUID* guid)
{
    return guid && SUCCEEDED(State().mTypes->GetTypeGuid(index, guid));
}

void SetApplicationFlag(const std::wstring& name, bool value)
{
    State().mApp->SetFlag(name, value);
}

void SetBuildLabelsHidden(bool hidden)
{
    State().mApp->SetBuildLabelsHidden(hidden);
}

std::vector<std::wstring> BuildLabels()
{
    return State().mApp->BuildLabels();
}

void SetUILanguage(WORD language)
{
    State().mApp->SetLanguage(language);
}

void AddMessageReceiver(IMessageHandler* handler)
{
    State().mRouter->AddReceiver(handler);
}

void RemoveMessageReceiver(IMessageHandler* handler)
{
    State().mRouter->RemoveReceiver(handler);
}

void BindMessageReceiver(IMessageHandler* source, IMessageHandler* receiver)
{
    State().mRouter->BindReceiver(source, receiver);
}

void UnbindMessageReceiver(IMessageHandler* source)
{
    State().mRouter->UnbindReceiver(source);
}

} // namespace caf

// Exported with default visibility so that loaders of the shared library can find it by name. *out
// is cleared before the lookup, so every failure leaves it null.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vx::hf::Guarded("DllGetClassObject", [&] { return caf::GetClassObject(clsid, iid, out); });
}

// Only a request for the framework registers the companions. A direct request for
// CLSID_CAFAppServices or CLSID_UnitTestRegistry returns the object without putting it in the
// class table.
HRESULT caf::GetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    caf::FrameworkState& state = caf::State();
    if (clsid == CLSID_CAFFrameWork) {
        state.RegisterCompanions();
        return state.mFramework->QueryInterface(iid, out);
    }
    if (clsid == CLSID_CAFAppServices)
        return state.mApp->QueryInterface(iid, out);
    if (clsid == CLSID_UnitTestRegistry)
        return state.mTests->QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}
