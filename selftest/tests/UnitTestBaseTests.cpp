// The self-test base as the host's runner drives it through IUnitTest.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "foundation/core/Rational.h"
#include "log/Log.h"
#include "selftest/UniformRandom.h"
#include "selftest/UnitTestBase.h"

namespace {

// Wraps a returned string rep in a KEL::String and gives its UTF-8 text, so the string results of
// the interface can be compared with plain literals.
std::string Text(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return s.Utf8();
}

// Cases that pass, fail a check, throw something else, or are empty; Setup counts its calls and
// TearDown its calls.
class SampleTest final : public UnitTestBase {
public:
    // Read by the run test: one more per Setup call.
    int setups = 0;
    int teardowns = 0;

protected:
    // Cases are indexed in the order they are added; the third argument is what GetTestValue
    // reports for that index.
    void AddTests() override
    {
        AddTest([] {}, "Sample::Passes", 60.0);
        AddTest([] { Check(1 + 1 == 3, "1 + 1 == 3", "/src/selftest/Sample.cpp", 12, KEL::String(L"arithmetic")); },
            "Sample::FailsACheck", 1.5);
        AddTest([] { throw std::runtime_error("disk on fire"); }, "Sample::ThrowsStd", 0.0);
        AddTest([] { throw 42; }, "Sample::ThrowsInt", 0.0);
        // An empty function: running it throws, and the base reports a message containing
        // "bad_function_call".
        AddTest(std::function<void()>(), "Sample::Empty", 0.0);
        AddTest([] { KEL::Rational(1, 0); }, "Sample::BadRational", 0.0);
    }
    void FillAuthor() override { SetAuthor(KEL::String(L"someone"), false); }
    void Setup() override { ++setups; }
    void TearDown() override { ++teardowns; }
};

struct Outcome {
    bool passed;
    std::string message;
};

// EXPECT rather than ASSERT, so a failed HRESULT is reported and the outcome is still returned for
// the table's check.
Outcome RunCase(SampleTest& t, ULONG index)
{
    EXPECT_EQ(t.RunTest(index), S_OK);
    // Starts at 0, so a result that is never written reads as failed.
    VARIANT_BOOL passed = 0;
    IKELString* message = nullptr;
    EXPECT_EQ(t.GetTestResult(&passed, &message), S_OK);
    return { passed == VARIANT_TRUE, Text(message) };
}

} // namespace

TEST(UnitTestBase, ListsItsCasesOncePerInitialise)
{
    auto* t = new SampleTest;
    // One reference taken here; the final Release must return 0, proving no other reference was
    // kept.
    t->AddRef();
    // Not 0, so the check below proves GetTestCount wrote 0 before any Initialise.
    ULONG count = 99;
    EXPECT_EQ(t->GetTestCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(t->GetTestCount(nullptr), E_FAIL);
    t->Initialise(0, 0, 0);
    // Each Initialise appends the six cases again: 2 × 6 = 12, and index 7 is the second copy of
    // index 1.
    t->Initialise(0, 0, 0);
    EXPECT_EQ(t->GetTestCount(&count), S_OK);
    EXPECT_EQ(count, 12u);
    IKELString* name = nullptr;
    ASSERT_EQ(t->GetTestName(7, &name), S_OK);
    EXPECT_EQ(Text(name), "Sample::FailsACheck");
    double value = 0;
    EXPECT_EQ(t->GetTestValue(7, &value), S_OK);
    EXPECT_EQ(value, 1.5);
    // 12 is one past the last index.
    EXPECT_EQ(t->GetTestName(12, &name), E_INVALIDARG);
    EXPECT_EQ(t->GetTestValue(12, &value), E_INVALIDARG);
    IKELString* author = nullptr;
    ASSERT_EQ(t->GetAuthor(&author), S_OK);
    EXPECT_EQ(Text(author).rfind("someone@", 0), 0u);
    EXPECT_EQ(t->Release(), 0u);
}

TEST(UnitTestBase, EveryWayACaseEndsIsReportedAndNothingEscapes)
{
    SampleTest t;
    t.AddRef();
    t.Initialise(0, 0, 0);
    // Before any run: passed, no message.
    VARIANT_BOOL passed = 0;
    IKELString* message = nullptr;
    ASSERT_EQ(t.GetTestResult(&passed, &message), S_OK);
    EXPECT_EQ(passed, VARIANT_TRUE);
    EXPECT_EQ(Text(message), "");

    const struct {
        ULONG index;
        bool passed;
        std::string message;
    } cases[] = {
        { 1, false, "Sample.cpp, Line 12 [1 + 1 == 3], [arithmetic]" },
        { 0, true, "" }, // a pass after a failure clears the failure
        { 2, false, "disk on fire" },
        { 3, false, "unknown exception" },
        { 4, false, "bad_function_call" },
        { 5, false, "bad rational: zero denominator" },
        { 0, true, "" },
    };
    for (const auto& c : cases) {
        const Outcome o = RunCase(t, c.index);
        EXPECT_EQ(o.passed, c.passed) << c.index;
        // Index 4's text comes from the library's what(), so only a substring is checked.
        if (c.index == 4)
            EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
        else
            EXPECT_EQ(o.message, c.message) << c.index;
    }
    // Set-up runs before every case, tear-down only after the ones that did not fail.
    EXPECT_EQ(t.setups, 7);
    // Only the two runs of index 0 passed, so only they reach TearDown.
    EXPECT_EQ(t.teardowns, 2);
    // After one Initialise there are six cases, so 6 is out of range and Setup is not called for
    // it.
    EXPECT_EQ(t.RunTest(6), E_INVALIDARG);
    EXPECT_EQ(t.setups, 7);
}

TEST(UnitTestBase, FailureTextNamesTheFileWithoutItsFolders)
{
    // Folders go on either separator; a non-empty expression follows in brackets after a space, a
    // non-empty message after ", "; empty parts are left out.
    const struct {
        const char* expression;
        const char* file;
        const wchar_t* message;
        const char* text;
    } cases[] = {
        { "", "C:\\src\\DataAdder.cpp", L"", "DataAdder.cpp, Line 60" },
        { "", "/home/b/selftest/DataAdder.cpp", L"why", "DataAdder.cpp, Line 60, [why]" },
        { "a == b", "DataAdder.cpp", L"", "DataAdder.cpp, Line 60 [a == b]" },
        { "a == b", "x/y\\DataAdder.cpp", L"why", "DataAdder.cpp, Line 60 [a == b], [why]" },
        { "\xC2\xB5s > 0", "", L"", ", Line 60 [\xC2\xB5s > 0]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitTestBase::FormatFailure(c.expression, c.file, 60, KEL::String(c.message)).Utf8(), c.text);
}

TEST(UniformRandom, OneSeedGivesOneSequenceInTheUnitInterval)
{
    // Seeds that differ only in sign give the same sequence; a different magnitude gives another.
    UniformRandom a(-12345), b(12345), c(-54321);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const float x = a.Draw();
        EXPECT_EQ(x, b.Draw());
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 1.0f);
        // Stays true once any draw of c differs from a's.
        differs = differs || x != c.Draw();
    }
    EXPECT_TRUE(differs);
    // Seeding again restarts the sequence.
    UniformRandom d(-7);
    const float first = d.Draw();
    d.Draw();
    // Seeding again with -7 makes the next draw the same as the first.
    d.Seed(-7);
    EXPECT_EQ(d.Draw(), first);
}

TEST(UnitTestBase, ATestListThatThrowsIsAFailedInitialiseWithOneLine)
{
    class Unlistable final : public UnitTestBase {
    protected:
        void AddTests() override { throw std::runtime_error("no cases"); }
        void FillAuthor() override { }
    };
    const vx::com::Ref<Unlistable> t(new Unlistable);
    vx::log::Capture log;
    // A throwing AddTests makes Initialise fail and log exactly one line.
    EXPECT_EQ(t->Initialise(0, 0, 0), E_FAIL);
    EXPECT_EQ(log.Lines(), std::vector<std::string> { "self-test: adding the tests: no cases" });
}
