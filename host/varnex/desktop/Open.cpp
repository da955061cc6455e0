// `varnex open`: the window system, the first record's window, the scripted run or --listen, the event loop.
#include "host/varnex/desktop/Open.h"
#include "host/varnex/startup/LocaleWarnings.h"

#include <iostream>

#include "host/reportcontrol/ReportControl.h"
#include "host/varnex/desktop/MainWindow.h"
#include "ui/Backend.h"
#include "ui/EventLoop.h"
#include "ui/gtk/GtkBackend.h"
#include "webview/WebKitEngine.h"

namespace varnex {

namespace ui = vx::ui;
using desktop::MainWindows;
using desktop::Session;

namespace {

// The window system of the desktop: GTK, with WebKitGTK showing the plot views' pages inside its
// windows. False with `error` set without a display.
bool StartWindowSystem(std::string& error)
{
    auto backend = ui::CreateGtkBackend(error);
    if (!backend)
        return false;
    ui::SetBackend(backend);
    return vx::webview::InstallWebKitEngine(error);
}

} // namespace

class Desktop::Impl : public MainWindows {
public:
    using MainWindows::MainWindows;
};

Desktop::Desktop(std::string extension)
    : mWindows(std::make_unique<Impl>(std::move(extension)))
{
}

Desktop::~Desktop() = default;

ui::HWND Desktop::OpenWindow(const std::string& record, std::ostream& err)
{
    const Session* s = mWindows->OpenWindow(record, err);
    return s ? s->frame : nullptr;
}

std::vector<ui::HWND> Desktop::Windows() const
{
    std::vector<ui::HWND> frames;
    for (const Session* s : mWindows->Open())
        frames.push_back(s->frame);
    return frames;
}

void Desktop::Drag(ui::HWND frame, int from, int to)
{
    if (Session* s = desktop::SessionOf(frame)) {
        const MainWindows::Busy busy(mWindows.get());
        desktop::ScriptedDrag(*s, from, to);
    }
}

void Desktop::WriteState(ui::HWND frame, std::ostream& out) const
{
    if (Session* s = desktop::SessionOf(frame))
        desktop::WriteState(*s, out);
}

int Open(const OpenOptions& o, std::ostream& err)
{
    std::string error;
    if (!StartWindowSystem(error))
        return desktop::Fail(err, error);
    // A box about the regional settings would wait for a click that a scripted run never gives:
    // there its text is written as the command line writes it, and the run goes on.
    if (o.Scripted())
        WriteLocaleWarningsTo(err);
    else
        ShowLocaleWarningsInMessageBoxes();
    // The report view shows its page in the host's report control.
    vx::host::ReportControlRegistration reportControl;
    if (!o.printTo.empty())
        desktop::PrintIntoFile(o.printTo);

    Desktop desktop(o.extension);
    Session* first = desktop.mWindows->OpenWindow(o.record, err);
    if (!first)
        return 1;
    Session& session = *first;
    {
        // The script acts on the first window, which stays whatever it closes.
        const MainWindows::Busy busy(desktop.mWindows.get());
        if (o.Scripted())
            if (const std::optional<int> exitCode = desktop::RunScript(session, *session.views, o, err))
                return *exitCode;
        if (o.play > 0 && o.run.empty() && o.screenshot.empty() && !o.exitAfter
            && !desktop::StartPlay(session, o.record, o.play, err))
            return 1;
    }
    if (o.listen) {
        desktop.mWindows->Listen();
        std::cout << "ready" << std::endl;
    }
    ui::RunMessageLoop();
    return 0;
}

} // namespace varnex
