/*
 * Shows the HRV report in a view window. On creation, the view makes a ReportControlHost, asks the
 * host's factory for a report control covering its client area, loads the template and builds the
 * page through BuildReport. The page lives in mReport: ShowReport hands it to the control host and
 * reloads the control, which reads it back through GetHtml. An event table routes the host's copy,
 * print and query messages to the view, and the analysis-changed and two view events rebuild the
 * page. Copy places the page on the clipboard as Unicode text, as "HTML Format" with its offset
 * header, and as text/html.
 */
#include "hrv_ui/ReportView.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "foundation/ResString.h"
#include "foundation/base/ExceptionBoundary.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/datapad/Parameters.h"
#include "hrv/document/Document.h"
#include "hrv_ui/ReportContent.h"
#include "log/Log.h"
#include "res/Resource.h"
#include "ui/Desktop.h"
#include "ui/Window.h"

namespace HRV {

namespace ui = vx::ui;
using namespace ManagedReportView;

namespace {

constexpr UINT kStringCopyReport = 10;
constexpr UINT kStringPrintReport = 11;

// Registers the two menu texts under the neutral language, so MenuText finds them in this module.
const vx::res::StringTableRegistrar kTexts(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
    {
        { kStringCopyReport, L"Copy HRV Report" },
        { kStringPrintReport, L"Print HRV Report" },
    });

// The address of the local `anchor` identifies the module. Each text is loaded once, and any id
// other than kStringCopyReport gives the print text.
const std::wstring& MenuText(UINT id)
{
    static const int anchor = 0;
    static const std::wstring copy = KEL::GetResString(vx::res::ModuleOf(&anchor), kStringCopyReport, true).ToWString();
    static const std::wstring print
        = KEL::GetResString(vx::res::ModuleOf(&anchor), kStringPrintReport, true).ToWString();
    return id == kStringCopyReport ? copy : print;
}

// The host's report control, made through its factory; null when the host offers none.
IReportControl* CreateReportControl(WindowHandle parent, IInteropInterface* host, const PosRect& rect)
{
    vx::com::Ref<IReportControlFactory> factory;
    // A failed lookup or a null factory is logged and yields a null control. The view still
    // copies, and ShowReport, EvSize and PrintReport skip a null control.
    if (FAILED(CoGetClassObject(
            IReportControlFactory::kClsid, CLSCTX_SERVER, nullptr, IReportControlFactory::kIid, factory.PutVoid()))
        || !factory) {
        vx::log::WriteLine("HRV report: the host offers no report control");
        return nullptr;
    }
    // The caller owns the returned control and ends it with Destroy (see DestroyControl).
    return factory->CreateReportControl(parent, host, rect);
}

// The address of a static is returned, so the id is computed once, on first lookup, and the
// pointer stays valid for the event table.
const DWORD* AnalysisChangedId()
{
    static const DWORD id = Document::MsgIdAnalysisChanged();
    return &id;
}
const DWORD* ViewEventId(DWORD low)
{
    // The high 16 bits hold the host's type index for that interface GUID, and the low bits hold
    // the event: index 5 gives 0x00050002 and 0x00050008.
    static const DWORD base = DWORD(HostTypeIndex(vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}"))) << 16;
    static const DWORD ids[2] = { base | 2, base | 8 };
    // Any `low` other than 2 gives the id for event 8.
    return low == 2 ? &ids[0] : &ids[1];
}
const DWORD* ViewEvent2()
{
    return ViewEventId(2);
}
const DWORD* ViewEvent8()
{
    return ViewEventId(8);
}

using Rows = EventRows<ReportView>;
// The copy, print and query messages call their members; the analysis change and both view events
// rebuild the page. The preferred-size observer takes two arguments. Header and End bracket the
// rows.
const EventTableEntry kReportRows[] = {
    Rows::Header(),
    Rows::Message<&ReportView::CopyReport>(EventIdOf(kMsgCopyReport)),
    Rows::Message<&ReportView::PrintReport>(EventIdOf(kMsgPrintReport)),
    Rows::Message<&ReportView::AnswerQuery>(EventIdOf(kMsgReportQuery)),
    Rows::Observer<&ReportView::RebuildReport>(EventIdOf(&AnalysisChangedId)),
    Rows::ObserverPair<&ReportView::GetPreferredSize>(EventIdOf(kEventPreferredSize)),
    Rows::Observer<&ReportView::RebuildReport>(EventIdOf(&ViewEvent2)),
    Rows::Observer<&ReportView::RebuildReport>(EventIdOf(&ViewEvent8)),
    Rows::End(),
};

// Eight zero-padded decimal digits written over the eight zeros after `label`.
void FillOffset(std::string& buffer, const char* label, std::size_t value)
{
    // For "StartHTML:" the position is just past the label, at the first of eight zeros. A value
    // of 105 writes "00000105" over exactly eight characters, so offsets already found do not
    // move.
    const std::size_t at = buffer.find(label) + std::char_traits<char>::length(label);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(value));
    buffer.replace(at, 8, digits, 8);
}

UINT HtmlFormat()
{
    // Registered once, on first use; the same applies to the text/html format below.
    static const UINT format = ui::RegisterClipboardFormat(L"HTML Format");
    return format;
}
// What GTK programs paste as HTML: the page itself, without the header.
UINT PlainHtmlFormat()
{
    static const UINT format = ui::RegisterClipboardFormat(L"text/html");
    return format;
}

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    // The bytes are copied without a terminator; CopyReport adds one where a format needs it.
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace

bool ReportControlHost::GetHtml(std::wstring& html)
{
    // An empty page counts as no page.
    if (mHtml.IsEmpty())
        return false;
    html = mHtml.ToWString();
    return true;
}

// Offsets are byte positions in the final buffer, so they are filled only after the body and
// trailer are appended. Each fill keeps the width of its eight zeros, which is why the later finds
// and buffer.size() stay correct. StartFragment and EndFragment point at the starts of the two
// comment markers.
std::string HtmlClipboardText(const std::string& utf8)
{
    std::string buffer;
    // The extra 400 bytes cover the header and the wrapping markup.
    buffer.reserve(utf8.size() + 400);
    buffer
        += "Version:0.9\r\nStartHTML:00000000\r\nEndHTML:00000000\r\nStartFragment:00000000\r\nEndFragment:00000000\r\n"
           "<html><body>\r\n<!--StartFragment -->\r\n";
    buffer += utf8;
    buffer += "\r\n";
    buffer += "<!--EndFragment-->\r\n</body>\r\n</html>";
    FillOffset(buffer, "StartHTML:", buffer.find("<html>"));
    FillOffset(buffer, "EndHTML:", buffer.size());
    FillOffset(buffer, "StartFragment:", buffer.find("<!--StartFrag"));
    FillOffset(buffer, "EndFragment:", buffer.rfind("<!--EndFrag"));
    return buffer;
}

// The HRV document is looked up once, here; a null `hostDocument` leaves mDocument null, and the
// view then shows the not-analysed sentence.
ReportView::ReportView(
    WindowHandle parent, IUnknown* viewClass, IUnknown* view, IViewSite* site, void* module, IUnknown* hostDocument)
    : ViewBase(parent, viewClass, view, site, module)
    , mHostDocument(hostDocument)
    , mDocument(hostDocument ? FindDocument(hostDocument) : nullptr)
{
}

ReportView::~ReportView()
{
    // The control is also ended here, so a view deleted without a host-driven Destroy does not
    // leave its control behind.
    Destroy();
}

bool ReportView::Create()
{
    if (!ViewBase::Create())
        return false;
    // The control needs the window handle, so setup follows ViewBase::Create.
    SetupWindow();
    return true;
}

void ReportView::Destroy()
{
    DestroyControl();
    ViewBase::Destroy();
}

void ReportView::DestroyControl()
{
    // mControl is cleared before Destroy runs, so a second call does nothing.
    if (IReportControl* control = std::exchange(mControl, nullptr))
        control->Destroy();
}

void ReportView::SetupWindow()
{
    // The old control goes before the host object it was made with.
    DestroyControl();
    // Each setup gets a fresh control host, which replaces the old one only after the old control
    // is gone.
    mControlHost = std::make_unique<ReportControlHost>();
    ui::Rect client;
    ui::GetClientRect(Handle(), &client);
    // PosRect takes a width and height: a client rect of (0, 0, 640, 480) gives {0, 0, 640, 480}.
    const PosRect rect { client.left, client.top, client.right - client.left, client.bottom - client.top };
    mControl = CreateReportControl(Handle(), mControlHost.get(), rect);
    try {
        // A throwing load is logged and treated like a module without a template.
        mHaveTemplate = LoadReportTemplate(mTemplate);
    } catch (const std::exception& e) {
        vx::log::WriteLine(std::string("HRV report: the template cannot be read: ") + e.what());
        mHaveTemplate = false;
    }
    BuildReportText();
    ShowReport();
}

void ReportView::BuildReportText()
{
    // The checks run in order: missing template, then missing document. Only after both does
    // BuildReport choose between page and sentence.
    if (!mHaveTemplate) {
        mReport = KEL::String(L"The report cannot be shown: this module has no report template.");
        return;
    }
    if (!mDocument) {
        // The address of kReportRows locates this module for the string lookup.
        mReport = KEL::GetResString(vx::res::ModuleOf(&kReportRows), kStringReportNotAnalysed, true);
        return;
    }
    const auto host = vx::hf::Query<IRecordingDocument>(mHostDocument);
    try {
        // The returned kind is not needed, because mReport holds either the page or the sentence.
        // A thrown error becomes the page text instead.
        BuildReport(mTemplate, mDocument, mDocument->GetSettings(), host.Get(), mReport);
    } catch (const std::exception& e) {
        vx::log::WriteLine(std::string("HRV report: the report cannot be made: ") + e.what());
        mReport = KEL::String(L"The report cannot be shown: " + KEL::String(std::string(e.what())).ToWString());
    }
}

void ReportView::ShowReport()
{
    // The page is set before Reload, so the control reads the new page.
    if (mControlHost)
        mControlHost->SetHtml(mReport);
    if (mControl)
        mControl->Reload();
}

void ReportView::RebuildReport()
{
    BuildReportText();
    ShowReport();
}

void ReportView::EvSize(int width, int height)
{
    if (mControl)
        mControl->SetSize(width, height);
}

void ReportView::GetPreferredSize(ULONGLONG, ULONGLONG output)
{
    // `output` carries the address of two int32 values (width, height); zero means there is
    // nowhere to write.
    if (auto* size = reinterpret_cast<std::int32_t*>(static_cast<std::uintptr_t>(output))) {
        size[0] = kReportPreferredWidth;
        size[1] = kReportPreferredHeight;
    }
}

HRESULT ReportView::CopyReport()
{
    const std::wstring text = mReport.ToWString();
    // The buffer is zero-filled with room for one extra character, so the copy ends in a NUL: 100
    // characters with a 2-byte wchar_t take 202 bytes.
    std::vector<std::uint8_t> units((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(units.data(), text.data(), text.size() * sizeof(wchar_t));
    // If the clipboard cannot be opened, the call still returns S_OK and the clipboard is
    // unchanged.
    if (!ui::OpenClipboard(Handle()))
        return S_OK;
    ui::EmptyClipboard();
    ui::SetClipboardData(ui::CF_UNICODETEXT, std::move(units));
    ui::CloseClipboard();
    const std::string utf8 = mReport.ToUtf8();
    // The HTML goes on beside the text; when the clipboard cannot be opened again only the text
    // is there.
    if (ui::OpenClipboard(nullptr)) {
        std::vector<std::uint8_t> html = Bytes(HtmlClipboardText(utf8));
        // "HTML Format" gets a trailing NUL, while text/html gets the UTF-8 bytes without one.
        html.push_back(0);
        ui::SetClipboardData(HtmlFormat(), std::move(html));
        ui::SetClipboardData(PlainHtmlFormat(), Bytes(utf8));
        ui::CloseClipboard();
    }
    return S_OK;
}

HRESULT ReportView::PrintReport()
{
    // The print command's own text is passed to the control.
    if (mControl)
        mControl->Print(GetPrintCommandText().c_str());
    return S_OK;
}

std::wstring ReportView::GetCopyCommandText()
{
    return MenuText(kStringCopyReport);
}

std::wstring ReportView::GetPrintCommandText()
{
    return MenuText(kStringPrintReport);
}

const EventTable& ReportView::GetEventTable()
{
    // Built once from kReportRows.
    static const EventTable table(kReportRows);
    return table;
}

const EventTableEntry* ReportView::FindEntry(const EventTrigger& trigger, void** object)
{
    // The view's own rows are searched before the base's, so a trigger in both goes to the view.
    if (const EventTableEntry* row = FindInTable(this, trigger, object))
        return row;
    return ViewBase::FindEntry(trigger, object);
}

void ReportView::ForEachEntry(TableEntryAction& action)
{
    ForEachInTable(this, action);
    ViewBase::ForEachEntry(action);
}

ui::LRESULT ReportView::WindowProc(UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message == ui::WM_SIZE) {
        // Width is the low word and height the high word: an lParam of 0x01E00280 gives 640 x 480.
        const auto packed = static_cast<std::uintptr_t>(lParam);
        vx::hf::GuardedValue<int>("report view", 0, [&] {
            EvSize(ui::LOWORD(packed), ui::HIWORD(packed));
            return 0;
        });
        // WM_SIZE is answered here and not passed to ViewBase::WindowProc.
        return 0;
    }
    return ViewBase::WindowProc(message, wParam, lParam);
}

} // namespace HRV
