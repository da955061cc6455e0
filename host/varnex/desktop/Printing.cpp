// Printing from the main window: the chart on one page or the view the user chose last, and how each print ended.
#include "host/varnex/desktop/MainWindow.h"

#include <filesystem>

#include "foundation/Utf.h"
#include "ui/EventLoop.h"
#include "ui/MessageQueue.h"
#include "ui/Printer.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

// File|Print prints the chart while the main window is the active one: no view is open, or the
// user worked in the chart or chose the main window from the Window menu after a view last opened
// or was brought to the front.
bool PrintsChart(const Session& s)
{
    return s.chart && (!s.views || !s.views->LastView() || s.chartChosen);
}

// Prints the chart on one page of the printer the user chooses, the window's title above it.
void PrintChart(Session& s)
{
    s.printing = true;
    SetStatus(s, L"Printing...");
    const std::wstring title = FrameTitle(s);
    ui::PrinterChoice choice;
    if (!ui::ChoosePrinter(s.frame, title, choice)) {
        PrintEnded(s, { ui::PrintOutcome::Kind::Cancelled, {} });
        return;
    }
    std::unique_ptr<ui::PrinterDC> printer = ui::CreatePrinterDC(choice);
    const std::string where = choice.file.empty() ? std::string("the printer") : choice.file;
    if (!printer || !printer->StartDoc(title) || !printer->StartPage()) {
        PrintEnded(s, { ui::PrintOutcome::Kind::Failed, "the chart could not be printed into " + where });
        return;
    }
    // Half an inch of margin; the title a quarter inch high above the chart.
    const int margin = choice.dpi / 2, line = choice.dpi / 4;
    ui::Font font;
    font.height = -line;
    printer->SelectFont(font);
    printer->SetBkMode(ui::TRANSPARENT);
    ui::Rect heading { margin, margin, choice.page.cx - margin, margin + line * 2 };
    printer->DrawText(title, heading, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
    s.chart->Print(
        *printer, { margin, margin + line * 2, choice.page.cx - margin, choice.page.cy - margin }, choice.dpi);
    const bool ended = printer->EndPage() && printer->EndDoc();
    PrintEnded(s,
        ended ? ui::PrintOutcome { ui::PrintOutcome::Kind::Printed, {} }
              : ui::PrintOutcome { ui::PrintOutcome::Kind::Failed, "the chart could not be printed into " + where });
}

// How a print the user asked for ended: the status line says so, and a failure is the last
// command's result (a scripted run then exits non-zero).
void PrintEnded(Session& s, const ui::PrintOutcome& outcome)
{
    if (!s.printing)
        return;
    s.printing = false;
    switch (outcome.kind) {
    case ui::PrintOutcome::Kind::Printed:
        s.lastResult = S_OK;
        SetStatus(s, L"Ready. Printed.");
        break;
    case ui::PrintOutcome::Kind::Cancelled:
        s.lastResult = S_OK;
        SetStatus(s, L"Ready. Printing was cancelled.");
        break;
    case ui::PrintOutcome::Kind::Failed:
        s.lastResult = E_FAIL;
        SetStatus(s, L"Ready. Printing failed: " + KEL::Utf8ToWide(outcome.reason) + L".");
        break;
    }
}

// A scripted run waits for a print it started to end before its next step.
void AwaitPrint(Session& s)
{
    constexpr int kPrintWaitMs = 30000;
    if (s.printing && !ui::RunGtkUntil([&s] { return !s.printing; }, kPrintWaitMs))
        PrintEnded(s, { ui::PrintOutcome::Kind::Failed, "the view did not print within 30 s" });
}

// Printing goes into `file` instead of asking for a printer (--print-to).
void PrintIntoFile(const std::string& file)
{
    // A relative name is the working folder's, whatever folder the printing code works in.
    std::error_code absoluteError;
    const std::filesystem::path printTo = std::filesystem::absolute(file, absoluteError);
    ui::SetPrintToFile(absoluteError ? file : printTo.string());
    ui::SetPrintHandler({});
    ui::SetPrinterChoiceHandler({});
}

} // namespace varnex::desktop
