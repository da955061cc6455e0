// The functions the plot page calls: each gets the JSON array of the script's arguments and
// answers with {"result": ...}. A request of the wrong shape rejects the script's promise with the
// JSON library's error text; nothing is thrown out of a handler.
#include <algorithm>

#include "foundation/XKEL.h"
#include "hostframework/services/CafFrameWork.h"
#include "plotcontrol/compiler/MarkupScript.h"
#include "plotcontrol/control/EtchWvControl.h"
#include "plotcontrol/control/PageArguments.h"
#include "text/Unicode.h"
#include "ui/Desktop.h"
#include "ui/Window.h"

namespace KEL {

using namespace vx::ui;
using nlohmann::json;
using namespace PageArguments;

// Connects the plot page's named script calls to member handlers of EtchWvControl and turns their
// arguments into notices for the host. SetupBindings registers each name from BindingNames with
// the webview, pairs it by position with a handler, and keeps a Binding record that webview hands
// back to Dispatch. Dispatch parses the request, calls the handler, and rejects the promise on any
// exception. Handlers read positional arguments, fill a notice, pass it to Send, and settle the
// page's promise with Reply. Notification ids combine the host's type index with a kind.
DWORD EtchNotificationId(EtchNotificationKind kind)
{
    // Static, so the type index is looked up once on the first call and reused afterwards.
    static const WORD typeIndex = HostTypeIndex(kEtchNotificationType);
    // The index fills the high word and the kind the low word: index 3 and kind 5 give 0x00030005.
    return (DWORD(typeIndex) << 16) | kind;
}

namespace {

// Notices carry the host's String type, so every text from the page is converted from UTF-8 before
// it is sent.
String Wide(const std::string& utf8)
{
    return String::FromUtf8(utf8.data(), utf8.size());
}

} // namespace

const std::vector<std::string>& EtchWvControl::BindingNames()
{
    // Order matters: SetupBindings pairs entry i with kHandlers[i], so a new call must be added at
    // the same position in both lists.
    static const std::vector<std::string> names = {
        "etch_proxy_CompileMarkup",
        "etch_proxy_RequestPixData",
        "etch_proxy_MakeDropMenu",
        "etch_proxy_SetSVG",
        "etch_proxy_HasData",
        "etch_proxy_BoxResized",
        "etch_proxy_XScalingChanged",
        "etch_proxy_YScalingChanged",
        "etch_proxy_ZoomLevelChanged",
        "etch_proxy_RequestLabelsData",
        "etch_proxy_RequestEquation",
        "etch_proxy_BadPlotterProperty",
        "etch_proxy_IsZoomEnabled",
        "etch_proxy_SetZoomState",
        "etch_proxy_OnMouseClick",
        "etch_proxy_OnMouseMove",
        "etch_proxy_RegionPosChanged",
        "etch_proxy_RegionTextChanged",
        "etch_proxy_VLinesDragged",
    };
    return names;
}

bool EtchWvControl::SetupBindings()
{
    // In the order of BindingNames.
    static const Handler kHandlers[] = {
        &EtchWvControl::CompileMarkup,
        &EtchWvControl::RequestPixData,
        &EtchWvControl::MakeDropMenu,
        &EtchWvControl::SetSVG,
        &EtchWvControl::HasData,
        &EtchWvControl::BoxResized,
        &EtchWvControl::XScalingChanged,
        &EtchWvControl::YScalingChanged,
        &EtchWvControl::ZoomLevelChanged,
        &EtchWvControl::RequestLabelsData,
        &EtchWvControl::RequestEquation,
        &EtchWvControl::BadPlotterProperty,
        &EtchWvControl::IsZoomEnabled,
        &EtchWvControl::SetZoomState,
        &EtchWvControl::OnMouseClick,
        &EtchWvControl::OnMouseMove,
        &EtchWvControl::RegionPosChanged,
        &EtchWvControl::RegionTextChanged,
        &EtchWvControl::VLinesDragged,
    };
    // The loop indexes kHandlers by the position in names, so both lists must hold exactly 19
    // entries.
    static_assert(std::size(kHandlers) == 19);
    const std::vector<std::string>& names = BindingNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Its address is the callback argument webview passes back to Dispatch, so the record must
        // live as long as the binding; mBindings owns it once the bind succeeds.
        auto binding = std::make_unique<Binding>(Binding { this, kHandlers[i], names[i] });
        // Stops at the first name that fails to bind: the names after it are never registered,
        // while those already bound stay registered.
        if (webview_bind(mWebView, names[i].c_str(), &EtchWvControl::Dispatch, binding.get()) != WEBVIEW_ERROR_OK)
            return false;
        mBindings.push_back(std::move(binding));
    }
    return true;
}

void EtchWvControl::Dispatch(const char* id, const char* request, void* arg)
{
    // The Binding registered for this name in SetupBindings, which gives the control and the
    // member handler to call.
    const auto* binding = static_cast<const Binding*>(arg);
    EtchWvControl& control = *binding->control;
    // A null id becomes empty, which Reply and Reject both treat as having no promise to settle.
    const std::string requestId = id ? id : "";
    try {
        // A null request is parsed as an empty text, which throws and so ends in a rejection.
        const json args = json::parse(request ? request : "");
        // A request that parses but is not an array, such as an object, raises the same type_error
        // the library gives for indexing, so the page sees the library's wording.
        if (!args.is_array())
            throw json::type_error::create(
                305, "cannot use operator[] with a numeric argument with " + std::string(args.type_name()), &args);
        (control.*(binding->handler))(requestId, args);
    } catch (const std::exception& e) {
        // Any std::exception from parsing or from the handler is logged under the binding's name,
        // and its text becomes the rejection.
        BootLog(binding->name + " failed: " + e.what());
        control.Reject(requestId, e.what());
    }
}

void EtchWvControl::Reply(const std::string& id, const json& result)
{
    // Texts from the page or a source may hold invalid UTF-8: it is replaced, not thrown.
    // Non-finite numbers are written as null.
    const std::string text = json { { "result", result } }.dump(-1, ' ', false, json::error_handler_t::replace);
    if (id.empty() || text.empty())
        return;
    // Status 0 resolves the promise, while Reject uses 1; Reply(id, true) sends {"result":true}.
    webview_return(mWebView, id.c_str(), 0, text.c_str());
}

void EtchWvControl::Reject(const std::string& id, const std::string& error)
{
    if (!id.empty())
        webview_return(
            mWebView, id.c_str(), 1, json(error).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

void EtchWvControl::CompileMarkup(const std::string& id, const json& args)
{
    // Arguments are positional: the plot id comes first and the markup text second.
    const std::string plotId = Text(args, 0), markup = Text(args, 1);
    BootLog("etch_proxy_CompileMarkup, got: " + plotId + " - " + markup);
    std::string script;
    // On success the promise resolves before the notice is sent and before the generated script
    // runs in the page.
    if (Etch::GetSetMarkupJS(markup, plotId, script)) {
        Reply(id, true);
        const EtchCompileNotice notice { 1 };
        Send(kCompileMarkup, &notice);
        const webview_error_t code = webview_eval(mWebView, script.c_str());
        BootLog("GetSetMarkupJS eval result: " + std::to_string(code));
        return;
    }
    const EtchCompileNotice notice { 0 };
    Send(kCompileMarkup, &notice);
    BootLog("etch_proxy_CompileMarkup, big oof");
    // The page's promise settles, and the plot shows why nothing is drawn.
    Reply(id, false);
    // The markup is parsed a second time only to obtain an error text for the plot.
    Etch::Markup::AST ast;
    std::string error;
    int line = 0;
    Etch::ParseEtchMarkup(markup, ast, error, line);
    // The parser's text names the line itself; a text that fails without one does not start with
    // a declaration.
    if (error.empty())
        error = markup.find_first_not_of(" \t\r\n\v\f") == std::string::npos
            ? "the markup is empty"
            : "the markup does not start with a declaration (name: value)";
    std::string show;
    // The error is shown inside the plot itself by evaluating the generated script in the page.
    Etch::GetShowErrorJS("Markup error: " + error, plotId, show);
    Eval(show);
}

void EtchWvControl::MakeDropMenu(const std::string& id, const json& args)
{
    const std::string plotId = Text(args, 0);
    const double scaleIndex = Number(args, 1);
    const double left = Number(args, 2), top = Number(args, 3), right = Number(args, 4), bottom = Number(args, 5);
    const bool vertical = Boolean(args, 6);
    const double min = Number(args, 7), max = Number(args, 8);
    if (!mHwnd || !IsWindow(mHwnd)) {
        Reply(id, false);
        return;
    }
    mMenuPending = true;
    mMenuItemsEnabled = true;
    mMenuPlotId = plotId;
    // The value is clamped to the int32 range before the cast, since converting an out-of-range
    // double to an integer is undefined: 3e10 becomes 2147483647.
    mMenuScaleIndex = static_cast<std::int32_t>(std::clamp(scaleIndex, -2147483648.0, 2147483647.0));
    mMenuIsVertical = vertical;
    // Only a scale whose lower and upper bounds are equal has its range set from the page's
    // values.
    if (IScaleProxy* proxy = MenuProxy(); proxy && proxy->GetLower() == proxy->GetUpper())
        proxy->SetRange(max, min);

    // Coordinates are clamped to ±1e9 before the int cast, so very large values from the page
    // cannot overflow.
    const auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    Point topLeft { pixel(left), pixel(top) }, bottomRight { pixel(right), pixel(bottom) };
    ClientToScreen(mHwnd, &topLeft);
    ClientToScreen(mHwnd, &bottomRight);
    const Rect exclude { topLeft.x, topLeft.y, bottomRight.x, bottomRight.y };
    // Any earlier popup is destroyed first, so the control holds only one menu handle at a time.
    if (mDropMenu)
        DestroyMenu(mDropMenu);
    mDropMenu = CreatePopupMenu();
    Point anchor = bottomRight;
    // If the bottom-right corner lies on no monitor, only x is clamped into the nearest monitor's
    // work area: x = -50 with an area from 0 to 1920 becomes 0.
    if (!MonitorFromPoint(anchor, MONITOR_DEFAULTTONULL)) {
        Monitor nearest;
        GetMonitorInfo(MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST), &nearest);
        anchor.x
            = std::clamp(anchor.x, static_cast<int>(nearest.workArea.left), static_cast<int>(nearest.workArea.right));
    }
    // The right-align flag with TPM_VERTICAL places the menu's right edge at the anchor and keeps
    // it from covering the exclude rectangle.
    constexpr UINT kRightAlign = 0x0008;
    TrackPopupMenuEx(mDropMenu, kRightAlign | TPM_VERTICAL, anchor.x, anchor.y, mHwnd, &exclude);
    // TrackPopupMenuEx is modal, so the promise resolves only after the menu has closed.
    Reply(id, true);
}

void EtchWvControl::SetSVG(const std::string& id, const json& args)
{
    const std::string plotId = Text(args, 0), kind = Text(args, 1), svg = Text(args, 2);
    // Kinds other than copy, or print without a pending dialog, still send the notice and reply
    // true.
    bool ok = true;
    if (kind == "copy") {
        ok = CopyPlotSvgToClipboard(mHwnd, svg);
        if (!ok)
            BootLog("etch_proxy_SetSVG: the plot could not be copied");
    } else if (kind == "print" && mPrintDialog) {
        // The print is over here: its outcome goes to whoever asked for it, nothing waits for the
        // user inside the page's call.
        const PlotPrintResult printed = PrintPlotFromSvg(svg, *mPrintDialog);
        // The dialog is used for a single print; a later print request without a new dialog sends
        // only the notice.
        mPrintDialog.reset();
        ok = printed.printed;
        if (!ok)
            BootLog("etch_proxy_SetSVG: the plot could not be printed");
        vx::ui::ReportPrintOutcome(
            ok ? vx::ui::PrintOutcome {} : vx::ui::PrintOutcome { vx::ui::PrintOutcome::Kind::Failed, printed.error });
    }
    // The notice is sent for every kind, whether or not the copy or print succeeded.
    const EtchSvgNotice notice { Wide(plotId), Wide(kind), Wide(svg) };
    Send(kSetSVG, &notice);
    Reply(id, ok);
}

void EtchWvControl::HasData(const std::string& id, const json&)
{
    // True once any source is held.
    Reply(id, !mSources.empty());
}

void EtchWvControl::ValuesChanged(EtchNotificationKind kind, const std::string& id, const json& args)
{
    const std::string itemId = Text(args, 0);
    const std::vector<double> values = Numbers(args, 1);
    // An empty value list sends no notice, but the promise still resolves true.
    if (!values.empty()) {
        const EtchValuesNotice notice { Wide(itemId), values.data(), static_cast<std::int64_t>(values.size()) };
        Send(kind, &notice);
    }
    Reply(id, true);
}

void EtchWvControl::ScalingChanged(EtchNotificationKind kind, const std::string& id, const json& args)
{
    const std::string plotId = Text(args, 0);
    const std::vector<double> values = Numbers(args, 1);
    if (!values.empty()) {
        // The last value is a flag and is not counted; [0, 10, 1] gives a count of 2 and a flag of
        // 1.
        const EtchScalingNotice notice { Wide(plotId), values.data(), static_cast<std::int32_t>(values.size() - 1),
            static_cast<BYTE>(values.back() != 0 ? 1 : 0) };
        Send(kind, &notice);
    }
    Reply(id, true);
}

void EtchWvControl::BoxResized(const std::string& id, const json& args)
{
    ValuesChanged(kBoxResized, id, args);
}

void EtchWvControl::XScalingChanged(const std::string& id, const json& args)
{
    ScalingChanged(kXScalingChanged, id, args);
}

void EtchWvControl::YScalingChanged(const std::string& id, const json& args)
{
    ScalingChanged(kYScalingChanged, id, args);
}

void EtchWvControl::ZoomLevelChanged(const std::string& id, const json& args)
{
    ValuesChanged(kZoomLevelChanged, id, args);
}

void EtchWvControl::VLinesDragged(const std::string& id, const json& args)
{
    ValuesChanged(kVLinesDragged, id, args);
}

void EtchWvControl::RequestEquation(const std::string& id, const json&)
{
    // No equation is ever produced; the page always gets an empty text.
    Reply(id, "");
}

void EtchWvControl::BadPlotterProperty(const std::string& id, const json& args)
{
    Text(args, 0);
    // The second, third and fourth arguments fill the notice; the default stays empty unless a
    // fifth argument is given.
    EtchBadPropertyNotice notice { Wide(Text(args, 1)), Wide(Text(args, 2)), Wide(Text(args, 3)), String() };
    // The default is written as the page gave it: a text as it stands, anything else as JSON.
    if (args.size() > 4)
        notice.defaultValue = Wide(args[4].is_string() ? args[4].get<std::string>() : args[4].dump());
    Send(kBadPlotterProperty, &notice);
    Reply(id, true);
}

void EtchWvControl::IsZoomEnabled(const std::string& id, const json&)
{
    // Zoom is always reported as disabled.
    Reply(id, false);
}

void EtchWvControl::SetZoomState(const std::string& id, const json& args)
{
    Boolean(args, 1);
    Boolean(args, 2);
    Reply(id, true);
}

void EtchWvControl::RegionPosChanged(const std::string& id, const json& args)
{
    // A region id followed by two numbers, passed on unchanged.
    const EtchRegionPosNotice notice { Wide(Text(args, 0)), Number(args, 1), Number(args, 2) };
    Send(kRegionPosChanged, &notice);
    Reply(id, true);
}

void EtchWvControl::RegionTextChanged(const std::string& id, const json& args)
{
    // A region id followed by its new text.
    const EtchRegionTextNotice notice { Wide(Text(args, 0)), Wide(Text(args, 1)) };
    Send(kRegionTextChanged, &notice);
    Reply(id, true);
}

} // namespace KEL
