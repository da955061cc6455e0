// Channels decoded on first read, and the prefix stores through which a record played online
// shares them.
#include "host/recording/HostDocument.h"
#include "host/recording/Recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace vx::host {
namespace {

// A channel of `length` 16-bit samples (sample i = i % 1000, and 30000 at the last one) whose
// decodings are counted.
SampleStore CountedChannel(int64_t length, std::shared_ptr<int> decodings)
{
    return SampleStore(length, [length, decodings] {
        ++*decodings;
        std::vector<int16_t> v(static_cast<std::size_t>(length));
        for (int64_t i = 0; i < length; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<int16_t>(i % 1000);
        v.back() = 30000;
        return v;
    });
}

TEST(SampleStore, APrefixSharesTheChannelAndShowsOnlyWhatItHasGrownTo)
{
    auto decodings = std::make_shared<int>(0);
    const SampleStore channel = CountedChannel(5000, decodings);
    EXPECT_FALSE(SampleStore::Prefix(SampleStore(std::vector<int16_t>(10)), 0)) << "not a channel read from a file";
    EXPECT_FALSE(SampleStore::Prefix(channel, 5001)) << "beyond the channel";

    std::optional<SampleStore> prefix = SampleStore::Prefix(channel, 0);
    ASSERT_TRUE(prefix);
    EXPECT_FALSE(SampleStore::Prefix(*prefix, 0)) << "a prefix of a prefix";
    EXPECT_EQ(prefix->Length(), 0);
    double low = 0, high = 0;
    EXPECT_FALSE(prefix->Range(low, high));
    EXPECT_TRUE(prefix->Grow(1200));
    EXPECT_EQ(*decodings, 0) << "growing decodes nothing";
    EXPECT_EQ(prefix->Length(), 1200);

    std::vector<float> out(200);
    prefix->Read(1000, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[199], 199.0f);
    EXPECT_THROW(prefix->Read(1100, out), std::out_of_range) << "beyond what it shows";
    ASSERT_TRUE(prefix->Range(low, high));
    EXPECT_EQ(high, 999.0) << "the range covers what it shows only";
    EXPECT_FALSE(prefix->Grow(3801));
    EXPECT_EQ(prefix->Length(), 1200);
    EXPECT_TRUE(prefix->Grow(3800));
    ASSERT_TRUE(prefix->Range(low, high));
    EXPECT_EQ(high, 30000.0);
    EXPECT_EQ(*decodings, 1) << "the prefix and the channel share one decoding";
    EXPECT_EQ(channel.Length(), 5000);

    // Appending to a prefix keeps what it showed and then the new samples.
    std::optional<SampleStore> growing = SampleStore::Prefix(channel, 10);
    const float more[] = { 7.0f, 8.0f };
    growing->Append(more);
    std::vector<float> all(12);
    growing->Read(0, all);
    EXPECT_EQ(all[9], 9.0f);
    EXPECT_EQ(all[10], 7.0f);
    EXPECT_EQ(all[11], 8.0f);
    EXPECT_EQ(channel.Length(), 5000);
}

TEST(SampleStore, ARecordSampledFromSharedChannelsGrowsWithoutDecodingWhatNobodyReads)
{
    auto first = std::make_shared<int>(0), second = std::make_shared<int>(0);
    const SampleStore a = CountedChannel(3000, first), b = CountedChannel(3000, second);
    auto recording = std::make_shared<Recording>();
    recording->AddChannel({});
    recording->AddChannel({});
    HostDocument* created = new HostDocument(recording);
    std::unique_ptr<HostDocument, void (*)(HostDocument*)> hold(created, [](HostDocument* d) { d->Release(); });
    HostDocument& document = *created;
    ASSERT_TRUE(document.StartSampling(0.01));
    Record& sampled = recording->records.at(static_cast<std::size_t>(recording->samplingRecord));
    EXPECT_FALSE(document.DeliverShared(10)) << "its channels do not share a file's channels yet";
    sampled.channels = { *SampleStore::Prefix(a, 0), *SampleStore::Prefix(b, 0) };
    EXPECT_TRUE(document.DeliverShared(1000));
    EXPECT_TRUE(document.DeliverShared(1500));
    EXPECT_FALSE(document.DeliverShared(501)) << "more than the channels hold";
    EXPECT_EQ(sampled.length, 2500);
    EXPECT_EQ(recording->ChannelLength(1, recording->samplingRecord), 2500);
    std::vector<float> out(5);
    recording->ReadChannel(0, recording->samplingRecord, 2495, out, true);
    EXPECT_EQ(out[4], 499.0f);
    document.StopSampling();
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(*second, 0) << "the channel nothing read was never decoded";
    EXPECT_NO_THROW(recording->Validate("the played record"));
}

// The extremes of a stretch equal those of a scan of its every sample, whichever kind of channel
// answers them and wherever the stretch lies against the summary's stretches: a channel read a
// block at a time (its summary made with its range), one decoded whole (summary made at the first
// call), floats with missing data (NaN) in short runs and over whole summary stretches, and a
// record played online from a channel (a prefix, which uses the channel's summary only within
// what it shows). Every stretch of the summary starts and ends with spikes whose highest grows
// towards the channel's end and whose lowest towards its start, so that a sample taken from
// beyond either end of the stretch asked for, or one left out, changes the answer.
TEST(SampleStore, ExtremesOfAStretchAreThoseOfEverySampleInIt)
{
    constexpr int64_t kLength = 200'000;
    const auto valueAt = [](int64_t i) {
        const int64_t inStretch = i % SampleStore::kSummaryStep;
        if (inStretch == 0 || inStretch == SampleStore::kSummaryStep - 2)
            return static_cast<int16_t>(-1000 - (kLength - i) / 16);
        if (inStretch == 1 || inStretch == SampleStore::kSummaryStep - 1)
            return static_cast<int16_t>(1000 + i / 16);
        return static_cast<int16_t>(i * 7919 % 301 - 150);
    };
    auto reads = std::make_shared<int64_t>(0);
    const SampleStore streamed(kLength, [valueAt, reads](int64_t first, std::span<int16_t> out) {
        *reads += static_cast<int64_t>(out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = valueAt(first + static_cast<int64_t>(i));
    });
    const SampleStore decoded(kLength, [valueAt] {
        std::vector<int16_t> v(static_cast<std::size_t>(kLength));
        for (int64_t i = 0; i < kLength; ++i)
            v[static_cast<std::size_t>(i)] = valueAt(i);
        return v;
    });
    const SampleStore floats(kLength, [valueAt] {
        std::vector<float> v(static_cast<std::size_t>(kLength));
        for (int64_t i = 0; i < kLength; ++i) {
            const bool missing = (i >= 40'000 && i < 75'000) || (i / 97) % 13 == 0;
            v[static_cast<std::size_t>(i)] = missing ? std::nanf("") : valueAt(i) * 0.25f;
        }
        return v;
    });
    double low = 0, high = 0;
    ASSERT_TRUE(streamed.Range(low, high));
    EXPECT_EQ(*reads, kLength) << "the range and the summary are found in one pass";
    std::optional<SampleStore> played = SampleStore::Prefix(streamed, 0);
    ASSERT_TRUE(played && played->Grow(123'457));

    // Stretches on and off the summary's boundaries, then many of every length.
    std::vector<std::pair<int64_t, int64_t>> stretches
        = { { 0, kLength }, { 0, 1 }, { 255, 257 }, { 256, 512 }, { 1, 16384 }, { 16383, 16384 * 3 + 1 },
              { 16384, 16384 * 5 }, { 40'000, 75'000 }, { 39'999, 75'001 }, { 100'000, 123'457 }, { 123'000, kLength },
              { 1'000, 16384 * 2 - 1 }, { 16384 * 2 + 2, 16384 * 5 - 3 }, { 16384 * 2 - 2, 16384 * 4 + 2 } };
    uint64_t x = 12345;
    for (int n = 0; n < 300; ++n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const auto begin = static_cast<int64_t>((x >> 20) % kLength);
        const auto length = static_cast<int64_t>((x >> 44) % static_cast<uint64_t>(n % 3 == 0 ? 600 : kLength));
        stretches.emplace_back(begin, std::min(kLength, begin + length + 1));
    }
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const auto& [name, store] : std::initializer_list<std::pair<const char*, const SampleStore*>> {
             { "streamed", &streamed }, { "decoded", &decoded }, { "floats", &floats }, { "played", &*played } }) {
        SCOPED_TRACE(name);
        for (const auto& [begin, end] : stretches) {
            if (end > store->Length())
                continue;
            std::vector<float> every(static_cast<std::size_t>(end - begin));
            store->Read(begin, every);
            SampleExtremes scan;
            for (const float v : every) {
                scan.low = std::min(scan.low, v);
                scan.high = std::max(scan.high, v);
            }
            const SampleExtremes e = store->Extremes(begin, end);
            EXPECT_EQ(e.low, scan.low) << begin << ".." << end;
            EXPECT_EQ(e.high, scan.high) << begin << ".." << end;
            EXPECT_TRUE(same(e.first, every.front()) && same(e.last, every.back())) << begin << ".." << end;
        }
        EXPECT_THROW(store->Extremes(0, store->Length() + 1), std::out_of_range);
        EXPECT_THROW(store->Extremes(-1, 10), std::out_of_range);
    }
    // A long stretch reads its two ends only.
    *reads = 0;
    streamed.Extremes(1'000, kLength - 1'000);
    EXPECT_LE(*reads, 2 * SampleStore::kSummaryStep);
}

// A channel of pieces reads as the pieces one after another, however they repeat: a segment named
// over and over (kept as one run), gaps of one length in a row, a piece between two runs. Every
// stretch of it is read and compared with the pieces laid out one by one.
TEST(SampleStore, PiecesThatRepeatReadAsThePiecesOneAfterAnother)
{
    const auto a = std::make_shared<const SampleStore>(std::vector<int16_t> { 1, 2, 3 });
    const auto b = std::make_shared<const SampleStore>(std::vector<int16_t> { 7, 8, 9, 10 });
    const std::vector<SampleStore::Piece> pieces
        = { { 3, a }, { 3, a }, { 3, a }, { 2, nullptr }, { 2, nullptr }, { 0, b }, { 4, b }, { 3, a }, { 2, a } };
    std::vector<float> expected;
    for (const SampleStore::Piece& piece : pieces)
        for (int64_t i = 0; i < piece.length; ++i) {
            float v = std::numeric_limits<float>::quiet_NaN();
            if (piece.store)
                piece.store->Read(i, std::span(&v, 1));
            expected.push_back(v);
        }
    const SampleStore channel(pieces);
    ASSERT_EQ(channel.Length(), static_cast<int64_t>(expected.size()));
    for (std::size_t start = 0; start < expected.size(); ++start)
        for (std::size_t n = 1; start + n <= expected.size(); ++n) {
            std::vector<float> got(n);
            channel.Read(static_cast<int64_t>(start), got);
            for (std::size_t i = 0; i < n; ++i) {
                const float want = expected[start + i];
                if (std::isnan(want))
                    ASSERT_TRUE(std::isnan(got[i])) << start << "+" << i;
                else
                    ASSERT_EQ(got[i], want) << start << "+" << i;
            }
        }
    double low = 0, high = 0;
    ASSERT_TRUE(channel.Range(low, high));
    EXPECT_EQ(low, 1.0);
    EXPECT_EQ(high, 10.0);
}

} // namespace
} // namespace vx::host
