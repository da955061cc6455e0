/*
 * Opens, orders, places and closes the frames that show an extension's document views, and routes
 * commands, messages and notifications to those views. mSites keeps the frames in order, and its
 * last frame that still has views is the one Copy, Print and the active-view calls act on. Open
 * appends a site, activation moves a site to the end through BringToEnd, and closed frames stay in
 * the list without views until CloseAll. mClassNames and mClassIds map each site's raw pointer to
 * its view class name and id, for placing frames, keeping sizes and bringing an open view forward.
 * Calls that tell views something walk a held copy of the views, since a view may close meanwhile.
 */
#include "host/varnex/views/ViewFrames.h"

#include <algorithm>
#include <chrono>

#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/caf/FrameworkServices.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "plotcontrol/svg/PlotOutput.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex {

namespace {
using vx::com::Query;
using vx::com::Ref;

std::wstring TitleOf(IDocView2* view)
{
    IKELString* title = nullptr;
    // Empty for a null view or a failing GetTitle, so the frame's caption is then blank.
    if (!view || FAILED(view->GetTitle(&title)))
        return {};
    KEL::String text;
    text.AssignRep(title);
    return text.ToWString();
}

// The latch reset the plot views answer once every view has had the change, and once a view has
// opened.
constexpr DWORD kResetRefreshLatch = 0x8001000Cu;
} // namespace

ViewFrames::ViewFrames(std::vector<IUnknown*> classObjects, IUnknown* document, IUnknown* hostDocument)
    : mClassObjects(std::move(classObjects))
    , mDocument(document)
    , mHostDocument(hostDocument)
{
}

ViewFrames::~ViewFrames()
{
    CloseAll();
}

void ViewFrames::CloseAll()
{
    // A frame that closes makes another the active one: none of them reorders the list meanwhile.
    for (const auto& site : mSites) {
        // Without its closing listener, a frame closing here does not keep its size a second time
        // after the KeepSizeOf just below.
        site->SetActivationListener(nullptr);
        site->SetClosingListener(nullptr);
        // Frames that close with their main window keep their sizes as those the user closes do.
        if (!site->Views().empty())
            KeepSizeOf(site.Get());
    }
    // Sites are closed newest first, and each site's reference is dropped right after its views
    // close.
    for (auto it = mSites.rbegin(); it != mSites.rend(); ++it) {
        (*it)->CloseViews();
        *it = {};
    }
    mSites.clear();
    // The maps are keyed by raw site pointers, and clearing them means a later site at a reused
    // address finds no old entry.
    mClassIds.clear();
    mClassNames.clear();
}

HRESULT ViewFrames::Open(DWORD classId)
{
    Ref<IDocViewClass> viewClass;
    // The first class object that answers IDocViewClass with the id is used.
    for (IUnknown* object : mClassObjects) {
        auto c = Query<IDocViewClass>(object);
        DWORD id = 0;
        if (c && SUCCEEDED(c->GetClassId(&id)) && id == classId) {
            viewClass = std::move(c);
            break;
        }
    }
    if (!viewClass)
        return E_INVALIDARG;
    // A view of the class already open comes forward instead of a second one; it becomes the one
    // Copy and Print act on.
    for (auto it = mSites.begin(); it != mSites.end(); ++it) {
        Ref<caf::HostViewSite> open = *it;
        const auto known = mClassIds.find(open.Get());
        // A site is skipped when it has no recorded id, shows another class, has had its views
        // closed, or has lost its frame window.
        if (known == mClassIds.end() || known->second != classId || open->Views().empty()
            || !vx::ui::IsWindow(open->Frame()))
            continue;
        BringToEnd(open.Get());
        vx::ui::ShowWindow(open->Frame(), vx::ui::SW_SHOW);
        vx::ui::SetForegroundWindow(open->Frame());
        return S_OK;
    }
    auto site = vx::com::MakeRef<caf::HostViewSite>(mDocument);
    HRESULT hr = E_FAIL;
    IDocView2* view = site->OpenView(viewClass.Get(), &hr, mHostDocument);
    viewClass = {};
    if (FAILED(hr) || !view)
        return FAILED(hr) ? hr : E_FAIL;
    // The view drew what there is as it opened, and latched as after a change: its opening is
    // over, so the document's next change reaches it.
    SendCommand(view, kResetRefreshLatch);
    vx::ui::SetWindowText(site->Frame(), TitleOf(view));
    const std::wstring className = ClassNameOf(view);
    // The frame is placed before it is shown, so it appears at its place and size at once.
    PlaceNewFrame(site->Frame(), className);
    mClassNames[site.Get()] = className;
    // When the user closes the frame, the listener keeps its size under the class name recorded
    // just above.
    site->SetClosingListener([this, closing = site.Get()] { KeepSizeOf(closing); });
    vx::ui::ShowWindow(site->Frame(), vx::ui::SW_SHOW);
    vx::ui::UpdateWindow(site->Frame());
    mClassIds[site.Get()] = classId;
    // The frame the user brings to the front (a click in it, its title bar) is the one Copy and
    // Print act on from then on.
    site->SetActivationListener([this, chosen = site.Get()] {
        BringToEnd(chosen);
        if (mChosen)
            mChosen();
    });
    mSites.push_back(std::move(site));
    return S_OK;
}

vx::ui::Rect ViewFrames::PlaceFrame(
    const vx::ui::Rect& main, vx::ui::Size size, const vx::ui::Rect& workArea, int opened)
{
    // Apart from the main window by a frame's border, and each further frame a title bar's height
    // further on.
    constexpr int kGap = 16, kStep = 32;
    // Sizes are cut to the work area first, so the later clamps have room for the whole frame.
    const int w = std::clamp(size.cx, 1, std::max(1, workArea.Width()));
    const int h = std::clamp(size.cy, 1, std::max(1, workArea.Height()));
    // Example: with main (100,100)-(500,400), a 300x200 frame, work area (0,0)-(1000,800) and one
    // frame open, step is 32 and the frame goes to (516,132), which fits. With the work area's
    // right edge at 700, 816 overflows, the left side gives -216, so the frame cascades to
    // (164,164).
    const int step = kStep * std::max(0, opened);
    int x = main.right + kGap, y = main.top + step;
    if (x + w > workArea.right) {
        x = main.left - kGap - w;
        if (x < workArea.left) {
            x = main.left + kStep + step;
            y = main.top + kStep + step;
        }
    }
    x = std::clamp(x, workArea.left, workArea.right - w);
    y = std::clamp(y, workArea.top, workArea.bottom - h);
    return vx::ui::Rect::FromPointSize({ x, y }, { w, h });
}

void ViewFrames::PlaceNewFrame(vx::ui::HWND frame, const std::wstring& viewClass) const
{
    vx::ui::Rect now;
    vx::ui::GetWindowRect(frame, &now);
    vx::ui::Size size = now.GetSize();
    // A size kept for the class replaces the frame's own size, whether or not there is a main
    // window.
    if (mSizes)
        if (const auto kept = mSizes->Find(viewClass))
            size = *kept;
    const vx::ui::HWND main = mMainWindow ? mMainWindow() : nullptr;
    vx::ui::Rect mainRect;
    if (!main || !vx::ui::GetWindowRect(main, &mainRect)) {
        // Without a main window only the size changes, and the frame keeps the position it had.
        vx::ui::MoveWindow(frame, now.left, now.top, size.cx, size.cy, false);
        return;
    }
    vx::ui::Monitor screen;
    vx::ui::GetMonitorInfo(vx::ui::MonitorFromWindow(main, vx::ui::MONITOR_DEFAULTTONEAREST), &screen);
    int opened = 0;
    // Only sites with views and a live frame are counted; the new site is not in mSites yet, so
    // the first frame gets opened 0.
    for (const auto& site : mSites)
        opened += !site->Views().empty() && vx::ui::IsWindow(site->Frame());
    const vx::ui::Rect place = PlaceFrame(mainRect, size, screen.workArea, opened);
    vx::ui::MoveWindow(frame, place.left, place.top, place.Width(), place.Height(), false);
}

void ViewFrames::KeepSizeOf(const caf::HostViewSite* site) const
{
    const auto name = mClassNames.find(site);
    vx::ui::Rect frame;
    // Nothing is kept without a sizes store, a class name recorded by Open, or a readable frame
    // rectangle.
    if (!mSizes || name == mClassNames.end() || !vx::ui::GetWindowRect(site->Frame(), &frame))
        return;
    mSizes->Keep(name->second, frame.GetSize());
}

void ViewFrames::BringToEnd(const caf::HostViewSite* site)
{
    const auto it = std::find_if(mSites.begin(), mSites.end(), [site](const auto& s) { return s.Get() == site; });
    // Nothing moves when the site is not in the list or is already last.
    if (it == mSites.end() || it + 1 == mSites.end())
        return;
    Ref<caf::HostViewSite> moved = std::move(*it);
    mSites.erase(it);
    mSites.push_back(std::move(moved));
}

std::vector<Ref<IDocView2>> ViewFrames::HeldViews() const
{
    // A view may close while it is told: callers walk a copy of the list.
    std::vector<Ref<IDocView2>> views;
    for (const auto& site : mSites)
        for (IDocView2* view : site->Views())
            views.emplace_back(view);
    return views;
}

HRESULT ViewFrames::SendMessageTo(IDocView2* view, DWORD messageId, DWORD code)
{
    const auto handler = Query<IMessageHandler>(view);
    if (!handler)
        return E_FAIL;
    const auto message = vx::com::MakeRef<caf::HostMessage>(0, messageId, code, nullptr);
    return handler->HandleMessage(message.Get());
}

void ViewFrames::DeliverUpdate(DWORD messageId, DWORD code)
{
    // Every view gets the update before any latch is reset; one held copy serves both passes, so a
    // view that closed in the first pass still gets its reset.
    const std::vector<Ref<IDocView2>> views = HeldViews();
    for (const auto& view : views)
        SendMessageTo(view.Get(), messageId, code);
    for (const auto& view : views)
        SendCommand(view.Get(), kResetRefreshLatch);
}

HRESULT ViewFrames::SendCommand(IDocView2* view, DWORD command)
{
    const auto handler = Query<ICAFCommandHandler>(view);
    // A view with no handler counts as not taken (S_FALSE); otherwise the handler's own result is
    // returned, and CopySvg counts only S_OK as taken.
    if (!handler)
        return S_FALSE;
    return handler->OnCommand(command);
}

std::string ViewFrames::CopySvg(IDocView2* view, DWORD copyCommand, int waitMs, bool* taken)
{
    namespace ui = vx::ui;
    const unsigned format = KEL::SvgClipboardFormat();
    if (ui::OpenClipboard(nullptr)) {
        // The clipboard is emptied first, so a picture left by an earlier copy is not read as this
        // one's.
        ui::EmptyClipboard();
        ui::CloseClipboard();
    }
    const bool took = SendCommand(view, copyCommand) == S_OK;
    if (taken)
        *taken = took;
    if (!took)
        return {};
    ui::RunGtkUntil([&] { return ui::IsClipboardFormatAvailable(format); }, waitMs);
    std::string svg;
    if (ui::OpenClipboard(nullptr)) {
        if (auto bytes = ui::GetClipboardData(format))
            svg.assign(bytes->begin(), bytes->end());
        ui::CloseClipboard();
    }
    // Trailing NUL bytes of the clipboard data are dropped from the text.
    while (!svg.empty() && svg.back() == '\0')
        svg.pop_back();
    return svg;
}

bool ViewFrames::AwaitPlotsDrawn(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Without a plot copy command there is nothing to ask the views for, so it reports success at
    // once.
    if (!mPlotCopy)
        return true;
    for (const auto& view : HeldViews()) {
        // One deadline covers all views. Each view is asked again while it takes the copy but
        // gives no picture, and each try waits at most 2000 ms of the time left, so a timeout of
        // 5000 allows tries of 2000, 2000 and about 1000.
        for (bool taken = true; taken;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            // A view that takes no plot copy (the report) has no plot to wait for.
            if (!CopySvg(view.Get(), mPlotCopy, static_cast<int>(std::min<long long>(left, 2000)), &taken).empty())
                break;
        }
    }
    return true;
}

IDocView2* ViewFrames::LastView() const
{
    // Sites whose views were closed are passed over; the result is the last view of the newest
    // site that still has any.
    for (auto it = mSites.rbegin(); it != mSites.rend(); ++it)
        if (!(*it)->Views().empty())
            return (*it)->Views().back();
    return nullptr;
}

std::wstring ViewFrames::ClassNameOf(IDocView2* view)
{
    KEL::String name;
    Ref<IUnknown> object;
    // The name comes from the view's class object, and any failing step leaves it empty.
    if (view && SUCCEEDED(view->GetViewClass(object.Put())) && object) {
        if (const auto viewClass = Query<IDocViewClass>(object.Get())) {
            IKELString* rep = nullptr;
            if (SUCCEEDED(viewClass->GetName(&rep)))
                name.AssignRep(rep);
        }
    }
    return name.ToWString();
}

HRESULT ViewFrames::RunMenuCommand(MenuCommand command)
{
    constexpr DWORD kPlotPrint = 0x80010008u, kReportCopy = 0x80010008u, kReportPrint = 0x8001000Bu;
    IDocView2* view = LastView();
    if (!view)
        return S_FALSE;
    // The report view takes Copy and Print as messages, as its event table has them.
    if (ClassNameOf(view) == L"HRV Report View")
        return SendToActiveView(command == MenuCommand::Copy ? kReportCopy : kReportPrint);
    DWORD id = 0;
    // With no plot copy command set, id stays 0 and Copy returns S_FALSE without sending anything.
    if (command == MenuCommand::Copy)
        id = mPlotCopy;
    else
        id = kPlotPrint;
    return id ? SendCommand(view, id) : S_FALSE;
}

std::string ViewFrames::Screenshots(const std::string& folder) const
{
    // Frames open on top of each other: each is shot alone, with the others hidden meanwhile, so
    // the picture is the view's own and not what covers it. A frame shown becomes the active one
    // and moves to the end of the list: the walk goes over a copy.
    std::string failed;
    const std::vector<Ref<caf::HostViewSite>> sites = mSites;
    for (const auto& site : sites) {
        for (const auto& other : sites)
            vx::ui::ShowWindow(other->Frame(), other.Get() == site.Get() ? vx::ui::SW_SHOW : vx::ui::SW_HIDE);
        // The GTK loop runs for 800 ms with no stop condition, which gives the frame just shown
        // time to draw before the shot.
        vx::ui::RunGtkUntil([] { return false; }, 800);
        for (IDocView2* view : site->Views()) {
            const std::wstring name = ClassNameOf(view);
            const std::string file = folder + "/" + KEL::Utf16ToUtf8(name.c_str(), name.size()) + ".png";
            vx::ui::BitmapPtr shot = vx::ui::ScreenshotWindow(site->Frame());
            // Only the first failure is reported, but every frame is still shot, and all frames
            // are shown again afterwards.
            if ((!shot || !shot->SavePng(file)) && failed.empty())
                failed = "cannot write the screenshot " + file;
        }
    }
    for (const auto& site : sites)
        vx::ui::ShowWindow(site->Frame(), vx::ui::SW_SHOW);
    return failed;
}

std::wstring ViewFrames::Describe() const
{
    std::wstring text;
    for (const auto& site : mSites)
        for (IDocView2* view : site->Views()) {
            const vx::ui::HWND client = site->ClientWindowOf(view);
            // The size printed is the right and bottom of the client rectangle of the client
            // window's first child, or "no window" when there is no such child.
            const vx::ui::HWND window = client ? vx::ui::GetWindow(client, vx::ui::GW_CHILD) : nullptr;
            vx::ui::Rect area;
            if (window)
                vx::ui::GetClientRect(window, &area);
            text += L"View: " + TitleOf(view) + L" ("
                + (window ? std::to_wstring(area.right) + L"x" + std::to_wstring(area.bottom) : L"no window") + L")\n";
        }
    return text;
}

void ViewFrames::Notify(DWORD eventId, ULONGLONG value)
{
    for (const auto& view : HeldViews())
        if (const auto observer = Query<IObserver>(view.Get()))
            observer->OnNotify(nullptr, eventId, 0, value);
}

vx::ui::HWND ViewFrames::ActiveFrame() const
{
    // This uses the same choice as LastView: the newest site that still has views.
    for (auto site = mSites.rbegin(); site != mSites.rend(); ++site)
        if (!(*site)->Views().empty())
            return (*site)->Frame();
    return nullptr;
}

HRESULT ViewFrames::SendToActiveView(DWORD messageId)
{
    IDocView2* view = LastView();
    if (!Query<IMessageHandler>(view))
        return E_FAIL;
    // Only a handler answer of exactly 1 counts as taken; any other answer, S_OK included, gives
    // S_FALSE.
    return SendMessageTo(view, messageId, 0) == 1 ? S_OK : S_FALSE;
}

namespace {
// Records the text and state a view's OnCommandEnable gives; answered tells whether Enable was
// called at all.
class Enabler final : public SimpleUnknownImp1<ICommandEnabler, 0> {
public:
    HRESULT SetText(const wchar_t* t) override
    {
        text = t ? t : L"";
        return S_OK;
    }
    HRESULT Enable(WORD e) override
    {
        enabled = e != 0;
        answered = true;
        return S_OK;
    }
    std::wstring text;
    bool enabled = false;
    bool answered = false;
};
} // namespace

bool ViewFrames::EnableOnActiveView(DWORD commandId, bool& enabled, std::wstring& text)
{
    const auto handler = Query<ICAFCommandHandler>(LastView());
    if (!handler)
        return false;
    const auto enabler = vx::com::MakeRef<Enabler>();
    const HRESULT hr = handler->OnCommandEnable(commandId, enabler.Get());
    // Both S_OK and a call to Enable are needed; otherwise enabled and text stay as the caller had
    // them.
    const bool answered = hr == S_OK && enabler->answered;
    if (answered) {
        enabled = enabler->enabled;
        text = enabler->text;
    }
    return answered;
}

} // namespace varnex
