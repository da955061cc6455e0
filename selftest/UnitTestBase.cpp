/*
 * Implements the host-facing unit-test interface on top of cases that a derived class supplies.
 * Initialise stores the seed and calls AddTests, which fills three parallel vectors (case, name,
 * value) through AddTest, so the count, name and value getters only see cases after Initialise.
 * RunTest runs Setup, the case and TearDown, turning any exception into a failed result that
 * GetTestResult reads back until the next run. Check raises the failure exception with text from
 * FormatFailure.
 */
#include "selftest/UnitTestBase.h"

#include <cstring>
#include <new>
#include <sstream>

#include "foundation/base/ExceptionBoundary.h"

HRESULT UnitTestBase::GetTestCount(ULONG* count)
{
    if (!count)
        return E_FAIL;
    *count = static_cast<ULONG>(mTests.size());
    return S_OK;
}

HRESULT UnitTestBase::RunTest(ULONG index)
{
    // An out-of-range index returns early and leaves the previous result in place.
    if (index >= mTests.size())
        return E_INVALIDARG;
    // The reset keeps a result from one run from carrying over into the next.
    mPassed = true;
    mMessage = KEL::String();
    // Nothing a case throws may reach the host: every exception is the case's failure.
    const auto fail = [this](KEL::String text) {
        mPassed = false;
        mMessage = std::move(text);
    };
    try {
        // If Setup or the case throws, TearDown is skipped for that run.
        Setup();
        mTests[index]();
        TearDown();
    } catch (const UnitTestException& e) {
        fail(e.Text());
    } catch (const std::exception& e) {
        fail(KEL::String(e.what(), 0));
    } catch (...) {
        // Not silent: whatever a case throws is that case's failure, reported with its result.
        fail(KEL::String(L"unknown exception"));
    }
    // Returns S_OK even when the case fails; pass or fail is visible only through GetTestResult.
    return S_OK;
}

HRESULT UnitTestBase::GetTestName(ULONG index, IKELString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    // The out-pointer is already null here, so a caller gets null back on E_INVALIDARG.
    if (index >= mNames.size())
        return E_INVALIDARG;
    *name = mNames[index].CopyRep();
    return S_OK;
}

HRESULT UnitTestBase::GetTestResult(VARIANT_BOOL* passed, IKELString** message)
{
    // Each out-pointer is optional; null ones are skipped.
    if (passed)
        *passed = mPassed ? VARIANT_TRUE : VARIANT_FALSE;
    if (message)
        *message = mMessage.CopyRep();
    return S_OK;
}

HRESULT UnitTestBase::Initialise(DWORD seed, DWORD, DWORD)
{
    // The DWORD is reinterpreted, so seeds above 0x7FFFFFFF turn negative, for example 0xFFFFFFFF
    // becomes -1.
    mSeed = static_cast<std::int32_t>(seed);
    // The vectors are never cleared, so a second Initialise appends every case again.
    return vx::hf::Guarded("self-test: adding the tests", [&] { AddTests(); });
}

HRESULT UnitTestBase::GetAuthor(IKELString** author)
{
    if (!author)
        return E_POINTER;
    // Called on every request, so mAuthor is rebuilt each time.
    FillAuthor();
    *author = mAuthor.CopyRep();
    return S_OK;
}

HRESULT UnitTestBase::GetTestValue(ULONG index, double* value)
{
    if (!value)
        return E_POINTER;
    if (index >= mValues.size())
        return E_INVALIDARG;
    *value = mValues[index];
    return S_OK;
}

void UnitTestBase::AddTest(std::function<void()> test, const char* utf8Name, double value)
{
    mTests.push_back(std::move(test));
    mNames.push_back(KEL::String(utf8Name, 0));
    mValues.push_back(value);
}

void UnitTestBase::SetAuthor(const KEL::String& userName, bool secondDomain)
{
    std::wstring address = userName.ToWString();
    address += secondDomain ? L"@hrv.varnex.example" : L"@varnex.example";
    mAuthor = KEL::String(address);
}

KEL::String UnitTestBase::FormatFailure(
    const char* expression, const char* file, unsigned line, const KEL::String& message)
{
    const KEL::String fileText(file ? file : "", 0);
    const KEL::String expressionText(expression ? expression : "", 0);
    std::wstring name = fileText.ToWString();
    // Strips directories at the last slash or backslash, for example
    // "src\selftest\EventEnumTests.h" becomes "EventEnumTests.h".
    const std::size_t cut = name.find_last_of(L"\\/");
    if (cut != std::wstring::npos)
        name.erase(0, cut + 1);
    std::wostringstream out;
    out << name << L", Line " << line;
    if (!expressionText.IsEmpty())
        out << L" [" << expressionText.View() << L"]";
    if (!message.IsEmpty())
        out << L", [" << message.View() << L"]";
    return KEL::String(out.str());
}

void UnitTestBase::Check(bool ok, const char* expression, const char* file, unsigned line, const KEL::String& message)
{
    // Only a failed check throws; RunTest catches the exception and records its text as the case's
    // message.
    if (!ok)
        throw UnitTestException(FormatFailure(expression, file, line, message));
}
