// The scripted run (--run, --send, --drag, --play, the screenshots, --exit) and the requests of --listen.
#include "host/varnex/desktop/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <poll.h>
#include <unistd.h>

#include "com/Bstr.h"
#include "controls/GadgetWindow.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "host/recording/Import.h"
#include "host/tracedraw/TraceHost.h"
#include "host/varnex/desktop/DialogActions.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/MessageClassInterfaces.h"
#include "tracedraw/DataPane.h"
#include "tracedraw/PaneControls.h"
#include "tracedraw/TimeScale.h"
#include "ui/Controls.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

namespace {

// Clicks the marker of the `index`-th comment drawn on the chart, as the user would.
bool ClickComment(Session& s, std::size_t index)
{
    ui::Point at;
    if (!s.comments || !s.comments->MarkerCentre(index, at))
        return false;
    ui::ClientToScreen(s.chart->Handle(), &at);
    ui::ScreenToClient(s.frame, &at);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONDOWN, at, ui::MK_LBUTTON);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONUP, at);
    return true;
}

// Waits until every open plot's page has drawn its data; false, with the reason said, when one
// has not after two minutes.
bool AwaitViewsDrawn(ViewFrames& views, std::ostream& err)
{
    constexpr int kDrawingLimitMs = 120000;
    if (views.AwaitPlotsDrawn(kDrawingLimitMs))
        return true;
    Fail(err, "a plot's page did not draw its data within " + std::to_string(kDrawingLimitMs / 1000) + " s");
    return false;
}

// The answers of --listen: places in screen coordinates ("left top right bottom").
std::string Place(const ui::Rect& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " "
        + std::to_string(r.bottom);
}

std::string Utf8(const std::wstring& text)
{
    return KEL::Utf16ToUtf8(text.c_str(), text.size());
}

// The trace windows inside a dialog (a settings dialog's preview): the buttons of their strips,
// "gadget ID PLACE CHECKED PRESSED ENABLED" as each strip tells them, and their amplitude scales,
// "scale NUMBER PLACE SHOWN BOTTOM TOP UNIT", the host's own scale objects.
void WriteTraceParts(ui::HWND parent, std::ostream& out)
{
    for (ui::HWND c = ui::GetWindow(parent, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
        ui::Rect r;
        ui::GetWindowRect(c, &r);
        const std::wstring kind = ui::GetClassName(c);
        if (kind.rfind(L"UxGadgetWindow", 0) == 0) {
            const auto count = ui::SendMessage(c, KELControls::kGadgetCountMessage, 0, 0);
            for (ui::WPARAM i = 0; i < static_cast<ui::WPARAM>(count); ++i) {
                KELControls::GadgetState gadget;
                if (!ui::SendMessage(c, KELControls::kGadgetInfoMessage, i, reinterpret_cast<ui::LPARAM>(&gadget)))
                    continue;
                ui::Point origin {};
                ui::ClientToScreen(c, &origin);
                const ui::Rect place = gadget.place.Offset(origin.x, origin.y);
                out << "gadget " << gadget.id << " " << Place(place) << " "
                    << ((gadget.state & KELControls::kGadgetChecked) != 0) << " "
                    << ((gadget.state & KELControls::kGadgetPressed) != 0) << " "
                    << ((gadget.state & KELControls::kGadgetEnabled) != 0) << "\n";
            }
        } else if (vx::host::HostScale* scale = vx::host::HostScale::FromWindow(c)) {
            vx::hf::DisplayRange range;
            scale->GetRange(&range);
            out << "scale " << scale->Number() << " " << Place(r) << " " << scale->Shown() << " " << range.bottom << " "
                << range.top << " " << Utf8(scale->Unit()) << "\n";
        }
        WriteTraceParts(c, out);
    }
}

// Lets the display show what changed (the scripted run has no user to wait for).
void Settle()
{
    ui::RunGtkUntil([] { return false; }, 300);
}

// A screenshot of the main frame; with a comment's popup open, of the part of the display that
// shows both.
bool SaveScreenshot(const Session& session, const std::string& file)
{
    ui::BitmapPtr shot;
    if (ui::HWND popup = session.comments ? session.comments->Popup() : nullptr; popup && ui::IsWindowVisible(popup)) {
        ui::Rect frameRect, popupRect;
        ui::GetWindowRect(session.frame, &frameRect);
        ui::GetWindowRect(popup, &popupRect);
        shot = ui::ScreenshotDisplay({ std::min(frameRect.left, popupRect.left), std::min(frameRect.top, popupRect.top),
            std::max(frameRect.right, popupRect.right), std::max(frameRect.bottom, popupRect.bottom) });
    } else {
        shot = ui::ScreenshotWindow(session.frame);
    }
    return shot && shot->SavePng(file);
}

// What the window showed, for whoever ran the script: the summary, the views, what Edit|Copy left
// on the clipboard (by format name), the status line and an open comment popup.
void PrintWhatItShowed(const Session& session, const ViewFrames& views)
{
    std::wstring viewLines = views.Describe();
    for (UINT format : ui::ClipboardFormats()) {
        const std::wstring name = ui::GetClipboardFormatName(format);
        if (!name.empty())
            viewLines += L"Clipboard: " + name + L"\n";
    }
    const std::wstring title = ui::GetWindowText(session.frame);
    std::cout << "Title: " << KEL::Utf16ToUtf8(title.c_str(), title.size()) << "\n"
              << KEL::Utf16ToUtf8(Describe(session).c_str(), Describe(session).size()) << "\n"
              << KEL::Utf16ToUtf8(viewLines.c_str(), viewLines.size())
              << KEL::Utf16ToUtf8(ui::GetWindowText(session.status).c_str(), ui::GetWindowText(session.status).size())
              << "\n";
    if (const std::wstring popup = session.comments ? session.comments->PopupSummary() : L""; !popup.empty())
        std::cout << "Comment popup: " << KEL::Utf16ToUtf8(popup.c_str(), popup.size()) << "\n";
}

// A named message sent from its text: "NAME" or "NAME ARGUMENT". The class object registered
// under the name makes the message from the argument (a text), and the framework routes it as
// it routes any message; the summary names it as it names a menu command. False with the reason
// when there is no such message, the class object refuses the argument, or the route fails.
bool SendNamedMessage(Session& s, const std::string& text, std::string& error)
{
    const std::size_t blank = text.find(' ');
    const std::wstring name = KEL::Utf8ToWide(text.substr(0, blank));
    const std::wstring argument = blank == std::string::npos ? std::wstring() : KEL::Utf8ToWide(text.substr(blank + 1));
    vx::com::Ref<IMsgIdMessageClassObject> messageClass;
    for (const caf::Registration& r : caf::Registrations()) {
        auto candidate = r.kind == caf::Registration::Kind::MessageClass ? Query<IMsgIdMessageClassObject>(r.object)
                                                                         : vx::com::Ref<IMsgIdMessageClassObject>();
        KEL::String registered;
        if (candidate && SUCCEEDED(candidate->GetName(&registered)) && registered.ToWString() == name) {
            messageClass = std::move(candidate);
            break;
        }
    }
    if (!messageClass) {
        error = "no named message " + text.substr(0, blank);
        return false;
    }
    VARIANT value;
    VariantInit(&value);
    if (blank != std::string::npos) {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(argument.c_str());
    }
    const MessageArguments arguments { &value, blank == std::string::npos ? 0u : 1u, 0 };
    Ref<IMessage> message;
    HRESULT hr = messageClass->CreateMessage(&arguments, message.Put());
    VariantClear(&value);
    if (FAILED(hr) || !message) {
        error = "the message " + text + " could not be made (" + Hex(hr) + ")";
        return false;
    }
    Ref<IMessageRouter> router;
    hr = DllGetClassObject(CLSID_CAFFrameWork, IMessageRouter::kIid, router.PutVoid());
    if (SUCCEEDED(hr) && router)
        hr = router->Route(message.Get(), nullptr);
    router = {};
    message = {};
    // The document's message handlers answer 1 (passed on) even when they acted: only a failure
    // of the route is one.
    if (FAILED(hr)) {
        error = "the message " + text + " could not be routed (" + Hex(hr) + ")";
        return false;
    }
    s.lastCommand = name;
    s.lastResult = hr;
    s.lastCancelled = false;
    s.lastUnchanged = false;
    ui::InvalidateRect(s.frame, nullptr, true);
    return true;
}

} // namespace

// A drag with the left button across the chart, as the window system delivers the user's.
void ScriptedDrag(Session& s, int from, int to)
{
    if (!s.chart)
        return;
    ui::Rect chart;
    ui::GetWindowRect(s.chart->Handle(), &chart);
    // The chart's place in the frame's client area, and the middle of its first strip.
    ui::Point origin { chart.left, chart.top };
    ui::ScreenToClient(s.frame, &origin);
    const ui::Rect strip = s.chart->Pane().ChannelStripCount() > 0 ? s.chart->Pane().ChannelStrip(0)->StripRect()
                                                                   : ui::Rect { 0, 0, 0, 40 };
    const int y = origin.y + (strip.top + strip.bottom) / 2;
    const auto at = [&](int x) { return ui::Point { origin.x + x, y }; };
    ui::InjectMouse(s.frame, ui::WM_MOUSEMOVE, at(from));
    ui::InjectMouse(s.frame, ui::WM_LBUTTONDOWN, at(from), ui::MK_LBUTTON);
    for (int step = 1; step <= 4; ++step)
        ui::InjectMouse(s.frame, ui::WM_MOUSEMOVE, at(from + (to - from) * step / 4), ui::MK_LBUTTON);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONUP, at(to));
}

void WriteState(Session& s, std::ostream& out)
{
    const auto screen = [](HWND window, ui::Rect r) {
        ui::Point origin {};
        ui::ClientToScreen(window, &origin);
        return r.Offset(origin.x, origin.y);
    };
    ui::Rect frame;
    ui::GetWindowRect(s.frame, &frame);
    out << "frame " << Place(frame) << "\n";
    if (s.chart) {
        HWND chart = s.chart->Handle();
        VarnDraw::DataPane& pane = s.chart->Pane();
        ui::Rect client;
        ui::GetClientRect(chart, &client);
        out << "chart " << Place(screen(chart, client)) << "\n";
        const int strips = pane.ChannelStripCount();
        for (int i = 0; i < strips; ++i)
            out << "strip " << i << " " << Place(screen(chart, pane.ChannelStrip(i)->StripRect())) << "\n";
        if (strips > 0)
            out << "plot "
                << Place(screen(chart,
                       { pane.PlotLeft(), pane.ChannelStrip(0)->StripRect().top, pane.PlotLeft() + pane.PlotWidth(),
                           pane.ChannelStrip(strips - 1)->StripRect().bottom }))
                << "\n";
        const ui::Rect axis = screen(chart, pane.TimeStrip()->StripRect());
        out << "timescale " << Place(axis) << "\n";
        out << "zoom " << Utf8(VarnDraw::ZoomControl::FormatRatio(pane.Compression())) << "\n";
        if (auto* bar = dynamic_cast<VarnDraw::ScrollBarWin*>(pane.GetScrollBar())) {
            ui::Rect r;
            ui::GetWindowRect(bar->Handle(), &r);
            ui::SCROLLINFO info;
            info.fMask = ui::SIF_ALL;
            bar->GetScrollInfo(info);
            out << "scrollbar " << Place(r) << " " << info.nMin << " " << info.nMax << " " << info.nPage << " "
                << info.nPos << "\n";
        }
        if (VarnDraw::TimeLabelDrawer* labels = pane.TimeStrip()->LabelDrawer())
            for (const auto& label : labels->DrawnLabels())
                out << "label " << axis.left + label.x << " " << Utf8(label.text) << "\n";
        out << "marks";
        ui::Point origin {};
        ui::ClientToScreen(chart, &origin);
        for (int x : s.chart->BeatMarksInView())
            out << " " << origin.x + x;
        out << "\n";
        // A beat's hint while its tooltip shows: where, and its text.
        if (const ui::Rect hint = s.chart->HintPlace(); !hint.IsEmpty()) {
            std::wstring text = s.chart->Hint();
            std::replace(text.begin(), text.end(), L'\n', L' ');
            out << "hint " << Place(hint) << " " << Utf8(text) << "\n";
        }
        const ui::Rect band = s.chart->SelectionBand();
        out << "selection " << (band.IsEmpty() ? std::string("none") : Place(screen(chart, band))) << "\n";
    }
    for (const ui::MenuItemPlace& item : ui::MenuItemPlaces(s.frame))
        if (item.shown)
            out << "menu " << Place(item.screen) << " " << item.enabled << " " << item.checked << " " << Utf8(item.path)
                << "\n";
    if (HWND popup = s.comments ? s.comments->Popup() : nullptr; popup && ui::IsWindowVisible(popup)) {
        ui::Rect r;
        ui::GetWindowRect(popup, &r);
        out << "popup " << Place(r) << " " << Utf8(s.comments->PopupSummary()) << "\n";
    }
    // The open views' frames, the one Copy and Print act on last; whether each is the active
    // window.
    if (s.views)
        for (const auto& site : s.views->Sites())
            if (!site->Views().empty() && ui::IsWindow(site->Frame())) {
                ui::Rect r;
                ui::GetWindowRect(site->Frame(), &r);
                out << "view " << Place(r) << " " << (ui::GetActiveWindow() == site->Frame()) << " "
                    << Utf8(ui::GetWindowText(site->Frame())) << "\n";
            }
    // Where the summary's text lies on the screen.
    ui::Rect text = SummaryText(s.frame, s);
    ui::Point textOrigin {};
    ui::ClientToScreen(s.frame, &textOrigin);
    out << "summarytext " << Place(text.Offset(textOrigin.x, textOrigin.y)) << "\n";
    std::wstring summary = Describe(s);
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find(L'\n', start), summary.size());
        out << "summary " << Utf8(summary.substr(start, end - start)) << "\n";
        start = end + 1;
    }
    out << "status " << Utf8(ui::GetWindowText(s.status)) << "\n";
    // A dialog in front (the window the user works in, when it is not a main window): its place
    // and title, and each of its controls by id with its place, class and words.
    HWND active = ui::GetActiveWindow();
    if (const HWND focus = ui::GetFocus(); (!active || ui::GetClassName(active) != ui::kDialogClass) && focus)
        active = ui::GetAncestor(focus, ui::GA_ROOT);
    if (active && ui::IsWindowVisible(active) && ui::GetClassName(active) == ui::kDialogClass) {
        ui::Rect r;
        ui::GetWindowRect(active, &r);
        out << "dialog " << Place(r) << " " << Utf8(ui::GetWindowText(active)) << "\n";
        if (const HWND focus = ui::GetFocus(); focus && ui::GetParent(focus) == active)
            out << "focus " << ui::GetDlgCtrlID(focus) << "\n";
        for (HWND c = ui::GetWindow(active, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
            ui::GetWindowRect(c, &r);
            std::wstring words = ui::GetWindowText(c);
            // A list's words are its chosen item's.
            if (ui::GetClassName(c) == ui::kComboBoxClass) {
                const ui::LRESULT chosen = ui::SendMessage(c, ui::CB_GETCURSEL, 0, 0);
                const ui::LRESULT length
                    = chosen >= 0 ? ui::SendMessage(c, ui::CB_GETLBTEXTLEN, static_cast<ui::WPARAM>(chosen), 0) : -1;
                words.assign(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, L'\0');
                if (length > 0)
                    ui::SendMessage(c, ui::CB_GETLBTEXT, static_cast<ui::WPARAM>(chosen),
                        reinterpret_cast<ui::LPARAM>(words.data()));
                words.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            }
            std::replace(words.begin(), words.end(), L'\n', L' ');
            out << "control " << ui::GetDlgCtrlID(c) << " " << Place(r) << " " << ui::IsWindowVisible(c) << " "
                << Utf8(ui::GetClassName(c)) << " " << Utf8(words) << "\n";
        }
        WriteTraceParts(active, out);
    }
    out << "end" << std::endl;
}

// Answers the requests that arrived on standard input since the last look (`pending` keeps an
// unfinished line). They act on the main window opened first, "state N" on the N-th of the
// Window menu. False at "quit" or the end of the input: the windows are to close.
bool AnswerRequests(std::string& pending, const MainWindows& windows)
{
    for (;;) {
        pollfd in { 0, POLLIN, 0 };
        if (::poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP)))
            break;
        char buffer[512];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            return false; // the other end went: the windows close as at "quit"
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string request = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::vector<Session*> open = windows.Open();
        if (open.empty())
            return false;
        Session& s = *open.front();
        if (request == "state" || request.rfind("state ", 0) == 0) {
            const std::size_t index = request == "state" ? 1 : std::strtoul(request.c_str() + 6, nullptr, 10);
            if (index >= 1 && index <= open.size())
                WriteState(*open[index - 1], std::cout);
            else
                std::cout << "no window " << request.substr(6) << "\nend" << std::endl;
        } else if (request == "windows") {
            // Each main window in the Window menu's order: whether it is the active window, its
            // place on the screen and its title.
            for (std::size_t i = 0; i < open.size(); ++i) {
                ui::Rect r;
                ui::GetWindowRect(open[i]->frame, &r);
                std::cout << "window " << i + 1 << " " << (ui::GetActiveWindow() == open[i]->frame) << " " << Place(r)
                          << " " << Utf8(ui::GetWindowText(open[i]->frame)) << "\n";
            }
            std::cout << "end" << std::endl;
        } else if (request == "repaint") {
            // How long the chart takes to draw whole, as the user waits for it after a change.
            const auto start = std::chrono::steady_clock::now();
            if (s.chart) {
                s.chart->Pane().ResetStrips();
                ui::InvalidateRect(s.chart->Handle(), nullptr, true);
                for (HWND c = ui::GetWindow(s.chart->Handle(), ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT))
                    ui::InvalidateRect(c, nullptr, true);
                ui::UpdateWindow(s.chart->Handle());
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::cout << "repaint took " << took.count() << " s\nrepainted" << std::endl;
        } else if (request.rfind("run ", 0) == 0) {
            // An extension's menu command chosen as --run chooses it: how long the user waits
            // until it has run and what it changed is drawn.
            const std::string path = request.substr(4);
            const std::wstring wide = KEL::Utf8ToWide(path);
            const bool extension = std::any_of(s.extensionCommands.begin(), s.extensionCommands.end(),
                [&wide](const auto& command) { return command.second.second == wide; });
            const int before = s.commandsRun;
            const auto start = std::chrono::steady_clock::now();
            const bool ran = extension && RunMenuPath(s, wide)
                && ui::RunGtkUntil([&s, before] { return s.commandsRun != before; }, 600000);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (ran)
                std::cout << "ran " << path << " in " << took.count() << " s" << std::endl;
            else
                std::cout << "no command " << path << " that is enabled and ends" << std::endl;
        } else if (request == "ratios") {
            std::cout << "ratios";
            for (UINT command = VarnDraw::kCmdRatioFirst; command <= VarnDraw::kCmdRatioLast; ++command) {
                KEL::Rational ratio;
                VarnDraw::ZoomControl::RatioForCommand(command, ratio);
                std::cout << " " << Utf8(VarnDraw::ZoomControl::FormatRatio(ratio));
            }
            std::cout << std::endl;
        } else if (request.rfind("zoom ", 0) == 0) {
            // The chart shows the ratio the zoom menu names so ("500k:1").
            const std::string wanted = request.substr(5);
            bool found = false;
            for (UINT command = VarnDraw::kCmdRatioFirst; command <= VarnDraw::kCmdRatioLast && s.chart; ++command) {
                KEL::Rational ratio;
                VarnDraw::ZoomControl::RatioForCommand(command, ratio);
                if (Utf8(VarnDraw::ZoomControl::FormatRatio(ratio)) != wanted)
                    continue;
                const auto start = std::chrono::steady_clock::now();
                s.chart->Pane().SetCompression(ratio, nullptr, true);
                ui::UpdateWindow(s.chart->Handle());
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                std::cout << "zoom took " << took.count() << " s\n";
                found = true;
                break;
            }
            std::cout << (found ? "zoomed " : "unknown ratio ") << wanted << std::endl;
        } else if (request.rfind("play ", 0) == 0) {
            // Plays the window's record online into a new record, as --play does.
            char* end = nullptr;
            const double speed = std::strtod(request.c_str() + 5, &end);
            const bool started = end != request.c_str() + 5 && speed > 0 && std::isfinite(speed)
                && StartPlay(s, s.record, speed, std::cerr);
            std::cout << (started ? "playing" : "no play") << std::endl;
        } else if (request == "ping") {
            // Answered as soon as the event loop takes the request: how late the answer comes
            // is how long the loop was held up. It says whether a play is under way.
            std::cout << "pong " << (s.host && s.host->OnlinePlaying() ? 1 : 0) << std::endl;
        } else if (request == "quit") {
            return false;
        } else {
            std::cout << "unknown request " << request << std::endl;
        }
    }
    return true;
}

// Plays the record's file online into a new record of the document, in blocks of 1 s (longer at
// high speeds, so that a block is due at most every 20 ms).
bool StartPlay(Session& s, const std::string& record, double speed, std::ostream& err)
{
    std::shared_ptr<const vx::host::Recording> source;
    try {
        source = std::make_shared<vx::host::Recording>(vx::host::ImportFile(record));
    } catch (const std::exception& e) {
        return Fail(err, e.what()) == 0;
    }
    if (!s.host->StartOnlinePlay(source, 0, std::max(1.0, speed / 50.0), speed))
        return Fail(err, "the online play cannot start") == 0;
    SetStatus(s, L"Playing online...");
    return true;
}

// The scripted run (--run, --send, --drag, --play, --click-comment, the screenshots, --exit): the
// exit code when the script ends the run, none when the window stays up.
std::optional<int> RunScript(Session& session, ViewFrames& views, const OpenOptions& o, std::ostream& err)
{
    InstallDialogActions(o.dialogs, err);
    Settle();
    const auto dragsAfter = [&](std::size_t runs) {
        for (const OpenOptions::Drag& d : o.drags)
            if (d.afterRuns == runs) {
                ScriptedDrag(session, d.from, d.to);
                Settle();
            }
    };
    const auto sendsAfter = [&](std::size_t runs) {
        for (const OpenOptions::Send& send : o.sends)
            if (send.afterRuns == runs) {
                std::string error;
                if (!SendNamedMessage(session, send.text, error)) {
                    ui::DestroyWindow(session.frame);
                    return std::optional<int>(Fail(err, error));
                }
                Settle();
            }
        return std::optional<int>();
    };
    if (const std::optional<int> failed = sendsAfter(0))
        return failed;
    dragsAfter(0);
    for (std::size_t i = 0; i < o.run.size(); ++i) {
        const std::wstring& path = o.run[i];
        const std::size_t viewsBefore = views.Sites().size();
        if (!RunMenuPath(session, path)) {
            ui::DestroyWindow(session.frame);
            return Fail(err, "no menu item " + KEL::Utf16ToUtf8(path.c_str(), path.size()) + " that is enabled");
        }
        Settle();
        AwaitPrint(session);
        if (!ui::IsWindow(session.frame))
            return FAILED(session.lastResult) ? 1 : 0; // closed by the script
        // A view that opened loads its page and draws: the next step acts on what it shows,
        // however long the page takes to draw its data.
        if (views.Sites().size() != viewsBefore && !AwaitViewsDrawn(views, err)) {
            ui::DestroyWindow(session.frame);
            return 1;
        }
        if (const std::optional<int> failed = sendsAfter(i + 1))
            return failed;
        dragsAfter(i + 1);
    }
    if (o.play > 0) {
        if (!StartPlay(session, o.record, o.play, err)) {
            ui::DestroyWindow(session.frame);
            return 1;
        }
        ui::RunGtkUntil([&session] { return !session.host->OnlinePlaying(); }, 600000);
    }
    ui::UpdateWindow(session.frame);
    Settle();
    if (o.clickComment >= 0) {
        if (!ClickComment(session, static_cast<std::size_t>(o.clickComment))) {
            ui::DestroyWindow(session.frame);
            return Fail(err, "no comment " + std::to_string(o.clickComment) + " is drawn on the chart");
        }
        Settle();
    }
    if (!o.screenshot.empty() && !SaveScreenshot(session, o.screenshot))
        return Fail(err, "cannot write the screenshot " + o.screenshot);
    if (!o.viewScreenshot.empty()) {
        ui::BitmapPtr shot = views.ActiveFrame() ? ui::ScreenshotWindow(views.ActiveFrame()) : nullptr;
        if (!shot || !shot->SavePng(o.viewScreenshot))
            return Fail(err, "cannot write the view's screenshot " + o.viewScreenshot);
    }
    if (!o.viewShots.empty()) {
        // The views' pages draw asynchronously: each has drawn its data, then a moment to paint.
        if (!AwaitViewsDrawn(views, err)) {
            ui::DestroyWindow(session.frame);
            return 1;
        }
        ui::RunGtkUntil([] { return false; }, 500);
        const std::string failed = views.Screenshots(o.viewShots);
        if (!failed.empty())
            return Fail(err, failed);
    }
    if (o.exitAfter) {
        PrintWhatItShowed(session, views);
        ui::DestroyWindow(session.frame);
        return FAILED(session.lastResult) ? 1 : 0;
    }
    return std::nullopt;
}

} // namespace varnex::desktop
