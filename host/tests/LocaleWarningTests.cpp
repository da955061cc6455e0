// Warnings about the user's regional settings as varnex gives them: the desktop in a task-modal
// message box without an owner, the other commands as one line on the error stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/LocaleInfo.h"
#include "host/varnex/startup/LocaleWarnings.h"
#include "locale/LocaleSettings.h"
#include "ui/Desktop.h"

namespace {

// Regional settings whose date separator is the decimal separator.
vx::locale::Settings DateSeparatorIsDecimal()
{
    vx::locale::Settings s;
    s.mDecimalSeparator = L",";
    s.mThousandsSeparator = L".";
    s.mDateSeparator = L",";
    s.mListSeparator = L";";
    return s;
}

struct RestoreHandler {
    ~RestoreHandler() { KEL::SetLocaleWarningHandler({}); }
};

} // namespace

TEST(LocaleWarnings, TheCommandLineWritesEachWarningAsOneLine)
{
    const RestoreHandler restore;
    std::ostringstream err;
    varnex::WriteLocaleWarningsTo(err);
    {
        vx::locale::ScopedSettings scoped(DateSeparatorIsDecimal());
        const KEL::LocaleInfo info;
    }
    const std::string line = err.str();
    EXPECT_EQ(line.rfind("varnex: warning: Regional Settings: The date separator", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // A text with line breaks still makes one line.
    EXPECT_EQ(varnex::LocaleWarningLine(L"Caption", L"first\r\nsecond"), "varnex: warning: Caption: first  second");
}

TEST(LocaleWarnings, TheDesktopShowsEachWarningInATaskModalMessageBoxWithoutOwner)
{
    const RestoreHandler restore;
    std::vector<vx::ui::MessageBoxRequest> shown;
    const auto previous = vx::ui::SetMessageBoxHandler([&](const vx::ui::MessageBoxRequest& r) {
        shown.push_back(r);
        return vx::ui::IDOK;
    });
    varnex::ShowLocaleWarningsInMessageBoxes();
    {
        vx::locale::ScopedSettings scoped(DateSeparatorIsDecimal());
        const KEL::LocaleInfo info;
    }
    vx::ui::SetMessageBoxHandler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(shown[0].caption, L"Regional Settings");
    EXPECT_EQ(shown[0].text.rfind(L"The date separator", 0), 0u);
    EXPECT_EQ(shown[0].type & 0x2000u, 0x2000u); // task-modal
}
