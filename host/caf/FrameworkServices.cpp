/*
 * Host-side services that extensions reach through the framework class object: a subject/observer
 * registry, a GUID-to-type-index registry, message creation and routing, registration lists, the
 * host class object with its class-key dispatch, unit and channel objects, application services
 * such as message boxes and help, and command and class-counterpart factories.
 * FrameworkClassObject answers each interface with a separate service object, and
 * HostClassObject::CreateObject tries class keys in a fixed order, falling back to the pluggable
 * class providers. Shared lists are guarded by mutexes. Observers, receivers, providers and
 * handlers are copied out under the lock and called after it is released, so they may call back
 * into the same service.
 */
#include "host/caf/FrameworkServices.h"
#include "host/caf/PlotStateRegistrar.h"

#include "host/caf/Documents.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "com/Ref.h"
#include "foundation/ResString.h"
#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/EventDrawInterfaces.h"
#include "log/Log.h"
#include "ui/Desktop.h"

namespace caf {
namespace {

// Message-box buttons by the low four bits of the style, in the order they are shown.
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7,
              kIdTryAgain = 10, kIdContinue = 11;

// Maps the button-set nibble to the buttons in display order; DefaultMessageBoxAnswer indexes this
// list with the default-button nibble.
std::vector<int> ButtonsOf(UINT style)
{
    switch (style & 0xF) {
    case 1:
        return { kIdOk, kIdCancel };
    case 2:
        return { kIdAbort, kIdRetry, kIdIgnore };
    case 3:
        return { kIdYes, kIdNo, kIdCancel };
    case 4:
        return { kIdYes, kIdNo };
    case 5:
        return { kIdRetry, kIdCancel };
    case 6:
        return { kIdCancel, kIdTryAgain, kIdContinue };
    // Covers 0 and every nibble above 6, so the list is never empty and buttons.front() is always
    // valid.
    default:
        return { kIdOk };
    }
}

std::string Utf8(const std::wstring& text)
{
    return KEL::String(text).Utf8();
}

// Whether two interface pointers belong to one object (the same IUnknown identity).
bool SameObject(IUnknown* a, IUnknown* b)
{
    // Compares IUnknown pointers because two interface pointers of one object can differ, but
    // their IUnknown is the same; a null on either side or a failed query counts as not the same
    // object.
    if (!a || !b)
        return false;
    const auto ia = vx::com::Query<IUnknown>(a);
    if (!ia)
        return false;
    const auto ib = vx::com::Query<IUnknown>(b);
    return ib && ia.Get() == ib.Get();
}

// No exception leaves an interface method: running out of memory is E_OUTOFMEMORY, anything
// else (a message-box handler that throws, say) is logged as the library's and answered with
// its failure code.
template <class F> HRESULT Guarded(F&& body) noexcept
{
    return vx::hf::Guarded("libcaf", std::forward<F>(body));
}

// Forwards the query to one of the host's service objects, so the identity handed out is that
// object's, not the caller's.
template <class I> HRESULT Hand(I& object, REFIID iid, void** out)
{
    return object.QueryInterface(iid, out);
}

} // namespace

int DefaultMessageBoxAnswer(UINT style)
{
    const std::vector<int> buttons = ButtonsOf(style);
    // The default-button nibble is a zero-based index into the shown buttons; style 0x0104 gives
    // buttons {Yes, No} and index 1, so the answer is No (7).
    const std::size_t defaultButton = (style >> 8) & 0xF; // MB_DEFBUTTON1..4
    // An index past the shown buttons falls back to the first one: style 0x0300 with the OK-only
    // set gives index 3 against one button, so OK (1) is answered.
    return defaultButton < buttons.size() ? buttons[defaultButton] : buttons.front();
}

// ---- SubjectRegistry

HRESULT SubjectRegistry::Attach(ISubject* subject, IObserver* observer)
{
    return Guarded([&]() -> HRESULT {
        if (!subject || !observer)
            return E_POINTER;
        std::lock_guard lock(mMutex);
        // A whole-subject subscription has no event id; attaching the same pair twice keeps one
        // entry and reports S_FALSE.
        for (const Subscription& s : mSubscriptions)
            if (s.subject == subject && s.observer == observer && !s.eventId)
                return S_FALSE;
        // Per-event subscriptions for the same pair stay beside this one; Notify still calls the
        // observer once per event.
        mSubscriptions.push_back({ subject, observer, std::nullopt, 0 });
        return S_OK;
    });
}

HRESULT SubjectRegistry::AttachForEvent(ISubject* subject, IObserver* observer, DWORD eventId, LONG flags)
{
    return Guarded([&]() -> HRESULT {
        if (!subject || !observer)
            return E_POINTER;
        std::lock_guard lock(mMutex);
        // Only a subscription for this exact event matches, not a whole-subject one; a repeat
        // replaces its flags and reports S_FALSE.
        for (Subscription& s : mSubscriptions)
            if (s.subject == subject && s.observer == observer && s.eventId == eventId) {
                s.flags = flags;
                return S_FALSE;
            }
        mSubscriptions.push_back({ subject, observer, eventId, flags });
        return S_OK;
    });
}

HRESULT SubjectRegistry::Detach(ISubject* subject, IObserver* observer)
{
    std::lock_guard lock(mMutex);
    // Removes every subscription of the pair, both the whole-subject one and each per-event one;
    // S_FALSE if none existed.
    const auto removed = std::erase_if(
        mSubscriptions, [&](const Subscription& s) { return s.subject == subject && s.observer == observer; });
    return removed ? S_OK : S_FALSE;
}

HRESULT SubjectRegistry::ForgetSubject(ISubject* subject)
{
    std::lock_guard lock(mMutex);
    // Drops the subject's subscriptions without calling any observer.
    std::erase_if(mSubscriptions, [&](const Subscription& s) { return s.subject == subject; });
    return S_OK;
}

HRESULT SubjectRegistry::ForgetObserver(IObserver* observer)
{
    std::lock_guard lock(mMutex);
    std::erase_if(mSubscriptions, [&](const Subscription& s) { return s.observer == observer; });
    return S_OK;
}

// Returns the flags of the first subscription, in attach order, that covers the event; a
// whole-subject subscription covers every event and carries flags 0.
std::optional<LONG> SubjectRegistry::MatchingFlags(ISubject* subject, IObserver* observer, DWORD eventId)
{
    std::lock_guard lock(mMutex);
    for (const Subscription& s : mSubscriptions)
        if (s.subject == subject && s.observer == observer && (!s.eventId || *s.eventId == eventId))
            return s.flags;
    return std::nullopt;
}

HRESULT SubjectRegistry::Notify(ISubject* subject, DWORD eventId, ULONGLONG value)
{
    return Guarded([&]() -> HRESULT {
        if (!subject)
            return E_POINTER;
        // Observers are called without the lock, so they may subscribe and unsubscribe while they
        // are notified. Each is asked once, and only while it is still subscribed: an observer that
        // an earlier one removed (or destroyed) is not called.
        std::vector<IObserver*> observers;
        {
            std::lock_guard lock(mMutex);
            // The subject's observers are collected once each, in the order they first subscribed,
            // even when several subscriptions match the event.
            for (const Subscription& s : mSubscriptions)
                if (s.subject == subject && (!s.eventId || *s.eventId == eventId)
                    && std::find(observers.begin(), observers.end(), s.observer) == observers.end())
                    observers.push_back(s.observer);
        }
        // MatchingFlags re-checks under the lock before each call, so an observer detached by an
        // earlier observer during this same Notify is skipped.
        for (IObserver* observer : observers)
            if (const std::optional<LONG> flags = MatchingFlags(subject, observer, eventId))
                observer->OnNotify(subject, eventId, static_cast<ULONGLONG>(static_cast<std::int64_t>(*flags)), value);
        return S_OK;
    });
}

// ---- TypeIdRegistry

HRESULT TypeIdRegistry::GetTypeIndex(REFGUID guid, WORD* index)
{
    return Guarded([&]() -> HRESULT {
        if (!index)
            return E_POINTER;
        *index = 0;
        std::lock_guard lock(mMutex);
        // A GUID keeps the index it was first given; asking again returns the same index.
        if (auto it = mIndexes.find(guid); it != mIndexes.end()) {
            *index = it->second;
            return S_OK;
        }
        // Indexes are handed out in order of first request: the first new GUID gets
        // kFirstTypeIndex, the next kFirstTypeIndex + 1.
        const std::size_t next = kFirstTypeIndex + mGuids.size();
        // Once the index range is used up, new GUIDs fail with *index left at 0, while known GUIDs
        // keep resolving.
        if (next >= kTypeIndexLimit)
            return E_OUTOFMEMORY;
        mGuids.push_back(guid);
        mIndexes.emplace(guid, static_cast<WORD>(next));
        *index = static_cast<WORD>(next);
        return S_OK;
    });
}

HRESULT TypeIdRegistry::GetTypeGuid(WORD index, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    *guid = GUID_NULL;
    std::lock_guard lock(mMutex);
    // Indexes below kFirstTypeIndex or not yet handed out fail, and *guid stays GUID_NULL.
    if (index < kFirstTypeIndex || std::size_t(index - kFirstTypeIndex) >= mGuids.size())
        return E_INVALIDARG;
    *guid = mGuids[index - kFirstTypeIndex];
    return S_OK;
}

// ---- Messages

HostMessage::HostMessage(WORD typeIndex, DWORD id, DWORD flags, const void* payload)
    : mTypeIndex(typeIndex)
    , mId(id)
    , mFlags(flags)
{
    if (!payload)
        return;
    // With the high bit set, the payload starts with a field descriptor and its size decides how
    // many bytes are copied.
    if (id & 0x80000000u) {
        DWORD descriptor = 0;
        std::memcpy(&descriptor, payload, sizeof descriptor);
        const std::size_t size = RecordSize(descriptor);
        // MessageCreator::CreateMessage checks the descriptor first, so this throw is only reached
        // when the message is constructed some other way.
        if (size == 0)
            throw std::invalid_argument("host message: a record field of no known kind");
        const auto* bytes = static_cast<const unsigned char*>(payload);
        mRecord.assign(bytes, bytes + size);
        return;
    }
    // Without the high bit, a payload whose first word repeats the id is a record: id, one word,
    // descriptor, then the fields.
    if (const std::size_t size = IdRecordSize(id, payload)) {
        const auto* bytes = static_cast<const unsigned char*>(payload);
        mRecord.assign(bytes, bytes + size);
        mIdRecord = true;
        return;
    }
    // Otherwise the payload is two words, a type id and a count, read by GetPayload.
    const auto* words = static_cast<const DWORD*>(payload);
    mPayload[0] = words[0];
    mPayload[1] = words[1];
    // A nonzero count sets kFlagPayload on top of the caller's flags, so GetFlags shows it.
    if (mPayload[1] != 0)
        mFlags |= IMessage::kFlagPayload;
}

std::size_t HostMessage::IdRecordSize(DWORD id, const void* payload)
{
    DWORD words[3] = {};
    std::memcpy(words, payload, sizeof words[0]);
    // Only the first word is read before the id check, so a plain two-word payload is never read
    // past its first word here.
    if (words[0] != id)
        return 0;
    std::memcpy(words, payload, sizeof words);
    const std::size_t size = RecordSize(words[2]);
    if (size == 0)
        throw std::invalid_argument("host message: a record field of no known kind");
    // The two leading words plus the descriptor and its fields: payload {id, x, 0x1} gives 8 + (4
    // + 4) = 16 bytes.
    return 2 * sizeof(DWORD) + size;
}

std::size_t HostMessage::RecordSize(DWORD descriptor)
{
    // Starts at four bytes for the descriptor word itself; descriptor 0 therefore means a record
    // with no fields, four bytes long.
    std::size_t size = sizeof(DWORD);
    // One nibble per field, lowest first, until the remaining bits are zero: 0x31 is a 4-byte
    // field then an 8-byte field, 4 + 4 + 8 = 16.
    for (; descriptor != 0; descriptor >>= 4) {
        switch (descriptor & 0xF) {
        case 1:
        case 2:
        case 4:
            size += 4;
            break;
        case 3:
        case 7:
            size += 8;
            break;
        // Any other nibble, including a zero inside the descriptor such as the middle one of
        // 0x301, makes the size 0, which callers treat as unknown.
        default:
            return 0;
        }
    }
    return size;
}

HRESULT HostMessage::GetId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = mId;
    return S_OK;
}

HRESULT HostMessage::GetFlags(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = mFlags;
    return S_OK;
}

HRESULT HostMessage::Clone(IMessage** out)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        // Built with no payload so nothing is parsed again; the fields are then copied as they
        // are, including any kFlagPayload already in mFlags.
        auto copy = vx::com::MakeRef<HostMessage>(mTypeIndex, mId, mFlags, nullptr);
        copy->mPayload[0] = mPayload[0];
        copy->mPayload[1] = mPayload[1];
        copy->mRecord = mRecord;
        copy->mIdRecord = mIdRecord;
        copy->mTexts = mTexts;
        // The clone points at the same data object as this message.
        copy->SetData(mData.Get());
        *out = copy.Detach();
        return S_OK;
    });
}

HRESULT HostMessage::GetPayload(DWORD* typeId, DWORD* count)
{
    if (!typeId || !count)
        return E_POINTER;
    *typeId = mPayload[0];
    *count = mPayload[1];
    return S_OK;
}

namespace {

// The data object of a message whose record begins with its id: the record's reader, holding the
// message so the bytes (and the texts it keeps) stay.
class MessageRecordData final : public SimpleUnknownImp1<IMessageRecord, 0> {
public:
    // Holding the message keeps Record()'s bytes valid for as long as the reader lives.
    explicit MessageRecordData(HostMessage* message)
        : mMessage(message)
    {
    }
    HRESULT GetRecord(const BYTE** bytes, DWORD* size) override
    {
        if (!bytes || !size)
            return E_POINTER;
        *bytes = mMessage->Record().data();
        *size = static_cast<DWORD>(mMessage->Record().size());
        return S_OK;
    }

private:
    const vx::com::Ref<HostMessage> mMessage;
};

} // namespace

HRESULT HostMessage::GetData(IUnknown** out)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        // A record message with no data set gets a new reader on each call; a data object set with
        // SetData takes precedence.
        if (!mData && mIdRecord) {
            *out = vx::com::MakeRef<MessageRecordData>(this).Detach();
            return S_OK;
        }
        *out = vx::com::Ref<IUnknown>(mData).Detach();
        return *out ? S_OK : S_FALSE;
    });
}

void HostMessage::SetData(IUnknown* data)
{
    mData = vx::com::Ref<IUnknown>(data);
}

HostMessage::~HostMessage() = default;

HRESULT HostMessage::SetSender(ULONGLONG sender)
{
    mSender = sender;
    return S_OK;
}

// A sender of zero never matches, so a message whose sender was never set is nobody's; a match is
// 0xFFFF.
HRESULT HostMessage::IsSender(ULONGLONG sender, WORD* isSender)
{
    if (!isSender)
        return E_POINTER;
    *isSender = mSender != 0 && mSender == sender ? 0xFFFF : 0;
    return S_OK;
}

HRESULT MessageCreator::CreateMessage(
    WORD typeIndex, DWORD messageId, DWORD flags, DWORD, const void* payload, IMessage** out)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Checks the descriptor before constructing so a bad record is E_INVALIDARG instead of the
        // constructor's exception.
        if ((messageId & 0x80000000u) && payload) {
            DWORD descriptor = 0;
            std::memcpy(&descriptor, payload, sizeof descriptor);
            if (HostMessage::RecordSize(descriptor) == 0)
                return E_INVALIDARG;
        }
        DWORD first = 0;
        if (payload && !(messageId & 0x80000000u))
            std::memcpy(&first, payload, sizeof first);
        // Same test as IdRecordSize: the first word equal to the id marks a record whose third
        // word is its descriptor.
        if (payload && !(messageId & 0x80000000u) && first == messageId) {
            DWORD words[3] = {};
            std::memcpy(words, payload, sizeof words);
            if (HostMessage::RecordSize(words[2]) == 0)
                return E_INVALIDARG;
        }
        *out = vx::com::MakeRef<HostMessage>(typeIndex, messageId, flags, payload).Detach();
        return S_OK;
    });
}

HRESULT MessageRouter::Route(IMessage* message, IMessageHandler* source)
{
    return Guarded([&]() -> HRESULT {
        if (!message)
            return E_POINTER;
        // A message whose source is bound goes to its receiver alone; the others are not asked
        // (nor held).
        vx::com::Ref<IMessageHandler> bound;
        // Receivers are copied as held references under the lock, so handlers may add or remove
        // receivers, or drop the last reference to one, while the message is routed.
        std::vector<vx::com::Ref<IMessageHandler>> receivers;
        // The receiver the shared host object names for the settings registrar's messages takes
        // what is sent to it.
        if (source && source == static_cast<IMessageHandler*>(PlotStateRegistrarObject()))
            bound = vx::com::Ref<IMessageHandler>(source);
        if (!bound) {
            std::lock_guard lock(mMutex);
            // A null source is never looked up in the bound map, so its messages go to the general
            // receivers.
            if (const auto it = mBound.find(source); source && it != mBound.end())
                bound = it->second;
            else
                receivers = mReceivers;
        }
        if (bound) {
            // 1 handled, 0 not, or the failure of a message the receiver could not take.
            const HRESULT answer = bound->HandleMessage(message);
            // The bound receiver's answer is mapped: failures pass through, any other nonzero
            // answer becomes S_OK and 0 becomes S_FALSE.
            return FAILED(answer) ? answer : answer != 0 ? S_OK : S_FALSE;
        }
        // Each receiver decides itself whether it takes a message its own chain sent.
        HRESULT result = S_FALSE;
        // Receivers are asked in the order added; after the first nonzero answer the rest are not
        // called, and the result stays S_FALSE if none takes it.
        for (const auto& r : receivers)
            if (result == S_FALSE && r->HandleMessage(message) != 0)
                result = S_OK;
        return result;
    });
}

void MessageRouter::AddReceiver(IMessageHandler* handler)
{
    if (!handler)
        return;
    std::lock_guard lock(mMutex);
    // A handler added twice is held twice and may be asked twice.
    mReceivers.emplace_back(handler);
}

void MessageRouter::RemoveReceiver(IMessageHandler* handler)
{
    vx::com::Ref<IMessageHandler> removed; // let go of once the list is unlocked
    {
        std::lock_guard lock(mMutex);
        // Only the first entry for the handler is removed.
        auto it = std::find_if(mReceivers.begin(), mReceivers.end(), [&](const auto& r) { return r.Get() == handler; });
        if (it == mReceivers.end())
            return;
        // Moving the reference out defers its Release until the lock is dropped, since a
        // destructor that calls back into the router would otherwise wait on the same
        // non-recursive mutex.
        removed = std::move(*it);
        mReceivers.erase(it);
    }
}

void MessageRouter::BindReceiver(IMessageHandler* source, IMessageHandler* receiver)
{
    if (!source || !receiver)
        return;
    vx::com::Ref<IMessageHandler> held(receiver);
    {
        std::lock_guard lock(mMutex);
        // operator[] makes an empty entry for a new source, so the swap leaves an empty reference
        // in `held`; for a known source it leaves the old receiver there.
        std::swap(mBound[source], held);
    }
    // `held` is the previous receiver now, let go of once the map is unlocked.
}

void MessageRouter::UnbindReceiver(IMessageHandler* source)
{
    vx::com::Ref<IMessageHandler> previous; // let go of once the map is unlocked
    {
        std::lock_guard lock(mMutex);
        const auto it = mBound.find(source);
        if (it == mBound.end())
            return;
        previous = std::move(it->second);
        mBound.erase(it);
    }
}

MessageRouter::~MessageRouter()
{
    // The receivers first, then the bound ones.
    mReceivers.clear();
    // Clearing the receivers before the bound map releases them in the same order as the comment
    // above states.
    mBound.clear();
}

// ---- Registrations

HRESULT RegistrationList::Add(Registration::Kind kind, IUnknown* object)
{
    return Guarded([&]() -> HRESULT {
        if (!object)
            return E_POINTER;
        // The list keeps a reference to each object from here until ReleaseAll.
        object->AddRef();
        std::lock_guard lock(mMutex);
        mRows.push_back({ kind, object });
        return S_OK;
    });
}

std::vector<Registration> RegistrationList::Snapshot()
{
    std::lock_guard lock(mMutex);
    // The copy carries raw pointers with no references of its own; they stay valid only while the
    // rows hold them.
    return mRows;
}

void RegistrationList::ReleaseAll()
{
    std::vector<Registration> rows;
    {
        std::lock_guard lock(mMutex);
        // Swapping under the lock empties the list at once, so Release calls run unlocked and may
        // register again.
        rows.swap(mRows);
    }
    // Last registered first, as a host tears down what it built.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        it->object->Release(); // the rows hand their objects out unheld (Snapshot): no holder here
}

HostClassObject::HostClassObject(RegistrationList& registrations, TypeIdRegistry& types, MessageCreator& creator,
    SharedHostObject& shared, ObjectFactory& factory, HostCommandFactory& commands, HostClassFactory& classes)
    : mRegistrations(registrations)
    , mTypes(types)
    , mCreator(creator)
    , mShared(shared)
    , mFactory(factory)
    , mCommands(commands)
    , mClasses(classes)
{
}

HRESULT HostClassObject::CreateObject(DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Built-in services come first, so no other source can take over their keys.
    if (classKey == kMessageCreatorClassKey)
        return Hand(mCreator, iid, out);
    if (classKey == kSharedHostObjectClassKey)
        return Hand(mShared, iid, out);
    if (classKey == kHostCommandFactoryClassKey)
        return Hand(mCommands, iid, out);
    if (classKey == kHostClassFactoryClassKey)
        return Hand(mClasses, iid, out);
    // The counterpart factories come next, ahead of any registered or provided class.
    if (IUnknown* counterparts = CounterpartFactoryFor(classKey))
        return counterparts->QueryInterface(iid, out);
    WORD factoryType = 0;
    // The object factory's key is its type index in the high word: an index of 0x0102 gives key
    // 0x01020000; the first call also assigns that index.
    if (SUCCEEDED(mTypes.GetTypeIndex(GUID_ObjectFactoryType, &factoryType)) && classKey == DWORD(factoryType) << 16)
        return Hand(mFactory, iid, out);
    // The key of an event type names the event-draw class registered for it: its objects draw
    // and word that type's events (an event comment asks for its colour and text so).
    if (classKey != 0)
        for (const Registration& r : mRegistrations.Snapshot()) {
            // Only registered class objects that are event-draw classes take part; the first whose
            // event type equals the key answers.
            if (r.kind != Registration::Kind::ClassObject)
                continue;
            const auto drawClass = vx::com::Query<IEventDrawClass>(r.object);
            if (!drawClass)
                continue;
            DWORD type = 0;
            if (SUCCEEDED(drawClass->GetEventType(&type)) && type == classKey)
                return r.object->QueryInterface(iid, out);
        }
    // Anything not matched above goes to the host class providers, which answer
    // CLASS_E_CLASSNOTAVAILABLE when none knows the key.
    return ProvideHostClass(classKey, iid, out);
}

namespace {
std::mutex& ProviderMutex()
{
    // Function-local statics are built on first use, so providers can be set from other files'
    // static initialisers without order problems.
    static std::mutex mutex;
    return mutex;
}
HostClassProvider& Provider()
{
    static HostClassProvider provider;
    return provider;
}
std::vector<std::pair<std::size_t, HostClassProvider>>& FurtherProviders()
{
    static std::vector<std::pair<std::size_t, HostClassProvider>> providers;
    return providers;
}
} // namespace

void SetHostClassProvider(HostClassProvider provider)
{
    std::lock_guard lock(ProviderMutex());
    Provider() = std::move(provider);
}

std::size_t AddHostClassProvider(HostClassProvider provider)
{
    // Cookies start at 1 and grow with each call, so none is 0; `next` only changes under the
    // provider lock.
    static std::size_t next = 0;
    std::lock_guard lock(ProviderMutex());
    FurtherProviders().emplace_back(++next, std::move(provider));
    return next;
}

HRESULT SharedHostObject::GetMessageReceiver(DWORD messageId, const wchar_t*, REFIID service, IUnknown** out)
{
    // A null out pointer is rejected before anything is checked; any other failing request leaves
    // *out null.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The settings registrar's messages alone: the process's registrar takes them and files each
    // with the registrar the sending plot's document keeps.
    if (service != GUID_SettingsRegistrar || (messageId >> 16) != PlotStateTypeIndex())
        return E_INVALIDARG;
    *out = static_cast<IMessageHandler*>(PlotStateRegistrarObject());
    (*out)->AddRef();
    return S_OK;
}

HRESULT ProvideHostClass(DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Providers are copied out under the lock and called after it is released, so a provider may
    // add or set providers itself.
    std::vector<HostClassProvider> providers;
    {
        std::lock_guard lock(ProviderMutex());
        // The provider set by SetHostClassProvider is asked first, then the added ones in the
        // order they were added.
        if (Provider())
            providers.push_back(Provider());
        for (const auto& [cookie, further] : FurtherProviders())
            providers.push_back(further);
    }
    for (const HostClassProvider& provider : providers) {
        const HRESULT hr = Guarded([&] { return provider(classKey, iid, out); });
        // The first answer other than CLASS_E_CLASSNOTAVAILABLE wins, failures included; an
        // exception in a provider comes back here as a failure code and also ends the search.
        if (hr != CLASS_E_CLASSNOTAVAILABLE)
            return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT HostClassObject::CreateAggregated(IUnknown* outer, DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // No aggregation; without an outer object only the providers are asked, not the built-in keys
    // of CreateObject.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return ProvideHostClass(classKey, iid, out);
}

HRESULT ObjectFactory::CreateChannelSetting(
    DWORD, const ChannelRange* range, const wchar_t* unit, DWORD, DWORD, IChannelSetting** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // *out is already cleared when a missing range fails.
    if (!range)
        return E_POINTER;
    return Guarded([&] {
        *out = vx::com::MakeRef<ChannelSetting>(*range, KEL::String(unit ? unit : L"")).Detach();
        return S_OK;
    });
}

HRESULT ChannelSetting::GetRange(ChannelRange* range)
{
    if (!range)
        return E_POINTER;
    *range = mRange;
    return S_OK;
}

HRESULT ChannelSetting::GetUnit(IKELString** unit)
{
    if (!unit)
        return E_POINTER;
    *unit = nullptr;
    return Guarded([&] {
        *unit = mUnit.CopyRep();
        return S_OK;
    });
}

namespace {
// The prefix letters by index: "?" for unknown, none for 1 and 8.
constexpr const wchar_t* kPrefixLetters[]
    = { L"?", L"", L"a", L"f", L"p", L"n", L"\u00B5", L"m", L"", L"k", L"M", L"G", L"T", L"P", L"E" };
// The table has 15 entries, so valid prefix indexes are 0 to 14.
constexpr ULONG kPrefixCount = sizeof kPrefixLetters / sizeof kPrefixLetters[0];
} // namespace

HRESULT ObjectFactory::CreateUnitName(ULONG prefixIndex, IKELString* name, IUnitName** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An out-of-range index fails before any object is made, leaving *out null.
    if (prefixIndex >= kPrefixCount)
        return E_INVALIDARG;
    return Guarded([&] {
        *out = vx::com::MakeRef<HostUnitName>(prefixIndex, KEL::String(name)).Detach();
        return S_OK;
    });
}

HRESULT HostUnitName::GetPrefixIndex(ULONG* index)
{
    if (!index)
        return E_INVALIDARG;
    *index = mPrefixIndex;
    return S_OK;
}

HRESULT HostUnitName::GetText(DWORD withPrefix, IKELString** text)
{
    if (!text)
        return E_INVALIDARG;
    *text = nullptr;
    return Guarded([&] {
        KEL::String result = mName;
        // With a prefix the letter goes before the name: index 7 and name "V" give "mV"; without
        // one the name alone is returned.
        if (withPrefix) {
            // The range check repeats SetPrefixIndex's, so the table is only read within range.
            result = KEL::String(mPrefixIndex < kPrefixCount ? kPrefixLetters[mPrefixIndex] : L"?");
            result += mName;
        }
        *text = result.CopyRep();
        return S_OK;
    });
}

HRESULT HostUnitName::GetFlag(ULONG* flag)
{
    if (!flag)
        return E_INVALIDARG;
    *flag = mFlag;
    return S_OK;
}

HRESULT HostUnitName::SetPrefixIndex(ULONG index)
{
    if (index >= kPrefixCount)
        return E_INVALIDARG;
    mPrefixIndex = index;
    return S_OK;
}

HRESULT HostUnitName::SetUnitName(IKELString* name)
{
    return Guarded([&] {
        mName = KEL::String(name);
        return S_OK;
    });
}

HRESULT HostUnitName::SetFlag(ULONG flag)
{
    // Any nonzero flag is stored as 1.
    mFlag = flag ? 1 : 0;
    return S_OK;
}

HRESULT HostUnitName::Clone(IUnitName** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    return Guarded([&] {
        auto unit = vx::com::MakeRef<HostUnitName>(mPrefixIndex, mName);
        // The flag is copied separately because the constructor does not take it.
        unit->mFlag = mFlag;
        *copy = unit.Detach();
        return S_OK;
    });
}

HRESULT HostUnitName::Format(DWORD, double, IKELString** text)
{
    if (text)
        *text = nullptr;
    // Formatting is not offered; a given text pointer is still cleared.
    return E_NOTIMPL;
}

HRESULT HostClassObject::RegisterClassObject(IUnknown* classObject)
{
    // A view class is initialised only when its registration succeeded.
    const HRESULT hr = mRegistrations.Add(Registration::Kind::ClassObject, classObject);
    // A view class is initialised once it is registered: it tells its counterpart and makes its
    // command object with the host's factory.
    if (SUCCEEDED(hr))
        if (const auto viewClass = vx::hf::Query<IDocViewClass>(classObject))
            viewClass->Initialise();
    return hr;
}

HRESULT MessageFactory::RegisterMessageClass(DWORD, IUnknown* messageClass)
{
    return mRegistrations.Add(Registration::Kind::MessageClass, messageClass);
}

HRESULT UnitTestRegistry::AddTest(IUnknown* test)
{
    return mRegistrations.Add(Registration::Kind::UnitTest, test);
}

// ---- AppServices

HRESULT AppServices::MessageBox(void*, const wchar_t* text, const wchar_t* caption, UINT style,
    std::uintptr_t helpContext, int* result, std::uintptr_t, std::uintptr_t, std::uintptr_t)
{
    return Guarded([&]() -> HRESULT {
        if (!result)
            return E_POINTER;
        // Null text or caption become empty strings, so the handler and the log always get valid
        // text.
        MessageBoxRequest request { text ? text : L"", caption ? caption : L"", style, helpContext };
        MessageBoxHandler handler;
        std::optional<int> scripted;
        {
            std::lock_guard lock(mMutex);
            handler = mHandler;
            // Queued answers are consumed first in, first out, and only when no handler is set;
            // while a handler is set they stay queued.
            if (!handler && !mAnswers.empty()) {
                scripted = mAnswers.front();
                mAnswers.erase(mAnswers.begin());
            }
        }
        // Runs the handler outside the lock, so it may queue answers or swap handlers; with
        // neither handler nor queued answer the style's default button is answered.
        const int answer = handler ? handler(request) : scripted ? *scripted : DefaultMessageBoxAnswer(style);
        vx::log::WriteLine(
            "MessageBox \"" + Utf8(request.caption) + "\": " + Utf8(request.text) + " -> " + std::to_string(answer));
        *result = answer;
        return S_OK;
    });
}

namespace {
// Calls `visit(name, id)` for every registered view and document class until it returns true.
template <class F> bool ForEachNamedClass(F&& visit)
{
    for (const Registration& r : Registrations()) {
        if (r.kind != Registration::Kind::ClassObject || !r.object)
            continue;
        IKELString* name = nullptr;
        DWORD id = 0;
        // A class that is both a view class and a document class is named by its view-class side.
        if (const auto view = vx::hf::Query<IDocViewClass>(r.object)) {
            view->GetName(&name);
            view->GetClassId(&id);
        } else if (const auto document = vx::hf::Query<ICustomDocClass>(r.object)) {
            document->GetName(&name);
            document->GetClassId(&id);
        } else {
            continue;
        }
        KEL::String text;
        text.AssignRep(name);
        // Classes with an empty name are skipped, so an empty name never matches.
        if (!text.IsEmpty() && visit(text, id))
            return true;
    }
    return false;
}
} // namespace

HRESULT TypeIdRegistry::NameToId(const wchar_t* name, DWORD* id)
{
    if (!name || !id)
        return E_POINTER;
    *id = 0;
    const bool found = ForEachNamedClass([&](const KEL::String& text, DWORD classId) {
        // The first registered class with a matching name wins; later classes with the same name
        // are never found.
        if (text.Compare(name) != 0)
            return false;
        *id = classId;
        return true;
    });
    return found ? S_OK : E_INVALIDARG;
}

HRESULT TypeIdRegistry::IdToName(DWORD id, IKELString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    const bool found = ForEachNamedClass([&](const KEL::String& text, DWORD classId) {
        // The first registered class with the id supplies the name, handed out as a new copy.
        if (classId != id)
            return false;
        *name = text.CopyRep();
        return true;
    });
    return found ? S_OK : E_INVALIDARG;
}

HRESULT AppServices::GetFlag(const wchar_t* name, WORD defaultValue, WORD* value)
{
    if (!value || !name)
        return E_POINTER;
    std::lock_guard lock(mMutex);
    // An unknown name gives the caller's default; a stored true is 0xFFFF and false 0.
    const auto it = mFlags.find(name);
    *value = it == mFlags.end() ? defaultValue : (it->second ? 0xFFFF : 0);
    return S_OK;
}

HRESULT AppServices::GetValueStore(IHostValues** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IHostValues*>(this);
    AddRef();
    return S_OK;
}

void AppServices::SetFlag(const std::wstring& name, bool value)
{
    std::lock_guard lock(mMutex);
    mFlags[name] = value;
}

HRESULT AppServices::GetUILanguage(WORD* language)
{
    if (!language)
        return E_POINTER;
    std::lock_guard lock(mMutex);
    *language = mLanguage;
    return S_OK;
}

HRESULT AppServices::GetBuildLabelState(DWORD, DWORD* hidden, DWORD* shown)
{
    if (!hidden || !shown)
        return E_POINTER;
    // Reports 1 or 0 for hidden and, as shown, the number of labels shown so far.
    std::lock_guard lock(mMutex);
    *hidden = mBuildLabelsHidden ? 1 : 0;
    *shown = static_cast<DWORD>(mBuildLabels.size());
    return S_OK;
}

HRESULT AppServices::ShowBuildLabel(DWORD, IKELString* label)
{
    return Guarded([&]() -> HRESULT {
        if (!label)
            return E_POINTER;
        const KEL::String text(label);
        // Logged before the lock is taken; the label is then kept for BuildLabels.
        vx::log::WriteLine("Build label: " + text.Utf8());
        std::lock_guard lock(mMutex);
        mBuildLabels.push_back(text.ToWString());
        return S_OK;
    });
}

HRESULT AppServices::GetMainWindow(vx::ui::HWND* out)
{
    if (!out)
        return E_POINTER;
    *out = vx::ui::GetApplication().mainWindow;
    return S_OK;
}

HRESULT AppServices::ShowHelp(const wchar_t* topic, const wchar_t* helpFile)
{
    return Guarded([&]() -> HRESULT {
        if (!topic || !helpFile)
            return E_POINTER;
        vx::log::WriteLine("Help: " + Utf8(helpFile) + " " + Utf8(topic));
        HelpHandler handler;
        {
            std::lock_guard lock(mMutex);
            handler = mHelpHandler;
        }
        // Without a handler the request is only logged and succeeds; the handler is copied under
        // the lock and called without it.
        return handler ? handler(helpFile, topic) : S_OK;
    });
}

HelpHandler AppServices::SetHelpHandler(HelpHandler handler)
{
    std::lock_guard lock(mMutex);
    // Returns the previous handler, so a caller can put it back afterwards.
    return std::exchange(mHelpHandler, std::move(handler));
}

void AppServices::SetBuildLabelsHidden(bool hidden)
{
    std::lock_guard lock(mMutex);
    mBuildLabelsHidden = hidden;
}

std::vector<std::wstring> AppServices::BuildLabels()
{
    std::lock_guard lock(mMutex);
    return mBuildLabels;
}

MessageBoxHandler AppServices::SetHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(mMutex);
    // Returns the previous handler, so a caller can put it back afterwards.
    MessageBoxHandler previous = std::move(mHandler);
    mHandler = std::move(handler);
    return previous;
}

void AppServices::QueueAnswer(int buttonId)
{
    std::lock_guard lock(mMutex);
    mAnswers.push_back(buttonId);
}

void AppServices::SetLanguage(WORD language)
{
    std::lock_guard lock(mMutex);
    mLanguage = language;
}

// ---- Commands

namespace {
std::wstring TextOf(IKELString* text)
{
    return text ? KEL::String(text).ToWString() : std::wstring();
}

// Hands the caller the reference made by MakeRef.
HRESULT HandOut(vx::com::Ref<HostCommand> command, ICAFCommand** out)
{
    *out = command.Detach();
    return S_OK;
}
} // namespace

HRESULT HostCommand::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The two extra interfaces are answered here with their own AddRef; every other id goes to the
    // base, which counts its own reference.
    if (iid == ICAFCommandId::kIid)
        *out = static_cast<ICAFCommandId*>(this);
    else if (iid == ICAFCommandAttribute::kIid)
        *out = static_cast<ICAFCommandAttribute*>(this);
    else
        return SimpleUnknownImp1<ICAFCommand, 0>::QueryInterface(iid, out);
    AddRef();
    return S_OK;
}

HRESULT HostCommand::SetId(DWORD id)
{
    mFields.id = id;
    return S_OK;
}

HRESULT HostCommand::GetId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = mFields.id;
    return S_OK;
}

HRESULT HostCommand::SetId(DWORD, DWORD id)
{
    // The table id is kept apart from the command id; RegisteredCommands reports it in place of
    // the command id when it is nonzero.
    mTableId = id;
    return S_OK;
}

HRESULT HostCommand::SetAttribute(IKELString* value)
{
    return Guarded([&]() -> HRESULT {
        mFields.attribute = TextOf(value);
        return S_OK;
    });
}

HRESULT HostCommandFactory::CreateGroup(DWORD, DWORD, IKELString* caption, DWORD, DWORD, DWORD, IKELString* separator,
    DWORD, DWORD, DWORD style, DWORD kind, DWORD, DWORD order, ICAFCommand** out)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        // A group keeps only caption, separator, style, kind and order; its id stays at the
        // default.
        HostCommand::Fields fields;
        fields.kind = HostCommand::Kind::Group;
        fields.groupKind = kind;
        fields.style = style;
        fields.order = order;
        fields.caption = TextOf(caption);
        fields.separator = TextOf(separator);
        return HandOut(vx::com::MakeRef<HostCommand>(std::move(fields)), out);
    });
}

HRESULT HostCommandFactory::CreateCommand(DWORD commandId, HMODULE module, DWORD textId, IKELString* caption,
    DWORD second, IKELString* group, IKELString* text, DWORD first, DWORD, DWORD, ICAFCommand** out, DWORD flag)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        HostCommand::Fields fields;
        // A command starts with the id it was made for; its maker may set another.
        fields.id = commandId;
        fields.module = module;
        fields.textId = textId;
        fields.first = first;
        fields.second = second;
        fields.flag = flag;
        fields.caption = TextOf(caption);
        fields.group = TextOf(group);
        fields.text = TextOf(text);
        return HandOut(vx::com::MakeRef<HostCommand>(std::move(fields)), out);
    });
}

namespace {

// Every live counterpart, in order of creation, for ClassHostObjects and RegisteredCommands;
// guarded by gCounterpartMutex.
std::mutex gCounterpartMutex;
std::vector<HostClassCounterpart*> gCounterparts;

} // namespace

HostClassCounterpart::HostClassCounterpart(const GUID& classGuid, IUnknown* handler, IUnknown* owner)
    : mClassGuid(classGuid)
    , mHandler(handler)
    , mOwner(owner)
{
    {
        std::lock_guard lock(gCounterpartMutex);
        // The counterpart is listed from construction until its destructor removes it.
        gCounterparts.push_back(this);
    }
    // A handler that comes with an owner of its own is kept alive here. Without an owner, or as
    // the owner itself, it is the asking class's, which keeps this object: a reference back would
    // keep both alive for ever.
    if (mHandler && mOwner && !SameObject(mHandler, mOwner))
        mHeldHandler = vx::com::Ref<IUnknown>(mHandler);
}

HostClassCounterpart::~HostClassCounterpart()
{
    {
        std::lock_guard lock(gCounterpartMutex);
        gCounterparts.erase(std::remove(gCounterparts.begin(), gCounterparts.end(), this), gCounterparts.end());
    }
    // The held handler is released before the commands.
    mHeldHandler.Reset();
    for (ICAFCommand* command : mCommands)
        command->Release(); // Commands() hands the items out as they are kept: no holder here
}

HRESULT HostClassCounterpart::AddCommand(ICAFCommand* command)
{
    return Guarded([&]() -> HRESULT {
        if (!command)
            return E_POINTER;
        // The counterpart keeps a reference to each command until it is destroyed.
        command->AddRef();
        mCommands.push_back(command);
        return S_OK;
    });
}

HRESULT HostClassFactory::CreateClassObject(REFGUID classGuid, IUnknown* handler, IUnknown* owner, IUnknown** out)
{
    return Guarded([&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        *out = vx::com::MakeRef<HostClassCounterpart>(classGuid, handler, owner).Detach();
        return S_OK;
    });
}

// ---- FrameworkClassObject

FrameworkClassObject::FrameworkClassObject(SubjectRegistry& subjects, HostClassObject& host, TypeIdRegistry& types,
    MessageRouter& router, MessageFactory& messages)
    : mSubjects(subjects)
    , mHost(host)
    , mTypes(types)
    , mRouter(router)
    , mMessages(messages)
{
}

HRESULT FrameworkClassObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Each interface is answered by a separate service object, so the pointer returned is that
    // object's, not this one's.
    if (iid == ISubjectRegistry::kIid)
        return Hand(mSubjects, iid, out);
    if (iid == IHostClassObject::kIid)
        return Hand(mHost, iid, out);
    if (iid == ITypeIdRegistry::kIid)
        return Hand(mTypes, iid, out);
    if (iid == IMessageRouter::kIid)
        return Hand(mRouter, iid, out);
    if (iid == IMessageFactory::kIid)
        return Hand(mMessages, iid, out);
    // Any other id, IUnknown included, is answered by this object.
    return SimpleUnknownImp1<IUnknown, 0>::QueryInterface(iid, out);
}

std::vector<ClassHostObject> ClassHostObjects()
{
    std::vector<ClassHostObject> out;
    std::lock_guard lock(gCounterpartMutex);
    // The handler and owner pointers are copied without references and stay valid only while the
    // counterpart lives.
    for (const HostClassCounterpart* counterpart : gCounterparts)
        out.push_back({ counterpart->ClassGuid(), counterpart->Handler(), counterpart->Owner() });
    return out;
}

std::vector<RegisteredCommand> RegisteredCommands()
{
    std::vector<RegisteredCommand> out;
    std::lock_guard lock(gCounterpartMutex);
    for (const HostClassCounterpart* counterpart : gCounterparts)
        for (ICAFCommand* command : counterpart->Commands())
            if (auto* own = dynamic_cast<HostCommand*>(command)) {
                const HostCommand::Fields& f = own->Describe();
                // The handler falls back to the owner; the id is the table id when set, else the
                // command id; the flag is true for groups other than the separator group; the text
                // is loaded from the module's resources when a text id is set.
                out.push_back(
                    { counterpart->ClassGuid(), counterpart->Handler() ? counterpart->Handler() : counterpart->Owner(),
                        own->TableId() ? own->TableId() : f.id, f.caption,
                        f.kind == HostCommand::Kind::Group && f.groupKind != HostCommand::kSeparatorGroup,
                        f.textId ? KEL::GetResString(f.module, f.textId, false).ToWString() : std::wstring() });
            }
    return out;
}

} // namespace caf
