/*
 * Connects the extension's documents and views to the host. A single CounterpartFactory answers
 * three counterpart class keys. HostDocument opens extension documents through the document
 * classes found in the framework's registrations, keeps one reference to each and routes messages
 * to them. Its subject calls go through the framework's subject registry. HostViewSite owns a
 * frame window and, for each view, a client child window and a HostClient, kept in three parallel
 * vectors whose entries share an index. The window procedures resize children to fill their parent
 * and tell the site about activation and destruction.
 */
#include "host/caf/Documents.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/MakeRef.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "ui/Window.h"

namespace caf {
using vx::hf::Query;

namespace {

// The framework's subject registry, without a reference (the framework keeps it for the life
// of the library).
ISubjectRegistry* Registry()
{
    // Asking for CLSID_CAFFrameWork also registers the framework's companion classes. When the
    // framework does not answer, callers get null and their subject calls return E_FAIL.
    vx::com::Ref<ISubjectRegistry> registry;
    if (FAILED(DllGetClassObject(CLSID_CAFFrameWork, ISubjectRegistry::kIid, registry.PutVoid())))
        return nullptr;
    return registry.Get();
}

// One object for the three counterpart class keys; it lives as long as the library.
class CounterpartFactory final : public SimpleUnknownImp1<IUnknown, 1>,
                                 public IDocumentCounterpartFactory,
                                 public IClassCounterpartFactory,
                                 public IGenericClassObject {
public:
    // Every interface found here is returned with one AddRef. ICAFClassObject requests get the
    // IGenericClassObject view, and anything else falls back to the base, which handles IUnknown.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IDocumentCounterpartFactory::kIid)
            *out = static_cast<IDocumentCounterpartFactory*>(this);
        else if (iid == IClassCounterpartFactory::kIid)
            *out = static_cast<IClassCounterpartFactory*>(this);
        else if (iid == IGenericClassObject::kIid || iid == ICAFClassObject::kIid)
            *out = static_cast<IGenericClassObject*>(this);
        else
            return SimpleUnknownImp1::QueryInterface(iid, out);
        AddRef();
        return S_OK;
    }
    // AddRef and Release are declared on several bases; these overrides route all of them to the
    // one reference count of SimpleUnknownImp1.
    ULONG AddRef() override { return SimpleUnknownImp1::AddRef(); }
    ULONG Release() override { return SimpleUnknownImp1::Release(); }

    // Only the host document is used; the other arguments and the WORD are ignored. When the host
    // document has no ISubject, the counterpart's subject calls return E_FAIL.
    HRESULT CreateCounterpart(IUnknown*, IUnknown* hostDocument, IUnknown*, WORD, IUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        // The host document outlives its documents' counterparts: the subject is not held.
        ISubject* subject = vx::hf::QueryUnheld<ISubject>(hostDocument);
        *out = static_cast<IMessageHandler*>(vx::com::MakeRef<DocumentCounterpart>(hostDocument, subject).Detach());
        return S_OK;
    }
    // Wraps the class object so that DocumentClassCounterpart can later read its class GUID.
    HRESULT CreateCounterpart(IUnknown** out, IUnknown* classObject, std::uintptr_t) override
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<IDocumentClassData*>(vx::com::MakeRef<DocumentClassCounterpart>(classObject).Detach());
        return S_OK;
    }
    HRESULT GetClassId(DWORD* id) override
    {
        if (!id)
            return E_POINTER;
        *id = kViewClassCounterpartClassKey;
        return S_OK;
    }
    // A counterpart for the view class given as the outer object.
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return vx::com::MakeRef<ViewClassCounterpart>()->QueryInterface(iid, out);
    }
};

CounterpartFactory& Factory()
{
    // Its reference is never let go of: the factory is kept for the life of the library.
    static CounterpartFactory* const factory = vx::com::MakeRef<CounterpartFactory>().Detach();
    return *factory;
}

// The names link RegisterWindowClasses to the CreateWindowEx calls of HostViewSite.
constexpr const wchar_t* kFrameClass = L"VarnexViewFrame";
constexpr const wchar_t* kClientClass = L"VarnexViewClient";

// A view's client window keeps the extension's window filling it.
vx::ui::LRESULT ClientWindowProc(vx::ui::HWND hwnd, UINT message, vx::ui::WPARAM wParam, vx::ui::LPARAM lParam)
{
    if (message == vx::ui::WM_SIZE)
        for (vx::ui::HWND child = vx::ui::GetWindow(hwnd, vx::ui::GW_CHILD); child;
             child = vx::ui::GetWindow(child, vx::ui::GW_HWNDNEXT))
            vx::ui::MoveWindow(
                child, 0, 0, vx::ui::LOWORD(std::uintptr_t(lParam)), vx::ui::HIWORD(std::uintptr_t(lParam)), true);
    return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// A view frame keeps its views' client windows filling it, whatever size the user gives it, and
// tells its site when it becomes the active window and when the user's close takes it away.
vx::ui::LRESULT FrameWindowProc(vx::ui::HWND hwnd, UINT message, vx::ui::WPARAM wParam, vx::ui::LPARAM lParam)
{
    // A nonzero wParam is an activation; 0 is the frame losing activation. The site pointer is
    // null before the HostViewSite constructor stores it and after its destructor clears it, so
    // messages outside that span reach no site.
    if (message == vx::ui::WM_ACTIVATE && wParam != 0)
        if (const auto* site
            = reinterpret_cast<const HostViewSite*>(vx::ui::GetWindowLongPtr(hwnd, vx::ui::GWLP_USERDATA)))
            site->FrameActivated();
    if (message == vx::ui::WM_DESTROY)
        if (const auto* site
            = reinterpret_cast<const HostViewSite*>(vx::ui::GetWindowLongPtr(hwnd, vx::ui::GWLP_USERDATA)))
            site->FrameClosing();
    // The area comes from GetClientRect, so children fill the frame's client area, not its whole
    // window rectangle.
    if (message == vx::ui::WM_SIZE) {
        vx::ui::Rect area;
        vx::ui::GetClientRect(hwnd, &area);
        for (vx::ui::HWND child = vx::ui::GetWindow(hwnd, vx::ui::GW_CHILD); child;
             child = vx::ui::GetWindow(child, vx::ui::GW_HWNDNEXT))
            vx::ui::MoveWindow(child, 0, 0, area.right - area.left, area.bottom - area.top, true);
    }
    return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// Called before every frame window is created; std::call_once keeps both classes registered only
// once per process.
void RegisterWindowClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vx::ui::RegisterClass({ kFrameClass, 0, &FrameWindowProc });
        vx::ui::RegisterClass({ kClientClass, 0, &ClientWindowProc });
    });
}

} // namespace

// All three keys get the same static factory, with no added reference. Any other key gives null.
IUnknown* CounterpartFactoryFor(DWORD classKey)
{
    switch (classKey) {
    case kDocumentCounterpartClassKey:
    case kClassCounterpartClassKey:
    case kViewClassCounterpartClassKey:
        return static_cast<IDocumentCounterpartFactory*>(&Factory());
    default:
        return nullptr;
    }
}

// ---- DocumentCounterpart

DocumentCounterpart::DocumentCounterpart([[maybe_unused]] IUnknown* hostDocument, ISubject* hostSubject)
    : mHostSubject(hostSubject)
{
}

HRESULT DocumentCounterpart::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IObserver::kIid)
        *out = static_cast<IObserver*>(this);
    else if (iid == ISubject::kIid)
        *out = static_cast<ISubject*>(this);
    else if (iid == ICAFCommandHandler::kIid)
        *out = static_cast<ICAFCommandHandler*>(this);
    else
        return SimpleUnknownImp1::QueryInterface(iid, out);
    AddRef();
    return S_OK;
}

// Records the id of each message passed on, or 0 for a null message. It returns 0, which is S_OK.
HRESULT DocumentCounterpart::HandleMessage(IMessage* message)
{
    DWORD id = 0;
    if (message)
        message->GetId(&id);
    mPassedOn.push_back(id);
    return 0;
}

// The counterpart is its own source and comes back with a reference the caller releases.
HRESULT DocumentCounterpart::GetSource(IMessageHandler** out)
{
    if (!out)
        return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
}

// The subject calls forward to the host document's subject and return E_FAIL when there is none.
HRESULT DocumentCounterpart::Notify(DWORD eventId, ULONGLONG value)
{
    return mHostSubject ? mHostSubject->Notify(eventId, value) : E_FAIL;
}

HRESULT DocumentCounterpart::Attach(IObserver* observer)
{
    return mHostSubject ? mHostSubject->Attach(observer) : E_FAIL;
}

HRESULT DocumentCounterpart::Detach(IObserver* observer)
{
    return mHostSubject ? mHostSubject->Detach(observer) : E_FAIL;
}

HRESULT DocumentCounterpart::AttachForEvent(IObserver* observer, DWORD eventId, LONG flags)
{
    return mHostSubject ? mHostSubject->AttachForEvent(observer, eventId, flags) : E_FAIL;
}

// ---- DocumentClassCounterpart, ViewClassCounterpart

HRESULT DocumentClassCounterpart::GetClassGuid(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto documentClass = Query<ICustomDocClass>(mClassObject);
    if (!documentClass)
        return E_NOINTERFACE;
    return documentClass->GetClassGuid(out);
}

HRESULT ViewClassCounterpart::ViewInitialised(IDocView2*)
{
    ++mViews;
    return S_OK;
}

HRESULT ViewClassCounterpart::ClassInitialised()
{
    mClassInitialised = true;
    return S_OK;
}

// ---- HostDocument

HostDocument::HostDocument(std::wstring title, IUnknown* recording)
    : mTitle(std::move(title))
    , mRecording(recording)
{
}

// The documents are closed before the subject is forgotten, so no open document can still observe
// it while the registry drops it.
HostDocument::~HostDocument()
{
    CloseDocuments();
    if (ISubjectRegistry* registry = Registry())
        registry->ForgetSubject(this);
}

// IHostDocumentLink is answered here, ahead of the base. Interfaces the base lacks are asked of
// the recording, except IUnknown, which must keep this object's identity.
HRESULT HostDocument::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == IHostDocumentLink::kIid) {
        *out = static_cast<IHostDocumentLink*>(this);
        AddRef();
        return S_OK;
    }
    const HRESULT hr = SimpleUnknownImp2::QueryInterface(iid, out);
    if (hr != E_NOINTERFACE || !mRecording || iid == IUnknown::kIid)
        return hr;
    return mRecording->QueryInterface(iid, out);
}

HRESULT HostDocument::GetHostDocument(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IHostDocumentData*>(this);
    AddRef();
    return S_OK;
}

HRESULT HostDocument::GetTitle(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = KEL::String(mTitle).CopyRep();
    return S_OK;
}

// Returns S_FALSE with a null result when the recording does not offer IHostDocumentData.
HRESULT HostDocument::GetChildDocument(DWORD classKey, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto own = Query<IHostDocumentData>(mRecording.Get());
    if (!own)
        return S_FALSE;
    return own->GetChildDocument(classKey, out);
}

// Subject calls are kept by the registry, keyed by this host document.
HRESULT HostDocument::Notify(DWORD eventId, ULONGLONG value)
{
    ISubjectRegistry* registry = Registry();
    return registry ? registry->Notify(this, eventId, value) : E_FAIL;
}

HRESULT HostDocument::Attach(IObserver* observer)
{
    ISubjectRegistry* registry = Registry();
    return registry ? registry->Attach(this, observer) : E_FAIL;
}

HRESULT HostDocument::Detach(IObserver* observer)
{
    ISubjectRegistry* registry = Registry();
    return registry ? registry->Detach(this, observer) : E_FAIL;
}

HRESULT HostDocument::AttachForEvent(IObserver* observer, DWORD eventId, LONG flags)
{
    ISubjectRegistry* registry = Registry();
    return registry ? registry->AttachForEvent(this, observer, eventId, flags) : E_FAIL;
}

// A null class gives E_POINTER, and a class that reports success but returns no document gives
// E_FAIL; *result gets the code either way. The pointer returned is borrowed: the reference stays
// in mDocuments until CloseDocuments. The document is added as a message receiver before OnAttach,
// so it can be routed messages from the moment it subscribes.
ICustomDocument2* HostDocument::OpenDocument(ICustomDocClass* documentClass, DWORD flags, HRESULT* result)
{
    HRESULT hr = E_POINTER;
    vx::com::Ref<ICustomDocument2> held;
    if (documentClass) {
        hr = documentClass->CreateDocument(nullptr, static_cast<IHostDocumentData*>(this), flags, held.Put());
        if (SUCCEEDED(hr) && !held)
            hr = E_FAIL;
    }
    if (result)
        *result = hr;
    if (FAILED(hr))
        return nullptr;
    ICustomDocument2* const document = held.Get();
    mDocuments.push_back(held.Detach());
    if (const auto handler = Query<IMessageHandler>(document))
        AddMessageReceiver(handler.Get());
    // An observer subscribes to the events it wants when it is told it has been attached.
    if (const auto observer = Query<IObserver>(document))
        observer->OnAttach(this);
    return document;
}

ICustomDocument2* HostDocument::OpenDocument(REFGUID classGuid, DWORD flags, HRESULT* result)
{
    // FindDocumentClass returns a reference the caller owns; Adopt takes it over and releases it
    // at scope end.
    const auto documentClass = vx::com::Ref<ICustomDocClass>::Adopt(FindDocumentClass(classGuid));
    if (!documentClass) {
        if (result)
            *result = CLASS_E_CLASSNOTAVAILABLE;
        return nullptr;
    }
    return OpenDocument(documentClass.Get(), flags, result);
}

// Swapping the list out first means a second call, or one made during closing, finds nothing to
// close. Documents close in the reverse of their opening order, and each gets OnClosing before it
// leaves the router and the registry. Its reference goes at the end of its iteration. Without a
// registry, forgetting observers is skipped.
void HostDocument::CloseDocuments()
{
    std::vector<ICustomDocument2*> documents;
    documents.swap(mDocuments);
    ISubjectRegistry* registry = Registry();
    for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
        const auto document = vx::com::Ref<ICustomDocument2>::Adopt(*it); // this host document's reference
        document->OnClosing();
        if (const auto handler = Query<IMessageHandler>(document.Get()))
            RemoveMessageReceiver(handler.Get());
        if (const auto observer = Query<IObserver>(document.Get()); observer && registry)
            registry->ForgetObserver(observer.Get());
    }
}

// Walks a copy of the registrations, looking only at ClassObject rows, and returns the first class
// whose IsClass answers S_OK.
ICustomDocClass* FindDocumentClass(REFGUID classGuid)
{
    for (const Registration& row : Registrations()) {
        if (row.kind != Registration::Kind::ClassObject)
            continue;
        auto documentClass = Query<ICustomDocClass>(row.object);
        if (documentClass && documentClass->IsClass(&classGuid) == S_OK)
            return documentClass.Detach(); // the caller's reference
    }
    return nullptr;
}

// ---- Views

HRESULT HostViewFrame::CanPrint(WORD* canPrint)
{
    // Any nonzero value means printable, and all bits are set for true.
    if (!canPrint)
        return E_POINTER;
    *canPrint = printable ? 0xFFFF : 0;
    return S_OK;
}

HRESULT HostViewFrame::GetFrame(IViewFrame** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::Ref<IViewFrame>(this).Detach();
    return S_OK;
}

HRESULT HostClient::GetParentWindow(WindowHandle* out)
{
    if (!out)
        return E_POINTER;
    *out = mWindow;
    return S_OK;
}

// The window classes must be registered before CreateWindowEx. The frame has no parent, and the
// site pointer is stored for FrameWindowProc.
HostViewSite::HostViewSite(IUnknown* document, IUnknown* hostDocument)
    : mHostDocument(hostDocument)
    , mDocument(document)
    , mFrame(vx::com::MakeRef<HostViewFrame>())
{
    RegisterWindowClasses();
    mFrameWindow = vx::ui::CreateWindowEx(0, kFrameClass, L"Varnex", vx::ui::WS_CAPTION | vx::ui::WS_CLIPCHILDREN,
        vx::ui::CW_USEDEFAULT, vx::ui::CW_USEDEFAULT, vx::ui::CW_USEDEFAULT, vx::ui::CW_USEDEFAULT, nullptr, 0,
        nullptr);
    vx::ui::SetWindowLongPtr(mFrameWindow, vx::ui::GWLP_USERDATA, reinterpret_cast<vx::ui::LONG_PTR>(this));
}

// Views and their client windows go before the frame. The pointer is cleared before DestroyWindow
// so that WM_DESTROY does not call FrameClosing on a site being destroyed.
HostViewSite::~HostViewSite()
{
    CloseViews();
    if (mFrameWindow) {
        vx::ui::SetWindowLongPtr(mFrameWindow, vx::ui::GWLP_USERDATA, 0);
        vx::ui::DestroyWindow(mFrameWindow);
    }
}

// The base answers first. IRecordingDocument goes to the host document; anything else still
// missing goes to the document the site was made for.
HRESULT HostViewSite::QueryInterface(REFIID iid, void** out)
{
    const HRESULT hr = SimpleUnknownImp1::QueryInterface(iid, out);
    // The views' host object: the host document the site's views were opened on.
    if (hr == E_NOINTERFACE && mHostDocument && iid == IRecordingDocument::kIid)
        return mHostDocument->QueryInterface(iid, out);
    if (hr != E_NOINTERFACE || !mDocument)
        return hr;
    return mDocument->QueryInterface(iid, out);
}

WindowHandle HostViewSite::ClientWindowOf(IDocView2* view) const
{
    const auto it = std::find(mViews.begin(), mViews.end(), view);
    // Works because mViews and mClients share indexes. An unknown view gives null.
    return it == mViews.end() ? nullptr : mClients[std::size_t(it - mViews.begin())]->Window();
}

HRESULT HostViewSite::GetFrameHolder(IViewFrame** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::Ref<IViewFrame>(mFrame.Get()).Detach();
    return S_OK;
}

HRESULT HostViewSite::GetSiteObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::Ref<IUnknown>(mDocument).Detach();
    // S_FALSE, with a null result, when the site was made without a document.
    return *out ? S_OK : S_FALSE;
}

HRESULT HostViewSite::QueryClose(IDocView2*, WORD* canClose, IDocView2*)
{
    // The host itself never keeps a view open; the view's own answer stands.
    return canClose ? S_OK : E_POINTER;
}

// S_FALSE for a view the site does not hold, including a second call for the same view. The Adopt
// calls take over the site's three references. The three vector entries are erased at the same
// index so the lists stay aligned, and the client is still alive while its window is destroyed.
HRESULT HostViewSite::ViewClosed(IDocView2* view)
{
    const auto it = std::find(mViews.begin(), mViews.end(), view);
    if (it == mViews.end())
        return S_FALSE;
    const std::size_t i = std::size_t(it - mViews.begin());
    // The site's references: the view's client window first, then the client, the view last.
    const auto held = vx::com::Ref<IDocView2>::Adopt(view);
    const auto client = vx::com::Ref<HostClient>::Adopt(mClients[i]);
    auto window = vx::com::Ref<IClientWindow>::Adopt(mWindows[i]);
    mViews.erase(it);
    mWindows.erase(mWindows.begin() + std::ptrdiff_t(i));
    mClients.erase(mClients.begin() + std::ptrdiff_t(i));
    if (const auto handler = Query<IMessageHandler>(view))
        RemoveMessageReceiver(handler.Get());
    window.Reset();
    // The client window goes with its view (and with it any window the view left behind).
    vx::ui::DestroyWindow(client->Window());
    return S_OK;
}

HRESULT HostViewSite::ViewInitialised(IDocView2*, IViewSite*)
{
    return S_OK;
}

// mHostDocument is replaced before CreateView because the view queries it through this site while
// being made. A client window is created even when creation failed, then destroyed on the failure
// path. A view without IClientWindow still opens, with a null entry in mWindows, but a failed
// Attach fails the open.
IDocView2* HostViewSite::OpenView(IDocViewClass* viewClass, HRESULT* result, IUnknown* document)
{
    HRESULT hr = E_POINTER;
    vx::com::Ref<IDocView2> view;
    // The view asks for its host object while it is made.
    if (document)
        mHostDocument = vx::com::Ref<IUnknown>(document);
    if (viewClass) {
        hr = viewClass->CreateView(document, this, view.Put());
        if (SUCCEEDED(hr) && !view)
            hr = E_FAIL;
    }
    vx::com::Ref<IClientWindow> window;
    vx::ui::Rect area;
    vx::ui::GetClientRect(mFrameWindow, &area);
    const vx::ui::HWND clientWindow
        = vx::ui::CreateWindowEx(0, kClientClass, L"", vx::ui::WS_CHILD | vx::ui::WS_VISIBLE | vx::ui::WS_CLIPCHILDREN,
            0, 0, area.right - area.left, area.bottom - area.top, mFrameWindow, 0, nullptr);
    auto client = vx::com::MakeRef<HostClient>(clientWindow);
    if (SUCCEEDED(hr)) {
        window = Query<IClientWindow>(view.Get());
        if (window) {
            WindowHandle handle = 0;
            hr = window->Attach(client.Get(), &handle);
        }
    }
    if (FAILED(hr)) {
        // The view's client window and the view go before the client window does.
        window.Reset();
        view.Reset();
        vx::ui::DestroyWindow(clientWindow);
        if (result)
            *result = hr;
        return nullptr;
    }
    IDocView2* const opened = view.Get();
    // The three lists are appended in step so they keep one index per view.
    mViews.push_back(view.Detach());
    mWindows.push_back(window.Detach());
    mClients.push_back(client.Detach());
    // Views receive routed messages as documents do.
    if (const auto handler = Query<IMessageHandler>(opened))
        AddMessageReceiver(handler.Get());
    // The view is routed messages before Initialise runs. The returned pointer is borrowed from
    // mViews.
    opened->Initialise();
    if (result)
        *result = hr;
    return opened;
}

// The local reference keeps the view alive through Close. If Close did not call ViewClosed itself,
// or the view is still last in the list, ViewClosed is called here, so each pass removes the last
// view and the loop ends.
void HostViewSite::CloseViews()
{
    while (!mViews.empty()) {
        const vx::com::Ref<IDocView2> view(mViews.back());
        // A view that refuses to let go of its client stays open: take it out all the same.
        if (view->Close() != S_OK || (!mViews.empty() && mViews.back() == view.Get()))
            ViewClosed(view.Get());
    }
}

} // namespace caf
