#include "webview/FakeWebView.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "text/Unicode.h"
#include "ui/Desktop.h"
#include "ui/Gdi.h"
#include "ui/Window.h"

namespace vx::webview {
namespace {

// Both classes use the default window procedure, so these windows have no behaviour of their own;
// they exist to be re-parented, sized or queried.
constexpr wchar_t kTopClass[] = L"VxFakeWebViewWindow";
constexpr wchar_t kWidgetClass[] = L"VxFakeWebViewWidget";

void RegisterClasses()
{
    // The function-local static runs the registration once per process, on the first view
    // constructed; later calls only read the flag.
    static const bool registered = [] {
        ui::RegisterClass({ kTopClass, 0, ui::DefWindowProc });
        ui::RegisterClass({ kWidgetClass, 0, ui::DefWindowProc });
        return true;
    }();
    (void)registered;
}

// Converts UTF-8 to a wide string one code point at a time; a sequence that DecodeUtf8 rejects
// becomes U+FFFD.
std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        char32_t c = 0;
        out += text::DecodeUtf8(p, end, c) ? static_cast<wchar_t>(c) : L'\uFFFD';
    }
    return out;
}

} // namespace

// The given window is used as it is. Only when none is given does the view create a hidden popup
// (WS_POPUP without WS_VISIBLE) and mark it owned. The widget window is made in every case, as a
// visible child of 640x480.
FakeWebView::FakeWebView(FakeEngine* engine, bool debugOn, ui::HWND window)
    : debug(debugOn)
    , mEngine(engine)
{
    RegisterClasses();
    topWindow = window;
    if (topWindow == nullptr) {
        topWindow = ui::CreateWindowEx(0, kTopClass, L"", ui::WS_POPUP, 0, 0, 640, 480, nullptr, 0, nullptr);
        mOwnsTopWindow = true;
    }
    widgetWindow = ui::CreateWindowEx(
        0, kWidgetClass, L"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 640, 480, topWindow, 1, nullptr);
    // Joining mLive is what makes engine.Last() return this view; created counts every view ever
    // made.
    mEngine->mLive.push_back(this);
    ++mEngine->created;
}

// The IsWindow checks skip windows already destroyed elsewhere, such as a widget that went with a
// parent the caller owned. A top window given by the caller is never destroyed here.
FakeWebView::~FakeWebView()
{
    mBindings.clear();
    mCalls.clear();
    if (ui::IsWindow(widgetWindow))
        ui::DestroyWindow(widgetWindow);
    if (mOwnsTopWindow && ui::IsWindow(topWindow))
        ui::DestroyWindow(topWindow);
    // mEngine is dereferenced here, so the engine must outlive every view it made.
    auto& live = mEngine->mLive;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    ++mEngine->destroyed;
}

webview_error_t FakeWebView::Run()
{
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Terminate()
{
    terminated = true;
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Dispatch(std::function<void()>)
{
    return WEBVIEW_ERROR_OK;
}

// Only the window and widget kinds are answered; any other kind, the browser controller included,
// gives null.
void* FakeWebView::NativeHandle(webview_native_handle_kind_t kind)
{
    switch (kind) {
    case WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW:
        return topWindow;
    case WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET:
        return widgetWindow;
    default:
        return nullptr;
    }
}

webview_error_t FakeWebView::SetTitle(const std::string& text)
{
    title = text;
    return WEBVIEW_ERROR_OK;
}

// Only records the values; neither window is resized.
webview_error_t FakeWebView::SetSize(int w, int h, webview_hint_t hint)
{
    width = w;
    height = h;
    hints = hint;
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Navigate(const std::string& address)
{
    url = address;
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::SetHtml(const std::string& text)
{
    html = text;
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Print(const std::string& jobTitle, const std::string& pdfPath)
{
    // The request is recorded before anything else, so it appears in printed even when writing the
    // PDF fails.
    printed.push_back({ jobTitle, pdfPath, html });
    if (pdfPath.empty())
        return printDialogAnswer;
    std::vector<std::wstring> lines;
    std::istringstream in(PageText(html));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Wide(line));
    constexpr int kLinesPerPage = 60;
    ui::PrintJob job;
    job.title = Wide(jobTitle);
    // Rounds up with at least one page: 61 lines give (61 + 59) / 60 = 2 pages, and an empty page
    // text still gives 1.
    job.pages = std::max<int>(1, (static_cast<int>(lines.size()) + kLinesPerPage - 1) / kLinesPerPage);
    // The lambda refers to the local lines and job, so it must not be kept past this call.
    job.drawPage = [&](ui::DC& dc, int page) {
        ui::Font font;
        font.face = L"DejaVu Sans";
        font.height = -40;
        dc.SelectFont(font);
        const int first = page * kLinesPerPage;
        for (int i = first; i < std::min<int>(first + kLinesPerPage, static_cast<int>(lines.size())); ++i) {
            // Each line is 52 units high below a 150-unit margin. The 61st line (i = 60) is the
            // first on page 1, with its row running from 150 to 202.
            ui::Rect row { 150, 150 + (i - first) * 52, job.pageSize.cx - 150, 150 + (i - first + 1) * 52 };
            dc.DrawText(lines[static_cast<std::size_t>(i)], row, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
        }
    };
    return ui::PrintToPdf(job, pdfPath) ? WEBVIEW_ERROR_OK : WEBVIEW_ERROR_UNSPECIFIED;
}

// Works in one pass: tags become separators, elements to skip are dropped, and character
// references are decoded. A second pass then collapses whitespace.
std::string PageText(const std::string& html)
{
    static const char* const kBlocks[]
        = { "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "br", "table", "li", "ul", "hr" };
    static const char* const kSkipped[] = { "head", "style", "script" };
    std::string text;
    std::string skipping;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] == '<') {
            // A '<' with no closing '>' ends the scan, and the rest of the input is dropped.
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos)
                break;
            std::string tag = html.substr(i + 1, end - i - 1);
            i = end + 1;
            const bool closing = !tag.empty() && tag[0] == '/';
            std::string name;
            // The name is the leading run of letters and digits, lowercased: "<BR/>" gives "br"
            // and "<P class=x>" gives "p". A comment such as "<!--" gives an empty name and so a
            // single blank.
            for (char c : tag.substr(closing ? 1 : 0)) {
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    break;
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // Inside a skipped element, only a closing tag of the same name ends the skipping;
            // every other tag is swallowed.
            if (!skipping.empty()) {
                if (closing && name == skipping)
                    skipping.clear();
                continue;
            }
            if (!closing && std::find_if(std::begin(kSkipped), std::end(kSkipped), [&](const char* s) {
                    return name == s;
                }) != std::end(kSkipped)) {
                skipping = name;
                continue;
            }
            const bool block = std::find_if(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) {
                return name == b;
            }) != std::end(kBlocks);
            // Opening and closing block tags both break the line. Other tags add a blank, so
            // "<b>a</b><i>b</i>" still yields the two words "a b".
            text += block ? '\n' : ' ';
            continue;
        }
        if (!skipping.empty()) {
            ++i;
            continue;
        }
        if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            // A reference is decoded only when its ';' lies at most 8 characters after the '&'.
            // "&#233;" gives U+00E9. An unknown name such as "&copy;" leaves decoded empty, and
            // the '&' is then copied as plain text.
            if (end != std::string::npos && end - i <= 8) {
                const std::string ref = html.substr(i + 1, end - i - 1);
                std::string decoded;
                if (ref == "amp")
                    decoded = "&";
                else if (ref == "lt")
                    decoded = "<";
                else if (ref == "gt")
                    decoded = ">";
                else if (ref == "quot")
                    decoded = "\"";
                else if (ref == "nbsp")
                    decoded = " ";
                else if (ref.size() > 1 && ref[0] == '#')
                    text::AppendUtf8(
                        decoded, static_cast<char32_t>(std::strtoul(ref.c_str() + 1, nullptr, 10) % 0x110000));
                if (!decoded.empty()) {
                    text += decoded;
                    i = end + 1;
                    continue;
                }
            }
        }
        const char c = html[i++];
        // Line breaks and tabs in the source become blanks, so only block tags start new lines.
        text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    // One blank between words, no blank lines.
    std::string out;
    // Splits each line into words on whitespace and rejoins them with one blank, dropping lines
    // that end up empty; every kept line ends in "\n".
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, joined;
        while (words >> word)
            joined += (joined.empty() ? "" : " ") + word;
        if (!joined.empty())
            out += joined + "\n";
    }
    return out;
}

webview_error_t FakeWebView::Init(const std::string& script)
{
    // Recorded only; no script is ever run.
    initScripts.push_back(script);
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Eval(const std::string& script)
{
    // A preset failure is returned without recording the script.
    if (evalResult != WEBVIEW_ERROR_OK)
        return evalResult;
    evaluated.push_back(script);
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Bind(const std::string& name, BoundFunction function)
{
    // A duplicate name keeps the first function and returns DUPLICATE.
    if (!mBindings.emplace(name, std::move(function)).second)
        return WEBVIEW_ERROR_DUPLICATE;
    return WEBVIEW_ERROR_OK;
}

webview_error_t FakeWebView::Unbind(const std::string& name)
{
    return mBindings.erase(name) != 0 ? WEBVIEW_ERROR_OK : WEBVIEW_ERROR_NOT_FOUND;
}

webview_error_t FakeWebView::Return(const std::string& id, int status, const std::string& result)
{
    auto call = mCalls.find(id);
    // Only an id issued by Call and not yet answered is accepted, so a second Return for the same
    // id gives NOT_FOUND and the first reply stands.
    if (call == mCalls.end() || call->second.has_value())
        return WEBVIEW_ERROR_NOT_FOUND;
    call->second = Reply { status, result };
    return WEBVIEW_ERROR_OK;
}

std::vector<std::string> FakeWebView::BoundNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, function] : mBindings)
        names.push_back(name);
    return names;
}

std::string FakeWebView::Call(const std::string& name, const std::string& argsJson)
{
    auto binding = mBindings.find(name);
    if (binding == mBindings.end())
        throw std::out_of_range("not bound: " + name);
    // Ids are a decimal counter starting at "1". The entry is made before the function runs, so a
    // function that calls Return at once finds its id.
    std::string id = std::to_string(mNextId++);
    mCalls.emplace(id, std::nullopt);
    // Without the copy, an Unbind inside the call would destroy the function while it runs.
    BoundFunction function = binding->second; // the call may unbind it
    function(id, argsJson);
    return id;
}

std::optional<FakeWebView::Reply> FakeWebView::ReplyTo(const std::string& id) const
{
    auto call = mCalls.find(id);
    // Gives null both for an unknown id and for a call not answered yet.
    return call == mCalls.end() ? std::nullopt : call->second;
}

FakeEngine::FakeEngine()
{
    // The factory captures this engine and reads failCreate at each creation, so a test can flip
    // it between creations; mPrevious holds the factory it replaced.
    mPrevious = SetEngine([this](bool debug, void* window) -> std::unique_ptr<Instance> {
        if (failCreate)
            return nullptr;
        return std::make_unique<FakeWebView>(this, debug, static_cast<ui::HWND>(window));
    });
}

FakeEngine::~FakeEngine()
{
    // Puts the replaced factory back, so engines must be destroyed in the reverse order of their
    // creation.
    SetEngine(std::move(mPrevious));
}

} // namespace vx::webview
