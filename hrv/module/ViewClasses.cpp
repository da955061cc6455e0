/*
 * Holds the table of the seven HRV view classes and the class and view objects built from it.
 * Registration makes one ViewClass per entry. The host asks a class for its id, required
 * interfaces and commands, then calls CreateView, and the View makes its HRV window when it is
 * attached. Classes and views keep references to entries of the static table, which outlives them.
 */
#include "hrv/module/ViewClasses.h"

#include "foundation/base/MakeRef.h"
#include "hostframework/commands/HostCommands.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv_ui/ViewWindows.h"
#include "res/Resource.h"

namespace HRV {
namespace {

constexpr GUID kHostDocumentInterface = vx::com::MakeGuid("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}");
constexpr GUID kHRVDocumentInterface = vx::com::MakeGuid("{D6EA89AC-5B62-402C-A488-1E8CDDA95E3A}");

// The plots' titles are the views' own (strings 195-200 of the module), the report's its own.
const std::array<ViewClassDesc, 7> kViewClasses = { {
    { 0, L"HRV Report View", L"HRV Report" },
    { 1, L"HRV Tachogram View", nullptr },
    { 2, L"HRV Spectrum View", nullptr },
    { 3, L"HRV RR Histogram View", nullptr },
    { 4, L"HRV Delta RR Histogram View", nullptr },
    { 5, L"HRV Classifier View", nullptr },
    { 6, L"HRV Poincare View", nullptr },
} };

} // namespace

const std::array<ViewClassDesc, 7>& ViewClassTable()
{
    return kViewClasses;
}

// A title loaded for the view number comes first. When ViewTitleOf gives none, the entry's title
// is used, or its name when the title is null.
KEL::String ViewClassTitle(const ViewClassDesc& desc)
{
    if (const KEL::String* title = ViewTitleOf(desc.number))
        return *title;
    return KEL::String(desc.title ? desc.title : desc.name);
}

ViewClass::ViewClass(const ViewClassDesc& desc)
    : OwlDocViewClassBase(
        KEL::String(desc.name), &GUID_DocumentViewCategory, 1, ViewClassTitle(desc).ToWString().c_str())
    , mDesc(desc)
{
}

HRESULT ViewClass::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    // The high 16 bits hold the host type index of the view class GUID and the low half holds the
    // entry's number, so the Poincare view's id ends in 6.
    static const DWORD base = DWORD(HostTypeIndex(GUID_HRVViewClass)) << 16;
    *id = base | mDesc.number;
    return S_OK;
}

HRESULT ViewClass::CreateView(IUnknown* document, IViewSite* site, IDocView2** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IDocView2*>(vx::com::MakeRef<View>(this, site, document).Detach());
    return S_OK;
}

HRESULT ViewClass::GetModuleInstance(void** out)
{
    if (!out)
        return E_POINTER;
    // The address of a static in this library identifies the module that contains it.
    static const int anchor = 0;
    *out = vx::res::ModuleOf(&anchor);
    return S_OK;
}

HRESULT ViewClass::GetRequiredInterfaces(IEnumInterface** out)
{
    static const GUID* const ids[] = { &kHostDocumentInterface, &kHRVDocumentInterface };
    return CreateInterfaceIdEnumerator(ids, 2, out);
}

HRESULT ViewClass::InsertCommands(ICAFCommandHandler* handler)
{
    DWORD id = 0;
    GetClassId(&id);
    GUID typeGuid {};
    ITypeIdRegistry* types = CAFFrameWork::GetTypeIdRegistry();
    // The high word of the class id is the type index that the registry maps back to a GUID.
    if (!types || FAILED(types->GetTypeGuid(WORD(id >> 16), &typeGuid)))
        return E_FAIL;
    HostClassObjectPair pair;
    const HRESULT hr = CreateHostObjectForClass(pair, typeGuid, handler, static_cast<IDocViewClass*>(this));
    SetCommandObject(pair.flag, pair.object);
    // The reference that creation handed back is released once the object has been given to
    // SetCommandObject.
    if (pair.object)
        pair.object->Release();
    return hr;
}

View::View(ViewClass* viewClass, IViewSite* site, IUnknown* document)
    : DocWindowViewBase(viewClass, site, nullptr)
    , mDesc(viewClass->Desc())
    , mClass(viewClass)
    , mDocument(document)
{
}

HRESULT View::GetTitle(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = (Window() ? KEL::String(mDesc.name) : ViewClassTitle(mDesc)).CopyRep();
    return S_OK;
}

IExtensionWindow* View::CreateViewWindow(WindowHandle parent, void* module)
{
    std::unique_ptr<ViewBase> window = CreateHRVViewWindow(mDesc.number, parent, static_cast<IDocViewClass*>(mClass),
        static_cast<IDocView2*>(this), Site(), module, mDocument);
    if (!window)
        return nullptr;
    // The window is registered and connected to the view before release() passes its ownership to
    // the caller.
    ViewWindowCreated(window.get());
    window->SetProxy(this);
    return window.release();
}

} // namespace HRV
