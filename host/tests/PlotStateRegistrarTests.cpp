// The host's settings registrar of plot state, reached as a plot reaches it: the receiver the
// shared host object names for the registrar's messages, the message creator's records, the
// registrar's message chain and its stored messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/caf/FrameworkServices.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "hostframework/events/MessageChain.h"
#include "hostframework/services/CafFrameWork.h"

namespace {

std::wstring Line(const caf::StoredPlotState& s)
{
    return std::to_wstring(s.number) + L" " + s.plotId + L" " + s.itemId + L" " + std::to_wstring(int(s.first)) + L" "
        + s.text;
}

// A plot as the extension's framework makes one: a message handler with a sender part, which
// notes the plot state messages it takes.
class Plot final : public SimpleUnknownImp1<CAFMessageHandler, 1> {
public:
    HRESULT HandleMessage(IMessage* message) override
    {
        caf::StoredPlotState state;
        if (Accepts(message) != S_OK || !caf::ReadPlotState(message, state))
            return 0;
        seen.push_back(Line(state));
        return 1;
    }
    // Sends the state as a plot does: to the receiver the shared host object names, as a message
    // the host's message creator makes from the record.
    HRESULT SendState(DWORD number, const wchar_t* plot, const wchar_t* item, double first, const wchar_t* text = L"")
    {
        const KEL::String plotId(plot), itemId(item), body(text);
        vx::hf::PlotStateRecord r;
        r.id = (DWORD(caf::PlotStateTypeIndex()) << 16) | number;
        r.kind = vx::hf::PlotStateRecordKind(number);
        r.plotId = plotId.Rep();
        r.itemId = itemId.Rep();
        r.text = body.Rep();
        r.first = first;
        vx::com::Ref<IUnknown> receiver;
        caf::SharedHostObject shared;
        shared.AddRef();
        EXPECT_EQ(shared.GetMessageReceiver(r.id, plot, GUID_SettingsRegistrar, receiver.Put()), S_OK);
        const std::vector<BYTE> bytes = vx::hf::WritePlotStateRecord(r);
        vx::com::Ref<IMessage> message;
        EXPECT_EQ(CAFFrameWork::GetMessageCreator()->CreateMessage(
                      caf::PlotStateTypeIndex(), r.id, r.option, 0, bytes.data(), message.Put()),
            S_OK);
        const auto target = vx::com::Query<IMessageHandler>(receiver.Get());
        return target && message ? SendCafMessage(this, target.Get(), message.Get()) : E_FAIL;
    }
    std::vector<std::wstring> seen;
};

std::vector<std::wstring> StoredLines(IDisplaySettings* settings, WORD type)
{
    std::vector<std::wstring> out;
    vx::com::Ref<IStoredMessages> stored;
    EXPECT_EQ(settings->GetStoredMessages(type, stored.Put()), S_OK);
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    while (stored && stored->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        const auto held = vx::com::Ref<IUnknown>::Adopt(item);
        caf::StoredPlotState state;
        const auto message = vx::com::Query<IMessage>(item);
        EXPECT_TRUE(message && caf::ReadPlotState(message.Get(), state));
        out.push_back(Line(state));
    }
    return out;
}

// The framework registered as the host does at start: the plots' framework finds its services.
class PlotStateRegistrar : public caf::test::RegisteredFramework { };

TEST_F(PlotStateRegistrar, FilesEachMessageWithTheSendersRegistrarAndHandsItToThatChain)
{
    const auto window = vx::com::Ref<caf::PlotStateRegistrar>::Adopt(new caf::PlotStateRegistrar);
    const auto plotA = vx::com::Ref<Plot>::Adopt(new Plot);
    const auto plotB = vx::com::Ref<Plot>::Adopt(new Plot);
    const auto elsewhere = vx::com::Ref<Plot>::Adopt(new Plot);
    ASSERT_EQ(window->AddHandler(plotA.Get()), S_OK);
    ASSERT_EQ(window->AddHandler(plotB.Get()), S_OK);
    ASSERT_EQ(caf::PlotStateRegistrarObject()->AddHandler(elsewhere.Get()), S_OK);

    EXPECT_EQ(plotA->SendState(vx::hf::kPlotYRange, L"regA", L"", 1), S_OK);
    EXPECT_EQ(plotB->SendState(vx::hf::kPlotItemText, L"regA", L"note", 0, L"one"), S_OK);
    EXPECT_EQ(plotA->SendState(vx::hf::kPlotYRange, L"regA", L"ignored for ranges", 2), S_OK);
    EXPECT_EQ(plotA->SendState(vx::hf::kPlotItemText, L"regA", L"other", 0, L"two"), S_OK);
    EXPECT_EQ(plotB->SendState(vx::hf::kPlotXRange, L"regB", L"", 3), S_OK);
    // Every plot of the sender's chain takes each message, the sender too; another chain none.
    EXPECT_EQ(plotA->seen.size(), 5u);
    EXPECT_EQ(plotB->seen, plotA->seen);
    EXPECT_TRUE(elsewhere->seen.empty());
    for (const caf::StoredPlotState& s : caf::PlotStateRegistrarObject()->Snapshot())
        EXPECT_NE(s.plotId.rfind(L"reg", 0), 0u) << "the process's registrar took a window's message";

    // One message per slot, in the order first kept, as the registrar hands them to a plot that
    // starts; another type index has none.
    const std::vector<std::wstring> expected = {
        L"5 regA  2 ",
        L"3 regA note 0 one",
        L"3 regA other 0 two",
        L"4 regB  3 ",
    };
    EXPECT_EQ(StoredLines(window.Get(), caf::PlotStateTypeIndex()), expected);
    EXPECT_TRUE(StoredLines(window.Get(), WORD(caf::PlotStateTypeIndex() + 1)).empty());

    // A plot on no chain of the host's: its message stays with the process's registrar.
    const auto loose = vx::com::Ref<Plot>::Adopt(new Plot);
    EXPECT_EQ(loose->SendState(vx::hf::kPlotXRange, L"loose", L"", 7), S_OK);
    EXPECT_EQ(elsewhere->seen, std::vector<std::wstring> { L"4 loose  7 " });
    EXPECT_EQ(window->Snapshot().size(), 4u);

    // The chain: a plot that leaves takes nothing more; leaving twice or with null is refused.
    EXPECT_EQ(window->RemoveHandler(plotB.Get()), S_OK);
    EXPECT_EQ(window->RemoveHandler(plotB.Get()), E_FAIL);
    EXPECT_EQ(window->RemoveHandler(nullptr), S_FALSE);
    plotA->SendState(vx::hf::kPlotYRange, L"regA", L"", 4);
    EXPECT_EQ(plotB->seen.size(), 5u);
    EXPECT_EQ(plotA->seen.size(), 6u);
    window->RemoveHandler(plotA.Get());
    caf::PlotStateRegistrarObject()->RemoveHandler(elsewhere.Get());
    caf::PlotStateRegistrarObject()->Restore({});
}

// What the receiver and the creator refuse: another service's or another type's message, and a
// record whose descriptor names a field of no known kind.
TEST_F(PlotStateRegistrar, RefusesMessagesThatAreNotItsOwn)
{
    caf::SharedHostObject shared;
    shared.AddRef();
    const DWORD id = (DWORD(caf::PlotStateTypeIndex()) << 16) | vx::hf::kPlotXRange;
    vx::com::Ref<IUnknown> receiver;
    EXPECT_EQ(shared.GetMessageReceiver(id, L"p", IMessage::kIid, receiver.Put()), E_INVALIDARG);
    EXPECT_EQ(shared.GetMessageReceiver(id + 0x10000, L"p", GUID_SettingsRegistrar, receiver.Put()), E_INVALIDARG);
    EXPECT_FALSE(receiver);

    IMessageCreator* creator = CAFFrameWork::GetMessageCreator();
    ASSERT_NE(creator, nullptr);
    const DWORD unknownKind[] = { id, vx::hf::kPlotStateOption, 0x9, 0 };
    vx::com::Ref<IMessage> message;
    EXPECT_EQ(creator->CreateMessage(caf::PlotStateTypeIndex(), id, 0, 0, unknownKind, message.Put()), E_INVALIDARG);

    // A record of the registrar's type whose kind does not fit its number is not kept.
    const DWORD wrongKind[] = { id, vx::hf::kPlotStateOption, 0x1, 0 };
    ASSERT_EQ(creator->CreateMessage(caf::PlotStateTypeIndex(), id, 0, 0, wrongKind, message.Put()), S_OK);
    const std::size_t before = caf::PlotStateRegistrarObject()->Snapshot().size();
    EXPECT_EQ(caf::PlotStateRegistrarObject()->HandleMessage(message.Get()), 0);
    EXPECT_EQ(caf::PlotStateRegistrarObject()->Snapshot().size(), before);
}

} // namespace
