/*
 * Installs the handler KEL calls with each regional-settings warning: a message box, or one line
 * on an error stream.
 */
#include "host/varnex/startup/LocaleWarnings.h"

#include "foundation/LocaleInfo.h"
#include "foundation/Utf.h"
#include "ui/Desktop.h"

namespace varnex {

namespace {
constexpr unsigned kTaskModal = 0x2000;
}

void ShowLocaleWarningsInMessageBoxes()
{
    KEL::SetLocaleWarningHandler([](const std::wstring& text, const std::wstring& caption) {
        vx::ui::MessageBox(nullptr, text, caption, vx::ui::MB_OK | kTaskModal);
    });
}

std::string LocaleWarningLine(const std::wstring& caption, const std::wstring& text)
{
    std::wstring line = L"varnex: warning: " + caption + L": " + text;
    // Carriage returns and line feeds become blanks, so "a\r\nb" shows as "a  b" on a single line.
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return KEL::Utf16ToUtf8(line.c_str(), line.size());
}

void WriteLocaleWarningsTo(std::ostream& err)
{
    // err is captured by reference, and each warning is flushed at once so it appears before later
    // output.
    KEL::SetLocaleWarningHandler([&err](const std::wstring& text, const std::wstring& caption) {
        err << LocaleWarningLine(caption, text) << '\n';
        err.flush();
    });
}

} // namespace varnex
