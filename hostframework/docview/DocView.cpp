/*
 * Defines the view side of the document framework. A window holder makes an extension window for a
 * host client. A view base registers with its view class and reports to its site. A window view
 * combines both and adds a stricter close. The view class pairs with a host-made counterpart and
 * counts its views. An enumerator steps through an array of interface ids that the caller keeps.
 * Closing takes the site out of the view under a local reference that keeps the view alive. Each
 * enumerator raises the module lock count while it exists.
 */
#include "hostframework/docview/DocView.h"

#include <utility>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/services/CafFrameWork.h"

using vx::com::MakeRef;
using vx::com::Ref;
using vx::hf::Query;

namespace {

// A null `out` is not an error here; the caller just gets nothing, and S_OK is still returned.
template <class I> HRESULT HandOut(I* object, I** out)
{
    if (!out)
        return S_OK;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

} // namespace

// ---- OwlExtClientWindowBase

OwlExtClientWindowBase::~OwlExtClientWindowBase()
{
    DestroyWindow();
}

HRESULT OwlExtClientWindowBase::Attach(IHostClient* client, WindowHandle* window)
{
    // A holder attaches only once while its window exists, and this check comes before the client
    // check.
    if (mWindow)
        return E_FAIL;
    if (!client)
        return E_POINTER;
    mClient = client;
    WindowHandle parent = 0;
    // The result is ignored; the window is made with a 0 parent if the client does not set one.
    client->GetParentWindow(&parent);
    // The window only moves into mWindow after Create succeeds. On failure the unique_ptr deletes
    // it, mWindow stays empty and Attach can be tried again.
    std::unique_ptr<IExtensionWindow> created(CreateViewWindow(parent, mModule));
    if (!created || !created->Create())
        return E_FAIL;
    mWindow = std::move(created);
    if (window)
        *window = mWindow->Handle();
    return S_OK;
}

HRESULT OwlExtClientWindowBase::GetClient(IHostClient** out)
{
    if (!out)
        return E_POINTER;
    *out = mClient;
    if (mClient)
        mClient->AddRef();
    return S_OK;
}

HRESULT OwlExtClientWindowBase::Detach()
{
    DestroyWindow();
    mClient = nullptr;
    return S_OK;
}

void OwlExtClientWindowBase::DestroyWindow()
{
    // Moving out first empties mWindow before Destroy runs, so a second call, from Detach or the
    // destructor, does nothing.
    if (const auto window = std::move(mWindow))
        window->Destroy();
}

// ---- DocViewBase

DocViewBase::DocViewBase(OwlDocViewClassBase* viewClass, IViewSite* site)
    : mViewClass(viewClass)
    , mSite(site)
{
    // Raises the class's view count; the destructor lowers it again, so GetViewCount reflects the
    // live views.
    if (mViewClass)
        mViewClass->AddViewRef(this);
}

DocViewBase::~DocViewBase()
{
    if (mViewClass) {
        mViewClass->ReleaseViewRef(this);
        mViewClass.Reset();
    }
    mSite.Reset();
}

const KEL::InterfaceMapEntry* DocViewBase::GetInterfaceMap()
{
    static const KEL::InterfaceMapEntry map[] = {
        KEL::MapEntry<DocViewBase, IDocView2>(),
        KEL::MapEntry<DocViewBase, IDocView>(),
        KEL::MapEntry<DocViewBase, IView>(),
        KEL::MapEntry<DocViewBase, IDocViewPlace>(),
        KEL::MapEntry<DocViewBase, ICAFCommandHandler>(),
        KEL::MapEntry<DocViewBase, IObserver>(),
        KEL::MapEntry<DocViewBase, IMessageHandler>(),
        KEL::kMapEnd,
    };
    return map;
}

HRESULT DocViewBase::QueryInterface(REFIID iid, void** out)
{
    return InternalQueryInterface(this, GetInterfaceMap(), iid, out);
}

ULONG DocViewBase::AddRef()
{
    return InternalAddRef();
}

ULONG DocViewBase::Release()
{
    return ReleaseObject(this);
}

HRESULT DocViewBase::GetTitle(IKELString** out)
{
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT DocViewBase::CanClose(WORD* canClose)
{
    // The site may write into canClose. Without a site canClose is left untouched, and S_OK is
    // returned either way.
    if (mSite)
        mSite->QueryClose(this, canClose, this);
    return S_OK;
}

HRESULT DocViewBase::Close()
{
    // The site's reference may be the last one: stay alive until the call is over.
    const Ref<DocViewBase> alive(this);
    ReleaseSite();
    return S_OK;
}

void DocViewBase::ReleaseSite()
{
    // The site is moved out before ViewClosed, so a second Close finds no site and notifies
    // nobody.
    if (const auto site = std::move(mSite))
        site->ViewClosed(this);
}

HRESULT DocViewBase::SetNumberA(DWORD a)
{
    mA = a;
    return S_OK;
}

HRESULT DocViewBase::GetNumberA(DWORD* a)
{
    if (!a)
        return E_POINTER;
    *a = mA;
    return S_OK;
}

HRESULT DocViewBase::GetViewId(DWORD* classNumber, DWORD* instance)
{
    if (!classNumber || !instance)
        return E_POINTER;
    *classNumber = 0;
    if (mViewClass)
        mViewClass->GetClassId(classNumber);
    *instance = (mB << 16) | (mA & 0xFFFF);
    return S_OK;
}

HRESULT DocViewBase::Initialise()
{
    // The class may pass this query on to its counterpart. If neither answers, the class is not
    // told.
    if (const auto link = Query<IViewClassLink>(mViewClass.Get()))
        link->ViewInitialised(this);
    if (mSite)
        mSite->ViewInitialised(this, mSite.Get());
    return S_OK;
}

HRESULT DocViewBase::GetViewClass(IUnknown** out)
{
    return HandOut<IUnknown>(mViewClass ? static_cast<IDocViewClass*>(mViewClass.Get()) : nullptr, out);
}

HRESULT DocViewBase::GetSite(IViewSite** out)
{
    return HandOut(mSite.Get(), out);
}

HRESULT DocViewBase::GetExtra(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT DocViewBase::GetNumberB(DWORD* b)
{
    if (!b)
        return E_POINTER;
    *b = mB;
    return S_OK;
}

HRESULT DocViewBase::SetNumberB(DWORD b)
{
    mB = b;
    return S_OK;
}

HRESULT DocViewBase::GetPlaceHigh(WORD* out)
{
    if (!out)
        return E_POINTER;
    *out = WORD(mB & 0xFFFF);
    return S_OK;
}

// ---- DocWindowViewBase

DocWindowViewBase::DocWindowViewBase(OwlDocViewClassBase* viewClass, IViewSite* site, void* module)
    : OwlExtClientWindowBase(module)
    , DocViewBase(viewClass, site)
{
}

HRESULT DocWindowViewBase::QueryInterface(REFIID iid, void** out)
{
    // IClientWindow is answered here ahead of the view table. A null `out` falls through to the
    // base, which handles it.
    if (out && iid == IClientWindow::kIid) {
        *out = static_cast<IClientWindow*>(this);
        AddRef();
        return S_OK;
    }
    return DocViewBase::QueryInterface(iid, out);
}

HRESULT DocWindowViewBase::CanClose(WORD* canClose)
{
    // Without a window the flag stays 0, so such a view always refuses to close and the site is
    // not asked.
    WORD flag = 0;
    if (IExtensionWindow* window = Window())
        flag = window->CanClose() ? 0xFFFF : 0;
    if (canClose)
        *canClose = flag;
    if (flag == 0)
        return 1;
    if (IViewSite* site = Site())
        site->QueryClose(this, &flag);
    if (canClose)
        *canClose = flag;
    // 0 means the view may close, 1 means it refuses. The site is only asked once the window has
    // agreed.
    return flag != 0 ? 0 : 1;
}

HRESULT DocWindowViewBase::Close()
{
    // mClosed makes a second Close return at once, after the client and site are already gone.
    if (mClosed)
        return S_OK;
    // A nonzero LetGo aborts the close with that result, leaving the client, window and site in
    // place.
    if (IHostClient* client = Client())
        if (const HRESULT hr = client->LetGo())
            return hr;
    ClearClient();
    mClosed = 1;
    // The site's reference may be the last one: stay alive until the call is over.
    const Ref<DocWindowViewBase> alive(this);
    DestroyWindow();
    ReleaseSite();
    return S_OK;
}

// ---- OwlDocViewClassBase

OwlDocViewClassBase::OwlDocViewClassBase(
    const KEL::String& name, const GUID* category, DWORD value, const wchar_t* title)
    : mName(name)
    , mTitle(title ? KEL::String(title) : name)
    , mCategory(category)
    , mValue(value)
{
    // Handed to the host while it is being built: keep the count up so that a reference the host
    // takes and gives back cannot destroy it.
    mRefCount.fetch_add(1);
    if (IHostClassObject* host = ObjectFactoryAccessor::Get()) {
        Ref<IGenericClassObject> factory;
        if (SUCCEEDED(
                host->CreateObject(kViewClassCounterpartClassKey, IGenericClassObject::kIid, factory.PutVoid()))) {
            Ref<IUnknown> counterpart;
            if (SUCCEEDED(
                    factory->CreateInstance(static_cast<IDocViewClass*>(this), IUnknown::kIid, counterpart.PutVoid())))
                mCounterpart = std::move(counterpart);
        }
    }
    // The count drops back without any destroy check, the same as ConstructionGuard does for
    // documents.
    mRefCount.fetch_sub(1);
}

const KEL::InterfaceMapEntry* OwlDocViewClassBase::GetInterfaceMap()
{
    static const KEL::InterfaceMapEntry map[] = {
        KEL::MapEntry<OwlDocViewClassBase, IDocViewClass>(),
        KEL::MapEntry<OwlDocViewClassBase, IViewClass>(),
        KEL::MapEntry<OwlDocViewClassBase, ICAFClassObject>(),
        KEL::kMapEnd,
    };
    return map;
}

HRESULT OwlDocViewClassBase::QueryInterface(REFIID iid, void** out)
{
    const HRESULT hr = InternalQueryInterface(this, GetInterfaceMap(), iid, out);
    // Unlike the document class, every id missing from the table is passed on to the counterpart.
    if (hr == E_NOINTERFACE && mCounterpart)
        return mCounterpart->QueryInterface(iid, out);
    return hr;
}

ULONG OwlDocViewClassBase::AddRef()
{
    return InternalAddRef();
}

ULONG OwlDocViewClassBase::Release()
{
    return ReleaseObject(this);
}

HRESULT OwlDocViewClassBase::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = mCategory;
    return S_OK;
}

HRESULT OwlDocViewClassBase::GetIdText(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = (mTitle.IsEmpty() ? mName : mTitle).CopyRep();
    return S_OK;
}

HRESULT OwlDocViewClassBase::IsCategory(const GUID* guid)
{
    if (!guid || !mCategory)
        return S_FALSE;
    return guid == mCategory || *guid == *mCategory ? S_OK : S_FALSE;
}

HRESULT OwlDocViewClassBase::GetName(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = mName.CopyRep();
    return S_OK;
}

HRESULT OwlDocViewClassBase::GetModuleInstance(void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT OwlDocViewClassBase::GetValue(DWORD* value)
{
    if (!value)
        return E_POINTER;
    *value = mValue;
    return S_OK;
}

HRESULT OwlDocViewClassBase::Initialise()
{
    // A counterpart that does not answer the link is skipped.
    if (const auto link = Query<IViewClassLink>(static_cast<IDocViewClass*>(this)))
        link->ClassInitialised();
    if (const auto handler = Query<ICAFCommandHandler>(static_cast<IDocViewClass*>(this)))
        InsertCommands(handler.Get());
    return S_OK;
}

void OwlDocViewClassBase::SetCommandObject(BYTE flag, IUnknown* object)
{
    // The Ref takes its own reference to `object` and releases the object it held before.
    mCommandObject = Ref<IUnknown>(object);
    mFlag = flag;
}

HRESULT OwlDocViewClassBase::AddViewRef(IDocView2*)
{
    mViewCount.fetch_add(1);
    return S_OK;
}

HRESULT OwlDocViewClassBase::ReleaseViewRef(IDocView2*)
{
    mViewCount.fetch_sub(1);
    return S_OK;
}

HRESULT OwlDocViewClassBase::GetViewCount(DWORD, DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = mViewCount.load();
    return S_OK;
}

// ---- KELCOM::IterEnum

namespace KELCOM {

// A function-local static, so it exists before any enumerator uses it, whatever the order of
// initialisation.
std::atomic<long>& ModuleLockCount()
{
    static std::atomic<long> count { 0 };
    return count;
}

namespace {

class IterEnum : public IEnumInterface, public KEL::CComObjectRoot {
public:
    // `position` may differ from `first` when cloning; Reset always returns to `first`.
    IterEnum(IUnknown* owner, const GUID* const* first, const GUID* const* end, const GUID* const* position)
        : mPosition(position)
        , mOwner(owner)
        , mFirst(first)
        , mEnd(end)
    {
        ModuleLockCount().fetch_add(1);
    }
    ~IterEnum() override
    {
        mOwner.Reset(); // while the module is still locked
        ModuleLockCount().fetch_sub(1);
    }

    static const KEL::InterfaceMapEntry* GetInterfaceMap()
    {
        static const KEL::InterfaceMapEntry map[] = { KEL::MapEntry<IterEnum, IEnumInterface>(), KEL::kMapEnd };
        return map;
    }

    HRESULT Next(ULONG count, GUID* items, ULONG* fetched) override
    {
        // `fetched` may be null only when asking for exactly one id.
        if (!items || (!fetched && count != 1))
            return E_POINTER;
        ULONG copied = 0;
        // Copies GUID values, not pointers. Asking for 3 with 2 ids left copies 2, reports 2 and
        // returns S_FALSE.
        while (copied < count && mPosition != mEnd)
            items[copied++] = **mPosition++;
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        ULONG skipped = 0;
        while (skipped < count && mPosition != mEnd) {
            ++mPosition;
            ++skipped;
        }
        // Skipping past the end stops at the end and returns S_FALSE.
        return skipped == count ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        mPosition = mFirst;
        return S_OK;
    }

    HRESULT Clone(IEnumInterface** out) override;

private:
    const GUID* const* mPosition;
    Ref<IUnknown> mOwner; // may be null
    const GUID* const* mFirst;
    const GUID* const* mEnd;
};

class IterEnumObject final : public IterEnum {
public:
    using IterEnum::IterEnum;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return InternalQueryInterface(static_cast<IterEnum*>(this), GetInterfaceMap(), iid, out);
    }
    ULONG AddRef() override { return InternalAddRef(); }
    ULONG Release() override
    {
        // The module stays locked while the object is destroyed.
        ModuleLockCount().fetch_add(1);
        const ULONG count = ReleaseObject(this);
        ModuleLockCount().fetch_sub(1);
        return count;
    }
};

HRESULT IterEnum::Clone(IEnumInterface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vx::hf::Guarded("interface id enumerator: clone", [&] {
        // The clone shares the same array, the current position and the owner. The array must
        // outlive every clone.
        const auto copy = MakeRef<IterEnumObject>(mOwner.Get(), mFirst, mEnd, mPosition);
        return copy->QueryInterface(IEnumInterface::kIid, reinterpret_cast<void**>(out));
    });
}

} // namespace
} // namespace KELCOM

HRESULT CreateInterfaceIdEnumerator(const GUID* const* ids, ULONG count, IEnumInterface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!ids && count)
        return E_INVALIDARG;
    // No owner is held and the array is not copied, so `ids` must stay valid as long as the
    // enumerator and its clones. A null `ids` with count 0 gives an empty enumerator.
    return vx::hf::Guarded("interface id enumerator",
        [&] { *out = MakeRef<KELCOM::IterEnumObject>(nullptr, ids, ids + count, ids).Detach(); });
}
