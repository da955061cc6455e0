/*
 * Implements the gadget strip: each gadget sizes and paints itself from resource images scaled to
 * the window's DPI, and the strip window lays the gadgets out left to right, passes mouse messages
 * to them and sends its parent a WM_COMMAND when a click completes. Insert gives a gadget its
 * back-pointer to the strip and lays the strip out again, which resizes the window and refreshes
 * one tooltip tool per gadget. An idle handler runs the command-update pass through a shared
 * pointer that the destructor clears. Menu gadgets open a popup menu instead of sending a command.
 */
#include "controls/GadgetWindow.h"

#include <algorithm>
#include <cmath>

#include "controls/BmpTxtButton.h"
#include "ui/Clock.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/ModuleClass.h"
#include "ui/Paint.h"
#include "ui/Resources.h"
#include "ui/Tooltip.h"
#include "ui/Window.h"

using namespace vx::ui;

namespace KELControls {

namespace {
constexpr wchar_t kClassName[] = L"UxGadgetWindow";
// kMargin pads the glyph on every side and separates glyph from text; kGap is the strip's border
// around the row of gadgets, which themselves touch.
constexpr int kMargin = 3;
constexpr int kGap = 2;

// A one-pixel source for translucent fills.
BitmapPtr Swatch(Colour colour)
{
    // An opaque one-pixel bitmap; AlphaBlend stretches it over the whole rectangle, so the
    // translucency comes only from the constant alpha passed in.
    BitmapPtr bitmap = Bitmap::Create(1, 1);
    bitmap->SetArgb(
        0, 0, 0xFF000000u | (std::uint32_t(colour.Red()) << 16) | (std::uint32_t(colour.Green()) << 8) | colour.Blue());
    bitmap->MarkDirty();
    return bitmap;
}

void FillTranslucent(DC& dc, const Rect& rect, Colour colour, int alpha)
{
    dc.AlphaBlend(rect, Swatch(colour), { 0, 0, 1, 1 }, alpha, false);
}

int Scaled(int size96, double scale)
{
    // Rounds to nearest rather than truncating: 13 at 1.25 gives 16.25, so 16; 16 at 1.5 gives 24.
    return int(std::lround(size96 * scale));
}
} // namespace

int FlashAlpha(std::uint64_t clockMs)
{
    const double phase = double(clockMs % 60000);
    // At clockMs = 0 the sine is 0, so the alpha is 128; a sine of -1 gives 0, so the result
    // covers 0 to 255 after the clamp.
    const double alpha = std::trunc(std::sin(phase * 3.7699111842 / 1000) * 128 + 128);
    // A sine of exactly 1 gives 256, which is no alpha.
    return std::clamp(int(alpha), 0, 255);
}

// ---- Gadgets ------------------------------------------------------------------------------

UxSizableButtonGadget::UxSizableButtonGadget(int id, WORD glyph, Size size96, WORD secondImage, std::wstring text)
    : KEL::LowPriorityTimer(0)
    , mId(id)
    , mSize96(size96)
    , mText(std::move(text))
{
    // Only the ids are kept here; the bitmaps are made later by UpdateImages, once the gadget
    // knows its window and DPI.
    mGlyph.id = glyph;
    mSecond.id = secondImage;
}

UxSizableButtonGadget::~UxSizableButtonGadget()
{
    // Stops the base timer so that Tick, which touches the window, cannot run on a destroyed
    // gadget.
    Stop();
}

BitmapPtr UxSizableButtonGadget::CreateImage(HMODULE module, WORD id, Size size96, double scaleX, double scaleY)
{
    const int width = Scaled(size96.cx, scaleX), height = Scaled(size96.cy, scaleY);
    TGdiPlusBitmapSVGResource svg;
    // An SVG is rendered directly at the target size; only when that fails is a PNG of the same id
    // tried.
    if (svg.Load(MAKEINTRESOURCEW(id), width, height, module))
        return svg.GetBitmap();
    TGdiPlusBitmapResource png;
    if (!png.Load(MAKEINTRESOURCEW(id), module))
        // Neither picture: the module's bitmap resource of that id, as it stands (null when none).
        return LoadPngResource(module, MAKEINTRESOURCEW(id), RT_BITMAP);
    BitmapPtr image = png.GetBitmap();
    // A PNG already at the target size is used as is; any other size is halftone-stretched into a
    // new bitmap of the target size.
    if (image->GetSize() == Size { width, height })
        return image;
    BitmapPtr scaled = Bitmap::Create(width, height);
    if (!scaled)
        return nullptr;
    DC dc(scaled);
    dc.SetStretchBltMode(HALFTONE);
    dc.AlphaBlend({ 0, 0, width, height }, image, { 0, 0, image->Width(), image->Height() }, 255, true);
    dc.Flush();
    return scaled;
}

void UxSizableButtonGadget::UpdateImage(Image& image, double scaleX, double scaleY)
{
    // Id 1 marks an image slot as unused, so nothing is loaded for it and its image stays null.
    if (image.id == 1)
        return;
    // The cached bitmap is kept while the scale is unchanged, so a DPI change is the only thing
    // that makes a loaded image be rebuilt.
    if (image.image && image.scaleX == scaleX && image.scaleY == scaleY)
        return;
    // Before Insert the gadget has no window, so the images are looked up with a null module.
    image.image = CreateImage(mWindow ? mWindow->Module() : nullptr, image.id, mSize96, scaleX, scaleY);
    image.scaleX = scaleX;
    image.scaleY = scaleY;
}

void UxSizableButtonGadget::UpdateImages()
{
    const int dpi = GetDpiForWindow(mWindow ? mWindow->GetHandle() : nullptr);
    const double scale = dpi / 96.0;
    UpdateImage(mGlyph, scale, scale);
    UpdateImage(mSecond, scale, scale);
}

Size UxSizableButtonGadget::DesiredSize()
{
    UpdateImages();
    // A gadget with no glyph (id 1) never records a scale, so its size is based on the DPI
    // returned for a null window instead.
    const double scale = mGlyph.scaleX > 0 ? mGlyph.scaleX : GetDpiForWindow(nullptr) / 96.0;
    // Example: a 16 by 16 gadget at 144 DPI (scale 1.5) is 24 + 2*3 = 30 pixels square before any
    // text is added.
    Size size { Scaled(mSize96.cx, scale) + 2 * kMargin, Scaled(mSize96.cy, scale) + 2 * kMargin };
    if (!mText.empty()) {
        // The recording DC is used only to measure the text in the control font; nothing is drawn.
        auto dc = DC::CreateRecording({ 1, 1 });
        dc->SelectFont(ControlFont(mWindow ? mWindow->GetHandle() : nullptr));
        size.cx += dc->GetTextExtent(mText).cx + kMargin;
    }
    return size;
}

void UxSizableButtonGadget::Invalidate()
{
    if (mWindow && mWindow->GetHandle())
        InvalidateRect(mWindow->GetHandle(), &mBounds, true);
}

void UxSizableButtonGadget::Tick()
{
    // Each timer tick repaints the gadget at once; the flash alpha is read from the clock at paint
    // time, so the pulse advances with every tick.
    Invalidate();
    if (mWindow)
        UpdateWindow(mWindow->GetHandle());
}

// The state setters repaint only on a change: the command-update pass sets every gadget each
// time the queue runs dry, and a repaint there would keep the queue from ever running dry.
void UxSizableButtonGadget::SetEnabled(bool enabled)
{
    if (mEnabled == enabled)
        return;
    mEnabled = enabled;
    Invalidate();
}

void UxSizableButtonGadget::SetPressedLook(bool on)
{
    if (mPressedLook == on)
        return;
    mPressedLook = on;
    Invalidate();
}

void UxSizableButtonGadget::SetTooltip(const std::wstring& text)
{
    if (mTooltip == text)
        return;
    mTooltip = text;
    if (mWindow)
        mWindow->UpdateTools();
}

void UxSizableButtonGadget::ChangeText(const std::wstring& text)
{
    // A gadget created without text never takes text, so gadgets that are only icons keep their
    // layout.
    if (mText.empty() || text == mText)
        return;
    mText = text;
    Invalidate();
}

void UxSizableButtonGadget::SetFlash(unsigned flags)
{
    // Only the low two bits are kept, so any nonzero value of them turns the flash overlay on.
    mFlash = flags & 3;
    Invalidate();
}

void UxSizableButtonGadget::MouseEnter()
{
    mPaintFlags |= kPaintHot;
    Invalidate();
}

void UxSizableButtonGadget::MouseLeave()
{
    mPaintFlags &= ~kPaintHot;
    Invalidate();
}

void UxSizableButtonGadget::LButtonDown(Point)
{
    // The hot look is dropped while the button is held, so the pressed state alone decides the
    // face.
    mPaintFlags = (mPaintFlags & ~kPaintHot) | kPaintPressed;
    Invalidate();
}

bool UxSizableButtonGadget::LButtonUp(Point p)
{
    const bool wasPressed = mPaintFlags & kPaintPressed;
    mPaintFlags &= ~kPaintPressed;
    Invalidate();
    // A command is reported only when the press started on this gadget, the gadget is still
    // enabled and the release falls inside its bounds.
    return wasPressed && mEnabled && mBounds.Contains(p);
}

void UxSizableButtonGadget::PaintFace(DC& dc, const Rect& rect)
{
    const bool pressed = (mPaintFlags & kPaintPressed) || mPressedLook;
    theme::ButtonState state = theme::ButtonState::Normal;
    if (!mEnabled)
        state = theme::ButtonState::Disabled;
    else if (pressed)
        state = theme::ButtonState::Pressed;
    else if (mPaintFlags & kPaintHot)
        state = theme::ButtonState::Hot;
    // Theme selector 1 draws a full push button in every state; otherwise a toolbar button is
    // drawn only when it is not Normal, leaving the strip's background to show.
    if (mWindow && mWindow->ThemeSelector() == 1)
        theme::PaintButton(dc, rect, state, L"", ControlFont(mWindow->GetHandle()));
    else if (state != theme::ButtonState::Normal)
        theme::PaintToolbarButton(dc, rect, state);
    const Rect inner = rect.Inflate(-2, -2);
    if (pressed)
        FillTranslucent(dc, inner, Colour::Rgb(0x00, 0x7E, 0xD2), 0x14);
    else if (mFlash)
        FillTranslucent(dc, inner, Colour::Rgb(0xC8, 0xF0, 0xFF), FlashAlpha(GetClock().NowMs()));
}

void UxSizableButtonGadget::Paint(DC& dc)
{
    UpdateImages();
    const Size size = mBounds.GetSize();
    // The gadget is drawn into its own buffer and copied in one step; if the buffer cannot be
    // made, the gadget is not painted at all.
    BitmapPtr buffer = Bitmap::Create(size.cx, size.cy);
    if (!buffer)
        return;
    DC memory(buffer);
    const Rect local { 0, 0, size.cx, size.cy };
    theme::PaintToolbarBackground(memory, local);
    PaintFace(memory, local);
    const bool down = (mPaintFlags & kPaintPressed) || mPressedLook;
    // While down, the second image replaces the glyph when there is one.
    BitmapPtr glyph = down && mSecond.image ? mSecond.image : mGlyph.image;
    int glyphRight = 0;
    if (glyph) {
        if (!mEnabled)
            glyph = GreyGlyph(glyph);
        // With no text the glyph is centred across the whole gadget; with text it is centred in an
        // area one glyph wide plus two margins on the left. Example: a 24-pixel glyph lands at x =
        // 3 and the text starts at 30.
        const int areaWidth = mText.empty() ? size.cx : glyph->Width() + 2 * kMargin;
        const int x = (areaWidth - glyph->Width()) / 2, y = (size.cy - glyph->Height()) / 2;
        memory.AlphaBlend({ x, y, x + glyph->Width(), y + glyph->Height() }, glyph,
            { 0, 0, glyph->Width(), glyph->Height() }, 255, true);
        glyphRight = x + glyph->Width();
    }
    if (!mText.empty()) {
        Rect text { glyphRight + kMargin, 0, size.cx - kMargin, size.cy };
        memory.SelectFont(ControlFont(mWindow ? mWindow->GetHandle() : nullptr));
        memory.SetBkMode(TRANSPARENT);
        memory.SetTextColor(GetSysColor(mEnabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        memory.DrawText(mText, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    memory.Flush();
    dc.BitBlt(mBounds, buffer, { 0, 0 }, SRCCOPY);
}

// ---- Custom button gadgets -------------------------------------------------------------------

void UxCustomButtonGadget::SetUserRect(const Rect& rect)
{
    mUserRect = rect;
    Invalidate();
}

void UxCustomButtonGadget::PaintFace(DC& dc, const Rect& rect)
{
    // An empty user rectangle means the whole gadget; one that lies entirely outside the gadget
    // leaves the face unpainted.
    const Rect face = mUserRect.IsEmpty() ? rect : rect.Intersect(mUserRect);
    if (!face.IsEmpty())
        UxSizableButtonGadget::PaintFace(dc, face);
}

// ---- Menu gadgets ------------------------------------------------------------------------

UxMenuGadget::UxMenuGadget(int id, HMENU menu, HWND owner, WORD glyph, Size size96, std::wstring text)
    : UxCustomButtonGadget(id, glyph, size96, 1, std::move(text))
    , mMenu(menu)
    , mOwner(owner)
{
}

void UxMenuGadget::Open(Point screen, UINT flags)
{
    HWND window = Window() ? Window()->GetHandle() : nullptr;
    // The gadget's bounds are moved into screen coordinates so the menu can be told to leave the
    // button uncovered.
    Rect exclude = Bounds();
    Point origin { 0, 0 };
    ClientToScreen(window, &origin);
    exclude = exclude.Offset(origin.x, origin.y);
    mLastCommand = TrackPopupMenuEx(mMenu, flags, screen.x, screen.y, mOwner, &exclude);
    // The click that closed the menu must not open it again.
    MSG msg;
    // The click that dismissed the menu is still queued; it is removed only when it falls on this
    // gadget, so clicks elsewhere in the strip still reach their gadgets.
    if (window && PeekMessage(&msg, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
        const Point at { short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam)) };
        if (Bounds().Contains(at))
            PeekMessage(&msg, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
    }
}

void UxMenuGadget::LButtonDown(Point p)
{
    if (!IsEnabled())
        return;
    UxSizableButtonGadget::LButtonDown(p);
    HWND window = Window() ? Window()->GetHandle() : nullptr;
    Point corner { Bounds().left, Bounds().top };
    ClientToScreen(window, &corner);
    // Opened at the gadget's top-left corner; TPM_VERTICAL asks the system to keep the menu clear
    // of the excluded rectangle by moving it vertically.
    Open(corner, TPM_VERTICAL);
}

bool UxMenuGadget::LButtonUp(Point p)
{
    if (IsEnabled())
        UxSizableButtonGadget::LButtonUp(p);
    // Returning false keeps the strip from sending a WM_COMMAND of its own for this gadget.
    return false; // the menu sent the command
}

void UxMenuGadget::RButtonDown(Point)
{
    if (!IsEnabled())
        return;
    HWND window = Window() ? Window()->GetHandle() : nullptr;
    Point corner { Bounds().left, Bounds().bottom };
    ClientToScreen(window, &corner);
    // The right button opens the menu at the bottom-left corner with no alignment flags.
    Open(corner, 0);
}

UxButtonMenuGadget::UxButtonMenuGadget(
    int id, HMENU menu, HWND owner, WORD glyph, Size size96, const std::wstring& caption)
    : UxMenuGadget(id, menu, owner, glyph, size96)
    , mCaption(caption.empty() ? GetMenuString(menu, 0, MF_BYPOSITION).substr(0, 512) : caption)
{
    // The protected SetText is needed because ChangeText refuses a gadget whose text is still
    // empty, as it is after the base constructor.
    SetText(mCaption);
}

UxButtonMenuGadget::~UxButtonMenuGadget()
{
    // The gadget owns the menu and destroys it only while the handle still names a menu.
    if (IsMenu(Menu()))
        DestroyMenu(Menu());
}

// ---- The window ---------------------------------------------------------------------------

UxGadgetWindow::UxGadgetWindow(HWND parent, Point position, int themeSelector)
    : mSelector(themeSelector)
{
    // The function-local statics register the window class once, on the first strip constructed.
    static const std::wstring name = ModuleClassName(kClassName, &UxGadgetWindow::Proc);
    static const bool registered = RegisterClass(WindowClass { name, 0, &UxGadgetWindow::Proc });
    (void)registered;
    // Created 1 by 1; LayoutSession resizes the window once gadgets are inserted.
    mHwnd
        = CreateWindowEx(0, name.c_str(), L"", WS_CHILD | WS_VISIBLE, position.x, position.y, 1, 1, parent, 0, nullptr);
    if (!mHwnd)
        return;
    // Messages sent during CreateWindowEx find no pointer yet and so go to DefWindowProc in Proc.
    SetWindowLongPtr(mHwnd, GWLP_USERDATA, LONG_PTR(this));
    mTooltip = CreateWindowEx(WS_EX_TOPMOST, kTooltipClass, L"", WS_POPUP, 0, 0, 0, 0, mHwnd, 0, nullptr);
    // The pass may outlive the strip within one idle round: it holds the strip only through this.
    mAlive = std::make_shared<UxGadgetWindow*>(this);
    // The returned id is kept so the destructor can remove the handler.
    mIdleHandler = AddIdleHandler([alive = mAlive] {
        if (*alive)
            (*alive)->EnableCommands();
    });
}

UxGadgetWindow::~UxGadgetWindow()
{
    // mAlive is set only when the window was created, so a strip whose window failed never added a
    // handler and removes none.
    if (mAlive) {
        *mAlive = nullptr;
        RemoveIdleHandler(mIdleHandler);
    }
    if (mTooltip && IsWindow(mTooltip))
        DestroyWindow(mTooltip);
    if (mHwnd && IsWindow(mHwnd)) {
        // The pointer is cleared first, so messages sent during destruction go to DefWindowProc
        // rather than to this object.
        SetWindowLongPtr(mHwnd, GWLP_USERDATA, 0);
        DestroyWindow(mHwnd);
    }
}

void UxGadgetWindow::EnableCommands()
{
    for (auto& gadget : mGadgets) {
        // Each gadget gets an enabler carrying its command id; the default CommandEnable does
        // nothing, so gadgets keep their state unless a derived strip answers.
        UxSizableButtonGadgetEnabler enabler(*gadget);
        CommandEnable(enabler);
    }
}

// One tool per gadget, over its bounds, with its tip.
void UxGadgetWindow::UpdateTools()
{
    if (!mTooltip)
        return;
    for (const auto& gadget : mGadgets) {
        TOOLINFOW tool;
        tool.hwnd = mHwnd;
        // Tools are keyed by the strip's window and the gadget's address, so each gadget has
        // exactly one tool.
        tool.uId = reinterpret_cast<UINT_PTR>(gadget.get());
        tool.rect = gadget->mBounds;
        tool.text = gadget->mTooltip;
        // When adding fails, the existing tool's rectangle and text are updated instead, which
        // lets this run after every layout or tip change.
        if (!SendMessage(mTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
            SendMessage(mTooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
            SendMessage(mTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
}

void UxGadgetWindow::RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!mTooltip)
        return;
    MSG msg { mHwnd, message, wParam, lParam, 0 };
    SendMessage(mTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

UxSizableButtonGadget* UxGadgetWindow::Insert(std::unique_ptr<UxSizableButtonGadget> gadget)
{
    // The back-pointer is set before layout so that DesiredSize measures with the strip's window,
    // DPI and font.
    gadget->mWindow = this;
    mGadgets.push_back(std::move(gadget));
    LayoutSession();
    return mGadgets.back().get();
}

void UxGadgetWindow::LayoutSession()
{
    // Example: gadgets 30 and 40 wide, 30 and 26 high, get x ranges 2–32 and 32–72; the window
    // becomes 74 by 34.
    int x = kGap, height = 0;
    for (auto& gadget : mGadgets) {
        const Size size = gadget->DesiredSize();
        gadget->mBounds = { x, kGap, x + size.cx, kGap + size.cy };
        x += size.cx;
        height = std::max(height, size.cy);
    }
    Rect r;
    // The window's current position is converted to parent client coordinates so that resizing
    // leaves it in place.
    GetWindowRect(mHwnd, &r);
    Point origin { r.left, r.top };
    ScreenToClient(GetParent(mHwnd), &origin);
    MoveWindow(mHwnd, origin.x, origin.y, x + kGap, height + 2 * kGap, true);
    InvalidateRect(mHwnd, nullptr, true);
    UpdateTools();
}

UxSizableButtonGadget* UxGadgetWindow::GadgetFromPoint(Point client) const
{
    for (const auto& gadget : mGadgets)
        if (gadget->mBounds.Contains(client))
            return gadget.get();
    return nullptr;
}

UxSizableButtonGadget* UxGadgetWindow::Gadget(int id) const
{
    for (const auto& gadget : mGadgets)
        if (gadget->Id() == id)
            return gadget.get();
    return nullptr;
}

void UxGadgetWindow::Paint(DC& dc)
{
    Rect client;
    GetClientRect(mHwnd, &client);
    theme::PaintToolbarBackground(dc, client);
    for (auto& gadget : mGadgets)
        gadget->Paint(dc);
}

LRESULT UxGadgetWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<UxGadgetWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProc(hwnd, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT UxGadgetWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The short casts keep negative coordinates, which occur with capture or on monitors left of
    // or above the primary one.
    const Point p { short(LOWORD(lParam)), short(HIWORD(lParam)) };
    switch (message) {
    case WM_PAINT: {
        PaintDC dc(mHwnd);
        Paint(dc);
        return 0;
    }
    case WM_MOUSEMOVE: {
        RelayToTooltip(message, wParam, lParam);
        // Leave tracking is requested once per entry; WM_MOUSELEAVE clears mTracking so the next
        // move asks again.
        if (!mTracking) {
            TRACKMOUSEEVENT request { TME_LEAVE, mHwnd };
            mTracking = TrackMouseEvent(&request);
        }
        UxSizableButtonGadget* under = GadgetFromPoint(p);
        if (under != mUnderMouse) {
            if (mUnderMouse)
                mUnderMouse->MouseLeave();
            mUnderMouse = under;
            // A disabled gadget still becomes the one under the mouse, so a later leave is
            // delivered, but it is never shown hot.
            if (under && under->IsEnabled())
                under->MouseEnter();
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        RelayToTooltip(message, wParam, lParam);
        if (mUnderMouse)
            mUnderMouse->MouseLeave();
        mUnderMouse = nullptr;
        mTracking = false;
        return 0;
    case WM_LBUTTONDOWN:
        RelayToTooltip(message, wParam, lParam);
        OnStripButton(true);
        if (UxSizableButtonGadget* gadget = GadgetFromPoint(p); gadget && gadget->IsEnabled()) {
            mCaptured = gadget;
            // Capture makes the button-up arrive even if the mouse is released outside the strip.
            SetCapture(mHwnd);
            gadget->LButtonDown(p);
        }
        return 0;
    case WM_LBUTTONUP:
        OnStripButton(false);
        if (mCaptured) {
            UxSizableButtonGadget* gadget = mCaptured;
            mCaptured = nullptr;
            ReleaseCapture();
            // The command goes to the parent with the gadget's id and the strip's handle, as a
            // control notification would.
            if (gadget->LButtonUp(p))
                SendMessage(GetParent(mHwnd), WM_COMMAND, MAKEWPARAM(gadget->Id(), 0), LPARAM(mHwnd));
        }
        return 0;
    case WM_RBUTTONDOWN:
        RelayToTooltip(message, wParam, lParam);
        if (UxSizableButtonGadget* gadget = GadgetFromPoint(p); gadget && gadget->IsEnabled())
            gadget->RButtonDown(p);
        return 0;
    case WM_THEMECHANGED:
        LayoutSession();
        return 0;
    case kGadgetCountMessage:
        return static_cast<LRESULT>(mGadgets.size());
    case kGadgetInfoMessage:
        return TellGadget(static_cast<std::size_t>(wParam), reinterpret_cast<GadgetState*>(lParam));
    default:
        break;
    }
    return DefWindowProc(mHwnd, message, wParam, lParam);
}

LRESULT UxGadgetWindow::TellGadget(std::size_t index, GadgetState* out) const
{
    // A null state pointer or an index past the last gadget answers 0 and writes nothing.
    if (!out || index >= mGadgets.size())
        return 0;
    const UxSizableButtonGadget& gadget = *mGadgets[index];
    out->id = gadget.Id();
    out->state = (gadget.PressedLook() ? kGadgetChecked : 0u)
        | ((gadget.PaintFlags() & UxSizableButtonGadget::kPaintPressed) ? kGadgetPressed : 0u)
        | (gadget.IsEnabled() ? kGadgetEnabled : 0u);
    out->place = gadget.Bounds();
    return 1;
}

// ---- Borderless and no-erase strips ------------------------------------------------------------

UxBorderlessGadgetWindow::UxBorderlessGadgetWindow(HWND parent, Point position, int themeSelector)
    : UxGadgetWindow(parent, position, themeSelector)
{
    if (HWND hwnd = GetHandle()) {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        // Clears any border style and keeps WS_CHILD; mReady is set only when a window exists.
        SetWindowLongPtr(hwnd, GWL_STYLE, LONG_PTR((style & ~WS_BORDER) | WS_CHILD));
        mReady = true;
    }
}

LRESULT UxNoEraseGadgetWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Returning 1 reports the background as erased, so no erase happens before WM_PAINT.
    if (message == WM_ERASEBKGND)
        return 1;
    return UxBorderlessGadgetWindow::OnMessage(message, wParam, lParam);
}

} // namespace KELControls
