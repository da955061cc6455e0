// Warnings about the user's regional settings as varnex gives them: the desktop in a task-modal
// message box without an owner, the other commands as one line on the error stream.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// `varnex analyse` as a user runs it, under a locale the system cannot open: the extension, loaded
// as varnex loads it, carries its own copy of the libraries and is the one to read the settings
// during the analysis. Its warning reaches the user's error stream as one line, once, and the run
// goes on.
TEST(LocaleWarnings, TheExtensionsWarningReachesTheCommandLinesErrorStreamOnce)
{
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / ("varnex-locale-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string command = "LC_ALL=xx_YY.UTF-8 XDG_CACHE_HOME=" + scratch.string() + " " + VARNEX_PATH
        + " analyse " + VX_TEST_DATA_DIR + "/mitdb/100.hea --to 60 --csv 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string err;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        err.append(buffer, n);
    const int status = ::pclose(pipe);
    fs::remove_all(scratch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    std::vector<std::string> warnings;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("varnex: warning: ", 0) == 0)
            warnings.push_back(line);
    EXPECT_EQ(warnings,
        std::vector<std::string> { "varnex: warning: Regional Settings: The regional settings could not be read. "
                                   "Numbers, dates and times are shown in the default format." })
        << err;
    EXPECT_EQ(err.find("KELBOOTLOG"), std::string::npos) << err;
}
