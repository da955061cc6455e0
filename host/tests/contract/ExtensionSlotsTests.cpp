// The extension's objects called by the contract table: each is found as the host finds it (its
// class objects registered with the framework, the objects they make), asked for the table's
// interface id, and called at the table's slot, by place, never through our headers; each call
// shows the operation's effect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ContractTable.h"
#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "foundation/String.h"

namespace {

using vx::com::Ref;

// The table's slot of an operation; fails the test when the table has none.
int SlotOf(const char* interface, const char* operation)
{
    const int slot = vx::contract::SlotOf(interface, operation);
    EXPECT_GE(slot, 3) << interface << " '" << operation << "' is not in the table";
    return slot;
}

// Operation `operation` of `interface` on `object`, by its place in the object's table.
template <class Fn> Fn At(void* object, const char* interface, const char* operation)
{
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[SlotOf(interface, operation)]);
}

// `object` asked for the interface the table names by id.
Ref<IUnknown> Ask(IUnknown* object, const char* id)
{
    Ref<IUnknown> out;
    object->QueryInterface(vx::contract::IdOf(id), reinterpret_cast<void**>(out.Put()));
    return out;
}

std::string Text(IKELString* rep)
{
    if (!rep)
        return "(none)";
    KEL::String s;
    s.AssignRep(rep);
    std::string out;
    for (const wchar_t* c = s.c_str(); *c; ++c)
        out += *c < 0x80 ? char(*c) : '?';
    return out;
}

constexpr const char* kDataPadFunctionClass2 = "{B5FACEB6-192E-4804-9F80-72ED8E4E6C96}";
constexpr const char* kDataPadFunction = "{4021A443-7899-11D4-8110-00A0C9E26433}";
constexpr const char* kKelDataFunction = "{4F494211-007B-43D4-8E02-384898BAC8EC}";
constexpr const char* kDocViewClass = "{216EA591-42AF-11D2-B79C-008048C36FE8}";
constexpr const char* kEnumInterface = "{0AE13F60-6A62-11D3-80B3-005004AD3C53}";
constexpr const char* kClassObject = "{2EC7CEA3-1D34-11D2-B333-008048C36FE8}";

using GetText = HRESULT (*)(void*, IKELString**);
using GetTextOf = HRESULT (*)(void*, DWORD, IKELString**);
using GetU32 = HRESULT (*)(void*, DWORD*);
using GetU32Of = HRESULT (*)(void*, DWORD, DWORD*);
using GetGuid = HRESULT (*)(void*, const GUID**);
using TestGuid = HRESULT (*)(void*, const GUID*);
using GetObject = HRESULT (*)(void*, IUnknown**);

class ExtensionSlots : public vx::host::test::HrvExtensionTest {
protected:
    // Runs `body` in a child process: a slot that holds another operation than the table's may
    // break the extension, and that shows as this test's failure with the child's lines above.
    template <class Body> void Isolated(Body body)
    {
        EXPECT_EXIT(
            {
                // The child's failure lines go where the death test shows them.
                dup2(STDERR_FILENO, STDOUT_FILENO);
                body();
                std::fflush(nullptr);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << "a call at the contract's slot failed or broke the extension (the lines above)";
    }

    // The registered class objects that answer `id`.
    std::vector<Ref<IUnknown>> ClassesAnswering(const char* id)
    {
        std::vector<Ref<IUnknown>> out;
        for (IUnknown* c : mClassObjects)
            if (auto asked = Ask(c, id))
                out.push_back(std::move(asked));
        return out;
    }
};

// The 27 parameter classes: their ids, group, and the functions they make, whose names, units
// and number formats come from the table's slots of the function's two interfaces.
TEST_F(ExtensionSlots, DataPadClassesAndTheirFunctions)
{
    Isolated([&] {
        const auto classes = ClassesAnswering(kDataPadFunctionClass2);
        ASSERT_EQ(classes.size(), 27u);
        std::vector<std::string> ids;
        for (const auto& c : classes) {
            void* o = c.Get();
            IKELString* text = nullptr;
            ASSERT_EQ(At<GetText>(o, kDataPadFunctionClass2, "id text")(o, &text), S_OK);
            ids.push_back(Text(text));
            ASSERT_EQ(At<GetTextOf>(o, kDataPadFunctionClass2, "group name")(o, 0, &text), S_OK);
            EXPECT_EQ(Text(text), "HRV");
            DWORD number = 0;
            ASSERT_EQ(At<GetU32Of>(o, kDataPadFunctionClass2, "group number")(o, 0, &number), S_OK);
            EXPECT_EQ(number, 2000u);
            const GUID* category = nullptr;
            ASSERT_EQ(At<GetGuid>(o, kDataPadFunctionClass2, "category")(o, &category), S_OK);
            ASSERT_NE(category, nullptr);
            EXPECT_EQ(At<TestGuid>(o, kDataPadFunctionClass2, "is category")(o, category), S_OK);
            EXPECT_EQ(At<TestGuid>(o, kDataPadFunctionClass2, "is category")(o, nullptr), S_FALSE);
        }
        EXPECT_EQ(ids.front() == "AnalysisStart" || ids.back() == "AnalysisStart", true);

        // MeanRR: a function made through the class's slot, its name, unit and format through the
        // function's interfaces by the contract's ids.
        for (const auto& c : classes) {
            void* o = c.Get();
            IKELString* text = nullptr;
            At<GetText>(o, kDataPadFunctionClass2, "id text")(o, &text);
            if (Text(text) != "MeanRR")
                continue;
            using Create = HRESULT (*)(void*, IUnknown*, DWORD, IUnknown*, IUnknown**);
            Ref<IUnknown> function;
            // The source is the host document; a class object stands in, as the function only holds it.
            ASSERT_EQ(
                At<Create>(o, kDataPadFunctionClass2, "create function")(o, c.Get(), 0, nullptr, function.Put()), S_OK);
            const auto dp = Ask(function.Get(), kDataPadFunction);
            ASSERT_TRUE(dp) << "the function does not answer " << kDataPadFunction;
            ASSERT_EQ(At<GetTextOf>(dp.Get(), kDataPadFunction, "name")(dp.Get(), 0, &text), S_OK);
            EXPECT_EQ(Text(text), "Average RR");
            ASSERT_EQ(At<GetText>(dp.Get(), kDataPadFunction, "unit text")(dp.Get(), &text), S_OK);
            EXPECT_EQ(Text(text), "ms");
            Ref<IUnknown> owner;
            ASSERT_EQ(At<GetObject>(dp.Get(), kDataPadFunction, "class object")(dp.Get(), owner.Put()), S_OK);
            DWORD ownerId = 0, classId = 0;
            At<GetU32>(owner.Get(), kDataPadFunctionClass2, "class id")(owner.Get(), &ownerId);
            At<GetU32>(o, kDataPadFunctionClass2, "class id")(o, &classId);
            EXPECT_EQ(ownerId, classId);
            const auto kel = Ask(function.Get(), kKelDataFunction);
            ASSERT_TRUE(kel) << "the function does not answer " << kKelDataFunction;
            ASSERT_EQ(At<GetText>(kel.Get(), kKelDataFunction, "format text")(kel.Get(), &text), S_OK);
            EXPECT_EQ(Text(text), "0.0###");
            ASSERT_EQ(At<GetText>(kel.Get(), kKelDataFunction, "unit text")(kel.Get(), &text), S_OK);
            EXPECT_EQ(Text(text), "ms");
            using Detach = HRESULT (*)(void*);
            EXPECT_EQ(At<Detach>(kel.Get(), kKelDataFunction, "detach")(kel.Get()), S_OK);
            return;
        }
        FAIL() << "no MeanRR class";
    });
}

// The seven view classes: name, title, value, the interfaces a view needs (an enumerator called
// by the table's slots) and no open view.
TEST_F(ExtensionSlots, ViewClasses)
{
    Isolated([&] {
        const auto classes = ClassesAnswering(kDocViewClass);
        ASSERT_EQ(classes.size(), 7u);
        std::vector<std::string> names;
        for (const auto& c : classes) {
            void* o = c.Get();
            IKELString* text = nullptr;
            ASSERT_EQ(At<GetText>(o, kDocViewClass, "name")(o, &text), S_OK);
            names.push_back(Text(text));
            ASSERT_EQ(At<GetText>(o, kDocViewClass, "title")(o, &text), S_OK);
            EXPECT_NE(Text(text), "(none)");
            DWORD value = 0;
            ASSERT_EQ(At<GetU32>(o, kDocViewClass, "value")(o, &value), S_OK);
            EXPECT_EQ(value, 1u);
            ASSERT_EQ(At<GetU32Of>(o, kDocViewClass, "view count")(o, 0, &value), S_OK);
            EXPECT_EQ(value, 0u);
            Ref<IUnknown> ids;
            ASSERT_EQ(At<GetObject>(o, kDocViewClass, "required interfaces")(o, ids.Put()), S_OK);
            using Next = HRESULT (*)(void*, ULONG, GUID*, ULONG*);
            GUID items[3] {};
            ULONG fetched = 0;
            EXPECT_EQ(At<Next>(ids.Get(), kEnumInterface, "next")(ids.Get(), 3, items, &fetched), S_FALSE);
            ASSERT_EQ(fetched, 2u);
            EXPECT_EQ(vx::contract::IdText(items[0]), "{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}");
            EXPECT_EQ(vx::contract::IdText(items[1]), "{D6EA89AC-5B62-402C-A488-1E8CDDA95E3A}");
        }
        EXPECT_EQ(names.front(), "HRV Report View");
        EXPECT_EQ(names.back(), "HRV Poincare View");
    });
}

// The document class: its class GUID, the class test and its name.
TEST_F(ExtensionSlots, DocumentClass)
{
    Isolated([&] {
        const GUID hrvDocument = vx::contract::IdOf("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");
        int found = 0;
        for (IUnknown* c : mClassObjects) {
            const auto o = Ask(c, kClassObject);
            if (!o)
                continue;
            const GUID* guid = nullptr;
            void* p = o.Get();
            if (At<GetGuid>(p, "ICustomDocClass", "class GUID")(p, &guid) != S_OK || !guid || *guid != hrvDocument)
                continue;
            ++found;
            EXPECT_EQ(At<TestGuid>(p, "ICustomDocClass", "is class")(p, &hrvDocument), S_OK);
            const GUID other = vx::contract::IdOf("{00000000-0000-0000-0000-000000000001}");
            EXPECT_EQ(At<TestGuid>(p, "ICustomDocClass", "is class")(p, &other), S_FALSE);
            IKELString* text = nullptr;
            ASSERT_EQ(At<GetText>(p, "ICustomDocClass", "name")(p, &text), S_OK);
            EXPECT_EQ(Text(text), "HRV2 Document");
            // The class is made with its class id, the value 1 and the host's document category: the
            // class id answers at "class id" (a host type index in the high half, 0 in the low),
            // the value 1 at "options", and "value" gives the category GUID the class was given.
            DWORD id = 0;
            ASSERT_EQ(At<GetU32>(p, "ICustomDocClass", "class id")(p, &id), S_OK);
            EXPECT_NE(id >> 16, 0u);
            EXPECT_EQ(id & 0xFFFFu, 0u);
            DWORD options = 0;
            ASSERT_EQ(At<GetU32>(p, "ICustomDocClass", "options")(p, &options), S_OK);
            EXPECT_EQ(options, 1u);
            using GetValue = HRESULT (*)(void*, std::uintptr_t*);
            std::uintptr_t v = 0;
            ASSERT_EQ(At<GetValue>(p, "ICustomDocClass", "value")(p, &v), S_OK);
            ASSERT_NE(v, 0u);
            EXPECT_EQ(*reinterpret_cast<const GUID*>(v), vx::contract::IdOf("{D6F52E84-B34D-11D3-80C7-005004AD3C53}"));
        }
        EXPECT_EQ(found, 1) << "no class object answers the HRV document's class GUID at the table's slot";
    });
}

// The enumerator classes reached as class objects: the family of their instances and their names.
TEST_F(ExtensionSlots, EnumeratorClasses)
{
    Isolated([&] {
        const GUID family = vx::contract::IdOf("{8FC37F03-9357-11D4-8112-00A0C9E26433}");
        std::vector<std::string> names;
        for (IUnknown* c : mClassObjects) {
            // The enumerator classes are the ones that publish their functions' parameters.
            const auto o = Ask(c, kClassObject);
            if (!o || !Ask(c, "{58ADE1E2-5A17-41B1-95DD-A899F8805F8A}"))
                continue;
            void* p = o.Get();
            const GUID* guid = nullptr;
            ASSERT_EQ(At<GetGuid>(p, kClassObject, "family id")(p, &guid), S_OK);
            ASSERT_NE(guid, nullptr);
            EXPECT_EQ(*guid, family);
            EXPECT_EQ(At<TestGuid>(p, kClassObject, "is family")(p, &family), S_OK);
            IKELString* text = nullptr;
            ASSERT_EQ(At<GetText>(p, kClassObject, "name")(p, &text), S_OK);
            names.push_back(Text(text));
        }
        EXPECT_EQ(names, (std::vector<std::string> { "HRVFiducialEnum", "HRVSelectorEnum" }));
    });
}

} // namespace
