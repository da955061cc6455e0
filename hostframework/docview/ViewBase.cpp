/*
 * Implements the extension view window. One window class is registered, and its procedure sends
 * each message to the ViewBase stored in the window's user data. Create makes a child window over
 * the parent's client area, which paints the view's content and a size grip that also answers hit
 * tests as the frame's sizing corner. Copy, Print, the third command and the frame's message reach
 * the view through a static event table whose rows call back into it. The frame is looked up
 * through the site's frame holder each time it is needed. The class id and the view's numbers are
 * packed into one 64-bit position.
 */
#include "hostframework/docview/ViewBase.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/ExceptionBoundary.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/services/CafFrameWork.h"
#include "ui/Paint.h"
#include "ui/Window.h"

using namespace vx::ui;

namespace {

// The thickness of the window system's scroll bars, which the size grip matches.
constexpr int kScrollBarThickness = 16;

// The user data is set only after CreateWindowEx returns and is cleared by Destroy, so messages
// sent during creation or destruction have no view and fall to DefWindowProc.
LRESULT ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* view = reinterpret_cast<ViewBase*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!view)
        return DefWindowProc(hwnd, message, wParam, lParam);
    return view->WindowProc(message, wParam, lParam);
}

// The class names this module's window procedure. The table of classes outlives the module (an
// extension is unloaded and loaded again by its host), so the module takes its class out when it
// goes; a later load registers its own procedure.
struct ViewClassRegistration {
    // Set only when RegisterClass succeeded, so a failed registration is never unregistered.
    bool registered = false;
    ~ViewClassRegistration()
    {
        if (registered)
            UnregisterClass(ViewBase::ClassName());
    }
};

void RegisterViewClass()
{
    // The function-local static is destroyed when the module unloads, which takes the class out of
    // the table.
    static ViewClassRegistration registration;
    static std::once_flag once;
    // call_once registers the class at most once, however many views call Create.
    std::call_once(once, [] { registration.registered = RegisterClass({ ViewBase::ClassName(), 0, &ViewProc }); });
}

using Rows = EventRows<ViewBase>;
// Rows::Header and Rows::End bracket the rows. Each Enable row ties a host command id to the
// method that sets its text and enabled state, and the Message row ties the frame's message to
// PassToFrame.
const EventTableEntry kViewRows[] = {
    Rows::Header(),
    Rows::Enable<&ViewBase::EnableCopy>(EventIdOf(ViewBase::kCmdCopy)),
    Rows::Enable<&ViewBase::EnablePrint>(EventIdOf(ViewBase::kCmdPrint)),
    Rows::Enable<&ViewBase::EnableThird>(EventIdOf(ViewBase::kCmdThird)),
    Rows::Message<&ViewBase::PassToFrame>(EventIdOf(ViewBase::kMsgToFrame)),
    Rows::End(),
};

} // namespace

std::wstring LocalisedPrintText(const std::wstring& text, WORD uiLanguage)
{
    // The mask 0x3FF keeps the primary language of a language id. Both 0x0C0A and 0x080A give 10
    // and match, while 0x0409 gives 9 and does not.
    constexpr WORD kSpanish = 10;
    // Only a text that begins with "&Print" changes, and it keeps everything after those 6
    // characters: "&Print Tachogram Plot" becomes "&Imprimir Tachogram Plot".
    if ((uiLanguage & 0x3FF) == kSpanish && text.starts_with(L"&Print"))
        return L"&Imprimir" + text.substr(6);
    return text;
}

// The view base needs nothing of `module` (the extension's module); callers pass it as they do to
// every view.
ViewBase::ViewBase(
    WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, [[maybe_unused]] void* module)
    : mParent(parent)
    , mSite(site)
    , mViewClass(viewClass)
    , mView(view)
{
    // Without a class object, or when it gives no name, mName stays empty and the window is
    // created with an empty title.
    if (const auto c = vx::hf::Query<IDocViewClass>(mViewClass.Get())) {
        IKELString* name = nullptr;
        if (SUCCEEDED(c->GetName(&name)) && name)
            mName.AssignRep(name);
    }
    IUnknown* object = nullptr;
    // GetSiteObject hands back a reference, and it is released at once because mSiteObject is kept
    // without one; the site keeps the object while the view holds the site.
    if (mSite && SUCCEEDED(mSite->GetSiteObject(&object)) && object) {
        mSiteObject = object;
        object->Release();
    }
}

ViewBase::~ViewBase()
{
    // The window is taken down before the references are let go, so no message reaches the view
    // once its members are gone.
    Destroy();
    DetachProxy();
    // In the order they were taken: the site, the class, the view.
    mSite.Reset();
    mViewClass.Reset();
    mView.Reset();
}

const wchar_t* ViewBase::ClassName()
{
    return L"VxViewBase";
}

bool ViewBase::Create()
{
    // A second Create while a window exists, or a parent that is not a window (null included),
    // answers false without making anything.
    if (mHandle || !IsWindow(mParent))
        return false;
    RegisterViewClass();
    Rect area;
    GetClientRect(mParent, &area);
    mHandle = CreateWindowEx(0, ClassName(), mName.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
        area.right - area.left, area.bottom - area.top, mParent, 0, this);
    if (mHandle)
        SetWindowLongPtr(mHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return mHandle != nullptr;
}

void ViewBase::Destroy()
{
    if (WindowHandle handle = mHandle) {
        // mHandle is cleared first so Handle and the paint and hit-test code see no window while
        // it is being destroyed.
        mHandle = nullptr;
        if (IsWindow(handle)) {
            // The user data is cleared before DestroyWindow, so the destroy messages reach
            // DefWindowProc and not this view.
            SetWindowLongPtr(handle, GWLP_USERDATA, 0);
            DestroyWindow(handle);
        }
    }
}

vx::com::Ref<IViewFrame> ViewBase::Frame() const
{
    vx::com::Ref<IViewFrame> holder;
    vx::com::Ref<IViewFrame> frame;
    // The result is empty unless both steps succeed. If the site or the holder is missing, or
    // GetFrameHolder fails, frame is never filled, and a failed GetFrame resets whatever it may
    // have written.
    if (mSite && SUCCEEDED(mSite->GetFrameHolder(holder.Put())) && holder && FAILED(holder->GetFrame(frame.Put())))
        frame.Reset();
    return frame;
}

bool ViewBase::CanPrint()
{
    const auto frame = Frame();
    WORD can = 0;
    return frame && SUCCEEDED(frame->CanPrint(&can)) && can != 0;
}

void ViewBase::EnableCopy(ICommandEnabler*& enabler)
{
    enabler->SetText(GetCopyCommandText().c_str());
    // 0xFFFF enables the command and 0 disables it; the same values are used for Print and the
    // third command.
    enabler->Enable(CanCopy() ? 0xFFFF : 0);
}

void ViewBase::EnablePrint(ICommandEnabler*& enabler)
{
    WORD language = 0;
    // Without application services the language stays 0, which is not Spanish, so the text is
    // shown unchanged.
    if (IAppServices* services = CAFFrameWork::GetAppServices())
        services->GetUILanguage(&language);
    enabler->SetText(LocalisedPrintText(GetPrintCommandText(), language).c_str());
    enabler->Enable(CanPrint() ? 0xFFFF : 0);
}

void ViewBase::EnableThird(ICommandEnabler*& enabler)
{
    enabler->Enable(IsThirdCommandEnabled() ? 0xFFFF : 0);
}

HRESULT ViewBase::PassToFrame()
{
    if (const auto frame = Frame())
        frame->ViewMessage();
    // Answers 1 whether or not a frame was found to take the message.
    return 1;
}

const EventTable& ViewBase::GetEventTable()
{
    // Built once, on first use, from the rows above.
    static const EventTable table(kViewRows);
    return table;
}

ULONGLONG ViewBase::GetPackedDocPosition() const
{
    const auto c = vx::hf::Query<IDocViewClass>(mViewClass.Get());
    if (!c)
        return 0;
    DWORD id = 0;
    c->GetClassId(&id);
    // Where the host placed the view: the view object's number A, and the value of its place.
    DWORD number = 0;
    if (const auto v = vx::hf::Query<IDocView2>(mView.Get()))
        v->GetNumberA(&number);
    WORD high = 0;
    if (const auto place = vx::hf::Query<IDocViewPlace>(mView.Get()))
        place->GetPlaceHigh(&high);
    // Example: class id 0x00240001, number A 5 and place 7 give 0x0007000500240001. Number A is
    // masked to 16 bits, so 0x12345 would contribute only 0x2345.
    return ULONGLONG(id) | (ULONGLONG(number & 0xFFFF) << 32) | (ULONGLONG(high) << 48);
}

Rect ViewBase::SizeGripRect() const
{
    Rect client;
    if (!mHandle || !GetClientRect(mHandle, &client))
        return {};
    const int m = kScrollBarThickness;
    // A 16 by 16 square at the bottom-right: a 200 by 100 client area gives {184, 84, 200, 100}.
    return { client.right - m, client.bottom - m, client.right, client.bottom };
}

bool ViewBase::FrameMaximised() const
{
    // The view's grandparent is the host's frame window.
    const HWND client = mHandle ? GetParent(mHandle) : nullptr;
    const HWND frame = client ? GetParent(client) : nullptr;
    // Null parents at either step count as not maximised.
    return frame && IsZoomed(frame);
}

LRESULT ViewBase::EvNCHitTest(Point screen)
{
    if (!FrameMaximised() && mHitTestSizeGrip && mHandle) {
        Point p = screen;
        ScreenToClient(mHandle, &p);
        const Rect grip = SizeGripRect();
        // Half-open bounds: with the grip {184, 84, 200, 100}, the point (199, 99) is inside and
        // (200, 99) is not.
        if (p.x >= grip.left && p.x < grip.right && p.y >= grip.top && p.y < grip.bottom)
            return HTBOTTOMRIGHT;
    }
    // The point is packed back into 16 bits each, so negative screen coordinates survive the round
    // trip to DefWindowProc.
    return DefWindowProc(mHandle, WM_NCHITTEST, 0, MAKELPARAM(std::uint16_t(screen.x), std::uint16_t(screen.y)));
}

void ViewBase::PaintContent(DC& dc, const Rect& client)
{
    dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
}

LRESULT ViewBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Each message's handling runs inside GuardedValue, labelled "view window", with 0 given as
    // its fallback result.
    return vx::hf::GuardedValue<LRESULT>("view window", 0, [&]() -> LRESULT {
        switch (message) {
        case WM_PAINT: {
            PaintDC dc(mHandle);
            Rect client;
            GetClientRect(mHandle, &client);
            PaintContent(dc, client);
            if (mDrawSizeGrip) {
                const Rect grip = SizeGripRect();
                // When the frame is maximised, the corner is filled flat with no ridges, matching
                // EvNCHitTest, which no longer answers the grip there.
                if (FrameMaximised()) {
                    dc.FillSolidRect(grip, GetSysColor(COLOR_BTNFACE));
                } else {
                    // Three diagonal ridges in the corner, as the window system draws its grips.
                    dc.FillSolidRect(grip, GetSysColor(COLOR_BTNFACE));
                    for (int i = 0; i < 3; ++i) {
                        // The ridges sit 4, 8 and 12 pixels in from the corner. Each is a shadow
                        // line with a highlight line one pixel further in.
                        const int d = 4 + 4 * i;
                        dc.SelectPen(Pen::Solid(GetSysColor(COLOR_BTNSHADOW)));
                        dc.MoveTo({ grip.right - 1, grip.bottom - d });
                        dc.LineTo({ grip.right - d, grip.bottom - 1 });
                        dc.SelectPen(Pen::Solid(GetSysColor(COLOR_BTNHIGHLIGHT)));
                        dc.MoveTo({ grip.right - 1, grip.bottom - d + 1 });
                        dc.LineTo({ grip.right - d + 1, grip.bottom - 1 });
                    }
                }
            }
            return 0;
        }
        case WM_NCHITTEST:
            // The words are read as signed 16-bit values, so a point left of or above the primary
            // screen keeps its negative coordinate.
            return EvNCHitTest({ static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))) });
        default:
            return DefWindowProc(mHandle, message, wParam, lParam);
        }
    });
}
