/*
 * Turns a dialog's static control into an error marker. The control is hidden, given the
 * transparent extended style and the notify style, and resized to a DPI-scaled square at its old
 * bottom-left corner. It paints a stock error, warning or information icon chosen by the options,
 * which are normalised to exactly one icon bit and one display bit. Mouse moves and clicks show
 * either a CBalloonHelp anchored at the marker's centre, reused while its window exists, or a
 * Popup near the cursor. The popup follows a 50 ms hover timer and goes after about five seconds
 * or when the mouse leaves.
 */
#include "controls/ErrorProvider.h"

#include <cmath>
#include <memory>

#include "controls/BalloonHelp.h"
#include "controls/Popup.h"
#include "foundation/ui/PlatformHelpers.h"
#include "ui/Controls.h"
#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Timer.h"
#include "ui/Window.h"

namespace KELControls {

using namespace vx::ui;

namespace {

constexpr DWORD kExTransparent = 0x20;
constexpr DWORD kSsNotify = 0x100;
constexpr UINT_PTR kHoverTimer = 1;
constexpr int kHoverTick = 50;
constexpr int kPopupLife = 5000;

Point LParamPoint(LPARAM lParam)
{
    // The signed 16-bit casts make positions left of or above the client negative: a low word of
    // 0xFFFF becomes -1.
    return { static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF) };
}

} // namespace

// A stock icon at the marker's size, keeping its alpha.
BitmapPtr ErrorProvider::ScaledIcon(StockIcon icon, Size size, int dpi)
{
    // Null when the icon cannot be loaded, the target cannot be made or the halftone-stretched
    // blend fails.
    BitmapPtr source = LoadStockIcon(icon, false, dpi);
    BitmapPtr target = Bitmap::Create(size.cx, size.cy);
    if (!source || !target)
        return nullptr;
    DC dc(target);
    dc.SetStretchBltMode(HALFTONE);
    if (!dc.AlphaBlend({ 0, 0, size.cx, size.cy }, source, { 0, 0, source->Width(), source->Height() }, 255, true))
        return nullptr;
    dc.Flush();
    return target;
}

unsigned ErrorProvider::NormaliseOptions(unsigned options)
{
    const auto pick = [](unsigned value, std::initializer_list<unsigned> order, unsigned fallback) {
        for (unsigned bit : order)
            if (value & bit)
                return bit;
        return fallback;
    };
    constexpr unsigned icons = kErrorIcon | kWarningIcon | kInfoIcon;
    constexpr unsigned displays = kBalloon | kPopup | kNoDisplay;
    // The order decides between several set bits: error plus warning plus popup keeps warning and
    // popup, and no icon or display bit gives error and balloon. All other bits pass through
    // unchanged.
    const unsigned icon = pick(options, { kWarningIcon, kErrorIcon, kInfoIcon }, kErrorIcon);
    const unsigned display = pick(options, { kBalloon, kPopup, kNoDisplay }, kBalloon);
    return (options & ~(icons | displays)) | icon | display;
}

ErrorProvider::ErrorProvider(HWND parent, int id)
{
    Attach(GetDlgItem(parent, id));
    mTitle.clear();
    mMessage.clear();
    HWND hwnd = GetHandle();
    // Without an attached control the rest is skipped, and SetOptions then stores options without
    // normalising them.
    if (!hwnd)
        return;
    ShowWindow(hwnd, SW_HIDE);
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, GetWindowLongPtr(hwnd, GWL_EXSTYLE) | kExTransparent);
    Setup();
}

ErrorProvider::~ErrorProvider()
{
    // FromWindow yields null once the balloon has closed and deleted itself, so only a live
    // balloon is hidden.
    if (WTL::CBalloonHelp* balloon = WTL::CBalloonHelp::FromWindow(mBalloon))
        balloon->Hide();
}

void ErrorProvider::SetOptions(unsigned options)
{
    mOptions = GetHandle() ? NormaliseOptions(options) : options;
    if (GetHandle())
        InvalidateRect(GetHandle(), nullptr, true);
}

Size ErrorProvider::IconSize() const
{
    const auto dpi = ShcoreDLL::GetDpiForWindow(GetHandle());
    // 12 pixels at 96 dpi per axis, truncated: 144 dpi gives 18 and 120 dpi gives 15.
    return { static_cast<int>(dpi.x / 96.0 * 12), static_cast<int>(dpi.y / 96.0 * 12) };
}

HWND ErrorProvider::BalloonWindow() const
{
    // mBalloon can outlive its window, since the balloon destroys itself on closing.
    return mBalloon && IsWindow(mBalloon) ? mBalloon : nullptr;
}

HWND ErrorProvider::PopupWindow() const
{
    return mPopup ? mPopup->GetHandle() : nullptr;
}

void ErrorProvider::Setup()
{
    HWND hwnd = GetHandle();
    SetWindowLongPtr(hwnd, GWL_STYLE, GetWindowLongPtr(hwnd, GWL_STYLE) | kSsNotify);
    mOptions = NormaliseOptions(mOptions);
    // Keep the left and bottom edges, at the icon's size.
    Rect window;
    GetWindowRect(hwnd, &window);
    Point topLeft { window.left, window.top };
    ScreenToClient(GetParent(hwnd), &topLeft);
    const Size icon = IconSize();
    // E.g. a 20-pixel-tall control at (100, 50) with a 12-pixel icon moves to (100, 58) and
    // becomes 12x12.
    MoveWindow(hwnd, topLeft.x, topLeft.y + window.Height() - icon.cy, icon.cx, icon.cy, true);
}

void ErrorProvider::LoadImages()
{
    // Set first, so a failed load is not retried on every paint.
    mImagesLoaded = true;
    const Size icon = IconSize();
    mImages = std::make_unique<ImageList>(Size { icon.cx, icon.cx });
    const int dpi = ShcoreDLL::GetDpiForWindow(GetHandle()).x;
    // The order of adding fixes the indexes Paint uses: 0 error, 1 warning, 2 information.
    for (StockIcon s : { StockIcon::Error, StockIcon::Warning, StockIcon::Information }) {
        BitmapPtr image = ScaledIcon(s, mImages->ImageSize(), dpi);
        if (!image || mImages->Add(image) < 0) {
            mImages.reset(); // draws nothing rather than the wrong picture
            break;
        }
    }
}

void ErrorProvider::Paint(DC& dc)
{
    if (!mImagesLoaded)
        LoadImages();
    if (!mImages)
        return;
    // Maps the icon bit to the image-list index added in LoadImages.
    const int index = (mOptions & kErrorIcon) ? 0 : (mOptions & kWarningIcon) ? 1 : 2;
    if (index < mImages->Count())
        mImages->Draw(dc, index, { 0, 0 });
}

// The hot rectangle alone would close the balloon on the way from the marker to its link: with a
// link it also takes in the balloon, which the tail joins to the marker.
void ErrorProvider::TakeInBalloon(WTL::CBalloonHelp& balloon, const Rect& hot)
{
    Rect window;
    GetWindowRect(balloon.GetHandle(), &window);
    // The balloon's window rectangle is read after Create or Reposition has placed it.
    balloon.SetHotRect(hot.Union(window));
}

void ErrorProvider::ShowBalloon()
{
    HWND hwnd = GetHandle();
    Rect window;
    GetWindowRect(hwnd, &window);
    const Point anchor { (window.left + window.right) / 2, (window.top + window.bottom) / 2 };
    Rect hot;
    GetClientRect(hwnd, &hot);
    Point origin { 0, 0 };
    ClientToScreen(hwnd, &origin);
    // The client rectangle is shifted by the client origin's screen position, since the hot
    // rectangle is in screen coordinates.
    hot = { hot.left + origin.x, hot.top + origin.y, hot.right + origin.x, hot.bottom + origin.y };
    const StockIcon icon = (mOptions & kInfoIcon) ? StockIcon::Information
        : (mOptions & kErrorIcon)                 ? StockIcon::Error
                                                  : StockIcon::Warning;

    // With a link, the balloon stays open while the mouse is over it, so that it can be clicked.
    const bool link = (mOptions & kLink) && !mLinkText.empty() && mLinkCallback;
    // The two sets differ only by kClickableLink and kTrackBalloon; both carry kUseHotRect and
    // kDeleteThisOnClose.
    const unsigned options = link ? 0xE7E00u : 0x87E00u;

    // One balloon per marker: while it is up it is moved and refilled, never doubled.
    if (WTL::CBalloonHelp* balloon = WTL::CBalloonHelp::FromWindow(BalloonWindow())) {
        balloon->SetIcon(icon);
        balloon->SetHotRect(hot);
        balloon->SetLink(link ? mLinkText : std::wstring {}, link ? mLinkCallback : nullptr);
        // Create on an existing window updates and shows it at the new anchor.
        balloon->Create(GetParent(hwnd), mTitle, mMessage, &anchor, options, {}, 0);
        if (link)
            TakeInBalloon(*balloon, hot);
        return;
    }
    auto made = std::make_unique<WTL::CBalloonHelp>();
    made->SetHotRect(hot);
    if (link)
        made->SetLink(mLinkText, mLinkCallback);
    // A new balloon is made hidden so the icon and Reposition apply before it appears; on failure
    // the unique_ptr deletes it.
    if (!made->Create(GetParent(hwnd), mTitle, mMessage, &anchor, options | WTL::CBalloonHelp::kNoShow, {}, 0)) {
        mBalloon = nullptr;
        return;
    }
    // Its window owns it from here: the balloon deletes itself once closed.
    WTL::CBalloonHelp* balloon = made.release();
    balloon->SetIcon(icon);
    // Repositioning comes before TakeInBalloon so the union uses the balloon's final place.
    balloon->Reposition();
    if (link)
        TakeInBalloon(*balloon, hot);
    mBalloon = balloon->GetHandle();
    // SW_SHOWNA shows the balloon without activating it.
    ShowWindow(mBalloon, SW_SHOWNA);
}

void ErrorProvider::OnTimer()
{
    if (mMessage.empty())
        return;
    // E.g. the first tick reaches 50 and shows the popup; the tick reaching 5050 stops the timer
    // and closes it. mPopupShown stays set until the mouse leaves, so moves do not restart it.
    mElapsed += kHoverTick;
    if (mElapsed >= kHoverTick && mElapsed <= kPopupLife) {
        if (!mPopupShown) {
            mPopupShown = true;
            Point cursor = GetCursorPos();
            // The popup appears 3 pixels left of and 19 below the cursor.
            mPopup = std::make_unique<KEL::Popup>(GetHandle(), Point { cursor.x - 3, cursor.y + 19 }, mMessage);
        }
    } else if (mElapsed > kPopupLife) {
        KillTimer(GetHandle(), kHoverTimer);
        mElapsed = 0;
        mPopup.reset();
    }
}

LRESULT ErrorProvider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hwnd = GetHandle();
    switch (message) {
    case WM_PAINT: {
        PaintDC dc(hwnd);
        Paint(dc);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // One TrackMouseEvent per entry, so WM_MOUSELEAVE arrives; WM_MOUSELEAVE clears mTracking
        // for the next entry.
        if (!mTracking) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            TrackMouseEvent(&track);
            mTracking = true;
        }
        const Point p = LParamPoint(lParam);
        if (mOptions & kBalloon) {
            // Only moves of more than 3 pixels refresh the balloon: from (0, 0) to (2, 2) is 2.83
            // and is ignored.
            if (std::hypot(double(p.x - mLastMouse.x), double(p.y - mLastMouse.y)) > 3.0) {
                mLastMouse = p;
                ShowBalloon();
            }
        } else if ((mOptions & kPopup) && !mPopupShown && !mMessage.empty()) {
            // SetTimer with the same id restarts the 50 ms wait on each move until the popup
            // shows.
            SetTimer(hwnd, kHoverTimer, kHoverTick);
        }
        return DefaultProc(message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (mOptions & kBalloon)
            ShowBalloon();
        else if (mOptions & kPopup)
            SetTimer(hwnd, kHoverTimer, kHoverTick);
        // Only the left button calls the click callback; no button press reaches DefaultProc.
        if (message == WM_LBUTTONDOWN && mClick)
            mClick();
        return 0;
    case WM_NCHITTEST:
        return 1; // HTCLIENT: a notifying static takes the mouse
    case WM_MOUSELEAVE:
        // Leaving ends a popup's hover: its timer stops and the popup goes.
        if (mOptions & kPopup) {
            KillTimer(hwnd, kHoverTimer);
            mPopup.reset();
            mPopupShown = false;
        }
        mTracking = false;
        return 0;
    case WM_TIMER:
        if (wParam == kHoverTimer && (mOptions & kPopup))
            OnTimer();
        return 0;
    default:
        return DefaultProc(message, wParam, lParam);
    }
}

} // namespace KELControls
