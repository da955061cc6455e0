/*
 * Builds the fiducial-enumerator self-test that the host runs case by case. Setup fills the shared
 * configuration, a source expression plus the fiducial formula, and the per-event size that every
 * case hands to the generic enumerator routines. AddTests binds each member routine to a name so
 * that the base class can run it by index. RegisterSelfTests is the entry point that gives the
 * test object to a host registry, or logs one line and returns E_NOINTERFACE when there is none.
 */
#include "selftest/HRVSelfTests.h"

#include <locale>

#include "com/Ref.h"
#include "foundation/FormatStream.h"
#include "foundation/base/MakeRef.h"
#include "hrv/analysis/FiducialEvent.h"
#include "log/Log.h"
#include "selftest/EventEnumTests.h"

namespace HRV {

HRV_TestFiducialEnum::HRV_TestFiducialEnum() = default;

std::wstring HRV_TestFiducialEnum::FiducialFormula()
{
    // The thirteen values streamed in below fill %1 to %13 in order. With four significant digits,
    // 0.1 prints as "0.1" and 2.0 as "2", giving
    // "fiducial(ch1,cmpeakdet(ch1,0.5,0.01,10.0),0.1,0,0,2,0,2,0,0,2147483647,2147483647,0)".
    KEL::OFormatStringStream out(KEL::String(L"fiducial(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13)"));
    // The classic locale keeps '.' as the decimal point. A comma-decimal locale would print 0.1 as
    // "0,1", which the formula would then read as two arguments.
    out.imbue(std::locale::classic());
    out << std::setprecision(4) << L"ch1" << L"cmpeakdet(ch1,0.5,0.01,10.0)" << 0.1 << 0.0 << 0.0 << 2.0 << 0.0 << 2.0
        << std::int32_t(0) << std::int32_t(0) << std::int32_t(2147483647) << std::int32_t(2147483647) << 0.0;
    return out.Str().ToWString();
}

void HRV_TestFiducialEnum::Setup()
{
    // Runs before every case, so each case starts from a freshly built configuration.
    mConfig = EnumTestConfig(L"sinewave(0.9)", FiducialFormula());
    // Passed to the Next routines as the per-event size in bytes.
    mEventSize = sizeof(FiducialEvent);
}

void HRV_TestFiducialEnum::FillAuthor()
{
    // Passing true picks the second of the two author suffixes.
    SetAuthor(KEL::String(L"hrvtests"), true);
}

void HRV_TestFiducialEnum::AddTests()
{
    // The names are the text that GetTestName reports for each index, in this order.
    const std::pair<void (HRV_TestFiducialEnum::*)(), const char*> cases[] = {
        { &HRV_TestFiducialEnum::EventEnumBounceTest, "HRV_TestFiducialEnum::EventEnumBounceTest" },
        { &HRV_TestFiducialEnum::EventEnumBounceTest2, "HRV_TestFiducialEnum::EventEnumBounceTest2" },
        { &HRV_TestFiducialEnum::EventEnumTestNextOffline, "HRV_TestFiducialEnum::EventEnumTestNextOffline" },
        { &HRV_TestFiducialEnum::EventEnumTestNextOnline, "HRV_TestFiducialEnum::EventEnumTestNextOnline" },
        { &HRV_TestFiducialEnum::EventEnumOnlineOfflineComparison,
            "HRV_TestFiducialEnum::EventEnumOnlineOfflineComparison" },
        { &HRV_TestFiducialEnum::EventEnumTestFind, "HRV_TestFiducialEnum::EventEnumTestFind" },
        { &HRV_TestFiducialEnum::EventEnumTestSetSourcesMirwell,
            "HRV_TestFiducialEnum::EventEnumTestSetSourcesMirwell" },
    };
    // The member pointer is captured by value, so each closure stays valid after the loop. The
    // 60.0 is the value GetTestValue reports for every case.
    for (const auto& [member, name] : cases)
        AddTest([this, m = member] { (this->*m)(); }, name, 60.0);
}

void HRV_TestFiducialEnum::EventEnumBounceTest()
{
    EventEnumTests::EventEnumBounceTest<FiducialEvent>(mConfig, 0, Seed());
}
void HRV_TestFiducialEnum::EventEnumBounceTest2()
{
    // The second argument, 1, selects the other bounce variant, with the same seed.
    EventEnumTests::EventEnumBounceTest<FiducialEvent>(mConfig, 1, Seed());
}
void HRV_TestFiducialEnum::EventEnumTestNextOffline()
{
    EventEnumTests::EventEnumTestNextOffline<FiducialEvent>(mConfig, mEventSize);
}
void HRV_TestFiducialEnum::EventEnumTestNextOnline()
{
    EventEnumTests::EventEnumTestNextOnline<FiducialEvent>(mConfig, mEventSize);
}
void HRV_TestFiducialEnum::EventEnumOnlineOfflineComparison()
{
    EventEnumTests::EventEnumOnlineOfflineComparison<FiducialEvent>(mConfig);
}
void HRV_TestFiducialEnum::EventEnumTestFind()
{
    EventEnumTests::EventEnumTestFind<FiducialEvent>(mConfig, Seed());
}
void HRV_TestFiducialEnum::EventEnumTestSetSourcesMirwell()
{
    EventEnumTests::EventEnumTestSetSources<FiducialEvent>(mConfig);
}

HRESULT RegisterSelfTests(IUnitTestRegistry* registry)
{
    // The object is made before the registry check, so on the failure path it is dropped with this
    // local reference.
    const auto test = vx::com::MakeRef<HRV_TestFiducialEnum>();
    if (!registry) {
        vx::log::WriteLine("HRV: no test registry is reachable; the self-test HRV_TestFiducialEnum is not offered");
        return E_NOINTERFACE;
    }
    // The registry's own result is returned unchanged.
    return registry->AddTest(static_cast<IUnitTest*>(test.Get()));
}

} // namespace HRV
