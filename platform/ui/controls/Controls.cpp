// What every standard control shares: the state each keeps (forgotten when it goes), the
// messages all answer alike, the registration of their classes, and the scroll information of
// scroll-bar controls and of windows' own bars.
#include "ui/Controls.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui {

namespace {

// Guards both maps below; every read or write of a control's state or scroll information takes it.
std::mutex gStateMutex;
std::map<HWND, controls::ControlState> gStates;
// Scroll information is kept per window and per bar (SB_CTL, SB_HORZ or SB_VERT); the defaulted
// comparison gives the ordering std::map needs.
struct ScrollKey {
    HWND hwnd;
    int bar;
    auto operator<=>(const ScrollKey&) const = default;
};
std::map<ScrollKey, SCROLLINFO> gScroll;

// Runs from CommonMessage on WM_NCDESTROY, so a destroyed window's state and all three of its bars
// go together, and a later window with the same handle starts fresh.
void Forget(HWND hwnd)
{
    std::lock_guard lock(gStateMutex);
    gStates.erase(hwnd);
    gScroll.erase({ hwnd, SB_CTL });
    gScroll.erase({ hwnd, SB_HORZ });
    gScroll.erase({ hwnd, SB_VERT });
}

} // namespace

namespace controls {

ControlState& State(HWND hwnd)
{
    std::lock_guard lock(gStateMutex);
    // operator[] makes a default ControlState the first time a handle is asked for.
    return gStates[hwnd];
}

ControlState StateCopy(HWND hwnd)
{
    std::lock_guard lock(gStateMutex);
    // Returns by value while the lock is held, so the caller's copy cannot change under it.
    return gStates[hwnd];
}

DWORD Style(HWND hwnd)
{
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

void NotifyParent(HWND hwnd, UINT code)
{
    // A control without a parent notifies no one; the id goes in the low word and the code in the
    // high word.
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(hwnd)), code),
            reinterpret_cast<LPARAM>(hwnd));
}

void Redraw(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, true);
}

Rect Client(HWND hwnd)
{
    Rect r;
    GetClientRect(hwnd, &r);
    return r;
}

// Messages every control answers the same way; true when handled.
bool CommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_SETFONT:
        State(hwnd).font = reinterpret_cast<HFONT>(wParam);
        // A nonzero lParam asks for a repaint with the new font.
        if (lParam)
            Redraw(hwnd);
        result = 0;
        return true;
    case WM_GETFONT:
        result = reinterpret_cast<LRESULT>(State(hwnd).font);
        return true;
    case WM_ENABLE:
        Redraw(hwnd);
        result = 0;
        return true;
    // Every control procedure that calls CommonMessage forgets its state here, at the very last
    // message a window gets.
    case WM_NCDESTROY:
        Forget(hwnd);
        result = 0;
        return true;
    default:
        return false;
    }
}

void SendScroll(HWND hwnd, bool vertical, WPARAM code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, code, reinterpret_cast<LPARAM>(hwnd));
}

void SetTrackPosition(HWND hwnd, int position)
{
    std::lock_guard lock(gStateMutex);
    // Writes only the track position into the SB_CTL entry, making the entry if there is none; no
    // clamping is done, so callers pass a position already worked out from the thumb.
    gScroll[{ hwnd, SB_CTL }].nTrackPos = position;
}

} // namespace controls

void InitCommonControls()
{
    using namespace controls;
    static std::once_flag once;
    // call_once makes repeated calls harmless: each class is registered once per process, and only
    // the classes that take clicks get CS_DBLCLKS.
    std::call_once(once, [] {
        RegisterClass({ kButtonClass, CS_DBLCLKS, ButtonProc });
        RegisterClass({ kStaticClass, 0, StaticProc });
        RegisterClass({ kEditClass, CS_DBLCLKS, EditProc });
        RegisterClass({ kComboBoxClass, CS_DBLCLKS, ComboProc });
        RegisterClass({ kListBoxClass, CS_DBLCLKS, ListBoxProc });
        RegisterClass({ kScrollBarClass, CS_DBLCLKS, ScrollBarProc });
        RegisterClass({ kSliderClass, 0, SliderProc });
        RegisterClass({ kUpDownClass, 0, UpDownProc });
        RegisterClass({ kTooltipClass, 0, TooltipProc });
    });
}

Font ControlFont(HWND hwnd)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    // A control that was never sent WM_SETFONT gets a built-in default font instead.
    if (font)
        return *font;
    Font f;
    f.face = L"Segoe UI";
    f.height = -12;
    return f;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& in, bool redraw)
{
    if (!IsWindow(hwnd))
        return 0;
    SCROLLINFO info;
    {
        std::lock_guard lock(gStateMutex);
        SCROLLINFO& s = gScroll[{ hwnd, bar }];
        // Only the fields named in fMask change; the others keep their stored values, or zero for
        // a bar seen for the first time.
        if (in.fMask & SIF_RANGE) {
            s.nMin = in.nMin;
            s.nMax = in.nMax;
        }
        if (in.fMask & SIF_PAGE)
            s.nPage = in.nPage;
        if (in.fMask & SIF_POS)
            s.nPos = in.nPos;
        // The clamping of the original platform: the page fits the range, the position keeps the
        // page inside it.
        const long long range = static_cast<long long>(s.nMax) - s.nMin + 1;
        // Example: nMin 0, nMax 99, nPage 150 gives a range of 100, so the page becomes 100; an
        // empty or inverted range forces the page to 0.
        if (range <= 0)
            s.nPage = 0;
        else if (s.nPage > range)
            s.nPage = static_cast<UINT>(range);
        // The highest position leaves a full page inside the range: nMin 0, nMax 99 and nPage 10
        // give 90, so a position of 95 is clamped to 90.
        const long long highest
            = static_cast<long long>(s.nMax) - std::max<long long>(static_cast<long long>(s.nPage) - 1, 0);
        s.nPos = static_cast<int>(std::clamp<long long>(s.nPos, s.nMin, std::max<long long>(s.nMin, highest)));
        // A copy leaves the locked block, so the redraw and WM_NCPAINT below run without holding
        // the mutex.
        info = s;
    }
    if (redraw)
        InvalidateRect(hwnd, nullptr, true);
    // A window's own bars are drawn in its frame, so they need WM_NCPAINT; a scroll-bar control
    // paints in its client area.
    if (redraw && bar != SB_CTL && IsWindowVisible(hwnd))
        SendMessage(hwnd, WM_NCPAINT, 1, 0); // the frame's bar
    return info.nPos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    if (!info || !IsWindow(hwnd))
        return false;
    std::lock_guard lock(gStateMutex);
    auto it = gScroll.find({ hwnd, bar });
    // A bar never set reads as all zeros, but the call still fills the requested fields and then
    // returns false.
    const SCROLLINFO s = it == gScroll.end() ? SCROLLINFO {} : it->second;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.nMin;
        info->nMax = s.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = s.nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s.nTrackPos;
    return it != gScroll.end();
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw)
{
    // Reads the old position first because SetScrollInfo may clamp the new one; the caller gets
    // the value from before the change.
    const int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(hwnd, bar, info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO info;
    info.fMask = SIF_POS;
    // The result is whatever GetScrollInfo put in nPos: the stored position, or zero for a bar of
    // a live window that was never set.
    GetScrollInfo(hwnd, bar, &info);
    return info.nPos;
}

} // namespace vx::ui
