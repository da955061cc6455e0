// The contract between the host and an extension, slot by slot: each row names an interface by
// its id, a slot of its table and the operation that sits there. The row calls the real object
// (the host's for the host's interfaces, the extension's for its own, with libhrv.so loaded as
// the host loads it) through its table at that slot, by place and not by name, and sees what the
// operation does. A row for the slots an interface leaves free sees each answer E_NOTIMPL.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "caf/CafHost.h"
#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostServices.h"

using vx::com::Ref;

namespace {

// Operation `slot` of an object's table, called as an extension or host calls it: by its place.
template <class Fn> Fn Slot(void* object, int slot)
{
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

using Reserved = HRESULT (*)(void*);

std::vector<int> Range(int first, int last)
{
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Each of the slots answers E_NOTIMPL.
void ExpectFree(void* object, const std::vector<int>& slots)
{
    for (const int slot : slots)
        EXPECT_EQ(Slot<Reserved>(object, slot)(object), E_NOTIMPL) << "slot " << slot;
}

class SlotTable;

struct Row {
    const char* name; // interface, slot and operation, as the test's name
    std::function<void(SlotTable&)> run;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class SlotTable : public vx::host::test::HrvExtensionTest {
public:
    // The host's application services, as the extension's glue fetches them.
    Ref<IAppServices> AppServices()
    {
        Ref<IAppServices> out;
        EXPECT_EQ(CoGetClassObject(
                      CLSID_CAFAppServices, 23, nullptr, IAppServices::kIid, reinterpret_cast<void**>(out.Put())),
            S_OK);
        return out;
    }

    void Run(const Row& row) { row.run(*this); }
};

struct Rows {
    static std::vector<Row> All();
};

std::vector<Row> Rows::All()
{
    return {
        // {70380571-34EA-11D3-8099-005004AD3C53} application services.
        { "AppServices_21_ShowHelp",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                std::wstring asked;
                const caf::HelpHandler previous
                    = caf::SetHelpHandler([&](const std::wstring& file, const std::wstring& topic) {
                          asked = file + L"/" + topic;
                          return topic == L"HRV_Settings2" ? S_OK : E_INVALIDARG;
                      });
                using ShowHelp = HRESULT (*)(IAppServices*, const wchar_t*, const wchar_t*);
                EXPECT_EQ(Slot<ShowHelp>(app.Get(), 21)(app.Get(), L"HRV_Settings2", L"HRVHelp"), S_OK);
                EXPECT_EQ(asked, L"HRVHelp/HRV_Settings2");
                EXPECT_EQ(Slot<ShowHelp>(app.Get(), 21)(app.Get(), L"Nowhere", L"HRVHelp"), E_INVALIDARG);
                caf::SetHelpHandler(previous);
            } },
        { "AppServices_34_ValueStore_16_GetFlag",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using GetStore = HRESULT (*)(IAppServices*, IUnknown**);
                Ref<IUnknown> store;
                ASSERT_EQ(Slot<GetStore>(app.Get(), 34)(app.Get(), store.Put()), S_OK);
                ASSERT_TRUE(store);
                using GetFlag = HRESULT (*)(IUnknown*, const wchar_t*, WORD, WORD*);
                WORD value = 7;
                caf::SetApplicationFlag(L"kel\\application\\visible", false);
                EXPECT_EQ(
                    Slot<GetFlag>(store.Get(), 16)(store.Get(), L"kel\\application\\visible", 0xFFFF, &value), S_OK);
                EXPECT_EQ(value, 0);
                caf::SetApplicationFlag(L"kel\\application\\visible", true);
                Slot<GetFlag>(store.Get(), 16)(store.Get(), L"kel\\application\\visible", 0, &value);
                EXPECT_EQ(value, 0xFFFF);
                // A name the store does not have gives the default.
                Slot<GetFlag>(store.Get(), 16)(store.Get(), L"no\\such\\flag", 0x1234, &value);
                EXPECT_EQ(value, 0x1234);
                ExpectFree(store.Get(), Range(3, 15));
            } },
        { "AppServices_35_MessageBox",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                std::vector<caf::MessageBoxRequest> shown;
                const caf::MessageBoxHandler previous = caf::SetMessageBoxHandler([&](const caf::MessageBoxRequest& r) {
                    shown.push_back(r);
                    return 7; // No
                });
                using MessageBox = HRESULT (*)(IAppServices*, void*, const wchar_t*, const wchar_t*, UINT,
                    std::uintptr_t, int*, std::uintptr_t, std::uintptr_t, std::uintptr_t);
                int result = 0;
                EXPECT_EQ(Slot<MessageBox>(app.Get(), 35)(
                              app.Get(), nullptr, L"Save changes?", L"Varnex", 0x23, 0, &result, 0, 0, 0),
                    S_OK);
                EXPECT_EQ(result, 7);
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, L"Save changes?");
                EXPECT_EQ(shown[0].caption, L"Varnex");
                EXPECT_EQ(shown[0].style, 0x23u);
                caf::SetMessageBoxHandler(previous);
            } },
        { "AppServices_51_BuildLabelState_57_ShowBuildLabel",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using State = HRESULT (*)(IAppServices*, DWORD, DWORD*, DWORD*);
                using Show = HRESULT (*)(IAppServices*, DWORD, IKELString*);
                DWORD hidden = 9, shown = 0;
                caf::SetBuildLabelsHidden(true);
                EXPECT_EQ(Slot<State>(app.Get(), 51)(app.Get(), 0, &hidden, &shown), S_OK);
                EXPECT_EQ(hidden, 1u);
                caf::SetBuildLabelsHidden(false);
                EXPECT_EQ(Slot<State>(app.Get(), 51)(app.Get(), 0, &hidden, &shown), S_OK);
                EXPECT_EQ(hidden, 0u);
                const std::size_t before = caf::BuildLabels().size();
                EXPECT_EQ(shown, before);
                const KEL::String label(L"HRV 2.1 beta");
                EXPECT_EQ(Slot<Show>(app.Get(), 57)(app.Get(), 0, label.Rep()), S_OK);
                ASSERT_EQ(caf::BuildLabels().size(), before + 1);
                EXPECT_EQ(caf::BuildLabels().back(), L"HRV 2.1 beta");
            } },
        { "AppServices_58_GetUILanguage",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using GetLanguage = HRESULT (*)(IAppServices*, WORD*);
                WORD language = 0;
                caf::SetUILanguage(0x040A);
                EXPECT_EQ(Slot<GetLanguage>(app.Get(), 58)(app.Get(), &language), S_OK);
                EXPECT_EQ(language, 0x040A);
                caf::SetUILanguage(0x0409);
                EXPECT_EQ(Slot<GetLanguage>(app.Get(), 58)(app.Get(), &language), S_OK);
                EXPECT_EQ(language, 0x0409);
            } },
        { "AppServices_FreeSlots",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                std::vector<int> free = Range(3, 20);
                for (const auto& part : { Range(22, 33), Range(36, 50), Range(52, 56) })
                    free.insert(free.end(), part.begin(), part.end());
                ExpectFree(app.Get(), free);
            } },
    };
}

class SlotTableRow : public SlotTable, public ::testing::WithParamInterface<Row> { };

TEST_P(SlotTableRow, CalledThroughTheTableAtItsSlot)
{
    Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Contract, SlotTableRow, ::testing::ValuesIn(Rows::All()),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
