#pragma once
// The host's settings registrar of plot state: keeps the last message of each kind per plot and
// item (the scale ranges a user set in a plot, where the legend and the text regions went and what
// they say) and hands every message to the message chain of the plots attached to it, the sender
// included. A plot asks it for what it kept when it starts (IDisplaySettings slot 25), and sends
// its changes to the receiver the shared host object names, which files each one with the
// registrar whose chain the sending plot is attached to.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/PlotStateInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

namespace caf {

// A kept message with its own copies of the texts.
struct StoredPlotState {
    DWORD number = 0; // vx::hf::PlotStateNumber
    std::wstring plotId;
    std::wstring itemId; // item position and text
    double first = 0; // x percent, or the range's maximum
    double second = 0; // y percent, or the range's minimum
    std::wstring text; // item text
    BYTE flag = 0; // ranges: the scale was auto-scaled

    bool operator==(const StoredPlotState&) const = default;
};

// The type index of the registrar's messages (their ids are (index << 16) | number).
WORD PlotStateTypeIndex();
// A message of the registrar read back (false for another message or a record that does not fit
// its number), and a message made from a kept one.
bool ReadPlotState(IMessage* message, StoredPlotState& out);
vx::com::Ref<IMessage> PlotStateMessage(const StoredPlotState& state);

class PlotStateRegistrar final : public SimpleUnknownImp2<IDisplaySettings, IMessageHandler, 1> {
public:
    PlotStateRegistrar();
    ~PlotStateRegistrar() override;

    // IDisplaySettings: as the settings registrar it answers its stored messages alone.
    HRESULT GetStoredMessages(WORD typeIndex, IStoredMessages** out) override;
    HRESULT GetSetting(DWORD, LONG, LONG, void*) override { return E_NOTIMPL; }
    HRESULT GetDataPosition(DWORD, vx::hf::DocPosition*) override { return E_NOTIMPL; }
    HRESULT GetCount(DWORD, LONG*) override { return E_NOTIMPL; }
    HRESULT GetEvents(DWORD, ULONG, DWORD, std::int64_t, LONG, DWORD, IUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RegionExists(const vx::hf::DocPosition*, const vx::hf::DocPosition*) override { return E_NOTIMPL; }
    HRESULT ChannelHasData(DWORD, LONG, LONG, ULONG) override { return E_NOTIMPL; }

    // IMessageHandler: the chain of the plots attached to the registrar. A message of the
    // registrar's type is kept (by the registrar the sender's plot is attached to; by this one
    // when the sender is attached to none) and handed to that registrar's chain: 1. Any other
    // message: 0.
    HRESULT HandleMessage(IMessage* message) override;
    HRESULT AddHandler(IMessageHandler* handler) override;
    HRESULT RemoveHandler(IMessageHandler* handler) override;
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    // The registrar is the root of its chain: messages its plots send carry it as their source.
    HRESULT GetSource(IMessageHandler** out) override;
    HRESULT Accepts(IMessage*) override { return S_OK; }

    // What is kept, in the order first kept.
    std::vector<StoredPlotState> Snapshot();
    // What a saved session kept, in place of what is kept now, handed to the attached plots.
    void Restore(std::vector<StoredPlotState> kept);
    // Counts the changes to what is kept (a message that repeats the kept state changes nothing),
    // so whoever saves the state can tell whether there is anything new since.
    std::uint64_t Changes();

private:
    // Keeps the state in place of the one for the same plot, kind and item.
    void Keep(StoredPlotState state);
    void Deliver(IMessage* message);
    // Whether a plot attached to this registrar's chain sent the message.
    bool SentFromChain(IMessage* message);

    std::mutex mMutex;
    std::vector<StoredPlotState> mKept;
    std::uint64_t mChanges = 0;
    std::vector<vx::com::Ref<IMessageHandler>> mChain; // held, offered in order
};

// The registrar of the host documents that keep no registrar of their own; it is also the
// receiver the shared host object names for the registrar's messages. Never freed.
PlotStateRegistrar* PlotStateRegistrarObject();

} // namespace caf
