/*
 * Defines the extension document and document class bases. Each constructor asks the host's object
 * factory for a counterpart factory and has it make a counterpart bound to this object. A guard
 * keeps the count raised during that call. Afterwards calls are split between the object's own
 * tables and the counterpart: HandleMessage tries its own dispatch and then the counterpart;
 * OnAttach and OnNotify tell the counterpart and then the document's table; the class's command
 * handlers try the counterpart and then its own table. Interfaces looked up on the counterpart or
 * host document are cached without a reference.
 */
#include "hostframework/docview/CAFDocument.h"

#include <utility>

#include "hostframework/events/ComQuery.h"
#include "hostframework/services/CafFrameWork.h"

using vx::com::Ref;
using vx::hf::Query;
using vx::hf::QueryUnheld;

namespace {

// Returns an empty Ref when there is no host factory or CreateObject fails. The caller then simply
// ends up without a counterpart.
template <class I> Ref<I> MakeFactory(DWORD classKey)
{
    IHostClassObject* host = ObjectFactoryAccessor::Get();
    if (!host)
        return {};
    Ref<I> factory;
    if (FAILED(host->CreateObject(classKey, vx::com::IidOf<I>(), factory.PutVoid())))
        return {};
    return factory;
}

// Each call hands the caller a fresh copy of the string's rep.
HRESULT CopyString(const KEL::String& text, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.CopyRep();
    return S_OK;
}

// Keeps an object's count raised while it is handed to the host during its own construction,
// so that a reference the host takes and gives back cannot destroy it; the count is lowered
// again without destroying anything.
class ConstructionGuard {
public:
    explicit ConstructionGuard(std::atomic<ULONG>& count)
        : mCount(count)
    {
        mCount.fetch_add(1);
    }
    ~ConstructionGuard() { mCount.fetch_sub(1); }
    ConstructionGuard(const ConstructionGuard&) = delete;
    ConstructionGuard& operator=(const ConstructionGuard&) = delete;

private:
    std::atomic<ULONG>& mCount;
};

} // namespace

// ---- CAFDocument

CAFDocument::CAFDocument(IUnknown* hostDocument, IUnknown* classObject, DWORD flags)
    : mFlags(flags)
{
    // The host document is kept even if it answers neither IHostDocumentData nor
    // IHostDocumentLink, because the link is looked up from it later.
    mHostDocument = hostDocument;
    mHostDocumentData = QueryUnheld<IHostDocumentData>(hostDocument);
    mClassObject = Ref<IUnknown>(classObject);
    mClassData = Query<IDocumentClassData>(classObject);

    // Must come before the factory call and last through it: the counterpart receives `this` and
    // may AddRef and Release it.
    ConstructionGuard guard(mRefCount);
    if (const auto factory = MakeFactory<IDocumentCounterpartFactory>(kDocumentCounterpartClassKey)) {
        // Bit 30 of `flags` becomes the 1/0 argument, for example 0x40000000 gives 1. If the host
        // does not make a counterpart, mCounterpart stays empty, and every counterpart lookup
        // below yields null.
        factory->CreateCounterpart(classObject, hostDocument, static_cast<ICustomDocument2*>(this),
            (flags & (1u << 30)) ? 1 : 0, mCounterpart.Put());
    }
}

CAFDocument::~CAFDocument()
{
    // The class object goes first, then the counterpart, the class data last.
    mClassObject.Reset();
    mCounterpart.Reset();
}

const KEL::InterfaceMapEntry* CAFDocument::GetInterfaceMap()
{
    static const KEL::InterfaceMapEntry map[] = {
        KEL::MapEntry<CAFDocument, ICustomDocument2>(),
        KEL::MapEntry<CAFDocument, ICustomDocument>(),
        KEL::MapEntry<CAFDocument, ICAFCommandHandler>(),
        KEL::MapEntry<CAFDocument, IObserver>(),
        KEL::MapEntry<CAFDocument, IMessageHandler>(),
        KEL::kMapEnd,
    };
    return map;
}

HRESULT CAFDocument::QueryInterface(REFIID iid, void** out)
{
    return InternalQueryInterface(this, GetInterfaceMap(), iid, out);
}

ULONG CAFDocument::AddRef()
{
    return InternalAddRef();
}

ULONG CAFDocument::Release()
{
    return ReleaseObject(this);
}

HRESULT CAFDocument::GetName(IKELString** out)
{
    return CopyString(mName, out);
}

HRESULT CAFDocument::CanClose(WORD* canClose)
{
    if (!canClose)
        return E_POINTER;
    *canClose = 0xFFFF;
    return S_OK;
}

HRESULT CAFDocument::DisconnectSender()
{
    CAFMessageSender::Disconnect();
    return S_OK;
}

HRESULT CAFDocument::GetView(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CAFDocument::GetFlags(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = mFlags;
    return S_OK;
}

HRESULT CAFDocument::GetHostDocumentLink(IHostDocumentLink** out)
{
    if (!out)
        return E_POINTER;
    // The link is looked up again on each call while it is null, and kept once found. The caller
    // gets its own AddRef because the cache holds none.
    if (!mHostDocumentLink)
        mHostDocumentLink = QueryUnheld<IHostDocumentLink>(mHostDocument);
    *out = mHostDocumentLink;
    if (*out)
        (*out)->AddRef();
    return *out ? S_OK : E_NOINTERFACE;
}

HRESULT CAFDocument::GetChildObject(DWORD, DWORD, IUnknown** out, DWORD* cookie)
{
    if (out)
        *out = nullptr;
    if (cookie)
        *cookie = 0;
    return E_NOTIMPL;
}

HRESULT CAFDocument::SetTitle(DWORD, IKELString* title)
{
    mTitle = KEL::String(title);
    return S_OK;
}

HRESULT CAFDocument::GetTitle(IKELString** out)
{
    return CopyString(mTitle, out);
}

HRESULT CAFDocument::GetState(DWORD* state)
{
    if (!state)
        return E_POINTER;
    *state = mState;
    return S_OK;
}

HRESULT CAFDocument::GetStore(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

IMessageHandler* CAFDocument::CounterpartHandler()
{
    // The separate flag makes a counterpart that lacks IMessageHandler be asked only once.
    // CounterpartSubject tests the pointer instead, so it asks again on every call while the
    // answer is null.
    if (!mHandlerFetched) {
        mCounterpartHandler = QueryUnheld<IMessageHandler>(mCounterpart.Get());
        mHandlerFetched = true;
    }
    return mCounterpartHandler;
}

IObserver* CAFDocument::CounterpartObserver()
{
    if (!mObserverFetched) {
        mCounterpartObserver = QueryUnheld<IObserver>(mCounterpart.Get());
        mObserverFetched = true;
    }
    return mCounterpartObserver;
}

ISubject* CAFDocument::CounterpartSubject()
{
    if (!mCounterpartSubject)
        mCounterpartSubject = QueryUnheld<ISubject>(mCounterpart.Get());
    return mCounterpartSubject;
}

HRESULT CAFDocument::HandleMessage(IMessage* message)
{
    // Only an accepted message tries the document's event table and then its handler chain. A
    // message that is refused or unhandled goes to the counterpart, and 0 is returned when there
    // is none.
    if (Accepts(message) == S_OK) {
        if (DispatchMessageEvent(this, message))
            return 1;
        if (CAFMessageHandler::HandleMessage(message))
            return 1;
    }
    IMessageHandler* counterpart = CounterpartHandler();
    return counterpart ? counterpart->HandleMessage(message) : 0;
}

HRESULT CAFDocument::OnAttach(ISubject* subject)
{
    // The counterpart's result is ignored; what the caller sees is the document's own table
    // result.
    if (IObserver* counterpart = CounterpartObserver())
        counterpart->OnAttach(subject);
    return CAFEventHandlerT<1>::OnAttach(subject);
}

HRESULT CAFDocument::OnNotify(ISubject* subject, DWORD eventId, ULONGLONG a, ULONGLONG b)
{
    if (IObserver* counterpart = CounterpartObserver())
        counterpart->OnNotify(subject, eventId, a, b);
    return CAFEventHandlerT<1>::OnNotify(subject, eventId, a, b);
}

HRESULT CAFDocument::SendUpdate(const DWORD* record)
{
    if (!record)
        return E_POINTER;
    ISubject* subject = CounterpartSubject();
    if (!subject)
        return E_FAIL;
    // For a record {7, x, y} the subject gets event id 7 and the address of x as an integer. The
    // record must stay valid for the whole Notify call.
    return subject->Notify(record[0], reinterpret_cast<std::uintptr_t>(record + 1));
}

// ---- CAFDocumentClassBase

CAFDocumentClassBase::CAFDocumentClassBase(const KEL::String& name, std::uintptr_t value, const GUID* classGuid,
    DWORD kind, DWORD options, std::uintptr_t argument)
    : mName(name)
    , mValue(value)
    , mClassGuid(classGuid)
    , mKind(kind)
    , mOptions(options)
{
    // Same guard as in the document constructor: the counterpart factory receives `this` while the
    // count is still at its constructor value.
    ConstructionGuard guard(mRefCount);
    if (const auto factory = MakeFactory<IClassCounterpartFactory>(kClassCounterpartClassKey)) {
        factory->CreateCounterpart(mCounterpart.Put(), static_cast<ICustomDocClass*>(this), argument);
        // Borrowed from the counterpart and null when the counterpart lacks IDocumentClassData. It
        // is only set when a counterpart was made.
        mCounterpartData = QueryUnheld<IDocumentClassData>(mCounterpart.Get());
    }
}

CAFDocumentClassBase::~CAFDocumentClassBase()
{
    // The host object goes first, then the counterpart, the commands last.
    ForgetHostObject();
    mCounterpart.Reset();
}

void CAFDocumentClassBase::ForgetHostObject()
{
    if (mHostObject.object)
        Ref<IUnknown>::Adopt(std::exchange(mHostObject, HostClassObjectPair {}).object).Reset();
}

const KEL::InterfaceMapEntry* CAFDocumentClassBase::GetInterfaceMap()
{
    static const KEL::InterfaceMapEntry map[] = {
        KEL::MapEntry<CAFDocumentClassBase, ICustomDocClass>(),
        KEL::MapEntry<CAFDocumentClassBase, ICAFClassObject>(),
        KEL::MapEntry<CAFDocumentClassBase, ICAFCommandHandler>(),
        KEL::MapEntry<CAFDocumentClassBase, IObserver>(),
        KEL::MapEntry<CAFDocumentClassBase, IMessageHandler>(),
        KEL::kMapEnd,
    };
    return map;
}

HRESULT CAFDocumentClassBase::QueryInterface(REFIID iid, void** out)
{
    const HRESULT hr = InternalQueryInterface(this, GetInterfaceMap(), iid, out);
    // What the class does not answer itself, its counterpart may (the class data it is asked for).
    if (hr == E_NOINTERFACE && mCounterpart && iid == IDocumentClassData::kIid)
        return mCounterpart->QueryInterface(iid, out);
    return hr;
}

ULONG CAFDocumentClassBase::AddRef()
{
    return InternalAddRef();
}

ULONG CAFDocumentClassBase::Release()
{
    return ReleaseObject(this);
}

HRESULT CAFDocumentClassBase::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = mClassGuid;
    return S_OK;
}

HRESULT CAFDocumentClassBase::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = mKind;
    return S_OK;
}

HRESULT CAFDocumentClassBase::IsCategory(const GUID* guid)
{
    if (!guid || !mClassGuid)
        return S_FALSE;
    // The pointer comparison is a shortcut; otherwise the two GUID values are compared.
    return guid == mClassGuid || *guid == *mClassGuid ? S_OK : S_FALSE;
}

HRESULT CAFDocumentClassBase::GetName(IKELString** out)
{
    return CopyString(mName, out);
}

HRESULT CAFDocumentClassBase::GetOptions(DWORD* options)
{
    if (!options)
        return E_POINTER;
    *options = mOptions;
    return S_OK;
}

HRESULT CAFDocumentClassBase::InsertCommands(std::uintptr_t argument)
{
    // The handler comes back through this class's own QueryInterface, so RegisterCommands receives
    // this object. Its result is ignored and 0 is always returned.
    const auto handler = Query<ICAFCommandHandler>(static_cast<ICustomDocClass*>(this));
    RegisterCommands(handler.Get(), argument);
    return 0;
}

HRESULT CAFDocumentClassBase::GetValue(std::uintptr_t* value)
{
    if (!value)
        return E_POINTER;
    *value = mValue;
    return S_OK;
}

Ref<ICAFCommandHandler> CAFDocumentClassBase::CounterpartCommands()
{
    // Queried afresh on every call and held only for the duration of that call.
    return Query<ICAFCommandHandler>(mCounterpart.Get());
}

HRESULT CAFDocumentClassBase::OnCommand(DWORD id)
{
    const auto counterpart = CounterpartCommands();
    if (!counterpart)
        return S_FALSE;
    const HRESULT hr = counterpart->OnCommand(id);
    // A result of 0 from the counterpart means handled. Any other value, S_FALSE included, falls
    // through to the class's own event table. Without a counterpart the class table is never
    // consulted.
    return hr == 0 ? 0 : DispatchCommand(this, id);
}

HRESULT CAFDocumentClassBase::OnCommandEnable(DWORD id, ICommandEnabler* enabler)
{
    const auto counterpart = CounterpartCommands();
    if (!counterpart)
        return S_FALSE;
    const HRESULT hr = counterpart->OnCommandEnable(id, enabler);
    return hr == 0 ? 0 : DispatchCommandEnable(this, id, enabler);
}

HRESULT CAFDocumentClassBase::OnCommandNotify(DWORD id, DWORD code, ULONGLONG a, ULONGLONG b)
{
    const auto counterpart = CounterpartCommands();
    if (!counterpart)
        return S_FALSE;
    const HRESULT hr = counterpart->OnCommandNotify(id, code, a, b);
    return hr == 0 ? 0 : DispatchCommandNotify(this, id, code, a, b);
}
