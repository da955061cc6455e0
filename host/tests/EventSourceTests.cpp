// What every event source of the host answers alike, shown on the recording's own source: the
// caller's null pointers, the reserved operations, and a copy that reads on from where the
// original stands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "host/recording/HostSources.h"

namespace {

// A recording of one record at 100 Hz with one event channel of 8-byte events at 10, 20 and 30.
std::shared_ptr<vx::host::Recording> ThreeEvents()
{
    auto recording = std::make_shared<vx::host::Recording>();
    recording->AddRecord(0.01, 2.0);
    vx::host::EventChannel channel;
    channel.recordSize = 8;
    std::vector<std::byte> bytes(24);
    for (std::int32_t i = 0; i < 3; ++i) {
        const std::int32_t position = 10 * (i + 1);
        std::memcpy(bytes.data() + 8 * i, &position, sizeof position);
    }
    channel.records.push_back(bytes);
    recording->eventChannels.push_back(channel);
    return recording;
}

vx::com::Ref<vx::host::HostEventSource> Source()
{
    return vx::com::MakeRef<vx::host::HostEventSource>(ThreeEvents(), 0, 0);
}

TEST(HostEventSources, NullPointersAndTheReservedOperationsAreRefused)
{
    const auto source = Source();
    IEnumEventEx* events = source.Get();
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    std::byte buffer[8];
    ULONG count = 0;
    LONG next = 0;
    const Case cases[] = {
        { "Next without a count", [&] { return events->Next(8, 100, buffer, nullptr, &next); }, E_POINTER },
        { "Next without a next", [&] { return events->Next(8, 100, buffer, &count, nullptr); }, E_POINTER },
        { "Next without a buffer", [&] { return events->Next(8, 100, nullptr, &count, &next); }, E_POINTER },
        { "GetPosition", [&] { return events->GetPosition(nullptr); }, E_POINTER },
        { "Clone", [&] { return events->Clone(nullptr); }, E_POINTER },
        { "GetRecordSize", [&] { return events->GetRecordSize(nullptr); }, E_POINTER },
        { "GetEventType", [&] { return events->GetEventType(nullptr); }, E_POINTER },
        { "GetTimeBase", [&] { return events->GetTimeBase(nullptr); }, E_POINTER },
        { "Reserved10 without a result", [&] { return events->Reserved10(nullptr); }, E_NOTIMPL },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;

    LONG result = 7;
    EXPECT_EQ(events->Reserved10(&result), E_NOTIMPL);
    EXPECT_EQ(result, 0);
    // An empty read of no bytes is no error; it names the next event.
    EXPECT_EQ(events->Next(0, 100, nullptr, &count, &next), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(next, 10);
}

TEST(HostEventSources, ACopyReadsOnFromWhereTheOriginalStandsAndBothTellTheirRecords)
{
    const auto source = Source();
    std::byte buffer[8];
    ULONG count = 0;
    LONG next = 0;
    ASSERT_EQ(source->Next(sizeof buffer, 100, buffer, &count, &next), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(next, 20);

    vx::com::Ref<IEnumEventEx> copy;
    ASSERT_EQ(source->Clone(copy.Put()), S_OK);
    ASSERT_TRUE(copy);
    LONG position = 0;
    EXPECT_EQ(copy->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 20);
    std::byte all[24];
    ASSERT_EQ(copy->Next(sizeof all, 100, all, &count, &next), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(next, 0x7FFFFFFF);
    // The original did not move with the copy.
    EXPECT_EQ(source->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 20);

    ULONG size = 0;
    DWORD type = 5;
    vx::hf::RateRatio ratio;
    EXPECT_EQ(copy->GetRecordSize(&size), S_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(copy->GetEventType(&type), S_OK);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(copy->GetTimeBase(&ratio), S_OK);
    EXPECT_EQ(ratio.denominator, 100);
    EXPECT_EQ(ratio.offset, 2.0);
}

} // namespace

// Moving by whole records (the walk's step back): forwards and back from where the source stands,
// stopping at the first record and after the last, each move seen in the next read.
TEST(HostEventSources, MoveStepsByWholeRecordsAndStopsAtEitherEnd)
{
    struct Case {
        const char* name;
        std::vector<LONG> moves; // before the read, after reading one record
        HRESULT last; // what the last move answers
        LONG next; // the position the read then starts at
    };
    const Case cases[] = {
        { "back over the record read", { -1 }, S_OK, 10 },
        { "forward by one", { 1 }, S_OK, 30 },
        { "back past the first stops at it", { -5 }, S_FALSE, 10 },
        { "forward past the last stops after it", { 5 }, S_FALSE, 0x7FFFFFFF },
        { "none", { 0 }, S_OK, 20 },
        { "forward then back", { 1, -2 }, S_OK, 10 },
    };
    for (const Case& c : cases) {
        const auto source = Source();
        IEnumEventEx* events = source.Get();
        std::byte buffer[8];
        ULONG count = 0;
        LONG next = 0;
        ASSERT_EQ(events->Next(8, 0x7FFFFFFF, buffer, &count, &next), S_OK) << c.name;
        ASSERT_EQ(count, 1u) << c.name;
        HRESULT hr = E_FAIL;
        for (LONG m : c.moves)
            hr = events->Move(m);
        EXPECT_EQ(hr, c.last) << c.name;
        LONG position = 0;
        ASSERT_EQ(events->GetPosition(&position), S_OK) << c.name;
        EXPECT_EQ(position, c.next) << c.name;
    }
}
