/*
 * Keeps the latest plot state for each plot, kind and item, and relays state messages to the plots
 * attached to a registrar's chain. Each registrar adds itself to a process-wide registry when
 * built and leaves it when destroyed. HandleMessage searches that registry for the registrar whose
 * chain sent the message, files the decoded state there with Keep, then offers the message to that
 * chain with Deliver. ReadPlotState and PlotStateMessage convert between messages and
 * StoredPlotState, with the type index in an id's high 16 bits. GetStoredMessages and Restore
 * replay kept state as newly built messages, and each registrar's mutex is released before any
 * handler is called.
 */
#include "host/caf/PlotStateRegistrar.h"

#include <algorithm>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "host/caf/CafHost.h"
#include "host/caf/FrameworkServices.h"

namespace caf {

namespace {

// One message stands for the state of one plot's range, or of one item's position or text.
bool SameSlot(const StoredPlotState& kept, const StoredPlotState& state)
{
    // A different number or plot id never shares a slot.
    if (kept.number != state.number || kept.plotId != state.plotId)
        return false;
    // X and Y ranges ignore the item id: two kPlotXRange states for plot "A" with item ids "1" and
    // "2" fill one slot. Every other number also needs an equal item id.
    const bool ranged = state.number == vx::hf::kPlotXRange || state.number == vx::hf::kPlotYRange;
    return ranged || kept.itemId == state.itemId;
}

bool KnownNumber(DWORD number)
{
    // A number whose record kind is 0 is refused by HandleMessage and dropped by Restore.
    return vx::hf::PlotStateRecordKind(number) != 0;
}

std::wstring TextOf(IKELString* rep)
{
    if (!rep)
        return {};
    // The sender keeps its string: the record only borrowed it, so the text is copied.
    KEL::String s;
    s.AssignFromInterface(rep);
    return s.ToWString();
}

// The registrars alive, each for the documents that keep their plots' state in it.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<PlotStateRegistrar*>& Registry()
{
    static std::vector<PlotStateRegistrar*> registrars; // not held
    return registrars;
}

class StoredMessages final : public SimpleUnknownImp1<IStoredMessages, 0> {
public:
    explicit StoredMessages(std::vector<vx::com::Ref<IMessage>> messages)
        : mMessages(std::move(messages))
    {
    }
    // The enumerator has no id of its own: it is handed out, never asked for.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Only IUnknown is answered; any other id gives E_NOINTERFACE with a null result.
        if (iid != IUnknown::kIid)
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override
    {
        if (!items && count > 0)
            return E_POINTER;
        ULONG given = 0;
        // mNext carries over between calls, so successive Next calls walk the list once, and each
        // item handed out carries its own AddRef.
        for (; given < count && mNext < mMessages.size(); ++given, ++mNext) {
            IMessage* message = mMessages[mNext].Get();
            message->AddRef();
            items[given] = message;
        }
        if (fetched)
            *fetched = given;
        // With 3 messages, Next(5) hands out 3 and returns S_FALSE; a later call hands out 0 and
        // also returns S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }

private:
    std::vector<vx::com::Ref<IMessage>> mMessages;
    std::size_t mNext = 0;
};

} // namespace

WORD PlotStateTypeIndex()
{
    return TypeIndexOf(GUID_SettingsRegistrar);
}

bool ReadPlotState(IMessage* message, StoredPlotState& out)
{
    vx::com::Ref<IUnknown> data;
    // GetData must answer exactly S_OK; any other success code counts as failure.
    if (!message || message->GetData(data.Put()) != S_OK || !data)
        return false;
    vx::com::Ref<IMessageRecord> record;
    if (FAILED(data->QueryInterface(IMessageRecord::kIid, record.PutVoid())) || !record)
        return false;
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    vx::hf::PlotStateRecord r;
    if (FAILED(record->GetRecord(&bytes, &size)) || !vx::hf::ReadPlotStateRecord(bytes, size, r))
        return false;
    const WORD type = PlotStateTypeIndex();
    // A type index of 0 refuses every message. With type 7, id 0x00070003 passes and gives number
    // 3.
    if (type == 0 || (r.id >> 16) != type)
        return false;
    out.number = r.id & 0xFFFF;
    out.plotId = TextOf(r.plotId);
    out.itemId = TextOf(r.itemId);
    out.first = r.first;
    out.second = r.second;
    out.text = TextOf(r.text);
    // Any nonzero flag is stored as 1, so equal states compare equal in Keep.
    out.flag = r.flag != 0 ? 1 : 0;
    return true;
}

vx::com::Ref<IMessage> PlotStateMessage(const StoredPlotState& state)
{
    // The strings whose Rep() the record points into are handed to the message with KeepTexts
    // instead of being destroyed when this function returns.
    std::vector<KEL::String> texts { KEL::String(state.plotId), KEL::String(state.itemId), KEL::String(state.text) };
    vx::hf::PlotStateRecord r;
    // Type 7 and number 3 give id 0x00070003; this is the inverse of the split in ReadPlotState.
    r.id = (DWORD(PlotStateTypeIndex()) << 16) | state.number;
    r.kind = vx::hf::PlotStateRecordKind(state.number);
    r.option = state.flag ? vx::hf::kPlotStateAutoOption : vx::hf::kPlotStateOption;
    r.plotId = texts[0].Rep();
    r.itemId = texts[1].Rep();
    r.text = texts[2].Rep();
    r.first = state.first;
    r.second = state.second;
    r.flag = state.flag;
    const std::vector<BYTE> bytes = vx::hf::WritePlotStateRecord(r);
    auto message = vx::com::MakeRef<HostMessage>(PlotStateTypeIndex(), r.id, r.option, bytes.data());
    message->KeepTexts(std::move(texts));
    return vx::com::Ref<IMessage>(message.Get());
}

PlotStateRegistrar::PlotStateRegistrar()
{
    std::lock_guard lock(RegistryMutex());
    // The registry holds plain pointers with no reference; the destructor is what takes this one
    // out.
    Registry().push_back(this);
}

PlotStateRegistrar::~PlotStateRegistrar()
{
    {
        std::lock_guard lock(RegistryMutex());
        auto& all = Registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    // Plots still attached drop their parent.
    for (const auto& handler : mChain)
        handler->SetParent(nullptr);
}

HRESULT PlotStateRegistrar::GetStoredMessages(WORD typeIndex, IStoredMessages** out)
{
    return vx::hf::Guarded("plot state registrar", [&]() -> HRESULT {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::vector<vx::com::Ref<IMessage>> messages;
        // Any other type index still succeeds, with an empty enumerator.
        if (typeIndex != 0 && typeIndex == PlotStateTypeIndex())
            for (const StoredPlotState& state : Snapshot())
                messages.push_back(PlotStateMessage(state));
        *out = vx::com::MakeRef<StoredMessages>(std::move(messages)).Detach();
        return S_OK;
    });
}

HRESULT PlotStateRegistrar::HandleMessage(IMessage* message)
{
    return vx::hf::Guarded("plot state registrar", [&]() -> HRESULT {
        StoredPlotState state;
        // Returning 0 tells the caller the message is not the registrar's.
        if (!ReadPlotState(message, state) || !KnownNumber(state.number))
            return 0;
        // Filed with the registrar whose chain the sender is attached to: each document's plots
        // keep their state apart.
        PlotStateRegistrar* owner = this;
        std::vector<vx::com::Ref<IMessageHandler>> registrars;
        {
            std::lock_guard lock(RegistryMutex());
            for (PlotStateRegistrar* r : Registry())
                registrars.emplace_back(static_cast<IMessageHandler*>(r));
        }
        for (const auto& r : registrars) {
            auto* registrar = static_cast<PlotStateRegistrar*>(r.Get());
            if (registrar->SentFromChain(message)) {
                // The first registrar whose chain claims the sender wins; if none claims it, this
                // registrar keeps the state.
                owner = registrar;
                break;
            }
        }
        // The owner is held across Keep and Deliver in case its last other reference goes
        // meanwhile.
        const vx::com::Ref<IMessageHandler> held(static_cast<IMessageHandler*>(owner));
        owner->Keep(std::move(state));
        owner->Deliver(message);
        return 1;
    });
}

bool PlotStateRegistrar::SentFromChain(IMessage* message)
{
    // A handler refuses a message flagged not-to-its-sender when its own sender part sent it.
    auto* made = dynamic_cast<HostMessage*>(message);
    if (!made)
        return false;
    std::vector<vx::com::Ref<IMessageHandler>> chain;
    {
        std::lock_guard lock(mMutex);
        // The chain is copied so that Accepts is called without the lock.
        chain = mChain;
    }
    DWORD flags = 0;
    made->GetFlags(&flags);
    // The flag is set only for the Accepts probe and restored afterwards, so delivery sees the
    // sender's flags unchanged.
    made->SetFlags(flags | IMessage::kFlagNotToSender);
    bool sent = false;
    for (const auto& handler : chain)
        if (handler->Accepts(message) == S_FALSE) {
            sent = true;
            break;
        }
    made->SetFlags(flags);
    return sent;
}

void PlotStateRegistrar::Keep(StoredPlotState state)
{
    std::lock_guard lock(mMutex);
    auto slot = std::find_if(mKept.begin(), mKept.end(), [&](const StoredPlotState& k) { return SameSlot(k, state); });
    // Only a new slot or a real change moves mChanges; a repeat of the kept state leaves it as it
    // was.
    if (slot == mKept.end()) {
        mKept.push_back(std::move(state));
        ++mChanges;
    } else if (!(*slot == state)) {
        *slot = std::move(state);
        ++mChanges;
    }
}

void PlotStateRegistrar::Deliver(IMessage* message)
{
    // Offered outside the lock: a plot may send or leave while it takes the message.
    std::vector<vx::com::Ref<IMessageHandler>> chain;
    {
        std::lock_guard lock(mMutex);
        chain = mChain;
    }
    for (const auto& handler : chain)
        handler->HandleMessage(message);
}

HRESULT PlotStateRegistrar::AddHandler(IMessageHandler* handler)
{
    if (!handler)
        return E_POINTER;
    {
        std::lock_guard lock(mMutex);
        // Duplicates are not checked, so a handler added twice is offered each message twice.
        mChain.emplace_back(handler);
    }
    handler->SetParent(this);
    return S_OK;
}

HRESULT PlotStateRegistrar::RemoveHandler(IMessageHandler* handler)
{
    if (!handler)
        return S_FALSE;
    vx::com::Ref<IMessageHandler> removed; // let go of once the chain is unlocked
    {
        std::lock_guard lock(mMutex);
        auto it = std::find_if(mChain.begin(), mChain.end(), [&](const auto& h) { return h.Get() == handler; });
        // An unknown handler gives E_FAIL, while a null one gives S_FALSE.
        if (it == mChain.end())
            return E_FAIL;
        removed = std::move(*it);
        mChain.erase(it);
    }
    // SetParent is called after the lock is released, like every other call out of the registrar.
    handler->SetParent(nullptr);
    return S_OK;
}

HRESULT PlotStateRegistrar::GetSource(IMessageHandler** out)
{
    if (!out)
        return S_OK;
    *out = this;
    AddRef();
    return S_OK;
}

std::vector<StoredPlotState> PlotStateRegistrar::Snapshot()
{
    std::lock_guard lock(mMutex);
    // A copy is returned so that callers can iterate without holding the lock.
    return mKept;
}

void PlotStateRegistrar::Restore(std::vector<StoredPlotState> kept)
{
    {
        std::lock_guard lock(mMutex);
        mKept.clear();
        // Clearing counts as a change even when the restored list matches the old one, so a saver
        // sees every Restore.
        ++mChanges;
    }
    for (StoredPlotState& state : kept)
        if (KnownNumber(state.number))
            Keep(std::move(state));
    // Delivery uses what was actually kept, in first-kept order, not the raw input.
    for (const StoredPlotState& state : Snapshot())
        Deliver(PlotStateMessage(state).Get());
}

std::uint64_t PlotStateRegistrar::Changes()
{
    std::lock_guard lock(mMutex);
    return mChanges;
}

PlotStateRegistrar* PlotStateRegistrarObject()
{
    // Its reference is never let go of: the registrar is kept for the life of the library.
    static PlotStateRegistrar* const registrar = new PlotStateRegistrar;
    return registrar;
}

} // namespace caf
