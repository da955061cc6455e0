/*
 * Gives the process its host framework services, loading the framework when none is registered.
 * Each accessor fills its own CachedService by asking the COM class registry for a class object.
 * When that fails, FetchFromClass calls EnsureCafLoaded, whose process-wide FrameworkLoader
 * initialises OLE once, opens the framework library beside the executable, registers its class
 * object, and the fetch asks again. The loader's hooks come from ProcessHooks, which
 * SetFrameworkLoaderHooks replaces, but the loader copies them only when it is first built. Two
 * static registrars give the foundation the type-index and UI-language lookups while the module is
 * loaded.
 */
#include "hostframework/services/CafFrameWork.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "com/Ref.h"
#include "foundation/ResString.h"
#include "foundation/String.h"
#include "foundation/XKEL.h"
#include "foundation/units/Prefix.h"
#include "foundation/units/UnitEntry.h"
#include "hostframework/services/CachedService.h"
#include "log/Log.h"
#include "ui/Desktop.h"

namespace {

using vx::hf::CachedService;

// The message-box result that stands for "OK", returned when nobody is asked.
constexpr int kIdOk = 1;
// The load-failure text is built in a buffer of this many wide characters, terminator included.
constexpr std::size_t kLoadFailureTextLimit = 512;

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Guards ProcessHooks between SetFrameworkLoaderHooks and the loader's single copy of them.
std::mutex& HooksMutex()
{
    static std::mutex m;
    return m;
}

vx::hf::FrameworkLoaderHooks& ProcessHooks()
{
    static vx::hf::FrameworkLoaderHooks hooks = vx::hf::DefaultFrameworkLoaderHooks();
    return hooks;
}

// Built on the first EnsureCafLoaded, copying the hooks under the lock. Hooks set after that never
// reach this loader, so they must be set before the framework is first needed.
vx::hf::FrameworkLoader& ProcessLoader()
{
    static vx::hf::FrameworkLoader loader([] {
        std::lock_guard lock(HooksMutex());
        return ProcessHooks();
    }());
    return loader;
}

// Fetches a service from a registered class object; when that fails, makes the framework
// reachable and asks once more. Only the pointer of the second call counts.
template <class I> I* FetchFromClass(REFCLSID clsid)
{
    void* out = nullptr;
    if (FAILED(CoGetClassObject(clsid, kCafClassContext, nullptr, vx::com::IidOf<I>(), &out))) {
        EnsureCafLoaded();
        // The failed call may have written to out. Clearing it makes a failed second call return
        // null, and since the cache stores only non-null pointers, the next accessor call tries
        // again.
        out = nullptr;
        CoGetClassObject(clsid, kCafClassContext, nullptr, vx::com::IidOf<I>(), &out);
    }
    return static_cast<I*>(out);
}

template <class I> I* CachedFromClass(CachedService<I>& cache, REFCLSID clsid)
{
    return cache.Get([&] { return FetchFromClass<I>(clsid); });
}

} // namespace

namespace CAFFrameWork {

IAppServices* GetAppServices()
{
    static CachedService<IAppServices> cache;
    return CachedFromClass(cache, CLSID_CAFAppServices);
}

ISubjectRegistry* GetEventHandlerRegistry()
{
    // Several accessors ask the same framework class for different interfaces; each has its own
    // cache, so each interface is fetched separately.
    static CachedService<ISubjectRegistry> cache;
    return CachedFromClass(cache, CLSID_CAFFrameWork);
}

ITypeIdRegistry* GetTypeIdRegistry()
{
    static CachedService<ITypeIdRegistry> cache;
    return CachedFromClass(cache, CLSID_CAFFrameWork);
}

IMessageFactory* GetMessageFactory()
{
    static CachedService<IMessageFactory> cache;
    return CachedFromClass(cache, CLSID_CAFFrameWork);
}

IUnitTestRegistry* GetUnitTestRegistry()
{
    static CachedService<IUnitTestRegistry> cache;
    return CachedFromClass(cache, CLSID_UnitTestRegistry);
}

IMessageCreator* GetMessageCreator()
{
    static CachedService<IMessageCreator> cache;
    return cache.Get([] { return vx::hf::CreateFromHostClass<IMessageCreator>(kMessageCreatorClassKey); });
}

ISharedHostObject* GetSharedHostObject()
{
    static CachedService<ISharedHostObject> cache;
    return cache.Get([] { return vx::hf::CreateFromHostClass<ISharedHostObject>(kSharedHostObjectClassKey); });
}

} // namespace CAFFrameWork

IMessageRouter* GetCafMessageRouter()
{
    static CachedService<IMessageRouter> cache;
    return CachedFromClass(cache, CLSID_CAFFrameWork);
}

IHostClassObject* ObjectFactoryAccessor::Get()
{
    static CachedService<IHostClassObject> cache;
    return CachedFromClass(cache, CLSID_CAFFrameWork);
}

namespace KEL {
IObjectFactory* GetObjectFactory()
{
    static CachedService<IObjectFactory> cache;
    return cache.Get([] {
        // The object factory type's index goes in the high 16 bits, so index 5 gives the key
        // 0x00050000. Finding that index may itself fetch the type registry and load the
        // framework.
        const DWORD classKey = DWORD(HostTypeIndex(GUID_ObjectFactoryType)) << 16;
        return vx::hf::CreateFromHostClass<IObjectFactory>(classKey);
    });
}

IUnitName* CreateUnitName(const PrefixedUnit& unit)
{
    // Null when there is no factory or it refuses the unit; otherwise the pointer the factory
    // wrote.
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return nullptr;
    const String name(unit.UnitName());
    IUnitName* created = nullptr;
    if (FAILED(factory->CreateUnitName(unit.PrefixIndex(), name.Rep(), &created)))
        return nullptr;
    return created;
}

// The unit names persisted by the foundation carry the host's type index of their class. The
// foundation is shared by every module of the process: the lookup, which lives in this module,
// is taken back when the module is unloaded.
struct UnitTypeIndexes {
    UnitTypeIndexes() { AddTypeIndexLookup(&HostTypeIndex); }
    ~UnitTypeIndexes() { RemoveTypeIndexLookup(&HostTypeIndex); }
    UnitTypeIndexes(const UnitTypeIndexes&) = delete;
    UnitTypeIndexes& operator=(const UnitTypeIndexes&) = delete;
};
// A namespace-scope object: it registers the lookup when the module is loaded and removes it when
// the module is unloaded.
const UnitTypeIndexes kUnitTypeIndexes;

// The foundation's string loader and dialog base take the user-interface language the host's
// application services report (0 without them). A process that has no framework yet (a tool, or a
// string read before the host registered it) gets 0: reading a text never loads the framework.
LANGID HostUiLanguage()
{
    WORD language = 0;
    vx::com::Ref<IUnknown> probe;
    // The registry is probed directly because GetAppServices would load the framework through
    // FetchFromClass when the class is missing.
    if (FAILED(CoGetClassObject(CLSID_CAFAppServices, kCafClassContext, nullptr, IUnknown::kIid, probe.PutVoid())))
        return language;
    if (IAppServices* services = CAFFrameWork::GetAppServices())
        if (FAILED(services->GetUILanguage(&language)))
            language = 0;
    return language;
}
struct UiLanguageFromHost {
    UiLanguageFromHost() { AddUiLanguageLookup(&HostUiLanguage); }
    ~UiLanguageFromHost() { RemoveUiLanguageLookup(&HostUiLanguage); }
    UiLanguageFromHost(const UiLanguageFromHost&) = delete;
    UiLanguageFromHost& operator=(const UiLanguageFromHost&) = delete;
};
const UiLanguageFromHost kUiLanguageFromHost;
} // namespace KEL

WORD HostTypeIndex(const GUID& guid)
{
    ITypeIdRegistry* registry = CAFFrameWork::GetTypeIdRegistry();
    WORD index = 0;
    // 0 answers both a missing registry and a failed lookup.
    if (!registry || FAILED(registry->GetTypeIndex(guid, &index)))
        return 0;
    return index;
}

void EnsureCafLoaded()
{
    ProcessLoader().EnsureLoaded();
}

int HostMessageBox(void*, const wchar_t* text, const wchar_t* caption, UINT style, std::uintptr_t helpContext,
    std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t options)
{
    // Without application services nothing is shown and the answer is OK. Otherwise it is whatever
    // the services wrote into result. The window and three unnamed arguments are not passed on.
    int result = kIdOk;
    if (IAppServices* services = CAFFrameWork::GetAppServices())
        services->MessageBox(nullptr, text, caption, style, helpContext, &result, 0, 0, options);
    return result;
}

namespace vx::hf {

FrameworkLoaderHooks DefaultFrameworkLoaderHooks()
{
    FrameworkLoaderHooks hooks;
    hooks.executablePath = [] {
        std::error_code error;
        // On error the path is empty, which leaves LibraryPath only the library's bare name;
        // dlopen then looks for it along its search path.
        const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : path.string();
    };
    // Headless: the message box becomes one diagnostic line.
    hooks.showPlainMessageBox = [](const std::wstring& text, const std::wstring& caption) {
        vx::log::WriteLine(KEL::String(caption + L": " + text).Utf8());
    };
    hooks.exitProcess = [](int code) { std::exit(code); };
    hooks.oleInitialize = [](void* reserved) { return OleInitialize(reserved); };
    return hooks;
}

FrameworkLoaderHooks SetFrameworkLoaderHooks(FrameworkLoaderHooks hooks)
{
    std::lock_guard lock(HooksMutex());
    // The replaced hooks are returned so a caller can put them back; only a loader not yet built
    // sees the new ones.
    FrameworkLoaderHooks previous = std::move(ProcessHooks());
    ProcessHooks() = std::move(hooks);
    return previous;
}

FrameworkLoader::FrameworkLoader(FrameworkLoaderHooks hooks)
    : mHooks(std::move(hooks))
{
}

FrameworkLoader::~FrameworkLoader()
{
    // The class object is revoked and its library closed before OLE shuts down, and OLE is
    // uninitialised only if this loader started it.
    ReleaseHolder();
    if (mOleInitialised)
        OleUninitialize();
}

void FrameworkLoader::EnsureLoaded()
{
    vx::com::Ref<IUnknown> probe;
    // If a framework class object is already registered, nothing is loaded and OLE is left alone.
    if (SUCCEEDED(CoGetClassObject(CLSID_CAFFrameWork, kCafClassContext, nullptr, IUnknown::kIid, probe.PutVoid())))
        return;
    // If this lambda throws, call_once counts no call, so the next EnsureLoaded tries again;
    // mOleInitialised is set only after success.
    std::call_once(mOleOnce, [this] {
        // S_FALSE only says that this thread had initialised OLE already: that is a success.
        const HRESULT hr = mHooks.oleInitialize(nullptr);
        if (FAILED(hr))
            throw XKEL(hr);
        mOleInitialised = true;
    });
    // A throwing load is likewise retried on the next call.
    std::call_once(mLoadOnce, [this] { LoadCafLibrary(); });
}

std::string FrameworkLoader::LibraryPath() const
{
    std::filesystem::path path(mHooks.executablePath());
    // For an executable at /opt/app/bin/tool this gives /opt/app/bin/ plus kFrameworkLibraryName;
    // lexically_normal then folds any . and .. segments.
    path.replace_filename(kFrameworkLibraryName);
    return path.lexically_normal().string();
}

FrameworkLoader::LibraryHolder* FrameworkLoader::LoadCafLibrary()
{
    const std::string path = LibraryPath();
    // RTLD_NOW resolves every symbol at once, so an incomplete library fails here rather than on a
    // later call. RTLD_LOCAL keeps its symbols out of other libraries' lookups.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Any earlier holder is revoked and closed first. The new holder is made even when dlopen
    // failed, with a null library and a zero cookie.
    ReleaseHolder();
    mHolder = std::make_unique<LibraryHolder>(LibraryHolder { library, 0 });

    auto getClassObject
        = library ? reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject")) : nullptr;
    if (!getClassObject) {
        std::wstring text = L"Varn failed to load " + KEL::String(path).ToWString();
        // The text is cut to 511 characters, leaving room for the terminator within
        // kLoadFailureTextLimit.
        if (text.size() > kLoadFailureTextLimit - 1)
            text.resize(kLoadFailureTextLimit - 1);
        mHooks.showPlainMessageBox(text, L"Varn load failed");
        // Null is returned only if the exit hook comes back.
        mHooks.exitProcess(-1);
        return nullptr;
    }

    vx::com::Ref<IUnknown> object;
    HRESULT hr = getClassObject(CLSID_CAFFrameWork, IUnknown::kIid, object.PutVoid());
    // On failure the holder keeps the open library with cookie 0, for ReleaseHolder to close.
    if (FAILED(hr))
        throw XHResult { hr };
    // Multiple-use registration lets every later CoGetClassObject reach this object. The cookie
    // goes into the holder so ReleaseHolder can revoke it.
    hr = CoRegisterClassObject(
        CLSID_CAFFrameWork, object.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mHolder->cookie);
    // COM registration keeps its own reference to the object, so the local one is released here.
    object.Reset();
    if (FAILED(hr))
        throw XHResult { hr };
    return mHolder.get();
}

void FrameworkLoader::ReleaseHolder()
{
    if (!mHolder)
        return;
    // A zero cookie or null library, as a failed load leaves them, is skipped.
    if (mHolder->cookie)
        CoRevokeClassObject(mHolder->cookie);
    if (mHolder->library)
        dlclose(mHolder->library);
    mHolder.reset();
}

} // namespace vx::hf

KEL::String GetAppName()
{
    // The name held in the UI desktop's application record, as a KEL string.
    return KEL::String(vx::ui::GetApplication().name.c_str());
}
