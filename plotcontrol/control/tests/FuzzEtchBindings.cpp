// The page's calls with any request text: the first byte picks the binding, the rest is the
// request. A handler must answer or reject every call and never throw or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "com/ClassObjects.h"
#include "host/caf/CafHost.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "plotcontrol/control/EtchWvControl.h"
#include "ui/Menu.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"

namespace {

// Enumerates 700 floats whose value is their own position (0.0, 1.0, …, 699.0) and whose element
// text is the index as a decimal string, giving the control a bounded data set for the fuzzed
// calls to read.
class Source final : public SimpleUnknownImp2<IEnumFloatEx, KEL::IEtchEnum, 1> {
public:
    HRESULT Clone(IEnumFloatEx** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Skip(LONG count, LONG* skipped) override
    {
        // The sum is clamped in 64 bits so that a huge count cannot overflow LONG. From position
        // 690, Skip(20) clamps to 700, reports 10 skipped and returns S_FALSE because fewer than
        // asked were skipped.
        const std::int64_t target = std::clamp<std::int64_t>(std::int64_t(mPosition) + count, 0, kSize);
        *skipped = LONG(target - mPosition);
        mPosition = LONG(target);
        return *skipped == count ? S_OK : S_FALSE;
    }
    HRESULT GetPosition(LONG* position) override
    {
        *position = mPosition;
        return S_OK;
    }
    HRESULT GetSampledFlag(WORD* flag) override
    {
        *flag = 0;
        return S_FALSE;
    }
    HRESULT GetExtent(std::int64_t*) override { return E_NOTIMPL; }
    // Fills at most count values and stops at the end of the 700. It returns S_OK even when fewer
    // are fetched, and at the end it sets fetched to 0.
    HRESULT Next(ULONG count, float* values, ULONG* fetched) override
    {
        ULONG n = 0;
        while (n < count && mPosition < kSize)
            values[n++] = float(mPosition++);
        *fetched = n;
        return S_OK;
    }
    HRESULT GetElementText(LONG index, KEL::String* text) override
    {
        *text = KEL::String(std::to_wstring(index));
        return S_OK;
    }

private:
    static constexpr LONG kSize = 700;
    LONG mPosition = 0;
};

// Built once per process: it registers the framework class object, makes a parent window and the
// control, then gives the control source "$S" as a clickable plot.
struct World {
    World()
    {
        void* framework = nullptr;
        DllGetClassObject(CLSID_CAFFrameWork, IUnknown::kIid, &framework);
        DWORD cookie = 0;
        CoRegisterClassObject(
            CLSID_CAFFrameWork, static_cast<IUnknown*>(framework), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        vx::ui::RegisterClass({ L"FuzzParent", 0, &vx::ui::DefWindowProc });
        parent
            = vx::ui::CreateWindowEx(0, L"FuzzParent", L"", vx::ui::WS_OVERLAPPED, 0, 0, 300, 200, nullptr, 0, nullptr);
        control = new KEL::EtchWvControl(nullptr);
        control->Create(parent);
        // Read only after Create, because the fake web view the control uses is the engine's most
        // recent one.
        view = engine.Last();
        auto* source = new Source;
        control->SetEnumSource(KEL::String(L"$S"), source);
        control->RegisterClickablePlot(KEL::String(L"$S"), KEL::String(L"$S"), KEL::String(L"p"), 1);
        // Drops the test's own reference once the control has been handed the source.
        source->Release();
        // Menus opened by a call are dismissed.
        vx::ui::SetPopupHandler([](const vx::ui::PopupRequest&) { return 0u; });
    }
    vx::webview::FakeEngine engine;
    vx::ui::HWND parent = nullptr;
    KEL::EtchWvControl* control = nullptr; // lives for the process
    vx::webview::FakeWebView* view = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Static, so the control and its view persist across inputs, and state left by one input
    // reaches the next.
    static World world;
    if (size < 1 || !world.view)
        return 0;
    const auto& names = KEL::EtchWvControl::BindingNames();
    // The first byte, modulo the number of bindings, picks the name. With 5 names, byte 7 picks
    // names[2].
    const std::string& name = names[data[0] % names.size()];
    const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string id = world.view->Call(name, request);
    // A call that gets neither an answer nor a rejection traps, so the fuzzer records it as a
    // crash.
    if (!world.view->ReplyTo(id))
        __builtin_trap(); // every call is answered or rejected
    // Clears the scripts the view evaluated so they do not pile up over the whole run.
    world.view->evaluated.clear();
    return 0;
}
