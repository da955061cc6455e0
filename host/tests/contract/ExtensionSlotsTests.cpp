// The extension's objects called by the contract table: each is found as the host finds it (its
// class objects registered with the framework, the objects they make), asked for the table's
// interface id, and called at the table's slot, by place, never through our headers; each call
// shows the operation's effect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ContractTable.h"
#include "HrvExtensionTest.h"
#include "Journey.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/stream/MemoryStream.h"
#include "foundation/stream/StorageBinStream.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Recording.h"
#include "hostframework/docview/DocView.h"
#include "ui/DeviceContext.h"
#include "ui/Geometry.h"
#include "ui/Window.h"

// Whether a call at a slot frees the object: the program's own operator new and delete (the
// library's objects are made and freed through them too), noting when the watched block is freed.
// The compiler's destructor entries come in pairs, the first only destroying the object; a slot
// that holds that one would end the object without handing its memory back.
namespace {
std::atomic<void*> gWatched { nullptr };
std::atomic<bool> gWatchedFreed { false };
void NoteFreed(void* block) noexcept
{
    if (block && block == gWatched.load())
        gWatchedFreed = true;
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
// The library's temporary buffers (a stable sort's) come from the non-throwing form and go back
// through the plain delete above: both forms are the program's own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    NoteFreed(block);
    std::free(block);
}
void operator delete(void* block) noexcept
{
    NoteFreed(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    NoteFreed(block);
    std::free(block);
}

namespace {

using vx::com::Ref;

// Runs `call` and answers whether it freed the block at `object` (the object's start: its first
// table is the one called).
template <class Call> bool Frees(void* object, Call call)
{
    gWatchedFreed = false;
    gWatched = object;
    call();
    gWatched = nullptr;
    return gWatchedFreed.load();
}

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
constexpr const char* kEventEnum = "{FCC78051-74C0-4E33-BDCA-8BDC0A6FCA9A}";

using GetText = HRESULT (*)(void*, IKELString**);
using GetTextOf = HRESULT (*)(void*, DWORD, IKELString**);
using GetU32 = HRESULT (*)(void*, DWORD*);
using GetU32Of = HRESULT (*)(void*, DWORD, DWORD*);
using GetGuid = HRESULT (*)(void*, const GUID**);
using TestGuid = HRESULT (*)(void*, const GUID*);
using GetObject = HRESULT (*)(void*, IUnknown**);

// A command handler of the host's, as a class is given it to add its commands with.
class Handler final : public ICAFCommandHandler {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = iid == IUnknown::kIid || iid == ICAFCommandHandler::kIid ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnCommand(DWORD) override { return S_FALSE; }
    HRESULT OnCommandEnable(DWORD, ICommandEnabler*) override { return S_FALSE; }
    HRESULT OnCommandNotify(DWORD, DWORD, ULONGLONG, ULONGLONG) override { return S_FALSE; }
};

// The host objects the host's class factory holds for `owner`.
std::vector<caf::ClassHostObject> MadeFor(const void* owner)
{
    std::vector<caf::ClassHostObject> out;
    for (const caf::ClassHostObject& made : caf::ClassHostObjects())
        if (made.owner == owner)
            out.push_back(made);
    return out;
}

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
            auto dp = Ask(function.Get(), kDataPadFunction);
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
            auto kel = Ask(function.Get(), kKelDataFunction);
            ASSERT_TRUE(kel) << "the function does not answer " << kKelDataFunction;
            ASSERT_EQ(At<GetText>(kel.Get(), kKelDataFunction, "format text")(kel.Get(), &text), S_OK);
            EXPECT_EQ(Text(text), "0.0###");
            ASSERT_EQ(At<GetText>(kel.Get(), kKelDataFunction, "unit text")(kel.Get(), &text), S_OK);
            EXPECT_EQ(Text(text), "ms");
            // Evaluating takes the channel in, then finds no data access: E_FAIL with an empty
            // result. Get value without the document's data access fails the same way.
            using Evaluate = HRESULT (*)(void*, DWORD, LONG, VARIANT*);
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(At<Evaluate>(dp.Get(), kDataPadFunction, "evaluate")(dp.Get(), 0, 3, &result), E_FAIL);
            EXPECT_EQ(result.vt, VT_EMPTY);
            using GetValue = HRESULT (*)(void*, DWORD, std::int64_t, VARIANT*);
            EXPECT_EQ(At<GetValue>(kel.Get(), kKelDataFunction, "get value")(kel.Get(), 0, 4, &result), E_FAIL);
            EXPECT_EQ(result.vt, VT_EMPTY);
            using Detach = HRESULT (*)(void*);
            EXPECT_EQ(At<Detach>(kel.Get(), kKelDataFunction, "detach")(kel.Get()), S_OK);
            // The deleting destructor (slot 13) frees the function whatever its references: the
            // test lets go of its interfaces and hands it the last reference.
            void* object = dp.Get();
            kel.Reset();
            dp.Reset();
            (void)function.Detach();
            using Delete = void (*)(void*);
            EXPECT_TRUE(Frees(object, [&] { At<Delete>(object, kDataPadFunction, "deleting destructor")(object); }))
                << "slot 13 did not free the function";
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

// Each view class's command object: made by the host's class factory for the GUID of the class
// id's type index, with the handler and the class as owner, and replaced when commands are
// inserted again.
TEST_F(ExtensionSlots, ViewClassesKeepTheirHostCommandObject)
{
    Isolated([&] {
        const GUID viewClassGuid = vx::contract::IdOf("{62B62191-A1AD-4304-A362-A926FFAF0819}");
        const auto classes = ClassesAnswering(kDocViewClass);
        ASSERT_EQ(classes.size(), 7u);
        Handler handler;
        using Insert = HRESULT (*)(void*, ICAFCommandHandler*);
        for (const auto& c : classes) {
            void* o = c.Get();
            // Registering the class initialised it: its command object is made for its own handler.
            const auto registered = MadeFor(o);
            ASSERT_EQ(registered.size(), 1u);
            EXPECT_EQ(registered[0].classGuid, viewClassGuid);
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(At<Insert>(o, kDocViewClass, "insert commands")(o, &handler), S_OK);
                const auto made = MadeFor(o);
                ASSERT_EQ(made.size(), 1u) << "round " << round << ": the object made before is let go";
                EXPECT_EQ(made[0].classGuid, viewClassGuid);
                EXPECT_EQ(made[0].handler, static_cast<IUnknown*>(&handler));
            }
        }
    });
}

// A view object as the host holds it: its place for a packed position at the view object's id,
// its client window's slots, and its deleting destructor, which counts it out of its class.
TEST_F(ExtensionSlots, ViewObjects)
{
    Isolated([&] {
        constexpr const char* kPlace = "{51EA15C1-D849-4601-9D9D-3783ABE89035}";
        constexpr const char* kClientWindow = "{168D30B1-30B5-11D1-8CEB-00C0D1570D74}";
        using Create = HRESULT (*)(void*, IUnknown*, IUnknown*, IUnknown**);
        using SetU32 = HRESULT (*)(void*, DWORD);
        using GetU16 = HRESULT (*)(void*, WORD*);
        using MakeWindow = IExtensionWindow* (*)(void*, WindowHandle, void*);
        using Told = void (*)(void*, IExtensionWindow*);
        using Delete = void (*)(void*);
        const auto classes = ClassesAnswering(kDocViewClass);
        ASSERT_EQ(classes.size(), 7u);
        for (const auto& c : classes) {
            void* o = c.Get();
            IUnknown* made = nullptr;
            ASSERT_EQ(At<Create>(o, kDocViewClass, "create view")(o, nullptr, nullptr, &made), S_OK);
            ASSERT_NE(made, nullptr);
            DWORD count = 0;
            At<GetU32Of>(o, kDocViewClass, "view count")(o, 0, &count);
            EXPECT_EQ(count, 1u);
            // Raw pointers: the deleting destructor below ends the object with these references.
            void* place = nullptr;
            made->QueryInterface(vx::contract::IdOf(kPlace), &place);
            ASSERT_NE(place, nullptr) << "the view object does not answer " << kPlace;
            for (const auto& [b, high] : { std::pair<DWORD, WORD> { 0x12340007u, 0x0007 }, { 0xFFFFu, 0xFFFF } }) {
                ASSERT_EQ(At<SetU32>(made, "IDocView2", "set number B")(made, b), S_OK);
                WORD value = 0;
                ASSERT_EQ(At<GetU16>(place, kPlace, "place high")(place, &value), S_OK);
                EXPECT_EQ(value, high) << b;
            }
            void* w = nullptr;
            made->QueryInterface(vx::contract::IdOf(kClientWindow), &w);
            ASSERT_NE(w, nullptr);
            IUnknown* client = reinterpret_cast<IUnknown*>(1);
            ASSERT_EQ(At<GetObject>(w, kClientWindow, "client")(w, &client), S_OK);
            EXPECT_EQ(client, nullptr) << "not attached";
            // The view's window of the class, made without attaching it; the notice of a made
            // window changes nothing.
            IExtensionWindow* view = At<MakeWindow>(w, kClientWindow, "create view window")(w, nullptr, nullptr);
            ASSERT_NE(view, nullptr);
            At<Told>(w, kClientWindow, "view window created")(w, view);
            delete view;
            At<GetU32Of>(o, kDocViewClass, "view count")(o, 0, &count);
            EXPECT_EQ(count, 1u);
            // The deleting destructor ends the object whatever its references: it leaves its class.
            At<Delete>(w, kClientWindow, "deleting destructor")(w);
            At<GetU32Of>(o, kDocViewClass, "view count")(o, 0, &count);
            EXPECT_EQ(count, 0u);
        }
    });
}

// The document class's command registration: the host object is made with the host's second
// argument as its owner.
TEST_F(ExtensionSlots, DocumentClassRegistersCommandsForTheHostsOwner)
{
    Isolated([&] {
        const GUID hrvDocument = vx::contract::IdOf("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");
        using Register = HRESULT (*)(void*, ICAFCommandHandler*, std::uintptr_t);
        Handler handler, owner;
        int found = 0;
        for (IUnknown* c : mClassObjects) {
            const auto o = Ask(c, kClassObject);
            const GUID* guid = nullptr;
            void* p = o ? o.Get() : nullptr;
            if (!p || At<GetGuid>(p, "ICustomDocClass", "class GUID")(p, &guid) != S_OK || !guid
                || *guid != hrvDocument)
                continue;
            ++found;
            ASSERT_EQ(At<Register>(p, "ICustomDocClass", "register commands")(
                          p, &handler, reinterpret_cast<std::uintptr_t>(static_cast<IUnknown*>(&owner))),
                S_OK);
            const auto made = MadeFor(static_cast<IUnknown*>(&owner));
            ASSERT_EQ(made.size(), 1u) << "no host object made with the host's owner";
            EXPECT_EQ(made[0].classGuid, hrvDocument);
            EXPECT_EQ(made[0].handler, static_cast<IUnknown*>(&handler));
            EXPECT_TRUE(MadeFor(p).empty()) << "the class made itself the owner";
        }
        EXPECT_EQ(found, 1);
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
            // The enumerator it makes computes forwards only: its events refuse to move back.
            using Create = HRESULT (*)(void*, IUnknown*, IUnknown**);
            using Move = HRESULT (*)(void*, LONG);
            IUnknown* made = nullptr;
            ASSERT_EQ(At<Create>(p, kClassObject, "create instance")(p, nullptr, &made), S_OK);
            ASSERT_NE(made, nullptr);
            const Ref<IUnknown> instance(made);
            made->Release();
            const auto events = Ask(instance.Get(), kEventEnum);
            ASSERT_TRUE(events) << names.back();
            EXPECT_EQ(At<Move>(events.Get(), kEventEnum, "move")(events.Get(), -8), E_NOTIMPL) << names.back();
        }
        EXPECT_EQ(names, (std::vector<std::string> { "HRVFiducialEnum", "HRVSelectorEnum" }));
    });
}

// The channel calculation the extension registers, as a host channel carries it: its settings,
// made by the settings class, at their table's slots (3 load and 4 save in the binary stream
// format, 5 the calculation's class id, 6 the deleting destructor), and the calculation, whose
// slot 6 hands out its settings and whose slot 11, its deleting destructor, frees it and lets go
// of them.
TEST_F(ExtensionSlots, ChannelCalculationAndItsSettings)
{
    Isolated([&] {
        constexpr const char* kPersist = "{5E0C7B1A-6C2D-4F0E-9B7A-3D51C2A0E6F1}";
        constexpr const char* kCalc = "{8FC37F01-9357-11D4-8112-00A0C9E26433}";
        using Stream = HRESULT (*)(void*, void*);
        using Delete = void (*)(void*);
        auto recording = std::make_shared<vx::host::Recording>();
        vx::host::ChannelSetup setup;
        setup.title = L"ECG";
        recording->AddChannel(setup);
        recording->records[static_cast<std::size_t>(recording->AddRecord(0.001))].length = 1000;
        vx::host::ChildHostDocument host(recording);
        Ref<ITypeIdRegistry> types;
        mFramework->Object()->QueryInterface(ITypeIdRegistry::kIid, types.PutVoid());
        host.RegisterCalculationClasses(mClassObjects, types.Get());
        vx::host::CalculationClassRegistry& classes = host.CalculationClasses();
        const std::vector<DWORD> ids = classes.CalculationClassIds();
        ASSERT_EQ(ids.size(), 1u);
        const DWORD calcId = ids[0];

        // New settings: the calculation's class id at slot 5, the defaults written at slot 4 as the
        // format has them (header word, version 1, measure 0, guide lines 1, interpolation 0).
        Ref<IUnknown> made;
        ASSERT_EQ(classes.CreateSettings(calcId, made.Put()), S_OK);
        const auto settings = Ask(made.Get(), kPersist);
        ASSERT_TRUE(settings) << "the settings do not answer " << kPersist;
        void* p = settings.Get();
        DWORD id = 0;
        ASSERT_EQ(At<GetU32>(p, kPersist, "class id")(p, &id), S_OK);
        EXPECT_EQ(id, calcId);
        const auto saved = [&](void* object) {
            const auto stream = Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create());
            KEL::StorageBinOStreamLite out(stream.Get());
            EXPECT_EQ(At<Stream>(object, kPersist, "save")(object, &out), S_OK);
            EXPECT_EQ(out.Flush(), S_OK);
            const std::vector<std::uint8_t> bytes = stream->Bytes();
            return std::vector<std::uint8_t>(bytes.begin() + std::min<std::size_t>(4, bytes.size()), bytes.end());
        };
        EXPECT_EQ(saved(p), (std::vector<std::uint8_t> { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 }));
        // Slot 3 loads the beat rate without guide lines; a newer version is refused.
        const auto load = [&](std::vector<std::uint8_t> body) {
            std::vector<std::uint8_t> bytes = { 0xAA, 0xAA, 0x15, 0x55 };
            bytes.insert(bytes.end(), body.begin(), body.end());
            const auto stream = Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create(bytes, STGM_READ));
            KEL::StorageBinIStreamLite in(stream.Get());
            return At<Stream>(p, kPersist, "load")(p, &in);
        };
        ASSERT_EQ(load({ 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }), S_OK);
        EXPECT_EQ(saved(p), (std::vector<std::uint8_t> { 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(load({ 2, 0, 0, 0, 5, 0, 0, 0, 1, 0, 1, 0 }), static_cast<HRESULT>(0xA0048205u));

        // A channel computed with them; the calculation hands out its own settings at slot 6.
        vx::hf::ChannelRef ref;
        ASSERT_EQ(host.Document().CreateNamedChannel(0, L"HRV Rate", nullptr, &ref), S_OK);
        ASSERT_TRUE(SUCCEEDED(
            classes.ComputeChannel(host.Document(), ref.number, calcId, made.Get(), host.CalculationFactory())));
        auto calc = Ask(host.Document().ChannelCalcOf(ref.number), kCalc);
        ASSERT_TRUE(calc);
        IUnknown* held = nullptr;
        ASSERT_EQ(At<GetObject>(calc.Get(), kCalc, "settings")(calc.Get(), &held), S_OK);
        ASSERT_NE(held, nullptr);
        auto heldSettings = Ask(held, kPersist);
        ASSERT_TRUE(heldSettings);
        EXPECT_EQ(saved(heldSettings.Get()), (std::vector<std::uint8_t> { 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }));
        // The host computes the channel anew: the test's reference is the calculation's last, and
        // its deleting destructor frees it and lets go of its settings, leaving the test's.
        ASSERT_TRUE(SUCCEEDED(
            classes.ComputeChannel(host.Document(), ref.number, calcId, made.Get(), host.CalculationFactory())));
        void* object = calc.Detach();
        EXPECT_TRUE(Frees(object, [&] { At<Delete>(object, kCalc, "deleting destructor")(object); }))
            << "slot 11 did not free the calculation";
        EXPECT_EQ(held->Release(), 1u) << "the calculation kept its settings";
        // The settings' deleting destructor frees them whatever their count.
        void* last = heldSettings.Detach();
        EXPECT_TRUE(Frees(last, [&] { At<Delete>(last, kPersist, "deleting destructor")(last); }))
            << "slot 6 did not free the settings";
    });
}

// The comment the extension makes for a clicked beat, as the host is shown it, called at the slots
// of its three tables: what each operation reads and changes.
void CallTheCommentAtItsSlots(IVarnComment* shown)
{
    constexpr const char* kComment = "{2CA4E021-3F50-11D1-9980-00C0DF492697}";
    constexpr const char* kKelComment = "{C58850BE-1FB1-4E11-B39E-8B1B3A36C58B}";
    constexpr const char* kHostEventComment = "{710456DC-001C-4750-9311-DAFBDCBE4A80}";
    using GetInfo = HRESULT (*)(void*, std::int64_t*, DWORD*, DWORD*, IKELString**);
    using Get64 = HRESULT (*)(void*, std::int64_t*);
    using GetLong = HRESULT (*)(void*, LONG*);
    using SetU32 = HRESULT (*)(void*, DWORD);
    using SetChannel = HRESULT (*)(void*, DWORD, DWORD);
    using SetLong = HRESULT (*)(void*, LONG);
    using SetText = HRESULT (*)(void*, const wchar_t*);
    using SetObject = HRESULT (*)(void*, IUnknown*);
    using Compare = LONG (*)(void*, void*);
    using Fill = HRESULT (*)(void*, WORD, DWORD*);
    using Marker = HRESULT (*)(void*, LONG, LONG, LONG, LONG*);
    using Draw = HRESULT (*)(void*, vx::ui::DC*, vx::ui::DC*, const CommentDrawInfo*);
    using HitTest = HRESULT (*)(void*, vx::ui::DC*, vx::ui::Point, vx::ui::Point, DWORD*);
    using CommandInfo = HRESULT (*)(void*, DWORD*, DWORD*, DWORD*);
    using Details = HRESULT (*)(void*, LONG*, DWORD*, DWORD*, IKELString**);
    using ShowPopup
        = HRESULT (*)(void*, vx::ui::HWND, vx::ui::Point, const CommentDrawInfo*, IUnknown**, const vx::ui::Rect*);
    using Plain = HRESULT (*)(void*);
    const auto main = Ask(shown, kComment);
    ASSERT_TRUE(main);
    void* c = main.Get();
    // The host event comment is the main part; IKELComment a part of its own.
    EXPECT_EQ(Ask(shown, kHostEventComment).Get(), main.Get());
    const auto kel = Ask(shown, kKelComment);
    ASSERT_TRUE(kel);
    EXPECT_NE(kel.Get(), main.Get());
    void* k = kel.Get();

    std::int64_t position = 0;
    DWORD channel = 0, value = 1, kind = 0;
    IKELString* text = nullptr;
    ASSERT_EQ(At<GetInfo>(c, kComment, "info")(c, &position, &channel, &value, &text), S_OK);
    const std::string said = Text(text);
    EXPECT_NE(said, "");
    EXPECT_EQ(value, 0u);
    const LONG offset = LONG(position >> 32), record = LONG(position & 0xFFFFFFFF);
    ASSERT_EQ(At<GetU32>(c, kComment, "kind")(c, &kind), S_OK);
    EXPECT_NE(kind, 0u);
    DWORD asked = 99;
    ASSERT_EQ(At<GetU32>(c, kComment, "channel")(c, &asked), S_OK);
    EXPECT_EQ(asked, channel);
    // An event's comment tells its place by its absolute position only.
    LONG pair[2] {};
    EXPECT_EQ(At<GetLong>(c, kComment, "position")(c, pair), E_NOTIMPL);
    EXPECT_EQ(At<GetLong>(c, kComment, "offset")(c, pair), E_NOTIMPL);
    EXPECT_EQ(At<Get64>(c, kComment, "record position")(c, &position), E_NOTIMPL);
    std::int64_t absolute = 0;
    ASSERT_EQ(At<Get64>(c, kComment, "absolute position")(c, &absolute), S_OK);
    EXPECT_EQ(absolute, std::int64_t(std::uint32_t(offset)) | std::int64_t(record) << 32);
    LONG at = 0;
    ASSERT_EQ(At<GetLong>(c, kComment, "absolute offset")(c, &at), S_OK);
    EXPECT_EQ(at, offset);
    // The fill colour, black when selected, and the command id with it.
    DWORD fill = 0, black = 1;
    ASSERT_EQ(At<Fill>(c, kComment, "fill colour")(c, 0, &fill), S_OK);
    ASSERT_EQ(At<Fill>(c, kComment, "fill colour")(c, 1, &black), S_OK);
    EXPECT_NE(fill, 0xFFFFFFu) << "the draw class gave no colour";
    EXPECT_EQ(black, 0u);
    DWORD command = 0, infoId = 0, infoColour = 0, infoZero = 1;
    ASSERT_EQ(At<GetU32>(c, kComment, "command id")(c, &command), S_OK);
    EXPECT_EQ(command & 0xFFFF, 18u);
    EXPECT_NE(command >> 16, 0u);
    ASSERT_EQ(At<CommandInfo>(c, kComment, "command info")(c, &infoId, &infoColour, &infoZero), S_OK);
    EXPECT_EQ(infoId, command);
    EXPECT_EQ(infoColour, fill);
    EXPECT_EQ(infoZero, 0u);
    // Without a record object: no record, no absolute tick.
    IUnknown* recordObject = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(At<GetObject>(c, kComment, "record")(c, &recordObject), S_FALSE);
    EXPECT_EQ(recordObject, nullptr);
    EXPECT_EQ(At<Get64>(c, kComment, "absolute tick")(c, &absolute), E_FAIL);
    EXPECT_EQ(At<SetObject>(c, kComment, "set record")(c, nullptr), S_OK);
    // The marker at 96 dots per inch, by both operations.
    for (const char* op : { "marker rectangle", "marker rectangle for" }) {
        LONG r[4] {};
        ASSERT_EQ(At<Marker>(c, kComment, op)(c, 96, 100, 50, r), S_OK) << op;
        EXPECT_EQ(std::vector<LONG>(r, r + 4), (std::vector<LONG> { 97, 50, 104, 57 })) << op;
    }
    auto dc = vx::ui::DC::CreateRecording({ 200, 200 }, { vx::ui::DT_RASDISPLAY, 32, 96, 96, {} });
    DWORD code = 0;
    EXPECT_EQ(At<HitTest>(c, kComment, "hit test")(c, dc.get(), { 100, 50 }, { 100, 53 }, &code), S_OK);
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(At<HitTest>(c, kComment, "hit test")(c, dc.get(), { 100, 50 }, { 120, 53 }, &code), S_FALSE);
    CommentDrawInfo info;
    info.point = { 100, 50 };
    ASSERT_EQ(At<Draw>(c, kComment, "draw")(c, dc.get(), nullptr, &info), S_OK);
    const std::vector<std::string> drawn = dc->DescribeCommands();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Ellipse 97,50,104,57"), drawn.end());
    DWORD display = 1;
    ASSERT_EQ(At<GetU32>(c, kComment, "display info")(c, &display), S_OK);
    EXPECT_EQ(display, 0u);
    // Slots 21 to 23 answer a failure.
    for (int slot = 21; slot <= 23; ++slot)
        EXPECT_EQ(reinterpret_cast<Plain>((*reinterpret_cast<void***>(c))[slot])(c), E_FAIL) << slot;
    // The popup the comment opens itself holds it.
    const vx::ui::Rect marker { 97, 50, 104, 57 };
    info.timeText = L"00:00:01.000";
    IUnknown* popup = nullptr;
    ASSERT_EQ(At<ShowPopup>(c, kComment, "show popup")(c, nullptr, { 100, 50 }, &info, &popup, &marker), S_OK);
    ASSERT_NE(popup, nullptr);
    // The popup answers its own interface, which gives its comment and its window.
    {
        constexpr const char* kPopup = "{3F6A1C20-8B4D-4E57-A2C9-5D18E7B04A63}";
        using GetWindow = HRESULT (*)(void*, vx::ui::HWND*);
        const auto window = Ask(popup, kPopup);
        ASSERT_TRUE(window);
        void* w = window.Get();
        IUnknown* held = nullptr;
        ASSERT_EQ(At<GetObject>(w, kPopup, "comment")(w, &held), S_OK);
        EXPECT_EQ(held, static_cast<IUnknown*>(shown));
        held->Release();
        vx::ui::HWND handle = nullptr;
        ASSERT_EQ(At<GetWindow>(w, kPopup, "window")(w, &handle), S_OK);
        ASSERT_TRUE(vx::ui::IsWindow(handle));
        EXPECT_EQ(vx::ui::GetClassName(handle), L"CommentPopup");
        EXPECT_EQ(At<Plain>(w, kPopup, "refresh")(w), S_OK);
    }
    popup->Release();
    // Compared with itself: not less, not different.
    EXPECT_EQ(At<Compare>(c, kComment, "is not less")(c, c), 1);
    EXPECT_EQ(At<Compare>(c, kComment, "is different")(c, c), 0);

    // IKELComment reads the same fields; without a record its absolute offset is -1.
    LONG kelAbsolute = 0;
    DWORD kelValue = 1, kelKind = 0;
    IKELString* kelText = nullptr;
    ASSERT_EQ(At<Details>(k, kKelComment, "details")(k, &kelAbsolute, &kelValue, &kelKind, &kelText), S_OK);
    EXPECT_EQ(kelAbsolute, -1);
    EXPECT_EQ(kelKind, kind);
    EXPECT_EQ(Text(kelText), said);
    ASSERT_EQ(At<GetU32>(k, kKelComment, "channel")(k, &asked), S_OK);
    EXPECT_EQ(asked, channel);
    ASSERT_EQ(At<GetLong>(k, kKelComment, "absolute offset")(k, &at), S_OK);
    EXPECT_EQ(at, offset);
    ASSERT_EQ(At<GetU32>(k, kKelComment, "command id")(k, &asked), S_OK);
    EXPECT_EQ(asked, command);
    ASSERT_EQ(At<GetU32>(k, kKelComment, "display flags")(k, &display), S_OK);
    EXPECT_EQ(display, 0u);

    // The setters, seen through the getters of both tables.
    ASSERT_EQ(At<SetU32>(c, kComment, "set value")(c, 7), S_OK);
    ASSERT_EQ(At<GetU32>(c, kComment, "value")(c, &value), S_OK);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(At<GetU32>(k, kKelComment, "value")(k, &value), S_OK);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(At<SetChannel>(c, kComment, "set channel")(c, 0, channel + 3), S_OK);
    ASSERT_EQ(At<GetU32>(c, kComment, "channel")(c, &asked), S_OK);
    EXPECT_EQ(asked, channel + 3);
    ASSERT_EQ(At<SetText>(c, kComment, "set text")(c, L"edited"), S_OK);
    ASSERT_EQ(At<GetInfo>(c, kComment, "info")(c, nullptr, nullptr, nullptr, &text), S_OK);
    EXPECT_EQ(Text(text), "edited");
    ASSERT_EQ(At<SetLong>(c, kComment, "set offset")(c, offset + 5), S_OK);
    ASSERT_EQ(At<GetLong>(c, kComment, "absolute offset")(c, &at), S_OK);
    EXPECT_EQ(at, offset + 5);
}

TEST(ExtensionSlotsComment, TheBeatsCommentAnswersItsTablesAtTheirSlots)
{
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            int seen = 0;
            const vx::host::test::Journey j = vx::host::test::RunJourney(nullptr, [&](IVarnComment* shown) {
                ++seen;
                CallTheCommentAtItsSlots(shown);
            });
            EXPECT_EQ(j.failure, "");
            EXPECT_EQ(seen, 1);
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "a call at the contract's slot failed or broke the extension (the lines above)";
}

// The message by which the extension asks the host to show that comment, called at the slots of
// the message table: its ids, its flags, no data object, and a clone that keeps its three fields.
void CallTheShowMessageAtItsSlots(IMessage* message)
{
    constexpr const char* kMessage = "{D0C7F633-2902-11CF-8E78-00C0DF48DF77}";
    constexpr const char* kShowComment = "{FB92FE2E-0523-4B26-9EAF-F18F3B304B40}";
    using SetSender = HRESULT (*)(void*, ULONGLONG);
    using IsSender = HRESULT (*)(void*, ULONGLONG, WORD*);
    using Stream = HRESULT (*)(void*, void*);
    const auto main = Ask(message, kMessage);
    ASSERT_TRUE(main);
    void* m = main.Get();
    EXPECT_EQ(At<Stream>(m, kMessage, "load")(m, nullptr), E_NOTIMPL);
    EXPECT_EQ(At<Stream>(m, kMessage, "save")(m, nullptr), E_NOTIMPL);
    for (const char* op : { "class id", "get id" }) {
        DWORD id = 0;
        EXPECT_EQ(At<GetU32>(m, kMessage, op)(m, &id), S_OK) << op;
        EXPECT_EQ(id, 0x800C005Au) << op;
    }
    DWORD flags = 0;
    ASSERT_EQ(At<GetU32>(m, kMessage, "get flags")(m, &flags), S_OK);
    EXPECT_EQ(flags, 1u);
    IUnknown* data = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(At<GetObject>(m, kMessage, "get data object")(m, &data), E_NOTIMPL);
    EXPECT_EQ(data, nullptr);
    // The 64-bit value survives the clone, as do the comment and the second value.
    const ULONGLONG sender = 0x123456789ABCull;
    ASSERT_EQ(At<SetSender>(m, kMessage, "set sender")(m, sender), S_OK);
    IUnknown* clone = nullptr;
    ASSERT_EQ(At<GetObject>(m, kMessage, "clone")(m, &clone), S_OK);
    ASSERT_NE(clone, nullptr);
    const Ref<IUnknown> copy(clone);
    clone->Release();
    void* c = copy.Get();
    EXPECT_NE(c, m);
    WORD is = 0;
    ASSERT_EQ(At<IsSender>(c, kMessage, "is sender")(c, sender, &is), S_OK);
    EXPECT_EQ(is, 0xFFFF);
    ASSERT_EQ(At<IsSender>(c, kMessage, "is sender")(c, sender + 1, &is), S_OK);
    EXPECT_EQ(is, 0);
    const auto shown = Ask(message, kShowComment), copied = Ask(copy.Get(), kShowComment);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(copied);
    // The show message's own table: 3 the comment with a reference, 4 the second value.
    IUnknown *first = nullptr, *second = nullptr;
    DWORD value = 0, copiedValue = 1;
    ASSERT_EQ(reinterpret_cast<GetObject>((*reinterpret_cast<void***>(shown.Get()))[3])(shown.Get(), &first), S_OK);
    ASSERT_EQ(reinterpret_cast<GetObject>((*reinterpret_cast<void***>(copied.Get()))[3])(copied.Get(), &second), S_OK);
    ASSERT_EQ(reinterpret_cast<GetU32>((*reinterpret_cast<void***>(shown.Get()))[4])(shown.Get(), &value), S_OK);
    ASSERT_EQ(
        reinterpret_cast<GetU32>((*reinterpret_cast<void***>(copied.Get()))[4])(copied.Get(), &copiedValue), S_OK);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(value, copiedValue);
    // The message does not count its comment: a clone made and ended at its deleting destructor
    // (slot 12) leaves the comment's count as it was, and that slot frees the clone.
    if (first) {
        const auto count = [&] { return first->AddRef(), first->Release(); };
        const ULONG before = count();
        IUnknown* another = nullptr;
        ASSERT_EQ(At<GetObject>(m, kMessage, "clone")(m, &another), S_OK);
        ASSERT_NE(another, nullptr);
        EXPECT_EQ(count(), before) << "the clone counted the comment";
        using Delete = void (*)(void*);
        EXPECT_TRUE(Frees(another, [&] { At<Delete>(another, kMessage, "deleting destructor")(another); }))
            << "slot 12 did not free the message";
        EXPECT_EQ(count(), before) << "the message's end touched the comment's count";
    }
    if (first)
        first->Release();
    if (second)
        second->Release();
}

TEST(ExtensionSlotsComment, TheShowMessageAnswersTheMessageTableAtItsSlots)
{
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            int seen = 0;
            const vx::host::test::Journey j = vx::host::test::RunJourney(nullptr, {}, [&](IMessage* message) {
                ++seen;
                CallTheShowMessageAtItsSlots(message);
            });
            EXPECT_EQ(j.failure, "");
            EXPECT_EQ(seen, 1);
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "a call at the contract's slot failed or broke the extension (the lines above)";
}

} // namespace
