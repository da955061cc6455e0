/*
 * Tests the locale record, built under chosen settings through ScopedSettings instead of the
 * user's own. The tests cover how the settings are copied into the record, how the separator
 * checks reach the warning handler or the boot log, which streams the built std::locale reaches,
 * and how its time_getEx facet reads years, dates, times and names. Built installs a recording
 * warning handler only while the record is constructed, then puts the previous one back. The
 * registered string table supplies the texts the warnings show, so each test can compare them
 * verbatim.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LocaleInfo.h"
#include "foundation/TimeGet.h"
#include "locale/LocaleSettings.h"
#include "log/Log.h"
#include "res/Resource.h"

namespace {

using KEL::LocaleInfo;
using KEL::String;
using vx::locale::Settings;

// The host's texts for the build's messages, marked so a test sees which one was shown.
const vx::res::StringTableRegistrar kHostTexts(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
    {
        { 20007, L"VARN settings" },
        { 20008, L"read failed" },
        { 20009, L"date separator" },
        { 20010, L"list separator" },
        { 20011, L"unusual:%1 (100%%)" },
        { 20012, L"wide lost" },
        { 20013, L"narrow lost" },
    });

// German settings shared by most tests. Fields it leaves unset keep Settings' defaults; the first
// test relies on those defaults giving ":" as the time separator and "HH:mm:ss" as the time
// format.
Settings German()
{
    Settings s;
    s.mDecimalSeparator = L",";
    s.mThousandsSeparator = L".";
    s.mListSeparator = L";";
    s.mDateSeparator = L".";
    s.mShortDateFormat = L"dd.MM.yyyy";
    s.mDateOrder = vx::locale::DateOrder::DayMonthYear;
    s.mMonthNames = { L"Januar", L"Februar", L"M\u00E4rz", L"April", L"Mai", L"Juni", L"Juli", L"August", L"September",
        L"Oktober", L"November", L"Dezember" };
    s.mAbbrevMonthNames
        = { L"Jan", L"Feb", L"M\u00E4r", L"Apr", L"Mai", L"Jun", L"Jul", L"Aug", L"Sep", L"Okt", L"Nov", L"Dez" };
    s.mDayNames = { L"Sonntag", L"Montag", L"Dienstag", L"Mittwoch", L"Donnerstag", L"Freitag", L"Samstag" };
    s.mAbbrevDayNames = { L"So", L"Mo", L"Di", L"Mi", L"Do", L"Fr", L"Sa" };
    return s;
}

// Builds a record under the given settings and collects what the warning handler was shown.
struct Built {
    // The handler captures this, so the object must stay where it is while the record is being
    // built. Restoring the previous handler before returning keeps later tests and records from
    // reporting into this object. Each entry is stored as "caption|text" so a single comparison
    // checks both parts.
    explicit Built(Settings settings)
    {
        vx::locale::ScopedSettings scoped(std::move(settings));
        KEL::LocaleWarningHandler previous = KEL::SetLocaleWarningHandler(
            [this](const std::wstring& text, const std::wstring& caption) { mShown.push_back(caption + L"|" + text); });
        mInfo = std::make_unique<LocaleInfo>();
        KEL::SetLocaleWarningHandler(std::move(previous));
    }
    std::unique_ptr<LocaleInfo> mInfo;
    std::vector<std::wstring> mShown;
};

TEST(LocaleInfoTest, SettingsAreReadIntoTheRecord)
{
    Settings s = German();
    s.mClock24 = false;
    s.mDesignatorBeforeTime = true;
    s.mAmDesignator = L"vorm.";
    Built built(s);
    const LocaleInfo& info = *built.mInfo;
    // A record whose settings could all be read is marked built and has no warning.
    EXPECT_TRUE(info.mBuilt);
    EXPECT_STREQ(info.mDecimalSeparatorA, ",");
    EXPECT_STREQ(info.mDecimalSeparator, L",");
    EXPECT_STREQ(info.mThousandsSeparator, L".");
    EXPECT_STREQ(info.mListSeparator, L";");
    EXPECT_STREQ(info.mDateSeparator, L".");
    EXPECT_STREQ(info.mTimeSeparator, L":");
    EXPECT_STREQ(info.mAMDesignator, L"vorm.");
    EXPECT_EQ(info.mShortDateFormat, L"dd.MM.yyyy");
    EXPECT_EQ(info.mTimeFormat, L"HH:mm:ss");
    EXPECT_EQ(info.mDateOrder, LocaleInfo::kDayMonthYear);
    EXPECT_FALSE(info.mClock24);
    EXPECT_TRUE(info.mAMPMBeforeTime);
    // These separators trip none of the checks, so nothing reaches the handler and mWarning stays
    // empty.
    EXPECT_TRUE(built.mShown.empty());
    EXPECT_TRUE(info.mWarning.IsEmpty());
}

// The built locale is handed to the streams that show numbers; the process's global locale and
// every plain stream keep the classic format.
TEST(LocaleInfoTest, BuiltLocaleWritesTheUsersSeparatorOnlyWhereImbued)
{
    // The global locale's name is taken first so the test can show afterwards that building the
    // record did not replace it.
    const std::string globalBefore = std::locale().name();
    Built built(German());
    std::wostringstream plain;
    plain << 1234.5 << L' ' << 1234567;
    // A stream never given the record's locale keeps the classic "." and no grouping.
    EXPECT_EQ(plain.str(), L"1234.5 1234567");

    std::wostringstream user;
    user.imbue(built.mInfo->mLocale);
    user << 1234.5 << L' ' << 1234567;
    // The decimal comma is applied, but no "." is inserted between thousands: 1234567 comes out
    // unchanged.
    EXPECT_EQ(user.str(), L"1234,5 1234567"); // no grouping

    std::ostringstream narrow;
    narrow.imbue(built.mInfo->mLocale);
    narrow << 0.25;
    // The narrow stream gets the comma too, matching mDecimalSeparatorA in the record.
    EXPECT_EQ(narrow.str(), "0,25");

    std::wistringstream in(L"2,75");
    in.imbue(built.mInfo->mLocale);
    double read = 0;
    in >> read;
    // Reading goes through the same locale, so "2,75" parses as 2.75 rather than stopping at the
    // comma.
    EXPECT_DOUBLE_EQ(read, 2.75);

    EXPECT_EQ(std::locale().name(), globalBefore);
    // The record's locale carries the extended time parser that the TimeGetTest cases use.
    EXPECT_TRUE(std::has_facet<KEL::time_getEx>(built.mInfo->mLocale));
}

TEST(LocaleInfoTest, SeparatorChecksShowTheLastWarningThatFired)
{
    // Each case sets only the three separators the checks compare. shown is the warning text
    // expected in the record and at the handler.
    struct Case {
        const wchar_t* decimal;
        const wchar_t* date;
        const wchar_t* list;
        const wchar_t* shown; // empty: nothing shown
    };
    // Each later check overwrites the earlier result, so only one warning is shown. In the fourth
    // case, for example, the date and list separators both equal the decimal comma, and the list
    // check decides the text. In the fifth case the host text's %1 is filled with the separator's
    // code and its doubled percent sign comes out as one.
    const Case cases[] = {
        { L".", L"/", L",", L"" },
        { L",", L".", L";", L"" },
        { L",", L",", L";", L"date separator" },
        { L",", L",", L",", L"list separator" },
        { L"'", L"/", L",", L"unusual: 27 (100%)" },
        { L"\u066B", L"/", L",", L"narrow lost" },
        { L", ", L"/", L";", L"wide lost" },
    };
    for (const Case& c : cases) {
        Settings s;
        s.mDecimalSeparator = c.decimal;
        s.mDateSeparator = c.date;
        s.mListSeparator = c.list;
        Built built(s);
        // The trace gives the first character's code, since some of the separators do not print
        // well in a failure message.
        SCOPED_TRACE(testing::Message() << "decimal code " << static_cast<unsigned>(c.decimal[0]));
        EXPECT_TRUE(built.mInfo->mBuilt);
        EXPECT_EQ(built.mInfo->mWarning, c.shown);
        // An empty expected text means no warning. Otherwise the handler must have been called
        // exactly once.
        if (*c.shown) {
            ASSERT_EQ(built.mShown.size(), 1u);
            // The caption is the host's text 20007 after branding has replaced its token.
            EXPECT_EQ(built.mShown[0], std::wstring(L"Varnex settings|") + c.shown);
        } else {
            EXPECT_TRUE(built.mShown.empty());
        }
    }
}

TEST(LocaleInfoTest, UnreadableSettingsKeepTheClassicLocaleAndSayWhy)
{
    // The eight characters leave no room in the record's fixed field, so reading the settings
    // fails.
    Settings tooLong; // a separator that does not fit the record's 8 characters
    tooLong.mTimeSeparator = L"::::::::";
    Built built(tooLong);
    // A failed read leaves the record unbuilt. Separators read before the failure remain, and the
    // locale stays classic.
    EXPECT_FALSE(built.mInfo->mBuilt);
    EXPECT_STREQ(built.mInfo->mDecimalSeparator, L"."); // what could be read is kept
    EXPECT_EQ(built.mInfo->mLocale, std::locale::classic());
    ASSERT_EQ(built.mShown.size(), 1u);
    // The failure is reported once, with the "read failed" text rather than any separator warning.
    EXPECT_EQ(built.mShown[0], L"Varnex settings|read failed");

    // Without a handler the warning is one boot-log line.
    vx::log::Capture capture;
    {
        // The record is built in a nested scope so it is gone before the captured lines are
        // counted.
        vx::locale::ScopedSettings scoped(tooLong);
        LocaleInfo info;
    }
    ASSERT_EQ(capture.Lines().size(), 1u);
    // The log line joins the branded caption and the text with ": " after a fixed prefix.
    EXPECT_EQ(capture.Lines()[0], "KELBOOTLOG: Varnex settings: read failed");
}

// Defined in a separately linked module with its own copy of the library. It builds that copy's
// record and reports whether the record holds a warning.
extern "C" bool ForeignModuleLocaleWarns();

// A module that keeps a copy of this library to itself has its own process-wide record. The
// warning its record finds reaches the handler the host put in place through the shared library,
// and the user is told it once, not once a copy. In a fresh process, whose records are not built
// yet.
TEST(LocaleInfoDeathTest, EveryModulesRecordWarnsThroughTheOneHandlerOnce)
{
    // The threadsafe style runs the child by re-executing the test binary. That gives it a fresh
    // process in which no module has built its record.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every value the child checks is printed in one stderr line, which EXPECT_EXIT matches.
    // std::_Exit ends the child with code 0 without running static destructors, so the foreign
    // module's record is not torn down before exit. The expected line says both records warned,
    // the handler saw one date-separator text, and nothing went to the log.
    EXPECT_EXIT(
        {
            Settings dateIsDecimal = German();
            dateIsDecimal.mDateSeparator = L",";
            vx::locale::ScopedSettings scoped(dateIsDecimal);
            std::vector<std::wstring> shown;
            KEL::SetLocaleWarningHandler(
                [&shown](const std::wstring& text, const std::wstring&) { shown.push_back(text); });
            const vx::log::Capture logged;
            // The module's copy builds its record first.
            const bool foreignWarns = ForeignModuleLocaleWarns();
            const LocaleInfo& own = LocaleInfo::Build();
            std::fprintf(stderr, "foreign %d own %d shown %zu logged %zu first %ls\n", foreignWarns,
                !own.mWarning.IsEmpty(), shown.size(), logged.Lines().size(), shown.empty() ? L"-" : shown[0].c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "foreign 1 own 1 shown 1 logged 0 first date separator");
}

// ---- the time parser -------------------------------------------------------------------------

class TimeGetTest : public ::testing::Test {
protected:
    // Every parser test runs against the German record, so names are German and the date order is
    // day-month-year.
    void SetUp() override { mBuilt = std::make_unique<Built>(German()); }

    // Runs one of the parser's operations on `text`; returns the state.
    template <class Op> std::ios_base::iostate Parse(const std::wstring& text, std::tm& tm, Op op)
    {
        // Each call gets its own stream, imbued with the record's locale, so the facet reached
        // through getloc() is the record's time_getEx.
        std::wistringstream in(text);
        in.imbue(mBuilt->mInfo->mLocale);
        const auto& facet = std::use_facet<KEL::time_getEx>(in.getloc());
        std::ios_base::iostate state = std::ios_base::goodbit;
        // The operation receives the same iterators, ios_base and state that std::time_get's
        // members take, and results are written into tm.
        op(facet, std::istreambuf_iterator<wchar_t>(in), std::istreambuf_iterator<wchar_t>(), in, state, &tm);
        return state;
    }
    std::unique_ptr<Built> mBuilt;
};

TEST_F(TimeGetTest, YearsUpTo9999)
{
    struct Case {
        const wchar_t* text;
        // A successful case gives tm_year, the years since 1900; -1 means the parse must fail.
        int tmYear; // -1: fails
    };
    // Two digits from 0 to 34 fall in the 2000s ("34" gives 134) and 35 to 99 in the 1900s ("35"
    // gives 35). Three digits are taken as tm_year itself up to 135. Four digits run from 1900 to
    // 9999. "0034" counts as the two-digit 34.
    const Case cases[] = {
        { L"34", 134 },
        { L"1999", 99 },
        { L"150", -1 },
        { L"0", 100 },
        { L"35", 35 },
        { L"135", 135 },
        { L"136", -1 },
        { L"1899", -1 },
        { L"1900", 0 },
        { L"2035", 135 },
        { L"2036", 136 },
        { L"9999", 8099 },
        { L"10000", -1 },
        { L"0034", 134 },
        { L"-5", -1 },
        { L"x", -1 },
    };
    for (const Case& c : cases) {
        std::tm tm {};
        // The sentinel shows that a failed parse leaves tm_year untouched.
        tm.tm_year = -77;
        auto state = Parse(
            c.text, tm, [](auto& f, auto b, auto e, auto& io, auto& st, std::tm* t) { f.get_year(b, e, io, st, t); });
        // The streamed text length helps identify which case failed.
        EXPECT_EQ((state & std::ios_base::failbit) != 0, c.tmYear < 0) << std::wstring(c.text).size();
        EXPECT_EQ(tm.tm_year, c.tmYear < 0 ? -77 : c.tmYear);
    }
}

TEST_F(TimeGetTest, DatesFollowTheUsersOrderAndNames)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        int day, month, year; // tm fields
    };
    // Numbers follow the day-month-year order whatever the separator: "3/4/34" is 3 April 2034,
    // giving month index 3 and tm_year 134. The failing cases cover day 32, month 13, a year
    // before 1900 and an unknown month name.
    const Case cases[] = {
        { L"29.02.2000", true, 29, 1, 100 },
        { L"3/4/34", true, 3, 3, 134 },
        { L"1. M\u00E4rz 1999", true, 1, 2, 99 },
        { L"M\u00E4rz 7, 2001", true, 7, 2, 101 }, // a leading month name: month-day-year
        { L"7 okt 1960", true, 7, 9, 60 }, // names without regard to case
        { L"32.01.2000", false, 0, 0, 0 },
        { L"01.13.2000", false, 0, 0, 0 },
        { L"01.01.1850", false, 0, 0, 0 },
        { L"1. Foo 2000", false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        std::tm tm {};
        auto state = Parse(
            c.text, tm, [](auto& f, auto b, auto e, auto& io, auto& st, std::tm* t) { f.get_date(b, e, io, st, t); });
        // The case index is computed from the element's address within the array.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_EQ((state & std::ios_base::failbit) == 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(tm.tm_mday, c.day);
            EXPECT_EQ(tm.tm_mon, c.month);
            EXPECT_EQ(tm.tm_year, c.year);
            // A successful date consumes all of the text, so the end of the input is reached.
            EXPECT_TRUE(state & std::ios_base::eofbit);
        }
    }
}

TEST_F(TimeGetTest, TimesWeekdaysAndMonthNames)
{
    std::tm tm {};
    // A nonzero tm_mday marks a time of day, which limits hours to 0 through 23.
    tm.tm_mday = 1;
    auto get = [](auto& f, auto b, auto e, auto& io, auto& st, std::tm* t) { f.get_time(b, e, io, st, t); };
    EXPECT_EQ(Parse(L"13:05:09", tm, get), std::ios_base::eofbit);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_min, 5);
    EXPECT_EQ(tm.tm_sec, 9);
    EXPECT_EQ(Parse(L"7:30", tm, get), std::ios_base::eofbit); // hours and minutes
    EXPECT_EQ(tm.tm_hour, 7);
    // With only hours and minutes given, tm_sec keeps the 9 from the previous parse.
    EXPECT_EQ(tm.tm_sec, 9);
    EXPECT_TRUE(Parse(L"24:00:00", tm, get) & std::ios_base::failbit);
    // A failed time leaves the earlier fields as they were.
    EXPECT_EQ(tm.tm_hour, 7); // unchanged
    EXPECT_TRUE(Parse(L"12:60", tm, get) & std::ios_base::failbit);
    // With tm_mday at 0 the parser reads a duration, so an hour of 36 is accepted.
    tm.tm_mday = 0; // a duration: any hour
    EXPECT_FALSE(Parse(L"36:15:00", tm, get) & std::ios_base::failbit);
    EXPECT_EQ(tm.tm_hour, 36);

    auto weekday = [](auto& f, auto b, auto e, auto& io, auto& st, std::tm* t) { f.get_weekday(b, e, io, st, t); };
    EXPECT_FALSE(Parse(L"Dienstag", tm, weekday) & std::ios_base::failbit);
    EXPECT_EQ(tm.tm_wday, 2);
    // Abbreviations match regardless of case: "SA" is Saturday, giving tm_wday 6.
    EXPECT_FALSE(Parse(L"SA", tm, weekday) & std::ios_base::failbit);
    EXPECT_EQ(tm.tm_wday, 6);
    // Only the record's own names are known, so an English weekday fails.
    EXPECT_TRUE(Parse(L"Tuesday", tm, weekday) & std::ios_base::failbit);

    auto month = [](auto& f, auto b, auto e, auto& io, auto& st, std::tm* t) { f.get_monthname(b, e, io, st, t); };
    EXPECT_FALSE(Parse(L"Juni", tm, month) & std::ios_base::failbit);
    EXPECT_EQ(tm.tm_mon, 5);
    EXPECT_FALSE(Parse(L"jul", tm, month) & std::ios_base::failbit);
    EXPECT_EQ(tm.tm_mon, 6);
    // The facet reports the record's date order as the std::time_base value.
    EXPECT_EQ(std::use_facet<KEL::time_getEx>(mBuilt->mInfo->mLocale).date_order(), std::time_base::dmy);
}

} // namespace
