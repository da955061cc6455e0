/*
 * Runs plot-control tests in WebKitGTK on an Xvfb display and gives them what they drive and look
 * at. The environment is set up first: a fresh home, the display, the GTK backend and the WebKit
 * engine, and optionally the host framework's class object; then the tests run. SeriesSource hands
 * the control numbers, and labels when it has any, and counts how often it is read. A PlotWindow
 * creates the control with a shared host object and logs its notifications in a NoticeLog. It
 * collects the page's reports through the e2e_report binding, and waits for either kind by pumping
 * GTK. The probes count matching pixels in screenshots and copied pictures.
 */
#include "PlotControlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "VirtualDisplay.h"
#include "com/ClassObjects.h"
#include "host/caf/CafHost.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/services/CafFrameWork.h"
#include "plotcontrol/control/EtchNotifications.h"
#include "text/Unicode.h"
#include "ui/Backend.h"
#include "ui/gtk/GtkBackend.h"
#include "webview/WebKitEngine.h"
#include "webview/WebView.h"

namespace vx::e2e {

using nlohmann::json;
namespace ui = vx::ui;

namespace {

// Cookie from CoRegisterClassObject, needed by RevokeHostFramework to revoke the same
// registration.
DWORD gFrameworkCookie = 0;
// The framework's class object, holding the reference DllGetClassObject gave; null when
// registration failed or was not asked for, which makes RevokeHostFramework do nothing.
IUnknown* gFramework = nullptr;

std::string Utf8(const KEL::String& text)
{
    return vx::text::UnitsToUtf8(text.ToWString());
}

KEL::String Script(const std::string& text)
{
    return KEL::String::FromUtf8(text.data(), text.size());
}

constexpr wchar_t kFrameClass[] = L"VxPlotE2EFrame";

// Page side of the watcher: script errors, and the helpers of the steps run once the plot has
// painted. Evaluated after the control's page is asked for, so it runs once the page has loaded.
constexpr const char* kErrorHooks = R"JS(
window.addEventListener('error', (e) => e2e_report({ kind: 'error', error: e.message + ' @' + e.lineno }));
window.addEventListener('unhandledrejection', (e) => e2e_report({ kind: 'error',
  error: 'rejection: ' + ((e.reason && e.reason.message) || e.reason) }));
)JS";

// `then` is pasted as statements into the async function between the wait for the first paint and
// the final report, so it may use await and the frame, hover and drag helpers. Their fx, fy are
// fractions of the plot area, e.g. 0.5, 0.5 is its centre. The wait ends once plot.generation has
// moved past its value at the start and plot.loading exists; then every load is awaited and two
// more frames pass. area is read again after the steps because they may change it, and any
// rejection is reported as an error prefixed "watcher:".
std::string WatcherScript(const std::string& then)
{
    return R"JS((async () => {
  const plot = await etch.make_plot('local', '');
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  // Set up by the compiled markup of this request (set_markup has counted it already): its
  // plotters then fetch their data.
  const asked = plot.generation, t0 = performance.now();
  while (plot.generation === asked || !plot.loading) await frame();
  const t1 = performance.now();
  await Promise.all(plot.loading);
  const t2 = performance.now();
  await frame(); await frame();
  const times = { setup: t1 - t0, data: t2 - t0, painted: performance.now() - t0 };
  const at = (fx, fy) => { const r = plot.root.getBoundingClientRect(), a = plot.context().area;
    return { clientX: r.left + a.x + a.w * fx, clientY: r.top + a.y + a.h * fy, bubbles: true }; };
  const fire = (type, fx, fy) => plot.root.dispatchEvent(new MouseEvent(type, at(fx, fy)));
  const hover = async (fx, fy) => { fire('mousemove', fx, fy); await frame(); await frame(); };
  const drag = async (fx0, fy0, fx1, fy1) => { fire('mousedown', fx0, fy0); fire('mousemove', fx1, fy1);
    fire('mouseup', fx1, fy1); await frame(); await frame(); };
  let area = plot.context().area;
)JS" + then
        + R"JS(
  area = plot.context().area;
  const boxes = {};
  plot.plotters.forEach((p) => { if (p.box) { const b = p.box(plot.context()); boxes[p.type] = [b.x, b.y, b.w, b.h]; } });
  // The scales' mapping from data to page pixels: where data 0 and 1 lie on each axis.
  const ctx = plot.context(), scales = [ctx.sx.to_pix(0), ctx.sx.to_pix(1), ctx.sy.to_pix(0), ctx.sy.to_pix(1)];
  await e2e_report({ kind: 'painted', area: [area.x, area.y, area.w, area.h], boxes, error: plot.error, scales,
    size: [plot.width, plot.height], times,
    plotters: plot.plotters.map((p) => [p.type, (p.ys || p.heights || []).length]) });
})().catch((e) => e2e_report({ kind: 'error', error: 'watcher: ' + e }));)JS";
}

// Binding callback: `arg` is the slot PlotWindow allocated, and `request` is the JSON array of the
// call's arguments, of which only the first is kept. A parse failure or an empty array is logged
// as an "error" report instead, so ScriptErrors shows it.
void Report(const char* id, const char* request, void* arg)
{
    auto* window = static_cast<std::pair<webview_t, std::vector<json>*>*>(arg);
    try {
        window->second->push_back(json::parse(request).at(0));
    } catch (const std::exception& e) {
        window->second->push_back(json { { "kind", "error" }, { "error", std::string("bad report: ") + e.what() } });
    }
    // Answers every call with status 0 and true, so the page's `await e2e_report(...)` always
    // resolves.
    webview_return(window->first, id, 0, "true");
}

} // namespace

// The environment is set before the GTK backend is created so that GTK connects to the virtual
// display over X11 rather than Wayland, without the accessibility bridge. Any failing step returns
// false with `why` filled, and the backend is installed only once it exists.
bool StartWebViewsOnDisplay(VirtualDisplay& display, std::string& why)
{
    if (!display.Start(why))
        return false;
    setenv("DISPLAY", display.Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    auto backend = ui::CreateGtkBackend(why);
    if (!backend)
        return false;
    ui::SetBackend(backend);
    return vx::webview::InstallWebKitEngine(why);
}

// On failure gFramework stays null; on success the class object is registered for multiple use and
// its reference is kept until RevokeHostFramework.
void RegisterHostFramework()
{
    void* framework = nullptr;
    if (DllGetClassObject(CLSID_CAFFrameWork, IUnknown::kIid, &framework) != S_OK)
        return;
    gFramework = static_cast<IUnknown*>(framework);
    CoRegisterClassObject(CLSID_CAFFrameWork, gFramework, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &gFrameworkCookie);
}

// Undoes RegisterHostFramework in order: the host's registrations, then the class registration,
// then the reference.
void RevokeHostFramework()
{
    if (!gFramework)
        return;
    caf::ReleaseRegistrations();
    CoRevokeClassObject(gFrameworkCookie);
    gFramework->Release();
    gFramework = nullptr;
}

// The tests run even when the web views did not start: `ready` and `why` let each test skip or
// fail with the reason.
void RunWebViewTestsOnDisplay(
    const std::string& homePrefix, int seconds, bool withFramework, bool& ready, std::string& why)
{
    // WebKit's processes write caches and settings under the XDG folders: a fresh home per run.
    TemporaryHome home(homePrefix);
    home.Apply();
    VirtualDisplay display;
    ready = StartWebViewsOnDisplay(display, why);
    if (withFramework)
        RegisterHostFramework();
    // The watchdog is given the display and the home, and is installed only once both exist.
    InstallWatchdog(seconds, &display, &home);
    const int result = RUN_ALL_TESTS();
    if (withFramework)
        RevokeHostFramework();
    ExitAfterTests(result, display, home);
}

// ---- Sources -----------------------------------------------------------------------------------

SeriesSource::SeriesSource(std::vector<float> values, std::vector<std::wstring> labels)
    : mValues(std::move(values))
    , mLabels(std::move(labels))
{
}

// A source without labels refuses IEtchEnum, so the control sees only a number enumerator; with
// labels the base class answers it.
HRESULT SeriesSource::QueryInterface(REFIID iid, void** out)
{
    if (mLabels.empty() && iid == KEL::IEtchEnum::kIid) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return SimpleUnknownImp2::QueryInterface(iid, out);
}

HRESULT SeriesSource::Clone(IEnumFloatEx** out)
{
    *out = nullptr;
    return E_NOTIMPL;
}

// Clamps the new position to [0, size], computed in 64 bits so that position plus count cannot
// overflow. With 300 values at position 290, Skip(20) moves 10 and returns S_FALSE; at position 5,
// Skip(-10) moves -5.
HRESULT SeriesSource::Skip(LONG count, LONG* skipped)
{
    const std::int64_t target
        = std::clamp<std::int64_t>(std::int64_t(mPosition) + count, 0, std::int64_t(mValues.size()));
    *skipped = static_cast<LONG>(target - mPosition);
    mPosition = static_cast<LONG>(target);
    return *skipped == count ? S_OK : S_FALSE;
}

HRESULT SeriesSource::GetPosition(LONG* position)
{
    *position = mPosition;
    return S_OK;
}

// Reports the series as not sampled.
HRESULT SeriesSource::GetSampledFlag(WORD* flag)
{
    *flag = 0;
    return S_FALSE;
}

HRESULT SeriesSource::GetExtent(std::int64_t* extent)
{
    *extent = static_cast<std::int64_t>(mValues.size());
    return S_OK;
}

// blocksRead counts calls, data or not, so a test can tell the control asked. At the end n is 0,
// and the call returns S_OK with nothing fetched. It relies on mPosition never passing the size,
// which Skip and Next keep.
HRESULT SeriesSource::Next(ULONG count, float* values, ULONG* fetched)
{
    ++blocksRead;
    const std::size_t n = std::min<std::size_t>(count, mValues.size() - std::size_t(mPosition));
    std::copy_n(mValues.begin() + mPosition, n, values);
    mPosition += static_cast<LONG>(n);
    *fetched = static_cast<ULONG>(n);
    return S_OK;
}

// Labels are looked up by element index; anything outside them is E_INVALIDARG.
HRESULT SeriesSource::GetElementText(LONG index, KEL::String* text)
{
    if (index < 0 || std::size_t(index) >= mLabels.size())
        return E_INVALIDARG;
    *text = KEL::String(mLabels[std::size_t(index)]);
    return S_OK;
}

// ---- Notifications -----------------------------------------------------------------------------

HRESULT NoticeLog::OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG value)
{
    using namespace KEL;
    // The kind is the low 16 bits of the event id, and `value` is read as the notice struct
    // belonging to that kind. Its strings and numbers are copied into the PlotNotice, so the log
    // holds its own data. A kind not listed is logged with no texts or values.
    PlotNotice n;
    n.kind = eventId & 0xFFFF;
    switch (n.kind) {
    case kCompileMarkup:
        n.flag = reinterpret_cast<const EtchCompileNotice*>(value)->success;
        break;
    case kBadPlotterProperty: {
        const auto& p = *reinterpret_cast<const EtchBadPropertyNotice*>(value);
        n.texts = { Utf8(p.plotter), Utf8(p.property), Utf8(p.expectedType), Utf8(p.defaultValue) };
        break;
    }
    case kSetSVG: {
        const auto& p = *reinterpret_cast<const EtchSvgNotice*>(value);
        n.texts = { Utf8(p.plotId), Utf8(p.kind), Utf8(p.svg) };
        break;
    }
    case kVLinesDragged:
    case kBoxResized:
    case kZoomLevelChanged: {
        const auto& p = *reinterpret_cast<const EtchValuesNotice*>(value);
        n.texts = { Utf8(p.id) };
        n.values.assign(p.values, p.values + p.count);
        break;
    }
    case kXScalingChanged:
    case kYScalingChanged: {
        const auto& p = *reinterpret_cast<const EtchScalingNotice*>(value);
        n.texts = { Utf8(p.id) };
        // Scaling notices copy count + 1 values, one more than the other value notices do.
        n.values.assign(p.values, p.values + p.count + 1);
        n.flag = p.autoScale;
        break;
    }
    case kRegionPosChanged: {
        const auto& p = *reinterpret_cast<const EtchRegionPosNotice*>(value);
        n.texts = { Utf8(p.regionId) };
        n.values = { p.xPercent, p.yPercent };
        break;
    }
    default:
        break;
    }
    notices.push_back(std::move(n));
    return S_OK;
}

// Copies the notices of one kind, in the order they arrived.
std::vector<PlotNotice> NoticeLog::Of(unsigned kind) const
{
    std::vector<PlotNotice> found;
    std::copy_if(
        notices.begin(), notices.end(), std::back_inserter(found), [&](const PlotNotice& n) { return n.kind == kind; });
    return found;
}

// ---- The window --------------------------------------------------------------------------------

namespace {

// The registrar of the host's process, reached as an extension reaches it: the receiver the
// shared host object names for the settings registrar's messages.
vx::com::Ref<IUnknown> HostRegistrar()
{
    // The message id puts the settings registrar's type index in the high word and kPlotYRange in
    // the low word. The Ref is empty when there is no shared host object or it names no receiver.
    vx::com::Ref<IUnknown> registrar;
    ISharedHostObject* shared = CAFFrameWork::GetSharedHostObject();
    const DWORD anyMessage = (DWORD(TypeIndexOf<&GUID_SettingsRegistrar>::Get()) << 16) | vx::hf::kPlotYRange;
    if (shared)
        shared->GetMessageReceiver(anyMessage, L"", GUID_SettingsRegistrar, registrar.Put());
    return registrar;
}

// The control's host object, as the host document of a window that keeps no registrar of its
// own: its settings object and its message chain are the host's registrar of the process.
class ViewHostObject final : public IRecordingDocument {
public:
    // IMessageHandler is forwarded to the process's registrar, so the control's messages reach it;
    // this object itself answers only IUnknown and IRecordingDocument.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IMessageHandler::kIid) {
            const auto registrar = HostRegistrar();
            return registrar ? registrar->QueryInterface(iid, out) : E_NOINTERFACE;
        }
        if (iid != IUnknown::kIid && iid != IRecordingDocument::kIid)
            return E_NOINTERFACE;
        *out = static_cast<IRecordingDocument*>(this);
        return S_OK;
    }
    // Fixed counts: the one instance is a global, never deleted.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTimeDisplayMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT PositionToText(std::int64_t, DWORD, DWORD, IKELString**) override { return E_NOTIMPL; }
    // Hands the caller the registrar's reference through Detach; E_FAIL when there is none.
    HRESULT GetSettingsObject(IUnknown** out) override
    {
        *out = HostRegistrar().Detach();
        return *out ? S_OK : E_FAIL;
    }
    LONG CanSample() override { return 0; }
};

ViewHostObject gViewHost;

// Unique within the process, e.g. e2e_plot_1, then e2e_plot_2, so each window's page plots under
// its own id.
std::wstring NextPlotId()
{
    static int next = 1;
    return L"e2e_plot_" + std::to_wstring(next++);
}

} // namespace

// Ok() is false unless every step succeeds. The notice log is attached before Create, and the
// error hooks are evaluated only after the binding they report through exists.
PlotWindow::PlotWindow(const std::wstring& title, int x, int y, int width, int height)
{
    static const bool registered = ui::RegisterClass({ kFrameClass, 0, ui::DefWindowProc });
    (void)registered;
    mFrame = ui::CreateWindowEx(0, kFrameClass, title.c_str(), ui::WS_OVERLAPPED | ui::WS_CAPTION | ui::WS_VISIBLE, x,
        y, width, height, nullptr, 0, nullptr);
    if (!mFrame)
        return;
    mControl = std::make_unique<KEL::EtchWvControl>(&gViewHost);
    mNotices = new NoticeLog;
    mControl->Attach(mNotices);
    if (!mControl->Create(mFrame))
        return;
    mControl->SetPlotId(KEL::String(NextPlotId()));
    // The report binding lives as long as the web view, which the control never destroys.
    auto* slot = new std::pair<webview_t, std::vector<json>*>(mControl->GetWebView(), &mReports);
    mOk = webview_bind(mControl->GetWebView(), "e2e_report", &Report, slot) == WEBVIEW_ERROR_OK;
    mOk = mOk && mControl->ExecJavaScript(Script(kErrorHooks));
}

// The binding, the log and the data sources are let go before the control is destroyed. Only then
// are the window's own references to the log and sources released.
PlotWindow::~PlotWindow()
{
    if (mControl) {
        if (mControl->GetWebView())
            webview_unbind(mControl->GetWebView(), "e2e_report");
        mControl->Detach(mNotices);
        mControl->ClearDataSources();
        mControl.reset();
    }
    if (mNotices)
        mNotices->Release();
    for (SeriesSource* s : mSources)
        s->Release();
    if (mFrame && ui::IsWindow(mFrame))
        ui::DestroyWindow(mFrame);
    // The web view's last evaluations (the bindings taken from the page) end with it: their
    // complaints belong to this window, not to the next one.
    ui::RunGtkUntil([] { return false; }, 300);
}

// The window keeps the reference from new until its destructor; the returned pointer lets a test
// check blocksRead. Needs a window whose control was created.
SeriesSource* PlotWindow::AddSource(
    const std::wstring& dataId, std::vector<float> values, std::vector<std::wstring> labels)
{
    auto* source = new SeriesSource(std::move(values), std::move(labels));
    mSources.push_back(source);
    mControl->SetEnumSource(KEL::String(dataId), source);
    return source;
}

// The watcher must follow SetMarkup: it waits for the generation this markup started. False when
// either step fails.
bool PlotWindow::SetMarkupAndWatch(const std::wstring& markup, const std::string& then)
{
    if (!mControl->SetMarkup(KEL::String(markup)))
        return false;
    return mControl->ExecJavaScript(Script(WatcherScript(then)));
}

// Pumps GTK until a report of `kind` is present, counting reports that came before the call. Gives
// the first such report, or nothing once timeoutMs passes.
std::optional<json> PlotWindow::WaitForReport(const std::string& kind, int timeoutMs)
{
    std::optional<json> found;
    ui::RunGtkUntil(
        [&] {
            for (const json& r : mReports)
                if (r.value("kind", "") == kind) {
                    found = r;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

// The same wait over the notice log: the first notice of `kind`, or nothing on timeout.
std::optional<PlotNotice> PlotWindow::WaitForNotice(unsigned kind, int timeoutMs)
{
    std::optional<PlotNotice> found;
    ui::RunGtkUntil(
        [&] {
            for (const PlotNotice& n : mNotices->notices)
                if (n.kind == kind) {
                    found = n;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

std::vector<std::string> PlotWindow::ScriptErrors() const
{
    std::vector<std::string> errors;
    for (const json& r : mReports)
        if (r.value("kind", "") == "error")
            errors.push_back(r.value("error", ""));
    return errors;
}

ui::BitmapPtr PlotWindow::Screenshot() const
{
    return ui::ScreenshotWindow(mFrame);
}

// ---- Probes ------------------------------------------------------------------------------------

int CountNear(const ui::Bitmap& image, const ui::Rect& area, ui::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = std::max(0, area.top); y < std::min(image.Height(), area.bottom); ++y)
        for (int x = std::max(0, area.left); x < std::min(image.Width(), area.right); ++x) {
            const ui::Colour c = image.Pixel(x, y);
            if (std::abs(c.Red() - colour.Red()) <= tolerance && std::abs(c.Green() - colour.Green()) <= tolerance
                && std::abs(c.Blue() - colour.Blue()) <= tolerance)
                ++count;
        }
    return count;
}

// A pixel counts only when all three components are strictly below `level`.
int CountDark(const ui::Bitmap& image, const ui::Rect& area, int level)
{
    int count = 0;
    for (int y = std::max(0, area.top); y < std::min(image.Height(), area.bottom); ++y)
        for (int x = std::max(0, area.left); x < std::min(image.Width(), area.right); ++x) {
            const ui::Colour c = image.Pixel(x, y);
            if (c.Red() < level && c.Green() < level && c.Blue() < level)
                ++count;
        }
    return count;
}

// `alpha` runs from 0 to 255, and the division truncates. Pure blue at 0x40 gives 0 * 64 + 255 *
// 191 = 48705 / 255 = 191 for red and green, and 255 for blue: (191, 191, 255).
ui::Colour OverWhite(ui::Colour colour, int alpha)
{
    const auto mix
        = [&](int channel) { return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha)) / 255); };
    return ui::Colour::Rgb(mix(colour.Red()), mix(colour.Green()), mix(colour.Blue()));
}

// Rounds x, y, w, h and shrinks each side by `inset`. For [10.4, 20.6, 100, 50] with inset 3, the
// rect is left 13, top 24, right 107, bottom 68.
ui::Rect RectOf(const json& xywh, int inset)
{
    const auto at = [&](int i) { return static_cast<int>(std::lround(xywh.at(i).get<double>())); };
    return ui::Rect { at(0) + inset, at(1) + inset, at(0) + at(2) - inset, at(1) + at(3) - inset };
}

} // namespace vx::e2e
