/*
 * Carries calls from any thread to the thread that created the notifier, using a hidden window of
 * that thread. Post and Send put two private messages on the window, and its procedure routes them
 * to the owner's Notify. The implementation object is handed to the window at creation and found
 * again through the window's user data on every message. On destruction, the window is first
 * destroyed on its own thread, so queued calls cannot reach a dying owner.
 */
#include "foundation/ui/InterThreadNotifier.h"

#include "foundation/ui/ModuleWindowClass.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace KEL {

namespace {

constexpr UINT kNotify = vx::ui::WM_USER + 1;
constexpr UINT kDestroy = vx::ui::WM_USER + 2;
const wchar_t* const kClassName = L"KELInterThreadNotifierImpl";

} // namespace

// The hidden window: WM_USER + 1 calls the notifier, WM_USER + 2 destroys the window on its own
// thread.
class KELInterThreadNotifierImpl {
public:
    explicit KELInterThreadNotifierImpl(InterThreadNotifier* owner)
        : mOwner(owner)
    {
        // Registered once per module on the first notifier made. The function-local static takes
        // the class out again when the module is unloaded.
        static const ModuleWindowClass windowClass(
            { kClassName, vx::ui::CS_HREDRAW | vx::ui::CS_VREDRAW | vx::ui::CS_DBLCLKS, Proc });
        // this goes in as the creation parameter, so Proc can store it before any other message
        // arrives. A zero-sized popup without a parent is never seen.
        mWindow = vx::ui::CreateWindowEx(0, kClassName, L"", vx::ui::WS_POPUP, 0, 0, 0, 0, nullptr, 0, this);
    }

    ~KELInterThreadNotifierImpl()
    {
        // Destroys the window only when running on its thread. The owner's destructor has normally
        // destroyed it already by sending kDestroy, and then IsWindow fails.
        if (mWindow && vx::ui::IsWindow(mWindow) && vx::ui::GetWindowThreadId(mWindow) == vx::ui::GetCurrentThreadId())
            vx::ui::DestroyWindow(mWindow);
    }

    HWND Window() const { return mWindow; }

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The pointer is stored at the first message that carries the creation data. Earlier
        // messages find a null self, and kNotify then returns 0.
        if (message == vx::ui::WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const vx::ui::CREATESTRUCTW*>(lParam);
            vx::ui::SetWindowLongPtr(
                hwnd, vx::ui::GWLP_USERDATA, reinterpret_cast<vx::ui::LONG_PTR>(cs->lpCreateParams));
        }
        auto* self
            = reinterpret_cast<KELInterThreadNotifierImpl*>(vx::ui::GetWindowLongPtr(hwnd, vx::ui::GWLP_USERDATA));
        switch (message) {
        case kNotify:
            return self && self->mOwner ? self->mOwner->Notify(wParam, lParam) : 0;
        case kDestroy:
            vx::ui::DestroyWindow(hwnd);
            return 1;
        default:
            return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
        }
    }

    InterThreadNotifier* mOwner;
    HWND mWindow = nullptr;
};

InterThreadNotifier::InterThreadNotifier()
    : mImpl(std::make_unique<KELInterThreadNotifierImpl>(this))
{
}

InterThreadNotifier::~InterThreadNotifier()
{
    // The window goes on its own thread first, so no queued call can reach this object once it
    // is being destroyed; calls still queued go with the window.
    if (HWND window = mImpl->Window(); window && vx::ui::IsWindow(window))
        vx::ui::SendMessage(window, kDestroy, 0, 0);
}

bool InterThreadNotifier::Post(WPARAM wParam, LPARAM lParam)
{
    return vx::ui::PostMessage(mImpl->Window(), kNotify, wParam, lParam);
}

LRESULT InterThreadNotifier::Send(WPARAM wParam, LPARAM lParam)
{
    HWND window = mImpl->Window();
    // The IsWindow check means a call made after the window is gone returns 0 instead of being
    // sent.
    return vx::ui::IsWindow(window) ? vx::ui::SendMessage(window, kNotify, wParam, lParam) : 0;
}

HWND InterThreadNotifier::Window() const
{
    return mImpl->Window();
}

} // namespace KEL
