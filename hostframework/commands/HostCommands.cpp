/*
 * Reaches the host's class factory and command factory through per-function caches, and builds
 * separators and commands with them. Each creation helper first releases the command already held
 * in the caller's out parameter. It then asks the command factory and, for commands, fixes the id
 * and sets the optional id and attribute interfaces the object offers. A separate routine shows a
 * pre-release build label when the host's services say labels are wanted.
 */
#include "hostframework/commands/HostCommands.h"

#include <utility>

#include "com/Ref.h"

#include "hostframework/commands/BuildLabel.h"
#include "hostframework/services/CachedService.h"
#include "hostframework/services/CafFrameWork.h"

namespace {

constexpr DWORD kSeparatorKind = 2;
constexpr DWORD kCommandFlag = 1;

// Lets go of the caller's command; `command` is null afterwards.
void ReleaseCommand(ICAFCommand*& command)
{
    // std::exchange nulls the caller's variable before the release runs, so it never points at a
    // released command.
    vx::com::Ref<ICAFCommand>::Adopt(std::exchange(command, nullptr)).Reset();
}

// Calls `use` with the command's interface I when it offers one.
template <class I, class Use> void WithInterface(ICAFCommand* command, Use&& use)
{
    // `use` gets the pointer only while `held` lives and must not keep it past the call.
    if (const auto held = vx::com::Query<I>(command))
        use(held.Get());
}

} // namespace

IHostClassFactory* GetHostClassFactory()
{
    // Function-local static, so every call shares one cache and the factory is built from its host
    // class key inside Get.
    static vx::hf::CachedService<IHostClassFactory> cache;
    return cache.Get([] { return vx::hf::CreateFromHostClass<IHostClassFactory>(kHostClassFactoryClassKey); });
}

IHostCommandFactory* GetHostCommandFactory()
{
    static vx::hf::CachedService<IHostCommandFactory> cache;
    return cache.Get([] { return vx::hf::CreateFromHostClass<IHostCommandFactory>(kHostCommandFactoryClassKey); });
}

HRESULT CreateHostObjectForClass(HostClassObjectPair& out, REFGUID classGuid, IUnknown* handler, IUnknown* owner)
{
    // The pair is reset first, so a caller sees an empty object when S_FALSE is returned; S_FALSE
    // is not a failure code, so callers must check out.object.
    out = HostClassObjectPair {};
    IHostClassFactory* factory = GetHostClassFactory();
    if (!factory)
        return S_FALSE;
    return factory->CreateClassObject(classGuid, handler, owner, &out.object);
}

HRESULT CreateHostSeparator(ICAFCommand*& out, const KEL::String& text)
{
    ReleaseCommand(out);
    IHostCommandFactory* factory = GetHostCommandFactory();
    if (!factory)
        return E_FAIL;
    // For "-" the text goes in the seventh argument and the third is null; any other text goes in
    // the third with the seventh null.
    const bool plain = text == L"-";
    return factory->CreateGroup(
        0, 0, plain ? nullptr : text.Rep(), 0, 0, 0, plain ? text.Rep() : nullptr, 0, 0, 0, kSeparatorKind, 0, 0, &out);
}

HRESULT CreateHostCommand(ICAFCommand*& out, DWORD commandId, const DWORD* textId, const KEL::String& caption,
    HostCommandId id, DWORD first, DWORD second, const KEL::String& attribute, const KEL::String& group,
    const KEL::String& text)
{
    ReleaseCommand(out);
    IHostCommandFactory* factory = GetHostCommandFactory();
    if (!factory)
        return E_FAIL;
    // The command's resources (its texts by id) come from the module that holds this code.
    const HMODULE module = vx::res::ModuleOf(reinterpret_cast<const void*>(&CreateHostCommand));
    // A null textId is passed on as 0.
    const HRESULT hr = factory->CreateCommand(commandId, module, textId ? *textId : 0, caption.Rep(), second,
        group.Rep(), text.Rep(), first, 0, 0, &out, kCommandFlag);
    // A call that succeeds without producing a command still fails, with E_FAIL.
    if (FAILED(hr) || !out)
        return FAILED(hr) ? hr : E_FAIL;

    // typeIndex fills the high 16 bits and number the low ones: typeIndex 3 with number 5 gives
    // 0x00030005. When both are 0, the id the factory gave the command is kept if GetId reports a
    // non-zero one.
    DWORD fullId = (DWORD(id.typeIndex) << 16) | id.number;
    if (fullId == 0) {
        DWORD own = 0;
        if (out->GetId(&own) == S_OK && own != 0)
            fullId = own;
    }
    out->SetId(fullId);
    // The same id is set through ICAFCommandId too, when the command offers that interface.
    WithInterface<ICAFCommandId>(out, [fullId](ICAFCommandId* c) { c->SetId(0, fullId); });
    WithInterface<ICAFCommandAttribute>(
        out, [&attribute](ICAFCommandAttribute* c) { c->SetAttribute(attribute.Rep()); });
    return S_OK;
}

HRESULT CreateHostCommandSimple(ICAFCommand*& out, DWORD commandId, const DWORD* textId, const KEL::String& caption)
{
    // Passes an empty HostCommandId, so the command keeps its factory-assigned id.
    return CreateHostCommand(
        out, commandId, textId, caption, HostCommandId {}, 0, 0, KEL::String(), KEL::String(), KEL::String());
}

void ShowModuleVersionInHost(std::uintptr_t, std::uintptr_t)
{
    IAppServices* services = CAFFrameWork::GetAppServices();
    if (!services)
        return;
    // Only a host that answers "labels wanted" (0) gets one.
    DWORD hidden = 1;
    // Starting `hidden` at 1 means a call that leaves it unchanged shows no label.
    DWORD shown = 0;
    services->GetBuildLabelState(0, &hidden, &shown);
    if (hidden != 0)
        return;
    const HMODULE module = vx::res::ModuleOf(reinterpret_cast<const void*>(&ShowModuleVersionInHost));
    const std::optional<std::wstring> label = vx::hf::PreReleaseBuildLabel(vx::res::GetModuleVersionInfo(module));
    // A label is shown only when the module's version info yields a pre-release label.
    if (label)
        services->ShowBuildLabel(0, KEL::String(*label).Rep());
}
