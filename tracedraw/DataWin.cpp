/*
 * Binds each data pane to a Win32 child window: DataWinBase registers one window class, passes the
 * object through CreateWindowEx and finds it again in the window procedure through the window's
 * user data, and DataWin<Pane> answers the window services the pane asks for and routes each
 * message to the pane's handlers. Every data window shares one process-wide key filter, counted in
 * at construction and out at destruction, that shows the four-arrow cursor while Ctrl is down over
 * a data window. Commands pass down a chain: the trace control, the preview control, the arrow-key
 * scroll commands, the zoom control, then the ratio commands. The buttoned preview keeps its own
 * list of trace drawers and puts them on the strips again whenever the trace mode changes.
 */
#include "tracedraw/DataWin.h"

#include <string>

#include "foundation/base/ExceptionBoundary.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/ModuleClass.h"
#include "ui/Paint.h"
#include "ui/Timer.h"
#include "ui/Window.h"

namespace VarnDraw {

using namespace vx::ui;

namespace {
// The class of this module's data windows (the members pass their window procedure).
const std::wstring& ClassName(WNDPROC proc)
{
    // Built on the first call only; later calls return the same name whatever procedure they pass,
    // and both callers pass DataWinBase::Proc.
    static const std::wstring name = ModuleClassName(L"VarnDrawDataWin", proc);
    return name;
}

// State shared by all data windows: the installed filter's handle (0 when none), how many data
// windows exist, the cursor to restore when Ctrl is released, and whether the mouse is over any
// data window.
struct KeyFilterState {
    int filter = 0;
    int windows = 0;
    // Starts as the arrow, so a Ctrl release that comes before any press restores the arrow.
    int savedCursor = IDC_ARROW;
    bool mouseInside = false;
    // The library going away takes its filter with it.
    ~KeyFilterState()
    {
        // Runs at static destruction and removes the filter only if the last window did not
        // already remove it.
        if (filter)
            RemoveKeyFilter(filter);
    }
};
// A function-local static, so it is built on first use.
KeyFilterState& Filter()
{
    static KeyFilterState state;
    return state;
}

// While the mouse is over a data window, Ctrl shows the four-arrow cursor and its release
// brings the previous one back.
bool ZoomCursorFilter(const MSG& msg)
{
    // The filter only changes the cursor and answers false in every case, so key messages still
    // reach their windows.
    KeyFilterState& s = Filter();
    if (!s.mouseInside || (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP))
        return false;
    // For the Ctrl key's own message, its down or up decides; for any other key the current Ctrl
    // state is read, so pressing Shift while Ctrl is held keeps the four-arrow cursor.
    const bool ctrl
        = msg.wParam == WPARAM(VK_CONTROL) ? msg.message == WM_KEYDOWN : (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    // The cursor is saved only when switching to the four-arrow one, so auto-repeated Ctrl
    // key-downs cannot overwrite the saved cursor with the four-arrow cursor itself.
    if (ctrl && GetCursor() != IDC_SIZEALL)
        s.savedCursor = SetCursor(IDC_SIZEALL);
    else if (!ctrl && GetCursor() == IDC_SIZEALL)
        SetCursor(s.savedCursor);
    return false;
}

// The casts to short keep coordinates signed: a low word of 0xFFFF gives x = -1, as for a point
// left of the window or of the primary screen.
Point PointOf(LPARAM lParam)
{
    return { static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))),
        static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam))) };
}
} // namespace

const AcceleratorTable& DataWindowAccelerators()
{
    // The four commands are consecutive, so OnCommand maps them to 0..3 by subtracting
    // kCmdLineLeft, the same codes WM_HSCROLL carries (SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT,
    // SB_PAGERIGHT).
    static const AcceleratorTable table {
        { FVIRTKEY, VK_LEFT, static_cast<WORD>(kCmdLineLeft) },
        { FVIRTKEY, VK_RIGHT, static_cast<WORD>(kCmdLineRight) },
        { FVIRTKEY | FSHIFT, VK_LEFT, static_cast<WORD>(kCmdPageLeft) },
        { FVIRTKEY | FSHIFT, VK_RIGHT, static_cast<WORD>(kCmdPageRight) },
    };
    return table;
}

DataWinBase::DataWinBase()
{
    // A function-local static, so the class is registered once per process, on the first
    // construction.
    static const bool registered = RegisterClass({ ClassName(&DataWinBase::Proc), CS_DBLCLKS, &DataWinBase::Proc });
    (void)registered;
    KeyFilterState& s = Filter();
    // The first data window installs the filter; later windows only raise the count.
    if (s.windows++ == 0)
        s.filter = AddKeyFilter(ZoomCursorFilter);
}

DataWinBase::~DataWinBase()
{
    // The user data is cleared first so that messages sent while the window is destroyed find no
    // object in Proc and go to DefWindowProc.
    if (mHwnd && IsWindow(mHwnd)) {
        SetWindowLongPtr(mHwnd, GWLP_USERDATA, 0);
        DestroyWindow(mHwnd);
    }
    // The filter goes with the last data window.
    KeyFilterState& s = Filter();
    // Resetting mouseInside keeps a later first window from starting with a stale "inside" state.
    if (--s.windows == 0 && s.filter) {
        RemoveKeyFilter(s.filter);
        s.filter = 0;
        s.mouseInside = false;
    }
}

bool DataWinBase::KeyFilterInstalled()
{
    return Filter().filter != 0;
}
bool DataWinBase::MouseInside()
{
    return Filter().mouseInside;
}
void DataWinBase::SetMouseInside(bool inside)
{
    Filter().mouseInside = inside;
}

HWND DataWinBase::CreateWindowFor(HWND parent, const Rect& rect)
{
    // The object goes in as the creation parameter for Proc to store; the result is null if
    // creation fails.
    mHwnd = CreateWindowEx(0, ClassName(&DataWinBase::Proc).c_str(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
        rect.left, rect.top, rect.Width(), rect.Height(), parent, 0, this);
    return mHwnd;
}

LRESULT DataWinBase::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE carries the creation parameter; messages before it find no user data and are
    // answered by DefWindowProc.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Set here so mHwnd is valid for messages handled before CreateWindowEx returns.
        static_cast<DataWinBase*>(create->lpCreateParams)->mHwnd = hwnd;
    }
    auto* self = reinterpret_cast<DataWinBase*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // No exception crosses the dispatch: a failing handler writes one line and is answered 0.
    return vx::hf::GuardedValue<LRESULT>(
        "DataWin message " + std::to_string(message), 0, [&] { return self->OnMessage(message, wParam, lParam); });
}

// ---- DataWin --------------------------------------------------------------------------------------

template <class Pane> DataWin<Pane>::~DataWin()
{
    // The user data is cleared before Close and DestroyWindow, so the WM_DESTROY this produces
    // goes to DefWindowProc and Close does not run a second time.
    if (mHwnd && IsWindow(mHwnd)) {
        SetWindowLongPtr(mHwnd, GWLP_USERDATA, 0);
        this->Close(); // what the window's clean-up does: a preview's source stops
        // The controls are children of the window: they go before it.
        this->mZoom.reset();
        this->mScrollBar.reset();
        DestroyWindow(mHwnd);
    }
    // Null here makes the base destructor skip its own destruction of the window.
    mHwnd = nullptr;
}

template <class Pane> bool DataWin<Pane>::Create(HWND parent, const Rect& rect)
{
    if (!CreateWindowFor(parent, rect))
        return false;
    // Focus lets the arrow-key accelerators reach this window at once.
    SetFocus(mHwnd);
    // The layout below follows the attach, so the pane sizes itself once it has its window.
    this->AttachWindow(parent, mHwnd);
    Rect client {};
    GetClientRect(mHwnd, &client);
    // As in the window's size message: a refused layout writes one line and leaves the window.
    if (client.Height() > 0)
        vx::hf::Guarded("DataWin layout", [&] { this->SizeChanged(client); });
    return true;
}

template <class Pane> bool DataWin<Pane>::WsSetTimer(UINT id, UINT periodMs)
{
    // SetTimer answers 0 on failure, and no window also gives false.
    return mHwnd && SetTimer(mHwnd, id, periodMs) != 0;
}

template <class Pane> void DataWin<Pane>::WsKillTimer(UINT id)
{
    if (mHwnd)
        KillTimer(mHwnd, id);
}

template <class Pane> void DataWin<Pane>::WsInvalidateRect(const Rect& rect, bool erase)
{
    if (mHwnd)
        InvalidateRect(mHwnd, &rect, erase);
}

template <class Pane> void DataWin<Pane>::WsInvalidateAll(bool erase)
{
    if (mHwnd)
        InvalidateRect(mHwnd, nullptr, erase);
}

template <class Pane> bool DataWin<Pane>::WsScrollPixels(int dx, const Rect& rect)
{
    // Scrolls horizontally only, within the given rectangle.
    return mHwnd && ScrollWindowEx(mHwnd, dx, 0, &rect);
}

template <class Pane> bool DataWin<Pane>::WsIsEnabled()
{
    return mHwnd && IsWindowEnabled(mHwnd);
}

template <class Pane> std::unique_ptr<ScrollBar> DataWin<Pane>::WsCreateScrollBar()
{
    // The window is the control's parent, so this is meant to run after Create; before it the
    // parent handle is null.
    return std::make_unique<ScrollBarWin>(mHwnd);
}

template <class Pane> std::unique_ptr<ZoomControl> DataWin<Pane>::WsCreateZoomControl(DWORD argument)
{
    return std::make_unique<ZoomControlWin>(mHwnd, *this, argument);
}

template <class Pane> void DataWin<Pane>::WsMove(const Rect& rect)
{
    if (mHwnd)
        MoveWindow(mHwnd, rect.left, rect.top, rect.Width(), rect.Height(), true);
}

template <class Pane> void DataWin<Pane>::WsUpdate()
{
    if (mHwnd)
        UpdateWindow(mHwnd);
}

template <class Pane> bool DataWin<Pane>::OnCommand(UINT command)
{
    // The arrow commands are consumed even without a scroll bar, so they go no further down the
    // chain.
    if (command >= kCmdLineLeft && command <= kCmdPageRight) {
        // The offset from kCmdLineLeft is the scroll code: kCmdPageLeft, 16804, gives 2.
        if (this->GetScrollBar())
            this->HScroll(static_cast<int>(command - kCmdLineLeft));
        return true;
    }
    // Any other command goes to the zoom control first, then to the ratio range.
    if (auto* zoom = dynamic_cast<ZoomControlWin*>(this->GetZoomControl()); zoom && zoom->RunCommand(command))
        return true;
    if (command >= kCmdRatioFirst && command <= kCmdRatioLast) {
        this->SetRatioCommand(command);
        return true;
    }
    return false;
}

template <class Pane> LRESULT DataWin<Pane>::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Answering 1 tells Windows the background is erased; all drawing happens in WM_PAINT,
        // which avoids an erase flash before each paint.
        return 1;
    case WM_PAINT: {
        PaintDC dc(mHwnd);
        if (!paintingSuppressed)
            this->Paint(dc, dc.PaintRect());
        return 0;
    }
    case WM_SIZE: {
        const int width = LOWORD(static_cast<std::uintptr_t>(lParam));
        const int height = HIWORD(static_cast<std::uintptr_t>(lParam));
        // A zero height does not reach the pane; a failing layout hides nothing else.
        if (width >= 0 && height >= 1)
            this->SizeChanged({ 0, 0, width, height });
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Wheel positions arrive in screen coordinates and are converted to client ones; the high
        // word of wParam is the signed delta, e.g. -120 for one notch toward the user.
        Point p = PointOf(lParam);
        ScreenToClient(mHwnd, &p);
        this->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), p);
        return 0;
    }
    case WM_MOUSEMOVE:
        // A leave request lasts until one WM_MOUSELEAVE, so it is asked for again on the first
        // move after each leave; a failed request is retried on the next move.
        if (!mTracking) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = mHwnd;
            mTracking = TrackMouseEvent(&track);
        }
        // The shared flag is what the key filter reads to decide whether Ctrl changes the cursor.
        SetMouseInside(true);
        this->OnMouse(message, static_cast<DWORD>(wParam), PointOf(lParam));
        return 0;
    case WM_MOUSELEAVE:
        mTracking = false;
        SetMouseInside(false);
        this->OnMouseLeave();
        return 0;
    case WM_LBUTTONUP:
        // Focus on button-up lets the arrow keys reach this window's accelerators afterwards.
        SetFocus(mHwnd);
        this->OnMouse(message, static_cast<DWORD>(wParam), PointOf(lParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        this->OnMouse(message, static_cast<DWORD>(wParam), PointOf(lParam));
        return 0;
    case WM_TIMER:
        this->OnTimer(static_cast<UINT>(wParam));
        return 0;
    case WM_SETCURSOR: {
        // The position is read from the cursor, as lParam of this message carries a hit-test code,
        // not coordinates.
        Point cursor = GetCursorPos();
        ScreenToClient(mHwnd, &cursor);
        // Answering 1 means the pane has set the cursor and Windows must not change it.
        if (this->OnSetCursor(cursor))
            return 1;
        return DefWindowProc(mHwnd, message, wParam, lParam);
    }
    case WM_KEYDOWN: {
        // The accelerators are translated here in the window procedure, from a message rebuilt out
        // of the arguments.
        MSG msg { mHwnd, message, wParam, lParam, 0 };
        if (TranslateAccelerator(mHwnd, DataWindowAccelerators(), msg))
            return 0;
        return DefWindowProc(mHwnd, message, wParam, lParam);
    }
    case WM_NOTIFY:
        // The pane's interactive objects take their controls' notifications.
        if (lParam && this->OnNotify(*reinterpret_cast<const NMHDR*>(lParam)))
            return 1;
        return DefWindowProc(mHwnd, message, wParam, lParam);
    case WM_HSCROLL:
        this->HScroll(static_cast<int>(LOWORD(wParam)));
        return 0;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam)))
            return 0;
        return DefWindowProc(mHwnd, message, wParam, lParam);
    case WM_INITMENUPOPUP:
        // Every popup menu shown for this window gets the zoom items filled in.
        this->FillZoomMenu(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_DESTROY:
        this->Close();
        return 0;
    default:
        return DefWindowProc(mHwnd, message, wParam, lParam);
    }
}

// The member templates are defined in this file, so only these two panes can be used with DataWin.
template class DataWin<PreviewDataPane>;
template class DataWin<SimpleDataPane>;

// ---- Preview windows -------------------------------------------------------------------------------

PreviewDataWin::PreviewDataWin(IPaneDocument* viewDocument, DWORD optionWord)
    : DataWin<PreviewDataPane>(optionWord, viewDocument)
{
    // A preview on screen keeps each layer of its strips in a bitmap between paints, so a repaint
    // of what has not changed (the window uncovered, a tip gone) copies the layers instead of
    // drawing them again. Printing and recordings are drawing for output and never use them.
    layerBuffering = true;
}

std::unique_ptr<PreviewControl> PreviewDataWin::WsCreatePreviewControl(DWORD argument)
{
    return std::make_unique<PreviewControlWin>(mHwnd, *this, argument);
}

bool PreviewDataWin::OnCommand(UINT command)
{
    // The preview control sees each command before the scroll, zoom and ratio handling of the
    // base.
    if (auto* control = dynamic_cast<PreviewControlWin*>(GetPreviewControl()); control && control->RunCommand(command))
        return true;
    return DataWin<PreviewDataPane>::OnCommand(command);
}

PreviewDataWinWButtons::PreviewDataWinWButtons(IPaneDocument* viewDocument, DWORD optionWord)
    : PreviewDataWin(viewDocument, optionWord)
{
    // The callback points at this object; the destructor clears it before the rest of the window
    // is destroyed.
    traceModeCallback = [this](bool show) { OnTraceMode(show); };
    previewOptions = 15;
}

PreviewDataWinWButtons::~PreviewDataWinWButtons()
{
    traceModeCallback = nullptr;
}

std::unique_ptr<PreviewControl> PreviewDataWinWButtons::WsCreateTraceControl()
{
    return std::make_unique<TraceControlWin>(mHwnd, *this);
}

bool PreviewDataWinWButtons::OnCommand(UINT command)
{
    // The trace control sees each command before the preview control and the base chain.
    if (auto* control = dynamic_cast<TraceControlWin*>(GetTraceControl()); control && control->RunCommand(command))
        return true;
    return PreviewDataWin::OnCommand(command);
}

HRESULT PreviewDataWinWButtons::AddTraceDrawer(IVarnRecordDrawer* drawer, int mode)
{
    if (!drawer)
        return E_INVALIDARG;
    // A derived trace left off the strips returns GetScaleNumber's result; otherwise the result is
    // AddDrawer's.
    int number = 1;
    const HRESULT numberResult = drawer->GetScaleNumber(&number);
    const bool derived = mode == kDerivedTrace;
    // The list holds a reference to the drawer, at strip 0 with no add flags, so OnTraceMode can
    // remove and add it again later.
    mItems.push_back({ 0, 0, vx::com::Ref<IVarnRecordDrawer>(drawer), derived });
    HRESULT hr = numberResult;
    // A derived trace goes on the strip only while derived traces are shown; a source trace always
    // does.
    if (!derived || mShowDerived)
        hr = AddDrawer(0, 0, drawer);
    // The trace buttons stay as they are: which of them is down is the user's choice (stacked
    // until the user presses another), and a preview that lists its traces anew keeps that mode.
    ShowScale2();
    return hr;
}

bool PreviewDataWinWButtons::ApplyTraceMode()
{
    auto* control = dynamic_cast<TraceControlWin*>(GetTraceControl());
    // False when no trace control exists or the control does not apply its mode again.
    return control && control->ApplyModeAgain();
}

void PreviewDataWinWButtons::ShowScale2()
{
    // Scale 2 shows the derived traces: it is shown while one of them is drawn.
    bool shown = false;
    // True only if a derived trace is listed while derived traces are shown, so an empty list
    // hides scale 2.
    for (const auto& item : mItems)
        shown |= item.derived && mShowDerived;
    vx::com::Ref<IHostScale> scale2;
    // Only an S_OK answer with a scale object changes the scale.
    if (GetScale(0, 2, scale2.Put()) == S_OK && scale2)
        scale2->Show(shown ? 0xFFFF : 0);
}

void PreviewDataWinWButtons::ClearDrawers()
{
    // Covers indices -1 through ChannelStripCount() - 1 and skips any index for which Strip gives
    // no strip.
    for (int i = -1; i < ChannelStripCount(); ++i)
        if (ChildPaneBase* strip = Strip(i)) {
            strip->RemoveDrawers(0, kNoIdentity);
            strip->InvalidateAll();
        }
    // The list is emptied after the strips, so nothing listed is left without being taken off its
    // strip.
    mItems.clear();
}

void PreviewDataWinWButtons::OnTraceMode(bool showDerived)
{
    mShowDerived = showDerived;
    for (const auto& item : mItems) {
        std::int64_t id = 0;
        // The result is not checked; on failure the id stays 0 and removal uses that.
        item.drawer->GetSourceId(&id);
        if (ChildPaneBase* strip = Strip(item.strip)) {
            DWORD kind = 0;
            item.drawer->GetKind(nullptr, &kind, nullptr, nullptr);
            strip->RemoveDrawers(kind, id);
            strip->InvalidateAll();
        }
    }
    // Every listed drawer is taken off before any is added back, so a drawer is not put on a strip
    // it is still on.
    for (const auto& item : mItems)
        if (!item.derived || mShowDerived)
            AddDrawer(item.strip, item.addFlags, item.drawer.Get());
    ShowScale2();
}

} // namespace VarnDraw
