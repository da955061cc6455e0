// The cached host services with a host that has registered its framework: what each getter
// asks of the host, that it asks once, and that the cache keeps no reference.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ResString.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "foundation/ui/PlatformHelpers.h"
#include "hostframework/commands/HostCommands.h"
#include "hostframework/services/CafFrameWork.h"
#include "res/Resource.h"
#include "res/VersionInfo.h"
#include "ui/Desktop.h"
#include "ui/Resources.h"

namespace {

// Two GUIDs that differ only in their last digit, so the Types stub gives each its own index. That
// lets the host-id test show that indexes are kept per GUID.
constexpr GUID kDocumentGuid = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");
constexpr GUID kOtherGuid = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5C}");

// Every method refuses with E_NOTIMPL. The getter tests look only at this object's address and
// reference count, never at its behaviour.
class Subjects final : public SimpleUnknownImp1<ISubjectRegistry, 1> {
public:
    HRESULT Attach(ISubject*, IObserver*) override { return E_NOTIMPL; }
    HRESULT Detach(ISubject*, IObserver*) override { return E_NOTIMPL; }
    HRESULT Notify(ISubject*, DWORD, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT AttachForEvent(ISubject*, IObserver*, DWORD, LONG) override { return E_NOTIMPL; }
    HRESULT ForgetSubject(ISubject*) override { return E_NOTIMPL; }
    HRESULT ForgetObserver(IObserver*) override { return E_NOTIMPL; }
};

class Router final : public SimpleUnknownImp1<IMessageRouter, 1> {
public:
    HRESULT Route(IMessage*, IMessageHandler*) override { return E_NOTIMPL; }
};

class Messages final : public SimpleUnknownImp1<IMessageFactory, 1> {
public:
    HRESULT RegisterMessageClass(DWORD, IUnknown*) override { return E_NOTIMPL; }
};

class Tests final : public SimpleUnknownImp1<IUnitTestRegistry, 1> {
public:
    HRESULT AddTest(IUnknown*) override { return E_NOTIMPL; }
};

class Creator final : public SimpleUnknownImp1<IMessageCreator, 1> {
public:
    HRESULT CreateMessage(WORD, DWORD, DWORD, DWORD, const void*, IMessage**) override { return E_NOTIMPL; }
};

// These add nothing to their interfaces. Tests compare the getters' results with their addresses
// and read their reference counts.
class Shared final : public SimpleUnknownImp1<ISharedHostObject, 1> { };
class Factory final : public SimpleUnknownImp1<IObjectFactory, 1> { };

// Hands out type indexes from 0x21 on and counts the lookups of each GUID.
class Types final : public SimpleUnknownImp1<ITypeIdRegistry, 1> {
public:
    // The lookup is counted before the index is looked up, so a repeated GUID raises the count but
    // keeps its index. A new GUID gets 0x21 plus the number of GUIDs already known: the first is
    // 0x21, the second 0x22. It never fails.
    HRESULT GetTypeIndex(REFGUID guid, WORD* index) override
    {
        std::lock_guard lock(mMutex);
        ++lookups[guid];
        // emplace leaves an existing entry alone, so for a known GUID the freshly computed index
        // is thrown away and the first one stays.
        auto [it, added] = mIndexes.emplace(guid, WORD(0x21 + mIndexes.size()));
        *index = it->second;
        return S_OK;
    }
    HRESULT GetTypeGuid(WORD, GUID*) override { return E_NOTIMPL; }
    // operator[] inserts a zero entry for an unseen GUID, so a GUID never looked up reads as 0
    // lookups.
    int Lookups(const GUID& guid)
    {
        std::lock_guard lock(mMutex);
        return lookups[guid];
    }

private:
    std::mutex mMutex;
    std::map<GUID, WORD> mIndexes;
    std::map<GUID, int> lookups;
};

// Makes the built-in objects and counts what it is asked for, by class key. Making the shared
// host object takes a while, so that concurrent first uses of its getter overlap.
class HostClass final : public SimpleUnknownImp1<IHostClassObject, 1> {
public:
    HostClass(Types& types, Creator& creator, Shared& shared, Factory& factory)
        : mTypes(types)
        , mCreator(creator)
        , mShared(shared)
        , mFactory(factory)
    {
    }
    // Every call is counted under the lock before the key is checked, unknown keys included. The
    // object-factory key is rebuilt on each call as the factory type's index shifted left by 16,
    // the same shape as a TypeIdClass id with N of 0. It matches the key a caller forms because
    // Types returns one index per GUID.
    HRESULT CreateObject(DWORD key, REFIID iid, void** out) override
    {
        {
            std::lock_guard lock(mMutex);
            ++mAsked[key];
        }
        WORD factoryType = 0;
        mTypes.GetTypeIndex(GUID_ObjectFactoryType, &factoryType);
        if (key == kMessageCreatorClassKey)
            return mCreator.QueryInterface(iid, out);
        if (key == kSharedHostObjectClassKey) {
            // The 20 ms delay keeps the first fetch in progress while other threads reach the
            // getter. A cache that did not serialise its first use would then ask more than once,
            // and the concurrency test would see it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return mShared.QueryInterface(iid, out);
        }
        if (key == DWORD(factoryType) << 16)
            return mFactory.QueryInterface(iid, out);
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT RegisterClassObject(IUnknown*) override { return E_NOTIMPL; }
    int Asked(DWORD key)
    {
        std::lock_guard lock(mMutex);
        return mAsked[key];
    }

private:
    Types& mTypes;
    Creator& mCreator;
    Shared& mShared;
    Factory& mFactory;
    std::mutex mMutex;
    std::map<DWORD, int> mAsked;
};

struct MessageBoxCall {
    void* owner;
    std::wstring text, caption;
    UINT style;
    std::uintptr_t helpContext;
    // The host's two reserved arguments. The message-box test expects both to arrive as 0,
    // although HostMessageBox is given 6, 7 and 8 for arg6 to arg8.
    std::uintptr_t reserved1, reserved2, options;
};

class App final : public SimpleUnknownImp1<IAppServices, 1> {
public:
    // Records the call with copies of its strings, so the caller's pointers need not outlive it.
    // It notes what *result held on entry, letting the test check how the caller primes it, then
    // answers 7.
    HRESULT MessageBox(void* owner, const wchar_t* text, const wchar_t* caption, UINT style, std::uintptr_t help,
        int* result, std::uintptr_t r1, std::uintptr_t r2, std::uintptr_t options) override
    {
        calls.push_back({ owner, text, caption, style, help, r1, r2, options });
        resultOnEntry = *result;
        *result = 7; // "No"
        return S_OK;
    }
    HRESULT GetUILanguage(WORD* out) override
    {
        *out = language;
        return S_OK;
    }
    HRESULT ShowHelp(const wchar_t*, const wchar_t*) override { return E_NOTIMPL; }
    // The comma operator nulls the output first, then returns E_NOTIMPL.
    HRESULT GetMainWindow(vx::ui::HWND* out) override { return *out = nullptr, E_NOTIMPL; }
    HRESULT GetValueStore(IHostValues** out) override { return *out = nullptr, E_NOTIMPL; }
    // Reports the hidden flag set by the test, and the number of labels shown so far as the count
    // shown.
    HRESULT GetBuildLabelState(DWORD, DWORD* hidden, DWORD* shown) override
    {
        *hidden = labelsHidden;
        *shown = static_cast<DWORD>(labels.size());
        return S_OK;
    }
    HRESULT ShowBuildLabel(DWORD, IKELString* label) override
    {
        labels.push_back(KEL::String(label).ToWString());
        return S_OK;
    }
    std::vector<MessageBoxCall> calls;
    DWORD labelsHidden = 0;
    std::vector<std::wstring> labels;
    int resultOnEntry = 0;
    WORD language = 0x0409;
};

// The host's framework class object: answers each service interface with its service.
class Framework final : public SimpleUnknownImp1<IUnknown, 1> {
public:
    // One object answers as five services, chosen by IID. Each hand-out adds a reference, which
    // the getters must give back. An IID outside the list goes to the base class, which answers
    // IUnknown. App and Tests are reached through their own class registrations. Creator, Shared
    // and Factory are reached only through host.CreateObject.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        IUnknown* service = nullptr;
        if (iid == ISubjectRegistry::kIid)
            service = static_cast<ISubjectRegistry*>(&subjects);
        else if (iid == IHostClassObject::kIid)
            service = static_cast<IHostClassObject*>(&host);
        else if (iid == ITypeIdRegistry::kIid)
            service = static_cast<ITypeIdRegistry*>(&types);
        else if (iid == IMessageRouter::kIid)
            service = static_cast<IMessageRouter*>(&router);
        else if (iid == IMessageFactory::kIid)
            service = static_cast<IMessageFactory*>(&messages);
        if (!service)
            return SimpleUnknownImp1<IUnknown, 1>::QueryInterface(iid, out);
        service->AddRef();
        *out = service;
        return S_OK;
    }

    Subjects subjects;
    Types types;
    Router router;
    Messages messages;
    Creator creator;
    Shared shared;
    Factory factory;
    // Members are built in declaration order, so types, creator, shared and factory exist before
    // host binds references to them.
    HostClass host { types, creator, shared, factory };
    App app;
    Tests tests;
};

// Made once and never destroyed: the cached getters keep pointing at its services.
Framework* gFramework = nullptr;
// Kept apart from sCookies so the death test can revoke the application-services registration
// alone.
DWORD gAppCookie = 0;

} // namespace

// The host registers its framework and companion classes before the extension runs, and
// revokes them when these tests are done (the loader's tests need a host without them).
class ServiceGetters : public ::testing::Test {
protected:
    // gFramework is made only once, even if the suite is set up again, because cached getters keep
    // pointing into it. Swapping exitProcess for ADD_FAILURE turns an unwanted library load into a
    // test failure instead of ending the process.
    static void SetUpTestSuite()
    {
        if (!gFramework)
            gFramework = new Framework;
        // This registration of CLSID_CAFFrameWork is what lets EnsureCafLoaded find the class and
        // skip loading the library.
        CoRegisterClassObject(CLSID_CAFFrameWork, gFramework, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &sCookies[0]);
        CoRegisterClassObject(
            CLSID_CAFAppServices, &gFramework->app, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &gAppCookie);
        CoRegisterClassObject(
            CLSID_UnitTestRegistry, &gFramework->tests, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &sCookies[1]);
        // Nothing here may need the framework library.
        vx::hf::FrameworkLoaderHooks hooks = vx::hf::DefaultFrameworkLoaderHooks();
        hooks.exitProcess = [](int) { ADD_FAILURE() << "the framework library was loaded"; };
        vx::hf::SetFrameworkLoaderHooks(std::move(hooks));
    }
    static void TearDownTestSuite()
    {
        CoRevokeClassObject(sCookies[0]);
        CoRevokeClassObject(sCookies[1]);
        CoRevokeClassObject(gAppCookie);
    }
    static inline DWORD sCookies[2] = {};
};

namespace {
} // namespace

// For each getter, the first call must return the host's own object. The count is read after the
// first call and again after a second call. If it is unchanged, the second call neither fetched
// again nor kept a new reference.
TEST_F(ServiceGetters, ReturnTheHostsServicesAndKeepNoReference)
{
    Framework& f = *gFramework;
    struct Case {
        const char* getter;
        IUnknown* (*get)();
        IUnknown* expected;
        ULONG (*count)();
    };
    const Case cases[] = {
        { "GetAppServices", [] { return static_cast<IUnknown*>(CAFFrameWork::GetAppServices()); }, &f.app,
            [] { return gFramework->app.RefCount(); } },
        { "GetEventHandlerRegistry", [] { return static_cast<IUnknown*>(CAFFrameWork::GetEventHandlerRegistry()); },
            &f.subjects, [] { return gFramework->subjects.RefCount(); } },
        { "GetTypeIdRegistry", [] { return static_cast<IUnknown*>(CAFFrameWork::GetTypeIdRegistry()); }, &f.types,
            [] { return gFramework->types.RefCount(); } },
        { "GetCafMessageRouter", [] { return static_cast<IUnknown*>(GetCafMessageRouter()); }, &f.router,
            [] { return gFramework->router.RefCount(); } },
        { "GetMessageFactory", [] { return static_cast<IUnknown*>(CAFFrameWork::GetMessageFactory()); }, &f.messages,
            [] { return gFramework->messages.RefCount(); } },
        { "GetUnitTestRegistry", [] { return static_cast<IUnknown*>(CAFFrameWork::GetUnitTestRegistry()); }, &f.tests,
            [] { return gFramework->tests.RefCount(); } },
        { "ObjectFactoryAccessor::Get", [] { return static_cast<IUnknown*>(ObjectFactoryAccessor::Get()); }, &f.host,
            [] { return gFramework->host.RefCount(); } },
        { "GetMessageCreator", [] { return static_cast<IUnknown*>(CAFFrameWork::GetMessageCreator()); }, &f.creator,
            [] { return gFramework->creator.RefCount(); } },
        { "GetObjectFactory", [] { return static_cast<IUnknown*>(KEL::GetObjectFactory()); }, &f.factory,
            [] { return gFramework->factory.RefCount(); } },
    };
    for (const Case& c : cases) {
        IUnknown* first = c.get();
        EXPECT_EQ(first, c.expected) << c.getter;
        const ULONG after = c.count();
        EXPECT_EQ(c.get(), first) << c.getter;
        EXPECT_EQ(c.count(), after) << c.getter;
    }
    // The host's objects carry only their own references and those of the class table.
    EXPECT_EQ(f.subjects.RefCount(), 1u);
    EXPECT_EQ(f.creator.RefCount(), 1u);
    // The application services are 2 where the others are 1. That extra reference is held by the
    // CoRegisterClassObject registration made in SetUpTestSuite.
    EXPECT_EQ(f.app.RefCount(), 2u);
}

// The getters' caches last for the whole process. So a count of 1 here also covers calls made by
// earlier tests in this suite.
TEST_F(ServiceGetters, FactoryMadeServicesAreAskedOfTheHostClassObjectOnce)
{
    CAFFrameWork::GetMessageCreator();
    CAFFrameWork::GetMessageCreator();
    KEL::GetObjectFactory();
    KEL::GetObjectFactory();
    HostClass& host = gFramework->host;
    EXPECT_EQ(host.Asked(kMessageCreatorClassKey), 1);
    WORD factoryType = 0;
    gFramework->types.GetTypeIndex(GUID_ObjectFactoryType, &factoryType);
    // Types returns the same index for GUID_ObjectFactoryType on every lookup. So this key equals
    // the one HostClass built when the getter asked for it.
    EXPECT_EQ(host.Asked(DWORD(factoryType) << 16), 1);
}

// Eight threads race on the first use while the delayed CreateObject keeps the fetch in progress.
// All eight must get the same pointer from one ask. The count of 1 shows that the reference
// CreateObject's QueryInterface added was given back.
TEST_F(ServiceGetters, ConcurrentFirstUsesFetchOnce)
{
    std::vector<std::thread> threads;
    std::vector<ISharedHostObject*> seen(8, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CAFFrameWork::GetSharedHostObject(); });
    for (auto& t : threads)
        t.join();
    for (ISharedHostObject* s : seen)
        EXPECT_EQ(s, &gFramework->shared);
    EXPECT_EQ(gFramework->host.Asked(kSharedHostObjectClassKey), 1);
    EXPECT_EQ(gFramework->shared.RefCount(), 1u);
}

TEST_F(ServiceGetters, HostMessageBoxPassesItsArgumentsInTheHostsOrder)
{
    App& app = gFramework->app;
    app.calls.clear();
    int owner = 0;
    // The 7 expected back is App's fixed reply, passed through unchanged.
    const int answer = HostMessageBox(&owner, L"Settings are invalid.", L"Varnex", 0x2031, 5, 6, 7, 8, 9);
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(app.calls.size(), 1u);
    const MessageBoxCall& call = app.calls[0];
    EXPECT_EQ(call.owner, nullptr); // the owner is not passed on
    EXPECT_EQ(call.text, L"Settings are invalid.");
    EXPECT_EQ(call.caption, L"Varnex");
    EXPECT_EQ(call.style, 0x2031u);
    EXPECT_EQ(call.helpContext, 5u);
    EXPECT_EQ(call.reserved1, 0u);
    EXPECT_EQ(call.reserved2, 0u);
    EXPECT_EQ(call.options, 9u);
    EXPECT_EQ(app.resultOnEntry, 1); // the result starts as IDOK
}

TEST_F(ServiceGetters, HostMessageBoxWithoutApplicationServicesAnswersOk)
{
    // The threadsafe style runs the death-test statement in a freshly started process. There the
    // getters' caches are still empty when the statement begins.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process whose host has no application services: the getter finds the
    // framework but not the service, and the message box answers IDOK without asking anybody.
    EXPECT_EXIT(
        {
            CoRevokeClassObject(gAppCookie);
            const int answer = HostMessageBox(nullptr, L"text", L"caption", 0, 0, 0, 0, 0, 0);
            const bool asked = !gFramework->app.calls.empty();
            std::_Exit(answer == 1 && !asked && CAFFrameWork::GetAppServices() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
// The neutral table holds both 900 and 901, and the German one holds only 900. So a German lookup
// of 901 has to fall back to the neutral text.
const vx::res::StringTableRegistrar kNeutralTexts(
    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), { { 900, L"Analysis" }, { 901, L"VARN settings" } });
const vx::res::StringTableRegistrar kGermanTexts(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), { { 900, L"Analyse" } });
} // namespace

// Dialog 900 exists in English and German. For each UI language the host reports, the text, the
// branded text and the dialog caption are checked. Language 0 is expected to give the English and
// neutral results. Text 901 comes out the same in every case, because only the neutral table has
// it.
TEST_F(ServiceGetters, ResourceTextsAndDialogsTakeTheLanguageOfTheHostsServices)
{
    static const int anchor = 0;
    const HMODULE module = vx::res::ModuleOf(&anchor);
    vx::ui::DialogTemplate english;
    english.caption = L"Settings";
    vx::ui::DialogTemplate german = english;
    german.caption = L"Einstellungen";
    vx::ui::AddDialogTemplate(module, 900, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), english);
    vx::ui::AddDialogTemplate(module, 900, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), german);
    App& app = gFramework->app;
    struct Case {
        WORD language;
        const wchar_t* text;
        const wchar_t* branded;
        const wchar_t* caption;
    };
    const Case cases[] = {
        { 0x0409, L"Analysis", L"Varnex settings", L"Settings" },
        { MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), L"Analyse", L"Varnex settings", L"Einstellungen" },
        { 0, L"Analysis", L"Varnex settings", L"Settings" },
    };
    for (const Case& c : cases) {
        app.language = c.language;
        EXPECT_EQ(KEL::UiLanguage(), c.language);
        EXPECT_EQ(KEL::GetResString(module, 900, true), c.text) << c.language;
        EXPECT_EQ(KEL::GetResString(module, 901, true), c.branded) << c.language;
        KEL::DialogBase dialog(nullptr, 900, module);
        ASSERT_TRUE(dialog.HasTemplate());
        EXPECT_EQ(dialog.Template()->caption, c.caption) << c.language;
    }
    // Restores App's starting language so later tests see the default.
    app.language = 0x0409;
}

TEST_F(ServiceGetters, HostIdsAskTheTypeIndexOnceAndShiftIt)
{
    using Analyse = TypeIdClass<&kDocumentGuid, 0x100>;
    using Clear = TypeIdClass<&kDocumentGuid, 0x101>;
    // The index is at least 0x21 because Types starts there. If it were 0x22, Analyse would be
    // 0x00220100 and Clear 0x00220101.
    const WORD index = TypeIndexOf<&kDocumentGuid>::Get();
    EXPECT_GE(index, 0x21);
    EXPECT_EQ(Analyse::Id(), (DWORD(index) << 16) | 0x100);
    EXPECT_EQ(Clear::Id(), (DWORD(index) << 16) | 0x101);
    EXPECT_EQ(Analyse::Get(), Analyse::Get()); // one id, kept at one address
    EXPECT_EQ(*Analyse::Get(), Analyse::Id());
    // Both ids share the single TypeIndexOf<&kDocumentGuid> static, so the registry is asked only
    // once for the two of them.
    EXPECT_EQ(gFramework->types.Lookups(kDocumentGuid), 1);
    EXPECT_NE(TypeIndexOf<&kOtherGuid>::Get(), index);
}

// Each case sets the module's version information and records the labels the host is handed. A
// label is the description, a space, then the FileVersion text. The expected results put the cut
// between revisions 1023 and 1024, and show that a host reporting labels hidden, or a dev version,
// gets none.
TEST_F(ServiceGetters, BuildLabelOfAPreReleaseModuleReachesAHostThatWantsIt)
{
    App& app = gFramework->app;
    auto version = [](const wchar_t* text, WORD revision) {
        vx::res::ModuleVersionInfo info;
        info.fileVersion[3] = revision;
        info.strings[L"FileVersion"] = text;
        info.strings[L"FileDescription"] = L"HRV Module";
        return info;
    };
    struct Case {
        const char* what;
        DWORD hidden;
        std::optional<vx::res::ModuleVersionInfo> info;
        std::vector<std::wstring> labels;
    };
    const Case cases[] = {
        { "beta", 0, version(L"2.0 beta 1", 5), { L"HRV Module 2.0 beta 1" } },
        { "final", 0, version(L"2.0 final", 1023), { L"HRV Module 2.0 final" } },
        { "host hides labels", 1, version(L"2.0 beta 1", 5), {} },
        { "dev build", 0, version(L"2.0 dev", 5), {} },
        { "release", 0, version(L"2.0 beta", 1024), {} },
        { "no version information", 0, std::nullopt, {} },
    };
    // The module is found through the address of ShowModuleVersionInHost, so the version
    // information set here belongs to the module that contains it.
    const HMODULE module = vx::res::ModuleOf(reinterpret_cast<const void*>(&ShowModuleVersionInHost));
    for (const Case& c : cases) {
        app.labels.clear();
        app.labelsHidden = c.hidden;
        if (c.info)
            vx::res::SetModuleVersionInfo(module, *c.info);
        else
            vx::res::SetModuleVersionInfo(module, {}); // a zero version with no texts: "N/A"
        ShowModuleVersionInHost(0, 0);
        EXPECT_EQ(app.labels, c.labels) << c.what;
    }
    app.labelsHidden = 0;
}

// HostClass answers CLASS_E_CLASSNOTAVAILABLE for every key it does not know, so both factory
// getters come back null. The pair's flag of 7 is reset to 0 and its pointer cleared. The
// unchanged count of 1 shows the object was dropped without a Release.
TEST_F(ServiceGetters, CommandsAndClassObjectsNeedTheHostsFactories)
{
    // This host makes neither factory: nothing is made, and what the caller held is let go.
    EXPECT_EQ(GetHostCommandFactory(), nullptr);
    EXPECT_EQ(GetHostClassFactory(), nullptr);
    auto* previous = new Shared; // any object standing for a command held before
    HostClassObjectPair pair { 7, previous };
    EXPECT_EQ(CreateHostObjectForClass(pair, kDocumentGuid, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(pair.flag, 0);
    EXPECT_EQ(pair.object, nullptr);
    EXPECT_EQ(previous->RefCount(), 1u); // the pair's owner keeps and releases its object

    struct HeldCommand final : SimpleUnknownImp1<ICAFCommand, 1> {
        HRESULT SetId(DWORD) override { return S_OK; }
        HRESULT GetId(DWORD*) override { return S_OK; }
    };
    // The extra reference stands for the one the caller's command pointer holds. After the failing
    // call the pointer is null and the count is back to 1, so that reference was released.
    auto* held = new HeldCommand;
    held->AddRef();
    ICAFCommand* command = held;
    EXPECT_EQ(CreateHostSeparator(command, L"-"), E_FAIL);
    EXPECT_EQ(command, nullptr);
    EXPECT_EQ(held->RefCount(), 1u);
    command = held;
    held->AddRef();
    const DWORD textId = 27;
    EXPECT_EQ(CreateHostCommandSimple(command, 1, &textId, L"HRV|Analyse"), E_FAIL);
    EXPECT_EQ(command, nullptr);
    // Release returning 0 proves CreateHostCommandSimple also released exactly the caller's
    // reference, leaving only the object's own.
    EXPECT_EQ(held->Release(), 0u);
    previous->Release();
}

// A plain test, outside the fixture and its host registrations. The application's name is saved
// and restored so tests that run later still see it.
TEST(AppName, IsTheRunningApplicationsNameOrEmpty)
{
    vx::ui::Application& app = vx::ui::GetApplication();
    const std::wstring saved = app.name;
    app.name.clear();
    EXPECT_EQ(GetAppName().ToWString(), L"");
    app.name = L"Varnex";
    EXPECT_EQ(GetAppName().ToWString(), L"Varnex");
    app.name = saved;
}
