/*
 * Holds each channel's samples for a recording and answers reads, value ranges and minimum/maximum
 * queries over spans of them. A SampleStore keeps its samples in one of four ways: held in memory,
 * decoded by a loader on first use, read in blocks through a shared BlockCache, or pieced from
 * runs of other stores and gaps. A prefix store shares another store's deferred state but shows
 * only its first samples, and Grow widens it. Extremes reads the ends of a span and takes the
 * whole stretches between from a Summary of per-stretch minimum/maximum pairs that SummaryMaker
 * builds, for a streamed channel in the same pass that finds its range. Recording holds channel
 * setups and records, each record with one store per channel, checks their lengths, and turns
 * stored values into physical ones.
 */
#include "host/recording/Recording.h"

#include "host/calc/CalcError.h"
#include "host/import/Wfdb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace vx::host {

// The message is passed through import::Printable before it becomes the what() text.
RecordingError::RecordingError(const std::string& what)
    : std::runtime_error(import::Printable(what))
{
}

std::wstring ChannelSetup::ShownTitle() const
{
    // A title longer than the limit keeps its first half-limit characters and then gives its full
    // length: with a limit of 40, a 100-character title shows 20 characters followed by "... (100
    // characters)".
    if (title.size() <= kShownTitleCharacters)
        return title;
    return title.substr(0, kShownTitleCharacters / 2) + L"... (" + std::to_wstring(title.size()) + L" characters)";
}

// The lowest and highest stored value of every whole stretch of kSummaryStep samples (fine) and of
// kSummaryStep x kCoarse samples (coarse) of a channel, as pairs (low, high) one after another, in
// the type the channel stores. A partial stretch at the channel's end has no pair.
struct SampleStore::Summary {
    // One coarse pair covers 64 fine stretches, that is 64 x kSummaryStep samples.
    static constexpr int64_t kCoarse = 64;
    template <class T> struct Levels {
        std::vector<T> fine, coarse;
    };
    // The alternative matches the sample type the channel stores, so no conversion happens while a
    // summary is built.
    std::variant<Levels<int16_t>, Levels<float>> levels;
};

namespace {

constexpr int64_t kStep = SampleStore::kSummaryStep;

// Makes a summary's levels from a channel's values given in order, a stretch at a time. Minimum
// and maximum are taken as a drawing takes them, so that a NaN (missing data) takes no part.
template <class T> class SummaryMaker {
public:
    using Levels = typename SampleStore::Summary::template Levels<T>;
    static constexpr int64_t kCoarse = SampleStore::Summary::kCoarse;

    // The reserves are exact, since only whole stretches get a pair: length / kStep fine pairs and
    // length / (kStep x 64) coarse pairs, each pair taking two values.
    explicit SummaryMaker(int64_t length)
    {
        mLevels.fine.reserve(static_cast<std::size_t>(2 * (length / kStep)));
        mLevels.coarse.reserve(static_cast<std::size_t>(2 * (length / (kStep * kCoarse))));
    }
    // May be called with spans of any size; the open stretch's low, high and count carry over
    // between calls, so stretch edges fall every kStep samples however the caller splits the
    // values.
    void Add(std::span<const T> values)
    {
        std::size_t i = 0;
        while (i < values.size()) {
            // The fast path runs only when no stretch is open and a whole stretch is left in the
            // span; otherwise the open stretch is first filled piecewise.
            if (mCount == 0 && values.size() - i >= static_cast<std::size_t>(kStep)) {
                // A whole stretch: a loop of a fixed count, which the compiler makes vector code of.
                T lo = mLow, hi = mHigh;
                const T* v = values.data() + i;
                for (int64_t k = 0; k < kStep; ++k) {
                    // std::min(lo, NaN) and std::max(hi, NaN) both return the first argument
                    // because every comparison with NaN is false, so a NaN sample leaves lo and hi
                    // unchanged.
                    lo = std::min(lo, v[k]);
                    hi = std::max(hi, v[k]);
                }
                mLow = lo;
                mHigh = hi;
                mCount = kStep;
                i += static_cast<std::size_t>(kStep);
                CloseStretch();
                continue;
            }
            // Takes only what fills the open stretch: with kStep - 3 samples already counted and
            // 10 values left, 3 are taken and the stretch closes, and the next turn starts a fresh
            // one.
            const std::size_t take = std::min(static_cast<std::size_t>(kStep - mCount), values.size() - i);
            T lo = mLow, hi = mHigh;
            for (std::size_t k = i; k < i + take; ++k) {
                lo = std::min(lo, values[k]);
                hi = std::max(hi, values[k]);
            }
            mLow = lo;
            mHigh = hi;
            mCount += static_cast<int64_t>(take);
            i += take;
            if (mCount == kStep)
                CloseStretch();
        }
    }
    // Moves the levels out, so the maker is spent afterwards; a partial stretch still open is
    // dropped, matching the rule that it has no pair.
    Levels Take() { return std::move(mLevels); }

private:
    // Starting values that any real sample replaces; for float these are the infinities, so a
    // stretch holding only NaN closes with the pair (+inf, -inf).
    static T Highest()
    {
        return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                    : std::numeric_limits<T>::max();
    }
    static T Lowest()
    {
        return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                    : std::numeric_limits<T>::lowest();
    }
    // Writes the fine pair, folds it into the running coarse pair, and writes that coarse pair
    // after every 64th stretch, then resets both running pairs for the next stretch or group.
    void CloseStretch()
    {
        mLevels.fine.push_back(mLow);
        mLevels.fine.push_back(mHigh);
        mCoarseLow = std::min(mCoarseLow, mLow);
        mCoarseHigh = std::max(mCoarseHigh, mHigh);
        if (++mStretches == kCoarse) {
            mLevels.coarse.push_back(mCoarseLow);
            mLevels.coarse.push_back(mCoarseHigh);
            mCoarseLow = Highest();
            mCoarseHigh = Lowest();
            mStretches = 0;
        }
        mLow = Highest();
        mHigh = Lowest();
        mCount = 0;
    }

    Levels mLevels;
    // Low of the stretch being filled and its high; mCount below counts its samples, from 0 up to
    // kStep.
    T mLow = Highest(), mHigh = Lowest();
    T mCoarseLow = Highest(), mCoarseHigh = Lowest();
    int64_t mCount = 0;
    // Whole stretches folded into the current coarse group so far, from 0 up to 63.
    int64_t mStretches = 0;
};

// Folds the whole fine stretches [first, last) of a summary into `e`, a coarse one at a time
// where one lies inside.
template <class T>
void FoldSummary(const SampleStore::Summary::Levels<T>& levels, int64_t first, int64_t last, SampleExtremes& e)
{
    // Example: stretches [60, 200) use fine pairs 60 to 63, coarse pairs for 64 to 127 and 128 to
    // 191, then fine pairs 192 to 199. A coarse pair is used only when i is a multiple of 64 and
    // the whole group fits below last, so that coarse pair always exists.
    constexpr int64_t kCoarse = SampleStore::Summary::kCoarse;
    // `e` must already hold starting bounds, since its low and high take part in the fold.
    float lo = e.low, hi = e.high;
    for (int64_t i = first; i < last;) {
        const T* pair;
        if (i % kCoarse == 0 && i + kCoarse <= last) {
            pair = &levels.coarse[static_cast<std::size_t>(2 * (i / kCoarse))];
            i += kCoarse;
        } else {
            pair = &levels.fine[static_cast<std::size_t>(2 * i)];
            ++i;
        }
        lo = std::min(lo, static_cast<float>(pair[0]));
        hi = std::max(hi, static_cast<float>(pair[1]));
    }
    e.low = lo;
    e.high = hi;
}

} // namespace

// A channel decoded on first use: Data() calls the loader once and keeps its result.
SampleStore::SampleStore(int64_t length, Loader loader)
    : mDeferred(std::make_shared<Deferred>())
{
    mDeferred->length = length;
    mDeferred->loader = std::move(loader);
}

// A streamed channel: its blocks live in the shared cache under a source of their own, which the
// Deferred destructor gives back once no store shares it.
SampleStore::SampleStore(int64_t length, StretchReader reader, BlockCache& cache)
    : mDeferred(std::make_shared<Deferred>())
{
    mDeferred->length = length;
    mDeferred->stretches = std::move(reader);
    mDeferred->cache = &cache;
    mDeferred->source = cache.NewSource();
}

// Runs are stored as start, piece and repeat count: pieces of lengths 100 (store A), 100 (store
// A), 50 (gap) and 50 (gap) give starts {0, 200}, repeats {2, 2} and a length of 300. Pieces of
// zero or negative length are skipped.
SampleStore::SampleStore(std::vector<Piece> pieces)
    : mDeferred(std::make_shared<Deferred>())
{
    Deferred& d = *mDeferred;
    // A piece that repeats the one before it (a layout that names a segment many times over, or
    // a run of gaps of one length) lengthens that one's run instead of taking room of its own.
    for (Piece& piece : pieces) {
        if (piece.length <= 0)
            continue;
        if (!d.pieces.empty() && d.pieces.back().length == piece.length && d.pieces.back().store == piece.store)
            ++d.repeats.back();
        else {
            d.starts.push_back(d.length);
            d.pieces.push_back(std::move(piece));
            d.repeats.push_back(1);
        }
        d.length += d.pieces.back().length;
    }
    d.starts.shrink_to_fit();
    d.pieces.shrink_to_fit();
    d.repeats.shrink_to_fit();
    d.loaded = true; // nothing to decode: the pieces' stores decode themselves
}

SampleStore::Deferred::~Deferred()
{
    if (cache)
        cache->Forget(source);
}

void SampleStore::Deferred::Failed(const std::string& why)
{
    // Keeps only the first failure, under its own mutex so readers on several threads can report
    // at once.
    std::lock_guard lock(failureMutex);
    if (failure.empty())
        failure = why;
}

std::string SampleStore::ReadFailure() const
{
    // A store holding its own samples has no deferred state and so has no failure to report.
    if (!mDeferred)
        return {};
    std::lock_guard lock(mDeferred->failureMutex);
    return mDeferred->failure;
}

const std::variant<std::vector<int16_t>, std::vector<float>>& SampleStore::Data() const
{
    if (!mDeferred)
        return mData;
    Deferred& d = *mDeferred;
    // Streamed and pieced stores are read through ReadStreamed and ReadPieces; only loader and
    // held stores have a whole vector to hand out.
    if (d.stretches || !d.starts.empty())
        throw std::logic_error("the samples of a streamed or pieced channel are never held whole");
    // Checked once without the lock and once again under it, so the loader runs at most once while
    // later calls skip the mutex. After a failure, loaded stays false and the loader is kept, so
    // the next call tries again.
    if (!d.loaded.load(std::memory_order_acquire)) {
        std::lock_guard lock(d.mutex);
        if (!d.loaded.load(std::memory_order_relaxed)) {
            Samples samples;
            try {
                samples = d.loader();
            } catch (const RecordingError& e) {
                d.Failed(e.what());
                throw;
            }
            // The decoded count must equal the length fixed when the store was made, or reads that
            // relied on that length would run past the data.
            if (std::visit([](const auto& v) { return static_cast<int64_t>(v.size()); }, samples) != d.length) {
                const std::string why = "a channel's file no longer holds the " + std::to_string(d.length)
                    + " samples it held when the recording was opened";
                d.Failed(why);
                throw RecordingError(why);
            }
            d.data = std::move(samples);
            // The loader is dropped once its result is held, releasing whatever it captured.
            d.loader = nullptr;
            d.loaded.store(true, std::memory_order_release);
        }
    }
    return d.data;
}

std::optional<SampleStore> SampleStore::Prefix(const SampleStore& source, int64_t shown)
{
    // Only a deferred store that is not itself a prefix can be the source, and the shown count
    // must lie in [0, length]; a held store has no state to share.
    if (!source.mDeferred || source.mShown >= 0 || shown < 0 || shown > source.mDeferred->length)
        return std::nullopt;
    SampleStore s;
    s.mDeferred = source.mDeferred;
    s.mShown = shown;
    return s;
}

bool SampleStore::Grow(int64_t count)
{
    // Only a prefix grows, and never past its source: with length 1000 and 900 shown, Grow(100)
    // succeeds and Grow(101) returns false.
    if (!mDeferred || mShown < 0 || count < 0 || count > mDeferred->length - mShown)
        return false;
    mShown += count;
    return true;
}

int64_t SampleStore::Length() const
{
    if (mShown >= 0)
        return mShown;
    if (mDeferred)
        return mDeferred->length;
    return std::visit([](const auto& v) { return static_cast<int64_t>(v.size()); }, mData);
}

// The bounds check uses Length(), the shown count for a prefix, while blocks are cut by the full
// length, so a prefix and its source share the same cached blocks.
void SampleStore::ReadStreamed(int64_t start, std::span<float> out) const
{
    if (start < 0 || start + static_cast<int64_t>(out.size()) > Length())
        throw std::out_of_range("sample read outside the channel");
    Deferred& d = *mDeferred;
    constexpr int64_t kBlock = BlockCache::kBlockSamples;
    std::size_t done = 0;
    while (done < out.size()) {
        const int64_t at = start + static_cast<int64_t>(done);
        const int64_t index = at / kBlock;
        const int64_t first = index * kBlock;
        // The last block of a channel may be short: with block size B and length 2.5B, block 2
        // holds 0.5B samples.
        const auto samples = static_cast<std::size_t>(std::min(kBlock, d.length - first));
        const BlockCache::Block block = d.cache->Get(d.source, index, samples, [&](std::span<int16_t> into) {
            try {
                d.stretches(first, into);
            } catch (const RecordingError& e) {
                d.Failed(e.what());
                throw;
            }
        });
        // A read that starts mid-block takes the rest of that block first: a read of B samples
        // starting at 1.5B takes 0.5B from block 1 and 0.5B from block 2.
        const auto from = static_cast<std::size_t>(at - first);
        const std::size_t take = std::min(samples - from, out.size() - done);
        std::copy_n(
            block->begin() + static_cast<std::ptrdiff_t>(from), take, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += take;
    }
}

bool SampleStore::RangeStreamed(int64_t length, double& low, double& high, Summary* summary) const
{
    // Read past the cache, a block at a time, so that a scan of the whole channel does not push
    // out the blocks that readers use.
    std::vector<int16_t> block(static_cast<std::size_t>(std::min(BlockCache::kBlockSamples, length)));
    std::optional<SummaryMaker<int16_t>> maker;
    if (summary)
        maker.emplace(length);
    // The int16 bounds start at the opposite extremes so the first sample replaces both; the
    // result reports whether any sample was read at all.
    int lo = 32767, hi = -32768;
    for (int64_t at = 0; at < length; at += BlockCache::kBlockSamples) {
        const std::span<int16_t> part(
            block.data(), static_cast<std::size_t>(std::min(BlockCache::kBlockSamples, length - at)));
        try {
            mDeferred->stretches(at, part);
        } catch (const RecordingError& e) {
            mDeferred->Failed(e.what());
            throw;
        }
        for (const int16_t v : part) {
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
        }
        if (maker)
            maker->Add(part);
    }
    if (maker)
        summary->levels = maker->Take();
    low = lo;
    high = hi;
    return length > 0;
}

void SampleStore::ReadPieces(int64_t start, std::span<float> out) const
{
    if (start < 0 || start + static_cast<int64_t>(out.size()) > Length())
        throw std::out_of_range("sample read outside the channel");
    const Deferred& d = *mDeferred;
    // starts[0] is always 0 and start is at least 0, so upper_bound minus one finds the run whose
    // start is at or before start.
    auto k = static_cast<std::size_t>(std::upper_bound(d.starts.begin(), d.starts.end(), start) - d.starts.begin() - 1);
    std::size_t done = 0;
    while (done < out.size()) {
        const int64_t at = start + static_cast<int64_t>(done);
        const int64_t length = d.pieces[k].length;
        if (at - d.starts[k] >= length * d.repeats[k]) {
            ++k; // past the last repeat of this run
            continue;
        }
        // Repeats of a run read the same piece again: in a run starting at 0 with length 100 and
        // two repeats, sample 150 is offset 50 of the piece, and at most 50 samples are taken
        // before the next repeat.
        const int64_t offset = (at - d.starts[k]) % length;
        const auto take
            = static_cast<std::size_t>(std::min<int64_t>(length - offset, static_cast<int64_t>(out.size() - done)));
        const std::span<float> part = out.subspan(done, take);
        if (d.pieces[k].store)
            d.pieces[k].store->Read(offset, part);
        else
            std::fill(part.begin(), part.end(), std::numeric_limits<float>::quiet_NaN());
        done += take;
    }
}

bool SampleStore::RangePieces(double& low, double& high) const
{
    const Deferred& d = *mDeferred;
    bool any = false;
    double lo = 0, hi = 0;
    const auto take = [&](double a, double b) {
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    };
    // A prefix may show only part of a store, so its own samples are scanned and NaN gaps are
    // skipped; low and high are written only when some sample counted.
    if (mShown >= 0) {
        // A prefix: the samples it shows, a stretch at a time.
        std::vector<float> part(std::size_t(1) << 16);
        for (int64_t at = 0; at < mShown; at += static_cast<int64_t>(part.size())) {
            const auto n = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(part.size()), mShown - at));
            ReadPieces(at, std::span(part).first(n));
            for (std::size_t i = 0; i < n; ++i)
                if (!std::isnan(part[i]))
                    take(part[i], part[i]);
        }
    } else {
        // Each store once, however many pieces name it.
        std::unordered_set<const SampleStore*> seen;
        for (const Piece& piece : d.pieces) {
            if (!piece.store || !seen.insert(piece.store.get()).second)
                continue;
            double a, b;
            if (piece.store->Range(a, b))
                take(a, b);
        }
    }
    if (any) {
        low = lo;
        high = hi;
    }
    return any;
}

void SampleStore::Read(int64_t start, std::span<float> out) const
{
    if (IsPieced())
        return ReadPieces(start, out);
    if (IsStreamed())
        return ReadStreamed(start, out);
    std::visit(
        [&](const auto& v) {
            // The bound is the smaller of the held size and Length(), since a prefix shows fewer
            // samples than its source holds.
            if (start < 0
                || start + static_cast<int64_t>(out.size()) > std::min(static_cast<int64_t>(v.size()), Length()))
                throw std::out_of_range("sample read outside the channel");
            // std::copy_n converts each int16 sample to float as it copies.
            std::copy_n(v.begin() + start, out.size(), out.begin());
        },
        Data());
}

bool SampleStore::Range(double& low, double& high) const
{
    // NaN samples (gaps in a text file) take no part in the range.
    if (Length() == 0)
        return false;
    if (IsPieced())
        return RangePieces(low, high);
    if (IsStreamed()) {
        if (mShown >= 0)
            return RangeStreamed(mShown, low, high);
        // The whole channel's range is found once.
        Deferred& d = *mDeferred;
        // d.mutex makes threads asking at once share one pass; a later FindSummary(true) then
        // finds the summary already made.
        std::lock_guard lock(d.mutex);
        if (!d.ranged) {
            // The same pass makes the summary that long stretches are drawn from.
            auto summary = std::make_shared<Summary>();
            d.anyInRange = RangeStreamed(d.length, d.low, d.high, summary.get());
            d.summary = std::move(summary);
            d.ranged = true;
        }
        low = d.low;
        high = d.high;
        return d.anyInRange;
    }
    return std::visit(
        [&](const auto& v) {
            bool any = false;
            double lo = 0, hi = 0;
            const auto shown = static_cast<std::size_t>(std::min(static_cast<int64_t>(v.size()), Length()));
            for (std::size_t i = 0; i < shown; ++i) {
                const double d = static_cast<double>(v[i]);
                // Only float samples can be NaN; for int16 this test never skips.
                if (std::isnan(d))
                    continue;
                lo = any ? std::min(lo, d) : d;
                hi = any ? std::max(hi, d) : d;
                any = true;
            }
            if (any) {
                low = lo;
                high = hi;
            }
            return any;
        },
        Data());
}

std::shared_ptr<const SampleStore::Summary> SampleStore::FindSummary(bool make) const
{
    // Pieced and held stores never have a summary; Extremes then reads all of a span.
    if (!mDeferred || IsPieced())
        return nullptr;
    Deferred& d = *mDeferred;
    if (IsStreamed()) {
        std::lock_guard lock(d.mutex);
        // With make false a streamed channel whose range was never found returns null here instead
        // of starting a full scan.
        if (!d.summary && make) {
            auto summary = std::make_shared<Summary>();
            d.anyInRange = RangeStreamed(d.length, d.low, d.high, summary.get());
            d.summary = std::move(summary);
            d.ranged = true;
        }
        return d.summary;
    }
    if (!make) {
        std::lock_guard lock(d.mutex);
        return d.summary;
    }
    // Data() locks d.mutex itself while it decodes, so it is called before this function takes the
    // lock.
    const auto& data = Data(); // decodes (under the same lock) when first read
    std::lock_guard lock(d.mutex);
    if (!d.summary) {
        auto summary = std::make_shared<Summary>();
        std::visit(
            [&](const auto& v) {
                using T = typename std::decay_t<decltype(v)>::value_type;
                SummaryMaker<T> maker(d.length);
                // The summary always covers the whole channel, d.length samples, even when asked
                // through a prefix.
                maker.Add(std::span<const T>(v.data(), static_cast<std::size_t>(d.length)));
                summary->levels = maker.Take();
            },
            data);
        d.summary = std::move(summary);
    }
    return d.summary;
}

void SampleStore::ReadEdge(int64_t start, std::span<float> out) const
{
    // For a streamed store the edge samples come straight from the reader and never pass through
    // the block cache.
    if (!IsStreamed())
        return Read(start, out);
    if (start < 0 || start + static_cast<int64_t>(out.size()) > Length())
        throw std::out_of_range("sample read outside the channel");
    std::vector<int16_t> raw(out.size());
    try {
        mDeferred->stretches(start, raw);
    } catch (const RecordingError& e) {
        mDeferred->Failed(e.what());
        throw;
    }
    std::copy(raw.begin(), raw.end(), out.begin());
}

void SampleStore::FoldRead(int64_t begin, int64_t end, SampleExtremes& into, bool edge, bool opening) const
{
    // Reads at most 65536 samples at a time; an empty span leaves `into` as it was.
    std::vector<float> buffer(static_cast<std::size_t>(std::min<int64_t>(end - begin, 1 << 16)));
    float lo = into.low, hi = into.high;
    for (int64_t at = begin; at < end;) {
        const auto n = static_cast<std::size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(buffer.size())));
        const std::span<float> part(buffer.data(), n);
        if (edge)
            ReadEdge(at, part);
        else
            Read(at, part);
        for (const float v : part) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // first comes only from the opening read of the span when `opening` is set, while last
        // always comes from the latest read, so a second call for a later part of the same span
        // moves last on.
        if (opening && at == begin)
            into.first = part.front();
        into.last = part.back();
        at += static_cast<int64_t>(n);
    }
    into.low = lo;
    into.high = hi;
}

SampleExtremes SampleStore::Extremes(int64_t begin, int64_t end) const
{
    if (begin < 0 || begin > end || end > Length())
        throw std::out_of_range("sample read outside the channel");
    SampleExtremes e;
    // An empty span returns a default SampleExtremes.
    if (begin == end)
        return e;
    if (IsPieced()) {
        const Deferred& d = *mDeferred;
        auto k = static_cast<std::size_t>(
            std::upper_bound(d.starts.begin(), d.starts.end(), begin) - d.starts.begin() - 1);
        for (int64_t at = begin; at < end; ++k) {
            const int64_t offset = at - d.starts[k];
            const int64_t take = std::min(d.pieces[k].length - offset, end - at);
            SampleExtremes part;
            if (d.pieces[k].store)
                part = d.pieces[k].store->Extremes(offset, offset + take);
            else
                part.first = part.last = std::numeric_limits<float>::quiet_NaN();
            e.low = std::min(e.low, part.low);
            e.high = std::max(e.high, part.high);
            if (at == begin)
                e.first = part.first;
            e.last = part.last;
            at += take;
        }
        return e;
    }
    // The stretch's ends, up to the first and from the last whole stretch of the summary that it
    // touches, are read; what lies between is taken from the summary. A prefix store (a record
    // played online) uses the summary of its channel only once that is made.
    const int64_t headEnd = (begin / kStep + 1) * kStep, tailStart = (end - 1) / kStep * kStep;
    // A prefix passes make = false, so it folds the channel summary only once one exists; the
    // stretches it uses all end at or before tailStart, inside what the prefix shows.
    const auto summary = headEnd < tailStart ? FindSummary(mShown < 0) : nullptr;
    if (!summary) {
        FoldRead(begin, end, e, false, true);
        return e;
    }
    FoldRead(begin, headEnd, e, true, true);
    std::visit(
        [&](const auto& levels) { FoldSummary(levels, headEnd / kStep, tailStart / kStep, e); }, summary->levels);
    FoldRead(tailStart, end, e, true, false);
    return e;
}

void SampleStore::Append(std::span<const float> values)
{
    // Whatever way the store held its samples, it ends holding only its shown ones itself, with no
    // deferred state and no prefix, before values are added.
    if (IsPieced()) {
        // A store that grows keeps its samples itself (a prefix store the ones it shows).
        std::vector<float> held(static_cast<std::size_t>(Length()));
        ReadPieces(0, held);
        mData = std::move(held);
        mDeferred.reset();
        mShown = -1;
    } else if (IsStreamed()) {
        // A store that grows keeps its samples itself (a prefix store the ones it shows).
        std::vector<int16_t> raw(static_cast<std::size_t>(Length()));
        // The raw samples are read from the reader in block-sized parts, bypassing the cache;
        // Length() is still the shown count here because mShown is reset only afterwards.
        for (int64_t at = 0; at < Length(); at += BlockCache::kBlockSamples)
            mDeferred->stretches(at,
                std::span(raw).subspan(static_cast<std::size_t>(at),
                    static_cast<std::size_t>(std::min(BlockCache::kBlockSamples, Length() - at))));
        mData = std::move(raw);
        mDeferred.reset();
        mShown = -1;
    } else if (mDeferred) {
        // A store that grows keeps its samples itself (a prefix store the ones it shows).
        const int64_t shown = Length();
        mData = Data();
        // A prefix keeps only what it showed: the copied vector is cut to the shown count.
        std::visit([&](auto& v) { v.resize(static_cast<std::size_t>(shown)); }, mData);
        mDeferred.reset();
        mShown = -1;
    }
    if (auto* raw = std::get_if<std::vector<int16_t>>(&mData)) {
        for (float f : values) {
            // NaN becomes 0 and every other value is rounded away from zero on halves and then
            // clamped: 40000.7 becomes 32767 and -3.5 becomes -4.
            const double r = std::isnan(f) ? 0.0 : std::clamp(std::round(static_cast<double>(f)), -32768.0, 32767.0);
            raw->push_back(static_cast<int16_t>(r));
        }
    } else {
        auto& v = std::get<std::vector<float>>(mData);
        v.insert(v.end(), values.begin(), values.end());
    }
}

void SampleStore::Reserve(int64_t count)
{
    // Only held stores reserve; deferred ones keep their samples elsewhere.
    if (mDeferred || count <= 0)
        return;
    std::visit([&](auto& v) { v.reserve(static_cast<std::size_t>(count)); }, mData);
}

std::size_t SampleStore::Bytes() const
{
    // A store named by several pieces is counted once.
    if (IsPieced()) {
        std::unordered_set<const SampleStore*> seen;
        std::size_t bytes = 0;
        for (const Piece& piece : mDeferred->pieces)
            if (piece.store && seen.insert(piece.store.get()).second)
                bytes += piece.store->Bytes();
        return bytes;
    }
    if (IsStreamed())
        return mDeferred->cache->BytesOf(mDeferred->source);
    // A channel not yet decoded holds no samples, so it counts zero bytes; otherwise capacity, not
    // size, is counted.
    if (mDeferred && !mDeferred->loaded.load(std::memory_order_acquire))
        return 0;
    return std::visit([](const auto& v) { return v.capacity() * sizeof(v[0]); }, mDeferred ? mDeferred->data : mData);
}

std::size_t EventChannel::Count(int record) const
{
    // Each record's bytes are cut into entries of recordSize bytes; a trailing partial entry is
    // not counted, and a bad record or a zero size gives 0.
    if (record < 0 || record >= static_cast<int>(records.size()) || recordSize == 0)
        return 0;
    return records[static_cast<std::size_t>(record)].size() / recordSize;
}

int32_t EventChannel::Position(int record, std::size_t i) const
{
    int32_t p;
    // The position is the first four bytes of entry i, copied with memcpy so the entry needs no
    // alignment; record and i are not checked here.
    std::memcpy(&p, records[static_cast<std::size_t>(record)].data() + i * recordSize, sizeof p);
    return p;
}

int Recording::AddChannel(ChannelSetup setup)
{
    // Every existing record gets a default store for the new channel, so each record keeps one
    // store per channel; the return value is the new channel's index.
    channels.push_back(std::move(setup));
    for (Record& r : records)
        r.channels.resize(channels.size());
    return static_cast<int>(channels.size()) - 1;
}

int Recording::AddRecord(double interval, double startTime)
{
    Record r;
    r.interval = interval;
    r.startTime = startTime;
    // A new record gets one default store for every channel added so far.
    r.channels.resize(channels.size());
    records.push_back(std::move(r));
    return static_cast<int>(records.size()) - 1;
}

void Recording::Validate(const std::string& source) const
{
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& rec = records[r];
        // The negated test also rejects NaN, which fails every comparison.
        if (!(rec.interval > 0) || !std::isfinite(rec.interval))
            throw RecordingError(source + ": record " + std::to_string(r + 1) + " has no valid sample interval");
        if (rec.channels.size() != channels.size())
            throw RecordingError(source + ": record " + std::to_string(r + 1) + " does not hold every channel");
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const int tps = std::max(1, channels[c].ticksPerSample);
            // A channel's sample count is the record's tick count divided by its ticksPerSample,
            // rounded down: 1000 ticks at 3 ticks per sample expects 333 samples. Values below 1
            // count as 1.
            const int64_t expected = rec.length / tps;
            if (rec.channels[c].Length() != expected)
                throw RecordingError(source + ": channel " + std::to_string(c + 1) + " of record "
                    + std::to_string(r + 1) + " holds " + std::to_string(rec.channels[c].Length()) + " samples where "
                    + std::to_string(expected) + " are expected");
        }
    }
}

int64_t Recording::ChannelLength(int channel, int record) const
{
    if (record < 0 || record >= RecordCount() || channel < 0 || channel >= ChannelCount())
        return 0;
    return records[static_cast<std::size_t>(record)].channels[static_cast<std::size_t>(channel)].Length();
}

void Recording::ReadPhysical(int channel, int record, int64_t start, std::span<float> out) const
{
    // Bad indices make at() throw std::out_of_range before any sample is read.
    const ChannelSetup& setup = channels.at(static_cast<std::size_t>(channel));
    records.at(static_cast<std::size_t>(record)).channels.at(static_cast<std::size_t>(channel)).Read(start, out);
    // A factor of 1 and an offset of 0 leave the samples as read, and the per-sample conversion is
    // skipped.
    if (setup.factor != 1.0 || setup.offset != 0.0)
        for (float& v : out)
            v = static_cast<float>(setup.ToPhysical(v));
}

bool Recording::PhysicalRange(int channel, double& low, double& high) const
{
    if (channel < 0 || channel >= ChannelCount())
        return false;
    bool any = false;
    // Raw bounds are merged across every record, and only the merged pair is converted to physical
    // units at the end.
    double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
    for (const Record& r : records) {
        double a, b;
        if (r.channels[static_cast<std::size_t>(channel)].Range(a, b)) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
            any = true;
        }
    }
    if (!any)
        return false;
    const ChannelSetup& s = channels[static_cast<std::size_t>(channel)];
    low = std::min(s.ToPhysical(lo), s.ToPhysical(hi)); // a negative factor swaps the ends
    high = std::max(s.ToPhysical(lo), s.ToPhysical(hi));
    return true;
}

std::string Recording::ReadFailure() const
{
    // Returns the first failure found, going through records and, within each, through channels.
    for (const Record& r : records)
        for (const SampleStore& s : r.channels)
            if (std::string why = s.ReadFailure(); !why.empty())
                return why;
    return {};
}

std::size_t Recording::SampleBytes() const
{
    std::size_t total = 0;
    for (const Record& r : records)
        for (const SampleStore& s : r.channels)
            total += s.Bytes();
    return total;
}

calc::TimeBase Recording::ChannelInfo(int channel, int record) const
{
    if (record < 0 || record >= RecordCount() || channel < 0 || channel >= ChannelCount())
        return {};
    const Record& r = records[static_cast<std::size_t>(record)];
    const int tps = std::max(1, channels[static_cast<std::size_t>(channel)].ticksPerSample);
    // A channel's sample interval is the record interval times its ticksPerSample: 0.001 with 4
    // ticks per sample gives 0.004.
    return { r.channels[static_cast<std::size_t>(channel)].Length(), r.interval * tps };
}

calc::TimeBase Recording::RecordInfo(int record) const
{
    if (record < 0 || record >= RecordCount())
        return {};
    const Record& r = records[static_cast<std::size_t>(record)];
    // The record's length is counted in ticks, each lasting one record interval.
    return { r.length, r.interval };
}

void Recording::ReadChannel(int channel, int record, int64_t start, std::span<float> out, bool raw)
{
    // `raw` skips the factor and offset and returns stored values.
    try {
        if (raw)
            records.at(static_cast<std::size_t>(record))
                .channels.at(static_cast<std::size_t>(channel))
                .Read(start, out);
        else
            ReadPhysical(channel, record, start, out);
    } catch (const RecordingError& e) {
        // A channel decoded on first use whose file changed since it was opened.
        throw calc::CalcError(e.what());
    }
}

} // namespace vx::host
