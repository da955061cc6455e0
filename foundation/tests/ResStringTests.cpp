#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/ResString.h"

using KEL::String;

namespace {

const vx::res::StringTableRegistrar kTable(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
    {
        { 1, L"VARNFORWINDOWS Help" },
        { 2, L"About VARN" },
        { 3, L"TRIVANE hardware" },
        { 4, L"A POEM by OEM" },
        { 5, L"" },
        { 6, L"[BULLET] item, [DELTA]RR [LESSTHANEQ] 5" },
        { 16, L"sixteen" },
        { 31, L"thirty-one" },
        { 40, L"neutral forty" },
        { 41, L"neutral forty-one" },
    });
const vx::res::StringTableRegistrar kGerman(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), { { 40, L"Deutsch vierzig" } });

std::wstring Replacement(const std::vector<KEL::BrandingRow>& rows, std::size_t i)
{
    return rows.at(i).replacement.ToWString();
}

} // namespace

TEST(ResString, LoadsByIdAndBrandsOnRequest)
{
    struct Case {
        UINT id;
        bool branding;
        const wchar_t* text;
    };
    const Case cases[] = {
        { 1, true, L"Varnex Help" }, { 2, true, L"About Varnex" }, { 3, true, L"Trivane hardware" },
        { 4, true, L"A PMorvell by Morvell" }, // a token inside a word is replaced too
        { 1, false, L"VARNFORWINDOWS Help" }, { 4, false, L"A POEM by OEM" },
        { 6, false, L"\u2022 item, \u0394RR < 5" }, // symbol tokens are always replaced
        { 16, false, L"sixteen" }, // block 2, entry 0
        { 31, false, L"thirty-one" }, // block 2, entry 15
        { 0, true, L"" }, { 5, true, L"" }, // an entry of length 0
        { 7, true, L"" }, // no such entry in its block
        { 1000, true, L"" }, // no such block
    };
    for (const Case& c : cases)
        EXPECT_EQ(KEL::GetResString(nullptr, c.id, c.branding), c.text) << c.id;
    String out(L"previous");
    KEL::LoadResString(out, GetModuleHandleW(nullptr), 1000, true);
    EXPECT_TRUE(out.IsEmpty());
    // A module without that table gives nothing.
    EXPECT_TRUE(KEL::GetResString(vx::res::ModuleOf(reinterpret_cast<const void*>(&FindResourceW)), 1, true).IsEmpty());
}

namespace {
LANGID gReported = 0;
LANGID Reported()
{
    return gReported;
}
LANGID GermanLanguage()
{
    return MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT);
}
LANGID FrenchLanguage()
{
    return MAKELANGID(LANG_FRENCH, SUBLANG_DEFAULT);
}
} // namespace

TEST(ResString, PrefersTheLanguageTheHostReports)
{
    EXPECT_EQ(KEL::GetResString(nullptr, 40, false), L"neutral forty");
    KEL::AddUiLanguageLookup(&Reported);
    gReported = MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT);
    EXPECT_EQ(KEL::UiLanguage(), gReported);
    EXPECT_EQ(KEL::GetResString(nullptr, 40, false), L"Deutsch vierzig");
    // The German block lacks the entry: the neutral one serves.
    EXPECT_EQ(KEL::GetResString(nullptr, 41, false), L"neutral forty-one");
    // The lookup is asked at each load: a language the host changes to applies at once.
    gReported = MAKELANGID(LANG_FRENCH, SUBLANG_DEFAULT);
    EXPECT_EQ(KEL::GetResString(nullptr, 40, false), L"neutral forty");
    gReported = 0;
    EXPECT_EQ(KEL::GetResString(nullptr, 40, false), L"neutral forty");
    KEL::RemoveUiLanguageLookup(&Reported);
    EXPECT_EQ(KEL::UiLanguage(), 0);
}

// Every module's framework glue adds its lookup to the one library and removes it when the
// module is unloaded, in whatever order the modules go: the latest lookup still added answers,
// and one that was removed is never asked again.
TEST(ResString, LookupsOfModulesThatComeAndGo)
{
    using KEL::UiLanguageLookup;
    struct Step {
        bool add;
        UiLanguageLookup lookup;
        LANGID expected; // UiLanguage() after the step
    };
    const Step steps[] = {
        { true, &GermanLanguage, GermanLanguage() }, { true, &FrenchLanguage, FrenchLanguage() },
        { false, &GermanLanguage, FrenchLanguage() }, // the earlier module goes first
        { false, &GermanLanguage, FrenchLanguage() }, // removed twice: nothing changes
        { true, &GermanLanguage, GermanLanguage() }, { false, &GermanLanguage, FrenchLanguage() },
        { false, &FrenchLanguage, 0 }, { true, nullptr, 0 }, // a null lookup is not added
    };
    for (const Step& step : steps) {
        if (step.add)
            KEL::AddUiLanguageLookup(step.lookup);
        else
            KEL::RemoveUiLanguageLookup(step.lookup);
        EXPECT_EQ(KEL::UiLanguage(), step.expected) << "after step " << (&step - steps);
    }
}

TEST(ResString, ReplacementIsNotExpandedAgain)
{
    String text(L"AB and AB");
    KEL::ReplaceTokens(text, { { L"AB", L"xABy" }, { L"", L"ignored" } });
    EXPECT_EQ(text, L"xABy and xABy");
}

TEST(ResString, ABrandingFileBesideTheExecutableIsNotRead)
{
    // A branding file where one used to be looked for names other products; the fixed names stay.
    const std::filesystem::path folder
        = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Essential Files";
    const bool made = std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "Reva.kelini";
    ASSERT_FALSE(std::filesystem::exists(file));
    std::ofstream(file, std::ios::binary) << "[Branding]\r\nAppName=Acme\r\nAppTitle=Acme Pro\r\nOEMName=Nurn\r\n";
    const auto& rows = KEL::BrandingTable();
    const std::wstring loaded[] = { KEL::GetResString(nullptr, 1, true).ToWString(),
        KEL::GetResString(nullptr, 2, true).ToWString(), KEL::GetResString(nullptr, 4, true).ToWString() };
    std::filesystem::remove(file);
    if (made)
        std::filesystem::remove(folder);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].token, L"VARNFORWINDOWS");
    EXPECT_EQ(Replacement(rows, 0), L"Varnex");
    EXPECT_EQ(Replacement(rows, 1), L"Varnex");
    EXPECT_EQ(Replacement(rows, 2), L"Trivane");
    EXPECT_EQ(Replacement(rows, 3), L"Morvell");
    EXPECT_EQ(loaded[0], L"Varnex Help");
    EXPECT_EQ(loaded[1], L"About Varnex");
    EXPECT_EQ(loaded[2], L"A PMorvell by Morvell");
}
