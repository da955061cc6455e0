/*
 * Implements the control windows beside a data pane: a wrapper around a native scroll-bar control,
 * and three gadget strips (zoom, trace mode and sampling) built from sizable buttons. Each strip
 * keeps a reference to the pane it was built for. Its RunCommand turns a button's command id into
 * a call on that pane, and its CommandEnable sets each button's enabled state and tooltip from the
 * pane's answers. Every window is shown at a non-empty rectangle and hidden at an empty one
 * through ControlWindow::Place. Left-button presses on a strip reach its parent window as
 * kStripButtonMessage. One ratio table supplies both the fixed-ratio menu and the ratio behind
 * each menu command.
 */
#include "tracedraw/PaneControls.h"

#include <iomanip>
#include <sstream>

#include "foundation/BestRationalApproximation.h"
#include "tracedraw/DataPane.h"
#include "tracedraw/PreviewPane.h"
#include "tracedraw/StripResources.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace VarnDraw {

using vx::ui::HWND;
using vx::ui::Rect;

namespace {
// One fixed-ratio menu entry: its command id, the text shown in the menu, and the ratio. Ratios
// below 1 expand the view and are written as "xN".
struct RatioItem {
    UINT command;
    const wchar_t* text;
    double ratio;
};
// RatioForCommand indexes this table with command - kCmdRatioFirst, so the ids must run without
// gaps from 1130 to 1150, one per entry and in order. Adding or reordering entries means moving
// kCmdRatioLast and the ids together.
constexpr RatioItem kRatios[] = {
    { 1130, L"     x10", 0.1 },
    { 1131, L"     x5", 0.2 },
    { 1132, L"     x2 ", 0.5 },
    { 1133, L"    1:1 ", 1 },
    { 1134, L"    2:1 ", 2 },
    { 1135, L"    5:1 ", 5 },
    { 1136, L"   10:1 ", 10 },
    { 1137, L"   20:1 ", 20 },
    { 1138, L"   50:1 ", 50 },
    { 1139, L"  100:1 ", 100 },
    { 1140, L"  200:1 ", 200 },
    { 1141, L"  500:1 ", 500 },
    { 1142, L"   1k:1 ", 1000 },
    { 1143, L"   2k:1 ", 2000 },
    { 1144, L"   5k:1 ", 5000 },
    { 1145, L"  10k:1 ", 10000 },
    { 1146, L"  20k:1 ", 20000 },
    { 1147, L"  50k:1 ", 50000 },
    { 1148, L" 100k:1 ", 100000 },
    { 1149, L" 200k:1 ", 200000 },
    { 1150, L" 500k:1 ", 500000 },
};
// Size of every strip button except the trace strip's narrow spacer.
constexpr vx::ui::Size kButton { 18, 16 };

// The window's rectangle from GetWindowRect. It starts zeroed, so callers get an empty size if
// nothing is written into it.
Rect WindowRectIn(HWND hwnd)
{
    Rect r {};
    vx::ui::GetWindowRect(hwnd, &r);
    return r;
}

// Sent, not posted, so the parent handles the notification before this call returns.
void TellOwner(HWND strip, vx::ui::WPARAM value)
{
    vx::ui::SendMessage(vx::ui::GetParent(strip), kStripButtonMessage, value, 0);
}

// The sampling button's tip without a sampling device names the device.
std::wstring NoDeviceTip()
{
    // Only the first "%1" in the tip text is replaced. A text without the placeholder is returned
    // unchanged.
    std::wstring text = StripText(kTipNoSamplingDevice);
    if (const auto at = text.find(L"%1"); at != std::wstring::npos)
        text.replace(at, 2, L"Trivane");
    return text;
}
} // namespace

// Works on the ratio as a double with three significant digits. For example, 5000/1 gives 5000,
// which is over 999.999, so it is shown as 5 followed by "k:1". 20/1 gives "20:1". 1/10 gives 0.1,
// shown as "x10". 1234/1 gives "1.23k:1". Zero or negative ratios give "x?".
std::wstring ZoomControl::FormatRatio(const KEL::Rational& ratio)
{
    const double r = static_cast<double>(ratio.Numerator()) / static_cast<double>(ratio.Denominator());
    std::wostringstream out;
    // The classic locale keeps '.' as the decimal point whatever locale the user has set.
    out.imbue(std::locale::classic());
    out << std::setprecision(3);
    if (r > 999.999)
        out << r / 1000 << L"k:1";
    else if (r >= 1)
        out << r << L":1";
    else if (r > 0)
        out << L"x" << 1 / r;
    else
        out << L"x?";
    return out.str();
}

// The range check comes before the table lookup, so an id outside 1130-1150 leaves ratio
// untouched. The table's double is turned into a numerator and denominator before the Rational is
// built.
bool ZoomControl::RatioForCommand(UINT command, KEL::Rational& ratio)
{
    if (command < kCmdRatioFirst || command > kCmdRatioLast)
        return false;
    std::int32_t n = 0, d = 1;
    KEL::BestRationalApproximation(kRatios[command - kCmdRatioFirst].ratio, &n, &d);
    ratio = KEL::Rational(n, d);
    return true;
}

// Items are added in table order. The caller owns the menu: ZoomControlWin destroys the one it
// creates in its destructor.
vx::ui::HMENU CreateCompressExpandMenu()
{
    vx::ui::HMENU menu = vx::ui::CreatePopupMenu();
    for (const RatioItem& item : kRatios)
        vx::ui::AppendMenu(menu, vx::ui::MF_STRING, item.command, item.text);
    return menu;
}

// Does nothing without a window handle. An empty rectangle only hides the window and keeps its
// last position. SW_SHOWNA shows the window without activating it, so the keyboard focus stays
// where it was.
void ControlWindow::Place(const Rect& rect)
{
    if (!mHwnd)
        return;
    if (rect.IsEmpty()) {
        vx::ui::ShowWindow(mHwnd, vx::ui::SW_HIDE);
        return;
    }
    vx::ui::MoveWindow(mHwnd, rect.left, rect.top, rect.Width(), rect.Height(), true);
    vx::ui::ShowWindow(mHwnd, vx::ui::SW_SHOWNA);
}

namespace {
// Gadget windows do not derive from ControlWindow. A temporary ControlWindow around the gadget's
// handle lets them reuse the protected Place, which the local struct makes callable here.
template <class Window> void PlaceGadgetWindow(Window& w, const Rect& rect)
{
    struct Placer : ControlWindow {
        using ControlWindow::ControlWindow;
        using ControlWindow::Place;
    } placer(w.GetHandle());
    placer.Place(rect);
}
} // namespace

// ---- Scroll bar ----------------------------------------------------------------------------------

ScrollBarWin::ScrollBarWin(HWND parent)
{
    // Common controls are initialised before the scroll-bar class is used to create the child
    // window.
    vx::ui::InitCommonControls();
    // Child id 100, no size yet, horizontal, without group and tab stop.
    mHwnd = vx::ui::CreateWindowEx(
        0, vx::ui::kScrollBarClass, L"", vx::ui::WS_CHILD | vx::ui::WS_VISIBLE, 0, 0, 0, 0, parent, 100, nullptr);
}

// The handle is checked with IsWindow because the parent's destruction may already have destroyed
// this child window.
ScrollBarWin::~ScrollBarWin()
{
    if (mHwnd && vx::ui::IsWindow(mHwnd))
        vx::ui::DestroyWindow(mHwnd);
}

bool ScrollBarWin::IsEnabled() const
{
    return mHwnd && vx::ui::IsWindowEnabled(mHwnd);
}

void ScrollBarWin::Enable(bool enable)
{
    if (mHwnd)
        vx::ui::EnableWindow(mHwnd, enable);
}

void ScrollBarWin::InvalidateWindow(bool erase)
{
    if (mHwnd)
        vx::ui::InvalidateRect(mHwnd, nullptr, erase);
}

// Returns 0 when there is no window.
int ScrollBarWin::GetPosition() const
{
    return mHwnd ? vx::ui::GetScrollPos(mHwnd, vx::ui::SB_CTL) : 0;
}

void ScrollBarWin::SetPosition(int position, bool redraw)
{
    if (mHwnd)
        vx::ui::SetScrollPos(mHwnd, vx::ui::SB_CTL, position, redraw);
}

// Returns the stored steps, which start at 1 and 1.
void ScrollBarWin::GetPageMagnitude(int& line, int& page) const
{
    line = mLine;
    page = mPage;
}

// The steps are only stored here, never passed to the control, and a call made while there is no
// window is ignored.
void ScrollBarWin::SetPageMagnitude(int line, int page)
{
    if (!mHwnd)
        return;
    mLine = line;
    mPage = page;
}

// False when there is no window or when the control's query fails.
bool ScrollBarWin::GetScrollInfo(vx::ui::SCROLLINFO& info) const
{
    return mHwnd && vx::ui::GetScrollInfo(mHwnd, vx::ui::SB_CTL, &info);
}

void ScrollBarWin::SetScrollInfo(const vx::ui::SCROLLINFO& info, bool redraw)
{
    if (mHwnd)
        vx::ui::SetScrollInfo(mHwnd, vx::ui::SB_CTL, info, redraw);
}

// ---- Zoom strip ----------------------------------------------------------------------------------

ZoomControlWin::ZoomControlWin(HWND parent, DataPane& pane, DWORD flags)
    : UxNoEraseGadgetWindow(parent, { 0, 0 })
    , mPane(pane)
{
    using KELControls::UxSizableButtonGadget;
    // The module is set before any Insert so the buttons are created against it.
    SetModule(StripModule());
    // Insert order is screen order: show-latest, auto-scale, compress, the ratio menu, then
    // expand.
    if (flags & 0x80000000u)
        mShowLatest = Insert(std::make_unique<UxSizableButtonGadget>(kCmdShowLatest, WORD(kCmdShowLatest), kButton));
    if (flags & 0x20000000u)
        Insert(std::make_unique<UxSizableButtonGadget>(kCmdAutoScaleX, WORD(kCmdAutoScaleX), kButton));
    Insert(std::make_unique<UxSizableButtonGadget>(kCmdCompress, WORD(kCmdCompress), kButton));
    // The menu must exist before the menu gadget that receives it is created.
    mMenu = CreateCompressExpandMenu();
    // The ratio gadget shows only its text, and keeps the width of its widest one.
    mRatioButton = Insert(
        std::make_unique<KELControls::UxMenuGadget>(kCmdRatioMenu, mMenu, parent, WORD(1), kButton, L" 5000:1 "));
    Insert(std::make_unique<UxSizableButtonGadget>(kCmdExpand, WORD(kCmdExpand), kButton));
    // The ratio text starts from the pane's current compression. EnableCommands then gives every
    // button its first enabled state and tooltip.
    SetRatio(pane.Compression());
    EnableCommands();
}

ZoomControlWin::~ZoomControlWin()
{
    if (mMenu)
        vx::ui::DestroyMenu(mMenu);
}

void ZoomControlWin::SetRect(const Rect& rect)
{
    PlaceGadgetWindow(*this, rect);
}

bool ZoomControlWin::IsEnabled() const
{
    return mEnabled;
}

// Without a handle, mEnabled is left as it was.
void ZoomControlWin::Enable(bool enable)
{
    if (!GetHandle())
        return;
    mEnabled = enable;
    vx::ui::EnableWindow(GetHandle(), enable);
}

void ZoomControlWin::InvalidateWindow(bool erase)
{
    if (GetHandle())
        vx::ui::InvalidateRect(GetHandle(), nullptr, erase);
}

void ZoomControlWin::SetRatio(const KEL::Rational& ratio)
{
    SetRatioText(FormatRatio(ratio));
}

vx::ui::Size ZoomControlWin::GetSize() const
{
    const Rect r = WindowRectIn(GetHandle());
    return { r.Width(), r.Height() };
}

void ZoomControlWin::SetRatioText(const std::wstring& text)
{
    mRatioText = text;
    if (mRatioButton)
        mRatioButton->ChangeText(text);
    InvalidateWindow(false);
}

// The state is 3 only while the pane's sampling switch is on and the view is not following. The
// early return keeps repeated calls from restarting the flash. The state is stored even without a
// show-latest button, because RunCommand reads it for command 102.
void ZoomControlWin::SetSamplingState(bool following)
{
    const int wanted = mPane.SamplingSwitch() && !following ? 3 : 0;
    if (wanted == mShowLatestState)
        return;
    mShowLatestState = wanted;
    if (!mShowLatest)
        return;
    if (wanted == 3) {
        mShowLatest->SetFlash(1);
        mShowLatest->Start(0.1);
    } else {
        mShowLatest->Stop();
        mShowLatest->SetFlash(0);
    }
}

bool ZoomControlWin::RunCommand(UINT command)
{
    switch (command) {
    case kCmdExpand:
        mPane.Zoom(true);
        return true;
    case kCmdCompress:
        mPane.Zoom(false);
        return true;
    case kCmdShowLatest:
        // While sampling the view goes on following the newest data as it arrives.
        mPane.ShowLatest();
        return true;
    case kCmdAutoScaleX:
        mPane.FitHorizontally();
        return true;
    case kCmdScrollWhileSampling:
        // Auto show-latest is switched on while the state is 0 (the button rests) and off while it
        // is 3 (the button flashes).
        mPane.SetAutoShowLatest((mShowLatestState & 0xF) == 0);
        return true;
    default:
        // Ratio menu ids are passed to the pane as the command itself.
        if (command >= kCmdRatioFirst && command <= kCmdRatioLast) {
            mPane.SetRatioCommand(command);
            return true;
        }
        return false;
    }
}

// Each listed button is enabled only while the strip is enabled and the pane's command-state query
// for its number answers true. Command 102 gets only a tooltip, and its enabled state is not
// changed here.
void ZoomControlWin::CommandEnable(KELControls::UxSizableButtonGadgetEnabler& enabler)
{
    struct Entry {
        UINT command;
        int state; // the pane's command-state query
        UINT tip;
    };
    static constexpr Entry kEntries[] = {
        { kCmdExpand, 1, kTipExpand },
        { kCmdCompress, 2, kTipCompress },
        { kCmdRatioMenu, 3, kTipRatioMenu },
        { kCmdAutoScaleX, 4, kTipAutoScaleX },
        { kCmdShowLatest, 5, kTipShowLatest },
    };
    for (const Entry& entry : kEntries)
        if (enabler.GetId() == entry.command) {
            enabler.Enable(mEnabled && mPane.CommandEnabled(entry.state));
            enabler.SetTooltip(StripText(entry.tip));
            return;
        }
    if (enabler.GetId() == kCmdScrollWhileSampling)
        enabler.SetTooltip(StripText(kTipScrollWhileSampling));
}

// A press tells the owner 0 and then 1; the release gives the pane the focus and tells it 1.
void ZoomControlWin::OnStripButton(bool down)
{
    // On a press the owner hears 0 and then 1 at once. On release the parent window takes the
    // focus before the owner hears 1.
    if (down) {
        TellOwner(GetHandle(), 0);
        TellOwner(GetHandle(), 1);
        return;
    }
    vx::ui::SetFocus(vx::ui::GetParent(GetHandle()));
    TellOwner(GetHandle(), 1);
}

// ---- Trace-mode strip ------------------------------------------------------------------------------

TraceControlWin::TraceControlWin(HWND parent, PreviewDataPane& pane)
    : UxNoEraseGadgetWindow(parent, { 0, 0 })
    , mPane(pane)
{
    using KELControls::UxSizableButtonGadget;
    SetModule(StripModule());
    mButtons[0] = Insert(std::make_unique<UxSizableButtonGadget>(kCmdStacked, WORD(kCmdStacked), kButton));
    mButtons[1] = Insert(std::make_unique<UxSizableButtonGadget>(kCmdOverlaid, WORD(kCmdOverlaid), kButton));
    // Spacer gadget with id 30000. It is not kept in mButtons and gets no tooltip, because
    // CommandEnable ignores its id.
    Insert(std::make_unique<UxSizableButtonGadget>(30000, WORD(1), vx::ui::Size { 6, 16 }));
    mButtons[2] = Insert(std::make_unique<UxSizableButtonGadget>(kCmdSourceOnly, WORD(kCmdSourceOnly), kButton));
    // The natural width is read after every gadget has been inserted.
    mNaturalWidth = WindowRectIn(GetHandle()).Width();
    // The traces start stacked, each on its own scale: exactly one of 209 and 210 is down from
    // the start.
    SetModeState(kTraceStacked);
    EnableCommands();
}

// Only tooltips are set here. These buttons are never disabled by the enabling pass.
void TraceControlWin::CommandEnable(KELControls::UxSizableButtonGadgetEnabler& enabler)
{
    switch (enabler.GetId()) {
    case kCmdStacked:
        enabler.SetTooltip(StripText(kTipStacked));
        break;
    case kCmdOverlaid:
        enabler.SetTooltip(StripText(kTipOverlaid));
        break;
    case kCmdSourceOnly:
        enabler.SetTooltip(StripText(kTipSourceOnly));
        break;
    default:
        break;
    }
}

void TraceControlWin::OnStripButton(bool down)
{
    TellOwner(GetHandle(), down ? 0 : 1);
}

void TraceControlWin::SetRect(const Rect& rect)
{
    PlaceGadgetWindow(*this, rect);
}
bool TraceControlWin::IsEnabled() const
{
    return GetHandle() && vx::ui::IsWindowEnabled(GetHandle());
}
void TraceControlWin::Enable(bool enable)
{
    if (GetHandle())
        vx::ui::EnableWindow(GetHandle(), enable);
}
void TraceControlWin::InvalidateWindow(bool erase)
{
    if (GetHandle())
        vx::ui::InvalidateRect(GetHandle(), nullptr, erase);
}

// Bit 2 gives button 209 its pressed look, bit 4 gives 210 and bit 8 gives 211. All three pointers
// are set by the constructor.
void TraceControlWin::SetModeState(DWORD flags)
{
    mMode = flags;
    mButtons[0]->SetPressedLook(flags & 2);
    mButtons[1]->SetPressedLook(flags & 4);
    mButtons[2]->SetPressedLook(flags & 8);
}

// Buttons 209 and 210 replace each other's bit and keep the source-only bit. For example, with
// source-only and stacked down, pressing 210 leaves source-only and overlaid down. Button 211
// toggles: switching it off also reapplies stacked or overlaid over every channel strip. Every
// command handled here sets mChosen.
bool TraceControlWin::RunCommand(UINT command)
{
    switch (command) {
    case kCmdStacked:
        mPane.Autoscale(kTraceStacked, 0, mPane.ChannelStripCount());
        mStacked = true;
        SetModeState((mMode & kTraceSourceOnly) | kTraceStacked);
        break;
    case kCmdOverlaid:
        mPane.Autoscale(kTraceOverlaid, 0, mPane.ChannelStripCount());
        mStacked = false;
        SetModeState((mMode & kTraceSourceOnly) | kTraceOverlaid);
        break;
    case kCmdSourceOnly:
        if (!(mMode & kTraceSourceOnly)) {
            mPane.Autoscale(kTraceSourceOnly, 1, 0);
            SetModeState(mMode | kTraceSourceOnly);
        } else {
            mPane.Autoscale(kTraceSourceOnly, 2, 0);
            mPane.Autoscale(StackOrOverlay(), 0, mPane.ChannelStripCount());
            SetModeState(mMode & ~DWORD(kTraceSourceOnly));
        }
        break;
    default:
        return false;
    }
    mChosen = true;
    return true;
}

int TraceControlWin::StackOrOverlay() const
{
    return mStacked ? kTraceStacked : kTraceOverlaid;
}

// Repeats the same Autoscale call RunCommand makes for the current mode, without changing any
// button.
bool TraceControlWin::ApplyModeAgain()
{
    if (!mChosen)
        return false;
    if (mMode & kTraceSourceOnly)
        mPane.Autoscale(kTraceSourceOnly, 1, 0);
    else
        mPane.Autoscale(StackOrOverlay(), 0, mPane.ChannelStripCount());
    return true;
}

// ---- Sampling strip ---------------------------------------------------------------------------------

PreviewControlWin::PreviewControlWin(HWND parent, PreviewDataPane& pane, DWORD flags)
    : UxNoEraseGadgetWindow(parent, { 0, 0 })
    , mPane(pane)
{
    using KELControls::UxSizableButtonGadget;
    SetModule(StripModule());
    // Bit 30 leaves mButtons[0] null. Every loop over mButtons skips null entries.
    if (!(flags & 0x40000000u))
        mButtons[0] = Insert(std::make_unique<UxSizableButtonGadget>(kStateDocumentView, kBitmapDocumentView, kButton));
    mButtons[1] = Insert(std::make_unique<UxSizableButtonGadget>(kStateSampling, kBitmapStartSampling, kButton));
    mButtons[2] = Insert(std::make_unique<UxSizableButtonGadget>(kStatePaused, kBitmapPauseSampling, kButton));
    // Starts with document view pressed, or with sampling pressed when there is no document-view
    // button.
    Press(mButtons[0] ? kStateDocumentView : kStateSampling);
    // Enables or disables the sampling and pause buttons from whether the pane has a source,
    // before the width is measured.
    SetSourcePresent(pane.Source() != nullptr);
    mNaturalWidth = WindowRectIn(GetHandle()).Width();
    EnableCommands();
}

// Sampling needs a source: without one its button is off and says why.
void PreviewControlWin::CommandEnable(KELControls::UxSizableButtonGadgetEnabler& enabler)
{
    // The source is checked on every pass, so the buttons follow a source that appears or goes
    // away.
    const bool source = mPane.Source() != nullptr;
    switch (enabler.GetId()) {
    case kStateDocumentView:
        enabler.Enable(mEnabled);
        enabler.SetTooltip(StripText(kTipDocumentView));
        break;
    case kStateSampling:
        enabler.Enable(mEnabled && source);
        enabler.SetTooltip(source ? StripText(kTipStartSampling) : NoDeviceTip());
        break;
    case kStatePaused:
        enabler.Enable(mEnabled && source);
        enabler.SetTooltip(StripText(kTipPauseSampling));
        break;
    default:
        break;
    }
}

void PreviewControlWin::OnStripButton(bool down)
{
    TellOwner(GetHandle(), down ? 0 : 1);
}

void PreviewControlWin::SetRect(const Rect& rect)
{
    PlaceGadgetWindow(*this, rect);
}
bool PreviewControlWin::IsEnabled() const
{
    return mEnabled;
}
// The flag, each built button and the window are all updated. A window-less strip still changes
// the button states.
void PreviewControlWin::Enable(bool enable)
{
    mEnabled = enable;
    for (auto* b : mButtons)
        if (b)
            b->SetEnabled(enable);
    if (GetHandle())
        vx::ui::EnableWindow(GetHandle(), enable);
}
void PreviewControlWin::InvalidateWindow(bool erase)
{
    if (GetHandle())
        vx::ui::InvalidateRect(GetHandle(), nullptr, erase);
}

// At most one button gets the pressed look. An id no button has is still stored, and then none
// looks pressed.
void PreviewControlWin::Press(UINT command)
{
    mPressed = command;
    for (auto* b : mButtons)
        if (b)
            b->SetPressedLook(static_cast<UINT>(b->Id()) == command);
}

bool PreviewControlWin::HasButton(UINT command) const
{
    for (auto* b : mButtons)
        if (b && static_cast<UINT>(b->Id()) == command)
            return true;
    return false;
}

bool PreviewControlWin::ButtonEnabled(UINT command) const
{
    for (auto* b : mButtons)
        if (b && static_cast<UINT>(b->Id()) == command)
            return b->IsEnabled();
    return false;
}

void PreviewControlWin::SetSourcePresent(bool present)
{
    // Without a source sampling cannot start; pausing needs a source too.
    if (mButtons[1])
        mButtons[1]->SetEnabled(present);
    if (mButtons[2])
        mButtons[2]->SetEnabled(present);
    // The buttons' tips follow at once: a dialog's own loop may run no idle pass that would.
    EnableCommands();
}

// Returns false for ids outside 100-102 and for a button that was not built. A disabled sampling
// or pause button consumes the command (true) but changes nothing. Document view always runs.
// Observers get 0 for document view and 1 otherwise, with the chosen document's pointer carried as
// a 64-bit integer.
bool PreviewControlWin::RunCommand(UINT command)
{
    if (command < kStateDocumentView || command > kStatePaused || !HasButton(command))
        return false;
    if (command != kStateDocumentView && !ButtonEnabled(command))
        return true;
    Press(command);
    mPane.SetSamplingState(static_cast<int>(command));
    IPaneDocument* document = command == kStateDocumentView ? mPane.ViewDocument() : mPane.SamplingDocument();
    mPane.NotifyObservers({ PaneNotification::kSampling, command == kStateDocumentView ? 0 : 1,
        static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(document)) });
    return true;
}

// With button 100 present, this runs its command in full, including the notification. Without it,
// the sampling button gets the pressed look while the pane is set to document view, and no
// notification is sent.
void PreviewControlWin::ReturnToDocumentView()
{
    if (HasButton(kStateDocumentView))
        RunCommand(kStateDocumentView);
    else {
        Press(kStateSampling);
        mPane.SetSamplingState(kStateDocumentView);
    }
}

} // namespace VarnDraw
