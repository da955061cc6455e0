/*
 * Builds the Scale Range dialog from in-memory templates and runs it over one axis of an
 * IScaleProxy. Execute picks the vertical or horizontal template by the proxy's axis and shows it
 * modally. SetupWindow fills the two edits from the proxy. When the user presses OK, CanClose
 * first checks the order of the values, then calls ValidateScaleRange to clamp and widen them. The
 * proxy's SetRange is called only after both checks pass. PlaceWindow and the string helpers are
 * used only along this path.
 */
#include "plotcontrol/control/ScaleRangeDialog.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <locale>
#include <sstream>

#include "controls/ErrorProvider.h"
#include "foundation/ResString.h"
#include "res/Resource.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/Window.h"

namespace KEL {

using namespace vx::ui;

namespace {

// Registered in this module so that Text can load its strings through ThisModule; the Right/Left
// entries replace the template's labels for the horizontal axis.
const vx::res::StringTableRegistrar kStrings(0,
    {
        { kRightLabelText, L"Right:" },
        { kLeftLabelText, L"Left:" },
        { kRangeLimitsText, L"Scale range must lie between %1 and %2." },
        { kRangeSpanText, L"Scale range must be greater than %1." },
        { kTopAboveBottomText, L"This scale requires that Top be greater than Bottom." },
        { kRightAboveLeftText, L"This scale requires that Right be greater than Left." },
    });

DialogTemplate ScaleRangeTemplate(bool vertical)
{
    // Converts x, y, width and height into edges, e.g. box(6, 9, 34, 8) gives left 6, top 9, right
    // 40, bottom 17.
    const auto box = [](int x, int y, int w, int h) { return Rect { x, y, x + w, y + h }; };
    constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_RIGHT;
    constexpr DWORD kUnit = WS_CHILD | WS_VISIBLE | SS_LEFT;
    // Markers are created hidden (no WS_VISIBLE); CanClose shows the lower one when it refuses the
    // order.
    constexpr DWORD kMarker = WS_CHILD | SS_BITMAP;
    DialogTemplate t;
    t.caption = L"Scale Range";
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    t.units = { 0, 0, 160, 66 };
    t.items = {
        { kStaticClass, vertical ? L"Top:" : L"Right:", kScaleUpperLabel, kLabel, box(6, 9, 34, 8) },
        { kEditClass, L"", kScaleUpperEdit, kEdit, box(44, 7, 70, 12) },
        { kStaticClass, L"", kScaleUpperUnit, kUnit, box(118, 9, 28, 8) },
        { kStaticClass, L"", kScaleUpperMarker, kMarker, box(148, 9, 8, 8) },
        { kStaticClass, vertical ? L"Bottom:" : L"Left:", kScaleLowerLabel, kLabel, box(6, 27, 34, 8) },
        { kEditClass, L"", kScaleLowerEdit, kEdit, box(44, 25, 70, 12) },
        { kStaticClass, L"", kScaleLowerUnit, kUnit, box(118, 27, 28, 8) },
        { kStaticClass, L"", kScaleLowerMarker, kMarker, box(148, 27, 8, 8) },
        { kButtonClass, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, box(30, 46, 50, 14) },
        { kButtonClass, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, box(86, 46, 50, 14) },
    };
    return t;
}

HMODULE ThisModule()
{
    return vx::res::ModuleOf(&kStrings);
}

// Each text is loaded once and kept for the life of the process.
const std::wstring& Text(ScaleRangeText id)
{
    // Function statics are loaded on the first call, all six at once, whichever id was asked for.
    static const std::wstring limits = GetResString(ThisModule(), kRangeLimitsText, false).ToWString();
    static const std::wstring span = GetResString(ThisModule(), kRangeSpanText, false).ToWString();
    static const std::wstring topAbove = GetResString(ThisModule(), kTopAboveBottomText, false).ToWString();
    static const std::wstring rightAbove = GetResString(ThisModule(), kRightAboveLeftText, false).ToWString();
    static const std::wstring right = GetResString(ThisModule(), kRightLabelText, false).ToWString();
    static const std::wstring left = GetResString(ThisModule(), kLeftLabelText, false).ToWString();
    switch (id) {
    case kRangeLimitsText:
        return limits;
    case kRangeSpanText:
        return span;
    case kTopAboveBottomText:
        return topAbove;
    case kRightAboveLeftText:
        return rightAbove;
    case kRightLabelText:
        return right;
    // kLeftLabelText and any id not listed above fall through to the Left text.
    default:
        return left;
    }
}

// The classic locale always gives a '.' decimal point, and 8 significant digits match the edits'
// precision, e.g. 1234.56789 prints as 1234.5679.
std::wstring Number(double value)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out.precision(8);
    out << value;
    return out.str();
}

// Only the first %1 and the first %2 are replaced; a format without one of them keeps that part
// unchanged.
std::wstring Fill(std::wstring format, const std::wstring& first, const std::wstring& second = {})
{
    if (auto at = format.find(L"%1"); at != std::wstring::npos)
        format.replace(at, 2, first);
    if (auto at = format.find(L"%2"); at != std::wstring::npos)
        format.replace(at, 2, second);
    return format;
}

// Widens the pair about its midpoint to `span`, keeping which of the two is larger.
void Widen(double& upper, double& lower, double span)
{
    // The midpoint is taken by halves so that bounds near plus and minus DBL_MAX stay finite.
    // Example: upper 1, lower 1, span 2 gives mid 1 and sign +1, so upper becomes 2 and lower
    // becomes 0; an inverted pair stays inverted through the sign.
    const double mid = lower / 2 + upper / 2;
    const double sign = upper < lower ? -1.0 : 1.0;
    upper = mid + sign * span / 2;
    lower = mid - sign * span / 2;
}

} // namespace

// Each template is built once; any other name yields null, which makes Execute return -1.
const DialogTemplate* FindScaleRangeTemplate(std::wstring_view name)
{
    static const DialogTemplate vertical = ScaleRangeTemplate(true);
    static const DialogTemplate horizontal = ScaleRangeTemplate(false);
    if (name == L"SCALERANGE")
        return &vertical;
    if (name == L"SCALERANGE_HORIZ")
        return &horizontal;
    return nullptr;
}

bool ValidateScaleRange(
    double& upper, double& lower, double lowest, double highest, double minimumSpan, std::wstring* message)
{
    // Clamps both values in place and returns true only when nothing had to change. Example:
    // lowest 0, highest 10, upper 12, lower 3 gives upper 10 and the "between 0 and 10" message.
    bool outside = false;
    const auto limit = [&](double& value, double nanLimit) {
        // A NaN upper becomes highest and a NaN lower becomes lowest, so the pair opens to the
        // full range.
        if (std::isnan(value)) {
            value = nanLimit;
            outside = true;
        } else if (value > highest) {
            value = highest;
            outside = true;
        } else if (value < lowest) {
            value = lowest;
            outside = true;
        }
    };
    limit(upper, highest);
    limit(lower, lowest);
    // Equal bounds, e.g. both 5, would leave no span, so the pair is reset to the full limits.
    if (upper == lower) {
        upper = highest;
        lower = lowest;
        outside = true;
    }
    bool narrow = false;
    // The span is computed by halves so that limits of opposite sign do not overflow it.
    const double span = 2 * std::fabs(upper / 2 - lower / 2);
    // A zero or negative minimumSpan still requires more than FLT_MIN, so the message always names
    // a positive least span.
    const double least = std::max(minimumSpan, static_cast<double>(FLT_MIN));
    if (span < minimumSpan || span <= FLT_MIN) {
        // A span at or below FLT_MIN grows by FLT_MIN; any other too-narrow span grows to exactly
        // least.
        Widen(upper, lower, span <= FLT_MIN ? span + FLT_MIN : least);
        narrow = true;
    }
    if (!outside && !narrow)
        return true;
    if (message) {
        // When values are both clamped and widened, only the span message is given.
        if (narrow)
            *message = Fill(Text(kRangeSpanText), Number(least));
        else
            *message = Fill(Text(kRangeLimitsText), Number(lowest), Number(highest));
    }
    return false;
}

void PlaceWindow(HWND window, HWND owner, WindowPlacement mode)
{
    Rect rect;
    if (!GetWindowRect(window, &rect))
        return;
    const int w = rect.Width(), h = rect.Height();
    int x = rect.left, y = rect.top;
    // Centres on the owner's rectangle, or on the primary monitor's work area when there is no
    // owner or its rectangle cannot be read; otherwise the pointer becomes the top-left corner.
    if (mode == WindowPlacement::CentreOnOwner) {
        Rect around;
        if (!owner || !GetWindowRect(owner, &around)) {
            Monitor primary;
            GetMonitorInfo(MonitorFromPoint({ 0, 0 }, MONITOR_DEFAULTTOPRIMARY), &primary);
            around = primary.workArea;
        }
        x = around.left + (around.Width() - w) / 2;
        y = around.top + (around.Height() - h) / 2;
    } else {
        const Point at = GetPointerPos();
        x = at.x;
        y = at.y;
    }
    Monitor monitor;
    GetMonitorInfo(MonitorFromRect({ x, y, x + w, y + h }, MONITOR_DEFAULTTONEAREST), &monitor);
    const Rect& work = monitor.workArea;
    // Bottom and right are pulled in first and top and left last, so a window larger than the work
    // area keeps its top-left corner visible. Example: work area right edge 1920, w 400, x 1700
    // gives x 1520.
    if (y + h > work.bottom)
        y = work.bottom - h;
    if (x + w > work.right)
        x = work.right - w;
    if (y < work.top)
        y = work.top;
    if (x < work.left)
        x = work.left;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The proxy is held by reference and must outlive the dialog.
ScaleRange::ScaleRange(HWND owner, IScaleProxy& proxy, WindowPlacement placement)
    : mOwner(owner)
    , mProxy(proxy)
    , mPlacement(placement)
{
}

ScaleRange::~ScaleRange() = default;

INT_PTR ScaleRange::Execute()
{
    // Returns -1 when the axis has no template; otherwise the dialog's result, IDOK or IDCANCEL.
    const DialogTemplate* dialog = FindScaleRangeTemplate(TemplateName(mProxy.GetAxis()));
    if (!dialog)
        return -1;
    return DialogBoxIndirectParam(
        *dialog, mOwner,
        [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            return DialogFunction(hwnd, message, wParam, lParam);
        },
        0);
}

INT_PTR ScaleRange::DialogFunction(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        SetupWindow(dialog);
        return 1;
    }
    if (message != WM_COMMAND)
        return 0;
    const int id = LOWORD(wParam);
    // A refused OK returns 1 and leaves the dialog open. The proxy changes only after both checks
    // pass, and then takes the edits' values unchanged.
    if (id == IDOK) {
        if (CanClose(dialog)) {
            mProxy.SetRange(mUpper->GetValue(), mLower->GetValue());
            EndDialog(dialog, IDOK);
        }
        return 1;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}

void ScaleRange::SetupWindow(HWND dialog)
{
    PlaceWindow(dialog, mOwner, mPlacement);
    const double lowest = mProxy.GetLowestAllowed(), highest = mProxy.GetHighestAllowed();
    // Both edits get the proxy's limits; precision 8 matches Number, so the digits shown agree
    // with the messages.
    mUpper = std::make_unique<KELControls::DoubleEdit>(dialog, kScaleUpperEdit, lowest, highest);
    mLower = std::make_unique<KELControls::DoubleEdit>(dialog, kScaleLowerEdit, lowest, highest);
    mUpper->precision = 8;
    mLower->precision = 8;
    // Each field speaks through its marker, as the fields of the other dialogs do.
    mUpperMarker = std::make_unique<KELControls::ErrorProvider>(dialog, kScaleUpperMarker);
    mLowerMarker = std::make_unique<KELControls::ErrorProvider>(dialog, kScaleLowerMarker);
    mUpper->SetErrorProvider(mUpperMarker.get());
    mLower->SetErrorProvider(mLowerMarker.get());
    mUpper->SetValue(mProxy.GetUpper());
    mLower->SetValue(mProxy.GetLower());
    // Records an axis that was already inverted when the dialog opened, e.g. lower 10 and upper 0,
    // so that CanClose accepts lower above upper for it.
    mInverted = mProxy.GetLower() > mProxy.GetUpper();
    const std::wstring unit = mProxy.GetUnitText().ToWString();
    SetWindowText(GetDlgItem(dialog, kScaleUpperUnit), unit);
    SetWindowText(GetDlgItem(dialog, kScaleLowerUnit), unit);
    // Any axis other than 1 gets its labels from the string table rather than from the template.
    if (mProxy.GetAxis() != 1) {
        SetWindowText(GetDlgItem(dialog, kScaleUpperLabel), Text(kRightLabelText));
        SetWindowText(GetDlgItem(dialog, kScaleLowerLabel), Text(kLeftLabelText));
    }
}

bool ScaleRange::CanClose(HWND dialog)
{
    // Each edit's own check runs first and reports through that field's marker.
    if (!mUpper->Validate() || !mLower->Validate())
        return false;
    double upper = mUpper->GetValue(), lower = mLower->GetValue();
    const bool vertical = mProxy.GetAxis() == 1;
    // A lower value above the upper one would turn an upright axis upside down (and autoscaling
    // would keep it so): refused at the lower field's marker, whatever the scale's flags. An axis
    // the user turned over with the scale menu's Invert keeps its order.
    if (lower > upper && !mInverted) {
        mLowerMarker->SetTitle(L"Scale Range");
        mLowerMarker->SetMessage(Text(vertical ? kTopAboveBottomText : kRightAboveLeftText));
        ShowWindow(mLowerMarker->GetHandle(), SW_SHOW);
        SetFocus(GetDlgItem(dialog, kScaleLowerEdit));
        return false;
    }
    std::wstring message;
    // With minimumSpan 0 only the FLT_MIN floor applies. On failure the adjusted values are
    // written back, so the user sees them and can confirm with OK again.
    if (!ValidateScaleRange(upper, lower, mProxy.GetLowestAllowed(), mProxy.GetHighestAllowed(), 0, &message)) {
        MessageBox(dialog, message, L"Scale Range", MB_OK | MB_ICONWARNING);
        mUpper->SetValue(upper);
        mLower->SetValue(lower);
        return false;
    }
    return true;
}

} // namespace KEL
