// A main window's frame: its window procedure and the hooks that keep its chart in step with the document.
#include "host/varnex/desktop/MainWindow.h"

#include <algorithm>
#include <ostream>

#include "host/varnex/desktop/DialogActions.h"
#include "ui/Controls.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

namespace {

const wchar_t* const kFrameClass = L"VarnexFrame";

void LayOut(HWND frame)
{
    Session* s = SessionOf(frame);
    ui::Rect client;
    ui::GetClientRect(frame, &client);
    if (s && s->status)
        ui::MoveWindow(s->status, 0, client.bottom - kStatusHeight, client.Width(), kStatusHeight, true);
    if (s && s->chart)
        s->chart->Place({ 0, s->chartTop, client.Width(), std::max(s->chartTop + 1, client.bottom - kStatusHeight) });
}

// Where the chart begins for the summary as it reads now, with room for a selection's line (the
// chart does not move under a drag that makes one): under its last line, keeping a chart of a few
// strips' height in the frame.
int ChartTopFor(HWND frame, const Session& s)
{
    ui::Rect client;
    ui::GetClientRect(frame, &client);
    const ui::Rect text = SummaryText(frame, s, true);
    constexpr int kLeastChart = 160;
    return std::clamp(text.bottom + 8, kChartTop, std::max(kChartTop, client.bottom - kStatusHeight - kLeastChart));
}

ui::LRESULT FrameProc(HWND hwnd, UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    Session* s = SessionOf(hwnd);
    const MainWindows::Busy busy(s ? s->windows : nullptr);
    switch (message) {
    case ui::WM_SIZE:
        LayOut(hwnd);
        return 0;
    case ui::WM_PAINT: {
        ui::PaintDC dc(hwnd);
        ui::Rect client;
        ui::GetClientRect(hwnd, &client);
        ui::Rect r = client;
        r.bottom -= kStatusHeight;
        dc.FillSolidRect(r, ui::GetSysColor(ui::COLOR_WINDOW));
        if (s) {
            dc.SelectFont(SummaryFont());
            dc.SetBkMode(ui::TRANSPARENT);
            dc.SetTextColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT));
            ui::Rect text = SummaryPlace(client);
            dc.DrawText(Describe(*s), text, ui::DT_LEFT | ui::DT_WORDBREAK | ui::DT_NOPREFIX);
            // The summary grew: the chart moves down so that no line of it is hidden. It stays
            // there when the summary shrinks again, rather than move with every command.
            if (const int top = ChartTopFor(hwnd, *s); top > s->chartTop) {
                s->chartTop = top;
                ui::PostMessage(hwnd, kLayOutAgain, 0, 0);
            }
        }
        return 0;
    }
    case ui::WM_INITMENUPOPUP:
        // A menu that opens shows its commands as they are now (and an open popup goes).
        ClosePopup(s);
        if (s)
            OpenDocumentPopup(*s, reinterpret_cast<ui::HMENU>(wParam));
        ui::EnableMenuCommands(reinterpret_cast<ui::HMENU>(wParam), hwnd);
        return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
        // A click beside the chart closes an open popup.
        ClosePopup(s);
        return 0;
    case ui::WM_ACTIVATE:
        if (wParam == 0) { // another window became the active one: nothing of ours stays over it
            ClosePopup(s);
            if (s && s->chart)
                s->chart->HideHint();
        } else // the dialogs and message boxes of the application belong to the window in use
            ui::GetApplication().mainWindow = hwnd;
        return ui::DefWindowProc(hwnd, message, wParam, lParam);
    case ui::WM_CLOSE:
        // A window with unsaved changes asks first; Cancel (or a failed save) keeps it open.
        if (s && s->keeper && !s->keeper->MayClose(hwnd, s->title))
            return 0;
        ui::DestroyWindow(hwnd);
        return 0;
    case ui::WM_COMMAND_ENABLE:
        EnableCommand(s, *reinterpret_cast<ui::CommandEnabler*>(lParam));
        return 0;
    case ui::WM_COMMAND:
        if (s)
            RunCommand(*s, hwnd, ui::LOWORD(wParam));
        return 0;
    case kLayOutAgain:
        // The chart moves once this painting is over, and the frame is drawn again around it.
        LayOut(hwnd);
        ui::InvalidateRect(hwnd, nullptr, true);
        return 0;
    case kRefreshBeats:
        if (s)
            UpdateTitle(*s);
        if (s && s->beatsStale) {
            RefreshBeats(*s);
            ui::InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    case ui::WM_DESTROY:
        if (s && s->windows)
            s->windows->Closed(*s);
        else
            ui::PostQuitMessage(0);
        return 0;
    default:
        return ui::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The recording's comments on the chart's traces. A click on one, or the document's request to
// show a comment (a click on a beat in a view), opens its popup; the document's walk over the
// host's comments finds them on their channels.
void ShowCommentsOnChart(Session& s, vx::host::ChildHostDocument& host)
{
    s.comments = std::make_unique<ChartComments>(s.recording);
    for (int c = 0; c < s.recording->ChannelCount(); ++c) {
        const auto drawer = Ref<VarnDraw::IVarnRecordDrawer>::Adopt(s.comments->MakeDrawer(c));
        s.chart->AddStripDrawer(c, drawer.Get());
    }
    RecordingChart* chart = s.chart.get();
    s.comments->Attach(chart->Handle(), [chart](int channel) { return chart->StripRect(channel); });
    for (const vx::host::Comment& c : s.recording->comments)
        for (int channel = 0; channel < s.recording->ChannelCount(); ++channel)
            if (c.channel < 0 || c.channel == channel)
                host.comments.push_back(
                    { static_cast<uint32_t>(channel), c.record, static_cast<int32_t>(c.position), c.text });
    host.options.showComment = [&s](IVarnComment* comment) { ShowDocumentComment(s, comment); };
}

} // namespace

MainFrame::MainFrame(Session& session)
    : mSession(session)
{
}

MainFrame::~MainFrame()
{
    if (mKeys)
        ui::RemoveKeyFilter(mKeys);
    mSession.chart.reset();
}

bool MainFrame::Build(const std::vector<caf::RegisteredCommand>& commands, ui::Point place, std::ostream& err)
{
    Session& session = mSession;
    ui::InitCommonControls();
    ui::RegisterClass({ kFrameClass, ui::CS_HREDRAW | ui::CS_VREDRAW, FrameProc });
    session.frame = ui::CreateWindowEx(0, kFrameClass, FrameTitle(session).c_str(),
        ui::WS_OVERLAPPED | ui::WS_CAPTION | ui::WS_CLIPCHILDREN, place.x, place.y, kFrameWidth, kFrameHeight, nullptr,
        0, nullptr);
    if (!session.frame)
        return Fail(err, "the main window cannot be made") == 0;
    ui::SetWindowLongPtr(session.frame, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(&session));
    ui::GetApplication().mainWindow = session.frame;
    ui::GetApplication().name = L"Varnex";
    session.status = ui::CreateWindowEx(0, ui::kStaticClass, L"Ready.", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 10,
        kStatusHeight, session.frame, 1, nullptr);
    ui::SetMenu(session.frame, BuildMenuBar(session, commands));
    ui::AddMenuBarEnabler(session.frame);
    session.chart = std::make_unique<RecordingChart>(
        session.frame, ui::Rect { 0, kChartTop, 900, 400 }, session.recording, session.eventDraw);
    session.chart->SetSelectionListener([&session](const ChartSelection& chosen) { TakeSelection(session, chosen); });
    // A beat's hint does not show beside an open popup, which says more.
    session.chart->HoldHints([&session] {
        const HWND popup = session.comments ? session.comments->Popup() : nullptr;
        return popup && ui::IsWindowVisible(popup);
    });
    vx::host::ChildHostDocument& host = *session.host;
    host.options.selectionChanged = [&session] { ShowDocumentSelection(session); };
    // Whatever changes the analysis (a command, a view, a dialog) redraws the beats once the
    // change is over. While a record is being sampled they are read again when it has ended:
    // after every block of new data they would be read from the start of the growing record.
    host.options.updated = [&session](DWORD messageId, DWORD code) {
        if (session.views) {
            session.views->Notify(messageId, code);
            session.views->DeliverUpdate(messageId, code);
        }
        if (!session.beatsStale && session.frame && session.host->GetRecording().samplingRecord < 0) {
            session.beatsStale = true;
            ui::PostMessage(session.frame, kRefreshBeats, 0, 0);
        }
    };
    // Online play (a record played into the document as if sampled) grows a record the chart
    // follows.
    host.options.online = [&session](int record, vx::host::ChildHostOptions::OnlineStep step) {
        if (session.chart)
            session.chart->Follow(record, step);
        if (step == vx::host::ChildHostOptions::OnlineStep::Block)
            FollowSampling(session);
        if (step == vx::host::ChildHostOptions::OnlineStep::Stopped && session.frame) {
            session.beatsStale = true;
            ui::PostMessage(session.frame, kRefreshBeats, 0, 0);
            SetStatus(session, L"Ready. The online play finished.");
            ui::InvalidateRect(session.frame, nullptr, true);
        }
    };
    ShowCommentsOnChart(session, host);
    RefreshBeats(session);
    session.chartTop = ChartTopFor(session.frame, session);
    LayOut(session.frame);
    // Escape closes an open popup, whichever window has the focus; F1 in a dialog shows its
    // help topic.
    mKeys = ui::AddKeyFilter([&session](const ui::MSG& msg) {
        if (msg.message != ui::WM_KEYDOWN)
            return false;
        if (msg.wParam == ui::VK_F1) {
            const ui::HWND active = ui::GetActiveWindow();
            return active && active != session.frame && PressHelpButton(active);
        }
        if (msg.wParam != ui::VK_ESCAPE || !session.comments || !session.comments->Popup())
            return false;
        session.comments->ClosePopup();
        return true;
    });
    // The keys the menus name, and Home and End for the chart.
    using ui::FCONTROL, ui::FVIRTKEY;
    ui::SetWindowAccelerators(session.frame,
        { { FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(kFileOpen) },
            { FVIRTKEY | FCONTROL, 'S', static_cast<WORD>(kFileSave) },
            { FVIRTKEY | FCONTROL, 'P', static_cast<WORD>(kFilePrint) },
            { FVIRTKEY | FCONTROL, 'W', static_cast<WORD>(kFileClose) },
            { FVIRTKEY | FCONTROL, 'Q', static_cast<WORD>(kFileQuit) },
            { FVIRTKEY | FCONTROL, 'C', static_cast<WORD>(kEditCopy) },
            { FVIRTKEY, ui::VK_HOME, static_cast<WORD>(kChartStart) },
            { FVIRTKEY, ui::VK_END, static_cast<WORD>(kChartEnd) } });
    return true;
}

void MainFrame::Show()
{
    ui::ShowWindow(mSession.frame, ui::SW_SHOW);
    ui::UpdateWindow(mSession.frame);
}

} // namespace varnex::desktop
