// The HRV document's commands and named messages: every command and message dispatches, a busy
// host changes nothing, the toggles, reselecting the analysed region, the view commands, the
// named message classes and the menu the document class inserts.
#include "hrv/document/tests/DocumentFixture.h"

#include <cstdio>

#include "host/caf/FrameworkServices.h"
#include "hrv/document/Menus.h"
#include "hrv/document/NamedMessages.h"
#include "ui/Menu.h"

using namespace DocumentFixture;

namespace {

// The items of a menu, as (id, text).
std::vector<std::pair<DWORD, std::wstring>> ItemsOf(vx::ui::HMENU menu)
{
    std::vector<std::pair<DWORD, std::wstring>> items;
    for (const vx::ui::MenuItemInfo& item : vx::ui::GetMenuItems(menu))
        items.emplace_back(item.id, item.text);
    return items;
}

} // namespace

TEST_F(DocumentTest, BusyHostChangesNothing)
{
    HostAndDocument hd(Mitdb100(30));
    hd.host.busy = true;
    for (DWORD n : { kCmdAnalyse, kCmdShowMarkers, kCmdOnlineMode, kCmdClearAnalysis })
        hd.Command(n);
    EXPECT_TRUE(hd.recorded.updates.empty());
    EXPECT_FALSE(hd.doc->GetSettings().HasValidRange());
    EXPECT_FALSE(hd.doc->GetSettings().mDirty);
    Enabler e;
    hd.doc->OnCommandEnable(Document::CommandId(kCmdAnalyse), &e);
    EXPECT_EQ(e.enabled, 0);
}

TEST_F(DocumentTest, EveryCommandAndMessageDispatches)
{
    HostAndDocument hd(Mitdb100(30));
    // Every command of the table runs (S_OK); outside the table S_FALSE.
    for (DWORD n = 1; n <= 18; ++n) {
        if (n == kCmdAnalysisPlots)
            continue; // a popup, reached through its notifications
        EXPECT_EQ(hd.Command(n), S_OK) << n;
    }
    EXPECT_EQ(hd.doc->OnCommand(Document::CommandId(19)), S_FALSE);

    // The five named messages: the routed message ids, in the order the commands sent them.
    std::vector<std::string> messages;
    for (const auto& line : hd.recorded.log)
        if (line.rfind("message ", 0) == 0)
            messages.push_back(line.substr(12));
    EXPECT_EQ(messages, (std::vector<std::string> { "0104", "0103", "0102", "0101", "0100" }));

    // A message of the document's type outside 0x100-0x104 is not handled.
    EXPECT_EQ(hd.doc->SendDocMessage(Document::MessageId(0x105), 0), S_FALSE);

    // Enable answers.
    struct Case {
        DWORD command;
        int enabled;
    };
    hd.Command(kCmdAnalyse); // range set
    for (Case c : std::vector<Case> { { 1, 0xFFFF }, { 2, 0xFFFF }, { 5, 0xFFFF }, { 10, 0 }, { 12, 0xFFFF }, { 14, 0 },
             { 15, 0xFFFF }, { 16, 0xFFFF }, { 17, 0xFFFF }, { 18, 0xFFFF } }) {
        Enabler e;
        EXPECT_EQ(hd.doc->OnCommandEnable(Document::CommandId(c.command), &e), S_OK) << c.command;
        EXPECT_EQ(e.enabled, c.enabled) << c.command;
    }
    Enabler analyse;
    hd.doc->OnCommandEnable(Document::CommandId(kCmdAnalyse), &analyse);
    EXPECT_EQ(analyse.text, L"Analyze Channel");
    // Show markers and online mode carry their flag as a check mark.
    Enabler markers, online;
    hd.doc->OnCommandEnable(Document::CommandId(kCmdShowMarkers), &markers);
    EXPECT_EQ(markers.checked, hd.doc->GetSettings().mShowEventMarkers ? 0xFFFF : 0);
    hd.host.canSample = 0;
    hd.doc->OnCommandEnable(Document::CommandId(kCmdOnlineMode), &online);
    EXPECT_EQ(online.enabled, 0);
    EXPECT_EQ(online.checked, hd.doc->GetSettings().mAnalyzeWhileSampling ? 0xFFFF : 0);

    // The plots popup is rebuilt with exactly five items whatever it held; unknown items fail.
    const vx::ui::HMENU menu = vx::ui::CreatePopupMenu();
    vx::ui::AppendMenu(menu, vx::ui::MF_STRING, 1, L"old");
    vx::ui::AppendMenu(menu, vx::ui::MF_STRING, 2, L"older");
    EXPECT_EQ(
        hd.doc->OnCommandNotify(Document::CommandId(kCmdAnalysisPlots), 6, reinterpret_cast<std::uintptr_t>(menu), 0),
        0);
    const std::vector<std::pair<DWORD, std::wstring>> plots = { { 5, L"Tachogram Plot" }, { 6, L"RR Histogram Plot" },
        { 7, L"Delta RR Histogram Plot" }, { 8, L"Poincaré Plot" }, { 9, L"Power Spectrum Plot" } };
    EXPECT_EQ(ItemsOf(menu), plots); // plain items: the command numbers 5 to 9
    vx::ui::DestroyMenu(menu);
    EXPECT_EQ(hd.doc->OnCommandNotify(Document::CommandId(kCmdAnalysisPlots), 7, 9, 0), 0);
    EXPECT_EQ(hd.doc->OnCommandNotify(Document::CommandId(kCmdAnalysisPlots), 7, Document::CommandId(3), 0), E_FAIL);
}

TEST_F(DocumentTest, ReselectSelectsTheAnalysedRegionAndTheSourceChannel)
{
    HostAndDocument hd(Mitdb100(30));
    hd.Command(kCmdAnalyse);
    hd.recorded.log.clear();
    hd.doc->SendDocMessage(Document::MessageId(kMsgReselectAnalyzedRegion), 0);
    const Position end = hd.host.DataEnd();
    char id[16];
    std::snprintf(id, sizeof id, "%08X", Document::MessageId(kMsgReselectAnalyzedRegion));
    EXPECT_EQ(hd.recorded.log,
        (std::vector<std::string> { std::string("message ") + id, "selection.clear",
            "selection.region 0:0-0:" + std::to_string(end.mOffset), "selection.channel 0" }));
}

TEST_F(DocumentTest, ToggleMessagesFlipTheirFlagAndTheOnlineRegistration)
{
    HostAndDocument hd(Mitdb100(30));
    hd.Command(kCmdAnalyse);
    ASSERT_TRUE(hd.doc->GetSettings().mShowEventMarkers);
    EXPECT_EQ(hd.host.Document().LinkedChannels(0).size(), 1u);
    hd.Command(kCmdShowMarkers);
    EXPECT_FALSE(hd.doc->GetSettings().mShowEventMarkers);
    EXPECT_TRUE(hd.host.Document().LinkedChannels(0).empty());
    hd.Command(kCmdOnlineMode);
    EXPECT_TRUE(hd.doc->GetSettings().mAnalyzeWhileSampling);
    EXPECT_EQ(hd.host.onlineSink, hd.doc->OnlineSink());
    hd.Command(kCmdOnlineMode);
    EXPECT_EQ(hd.host.onlineSink, nullptr);

    // Closing leaves no sink, no detector channel and no analysis behind.
    hd.Command(kCmdOnlineMode);
    ASSERT_EQ(hd.host.Document().SinkCount(), 1u);
    EXPECT_EQ(hd.doc->Close(), S_OK);
    EXPECT_EQ(hd.host.Document().SinkCount(), 0u);
    for (int stage = 1; stage <= 7; ++stage)
        EXPECT_FALSE(hd.host.Engine().HasChannel(hd.doc->Detector().StageName(stage))) << stage;
    EXPECT_FALSE(hd.doc->GetSettings().HasValidRange());
    // Let go of by the host, the document tells it nothing more: no update, no message.
    EXPECT_EQ(hd.doc->DisconnectSender(), S_OK);
    const std::size_t updates = hd.host.UpdateCount();
    hd.recorded.log.clear();
    hd.Command(kCmdAnalyse);
    hd.doc->SendDocMessage(Document::MessageId(kMsgClearAnalysis), 0);
    hd.doc->Reanalyse(0x8000000u, 6); // no engine work: it would tell the views before and after
    EXPECT_EQ(hd.host.UpdateCount(), updates);
    EXPECT_TRUE(hd.recorded.log.empty());
}

TEST_F(DocumentTest, NamedMessageClassesDescribeTheFiveMessages)
{
    const auto& classes = NamedMessageClasses();
    const wchar_t* names[] = { L"HRV_Analyze", L"HRV_ClearAnalysis", L"HRV_ReselectAnalyzedRegion",
        L"HRV_ToggleOnlineMode", L"HRV_ToggleEventMarkers" };
    for (std::size_t i = 0; i < classes.size(); ++i) {
        IMsgIdMessageClassObject* c = classes[i];
        DWORD id = 0;
        EXPECT_EQ(c->GetMessageId(&id), S_OK);
        EXPECT_EQ(id, Document::MessageId(0x100 + DWORD(i)));
        KEL::String text;
        c->GetName(&text);
        EXPECT_EQ(text.ToWString(), names[i]);
        c->GetGroup(&text);
        EXPECT_EQ(text.ToWString(), L"HRV");
        WORD v1 = 0, v2 = 7;
        c->GetValue1(&v1);
        c->GetValue2(&v2);
        EXPECT_EQ(v1, 65535);
        EXPECT_EQ(v2, 0);
        // Static objects: releasing the last reference deletes nothing, and the count stays
        // usable after a surplus release.
        EXPECT_EQ(c->AddRef(), 1u);
        EXPECT_EQ(c->Release(), 0u);
        EXPECT_EQ(c->Release(), 0u);
        EXPECT_EQ(c->AddRef(), 1u);
        EXPECT_EQ(c->Release(), 0u);
        EXPECT_EQ(c->GetMessageId(&id), S_OK);
    }
    IKELString* description = nullptr;
    classes[0]->GetDescription(&description);
    EXPECT_EQ(KEL::String(description).ToWString(), L"Performs the analysis currently set up in the HRV module");
    description->Release();
    EXPECT_EQ(classes[0]->WriteMessage(nullptr, nullptr, 0), E_FAIL);
}

TEST_F(DocumentTest, NamedMessageCreationChecksItsArguments)
{
    IMsgIdMessageClassObject* analyze = NamedMessageClasses()[0];
    IMessage* message = reinterpret_cast<IMessage*>(1);
    VARIANT two[2];
    VariantInit(&two[0]);
    VariantInit(&two[1]);
    const MessageArguments named { two, 0, 1 }, tooMany { two, 2, 0 };
    EXPECT_EQ(analyze->CreateMessage(nullptr, &message), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(analyze->CreateMessage(&named, &message), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(analyze->CreateMessage(&tooMany, &message), DISP_E_BADPARAMCOUNT);

    const auto payloadOf = [](IMessage* m) {
        IMessagePayload* p = nullptr;
        EXPECT_EQ(m->QueryInterface(IMessagePayload::kIid, reinterpret_cast<void**>(&p)), S_OK);
        DWORD type = 9, count = 9;
        p->GetPayload(&type, &count);
        p->Release();
        return std::pair { type, count };
    };
    // No argument: no payload.
    const MessageArguments none { nullptr, 0, 0 };
    ASSERT_EQ(analyze->CreateMessage(&none, &message), S_OK);
    DWORD id = 0;
    message->GetId(&id);
    EXPECT_EQ(id, Document::MessageId(kMsgAnalyze));
    EXPECT_EQ(payloadOf(message), (std::pair<DWORD, DWORD> { 0, 0 }));
    message->Release();
    // A text argument names a host type; no view class is registered here, so the id stays 0.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"HRV Report View");
    const MessageArguments one { &text, 1, 0 };
    ASSERT_EQ(analyze->CreateMessage(&one, &message), S_OK);
    EXPECT_EQ(payloadOf(message), (std::pair<DWORD, DWORD> { 0, 1 }));
    message->Release();
    VariantClear(&text);
    // A number is turned into text first.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 12;
    const MessageArguments numeric { &number, 1, 0 };
    ASSERT_EQ(analyze->CreateMessage(&numeric, &message), S_OK);
    message->Release();

    // Arguments that cannot be copied or turned into text give their result, not an exception.
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 99;
    const MessageArguments badType { &bad, 1, 0 };
    EXPECT_EQ(analyze->CreateMessage(&badType, &message), DISP_E_BADVARTYPE);
    EXPECT_EQ(message, nullptr);
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    object.punkVal = nullptr;
    const MessageArguments unconvertible { &object, 1, 0 };
    EXPECT_TRUE(FAILED(analyze->CreateMessage(&unconvertible, &message)));
    EXPECT_EQ(message, nullptr);
}

TEST_F(DocumentTest, MenuInsertionRegistersTheItemsInOrder)
{
    HostClassObjectPair pair;
    ASSERT_EQ(CreateHostObjectForClass(pair, GUID_HRVDocumentObj, nullptr, nullptr), S_OK);
    ASSERT_EQ(InsertDocumentCommands(pair), S_OK);
    EXPECT_EQ(pair.flag, 1); // the host placed the items
    const auto& items = static_cast<caf::HostClassCounterpart*>(pair.object)->Commands();

    struct Item {
        std::wstring caption;
        DWORD number; // 0: no id
        DWORD textId;
        std::wstring attribute;
        DWORD first, second;
    };
    const std::vector<Item> expected = {
        { L"HRV^EXTENSION|", 0, 27, L"", 0, 0 },
        { L"HRV|Settings", 1, 30, L"settings", 10, 1003 },
        { L"HRV|-", 0, 0, L"", 0, 0 },
        { L"HRV|ClassifierView", 2, 33, L"window_BPClass", 10, 1006 },
        { L"HRV|Report", 3, 36, L"Spiro_Report", 10, 1007 },
        { L"HRV|AnalysisPlots|", 4, 39, L"windows_graphsmenu", 522, 1005 },
        { L"HRV|AnalysisPlots|Tachogram", 5, 45, L"", 0, 0 },
        { L"HRV|AnalysisPlots|RRHistogram", 6, 48, L"", 0, 0 },
        { L"HRV|AnalysisPlots|DeltaRRHistogram", 7, 51, L"", 0, 0 },
        { L"HRV|AnalysisPlots|Poincare", 8, 54, L"", 0, 0 },
        { L"HRV|AnalysisPlots|Spectrum", 9, 57, L"", 0, 0 },
        { L"HRV|-", 0, 0, L"", 0, 0 },
        { L"HRV|AddMarker", 10, 60, L"", 0, 0 },
        { L"HRV|RemoveMarker", 11, 63, L"", 0, 0 },
        { L"HRV|ShowMarkers", 12, 66, L"", 0, 0 },
        { L"HRV|AllBeatsNormal", 13, 69, L"", 0, 0 },
        { L"HRV|-", 0, 0, L"", 0, 0 },
        { L"HRV|OnlineMode", 15, 74, L"", 0, 0 },
        { L"HRV|-", 0, 0, L"", 0, 0 },
        { L"HRV|Reselect", 16, 77, L"", 0, 0 },
        { L"HRV|ClearAnalysis", 17, 80, L"", 0, 0 },
        { L"HRV|Analyse", 18, 42, L"analyse", 10, 1004 },
    };
    ASSERT_EQ(items.size(), expected.size() + 1);
    const auto& group = dynamic_cast<caf::HostCommand&>(*items[0]).Describe();
    EXPECT_EQ(group.kind, caf::HostCommand::Kind::Group);
    EXPECT_EQ(group.caption, L"HRV");
    EXPECT_EQ(group.separator, L"HRV");
    EXPECT_EQ(group.style, 0x38u);
    EXPECT_EQ(group.order, 10000u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& f = dynamic_cast<caf::HostCommand&>(*items[i + 1]).Describe();
        const Item& e = expected[i];
        SCOPED_TRACE(std::string(e.caption.begin(), e.caption.end()));
        EXPECT_EQ(f.caption, e.caption);
        EXPECT_EQ(f.id, e.number ? Document::CommandId(e.number) : 0u);
        EXPECT_EQ(f.textId, e.textId);
        EXPECT_EQ(f.attribute, e.attribute);
        EXPECT_EQ(f.first, e.first);
        EXPECT_EQ(f.second, e.second);
        EXPECT_EQ(f.group, e.attribute.empty() ? L"" : L"HRV");
        // Each command's text is three entries: the menu text, then twice its short form.
        if (e.number) {
            std::wstring shortForm = DocumentText(e.textId).ToWString();
            std::erase(shortForm, L'&');
            if (shortForm.ends_with(L"..."))
                shortForm.resize(shortForm.size() - 3);
            EXPECT_EQ(DocumentText(e.textId + 1).ToWString(), shortForm);
            EXPECT_EQ(DocumentText(e.textId + 2).ToWString(), shortForm);
        }
    }
    // The texts the items name are the module's.
    EXPECT_EQ(DocumentText(30).ToWString(), L"&Settings...");
    EXPECT_EQ(DocumentText(84).ToWString(), L"Analyze Selection");
    pair.object->Release();

    // Without the host's object nothing is inserted.
    HostClassObjectPair empty;
    EXPECT_EQ(InsertDocumentCommands(empty), E_POINTER);
}

TEST_F(DocumentTest, ViewCommandsAskTheHostToOpenTheirView)
{
    HostAndDocument hd(Mitdb100(10));
    std::vector<DWORD> opened;
    hd.host.options.openView = [&](DWORD classId) {
        opened.push_back(classId);
        return S_OK;
    };
    const DWORD w = DWORD(HostTypeIndex(GUID_HRVViewClass)) << 16;
    ASSERT_NE(w, 0u);
    // Command -> view class: classifier 5, report 0, tachogram 1, RR histogram 3, delta-RR 4,
    // Poincaré 6, spectrum 2.
    for (DWORD n : { 2, 3, 5, 6, 7, 8, 9 })
        EXPECT_EQ(hd.Command(n), S_OK);
    EXPECT_EQ(opened, (std::vector<DWORD> { w | 5, w | 0, w | 1, w | 3, w | 4, w | 6, w | 2 }));
    // The plots submenu's items run the same commands.
    opened.clear();
    hd.doc->PlotsPopupChosen(kCmdPoincare, 0);
    EXPECT_EQ(opened, (std::vector<DWORD> { w | 6 }));
}
