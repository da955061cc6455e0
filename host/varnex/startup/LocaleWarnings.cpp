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
    KEL::SetLocaleWarningHandler([](const KEL::String& text, const KEL::String& caption) {
        vx::ui::MessageBox(
            nullptr, std::wstring(text.View()), std::wstring(caption.View()), vx::ui::MB_OK | kTaskModal);
    });
}

std::string LocaleWarningLine(const std::wstring& caption, const std::wstring& text)
{
    std::wstring line = L"varnex: warning: " + caption + L": " + text;
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return KEL::Utf16ToUtf8(line.c_str(), line.size());
}

void WriteLocaleWarningsTo(std::ostream& err)
{
    KEL::SetLocaleWarningHandler([&err](const KEL::String& text, const KEL::String& caption) {
        err << LocaleWarningLine(std::wstring(caption.View()), std::wstring(text.View())) << '\n';
        err.flush();
    });
}

} // namespace varnex
