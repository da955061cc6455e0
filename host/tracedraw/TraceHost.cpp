/*
 * Turns a recording's stored and formula channels into what the drawing panes ask for:
 * per-pixel-column vertical runs, value ranges, single values, events and scales. HostRecordData
 * answers channel queries for one record and hands out SegmentIterator objects, which build
 * per-column extremes and publish them to a ColumnCache that is shared through the owning
 * HostRecordSource, so a later drawing of the same view reads no samples. HostRecordSource keeps
 * the pixel-to-sample mapping and the sampling state that HostPaneDocument's notifications update.
 * HostScale draws and drags an amplitude axis with a 1-2-5 grid and reports range changes to its
 * observer. TimedPlayback replays a stored record into a target block by block on a timer; the
 * pane-document target appends each block and tells the attached panes.
 */
#include "host/tracedraw/TraceHost.h"

#include "ui/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "host/eventdraw/EventDrawClasses.h"
#include "host/recording/HostSources.h"
#include "ui/Clock.h"
#include "ui/Gdi.h"
#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"

namespace vx::host {

namespace {

// Hands a held reference to the caller's out parameter.
template <class I> HRESULT Hand(vx::com::Ref<I> held, I** out)
{
    *out = held.Detach();
    // Detach gives up the reference that `held` owns without releasing it, so the caller receives
    // exactly one count; the result is S_OK in every case.
    return S_OK;
}

// Pixel rows are kept well inside 32 bits whatever the range.
int ToRow(double value, const vx::hf::DisplayRange& range, int height)
{
    // A negative span (top below bottom) flips the axis so that larger values go down. Example:
    // top 10, bottom 0, height 100, value 2.5 gives (10 - 2.5) / 10 * 100 = 75.
    const double span = range.top - range.bottom;
    double row = span != 0.0 ? (range.top - value) / span * height : 0.0;
    // A NaN or infinite value, or a zero span, lands on row 0 rather than on an undefined integer.
    if (!std::isfinite(row))
        row = 0.0;
    // The clamp keeps the cast to int defined and far from overflow when later arithmetic adds
    // offsets. A value a thousand spans off screen is drawn at row ±16000.
    return static_cast<int>(std::clamp(row, -16000.0, 16000.0));
}

// Pixel runs from per-column pairs. The pairs of the whole strip are made on the way and left in
// the cache when the drawing reaches the last column. A column of few samples reads them all; one
// of many takes them from the channel's extremes where the channel answers those (from its
// summary, a few hundred values a column), so that a zoom out over days costs no more than one
// over minutes.
class SegmentIterator final : public SimpleUnknownImp1<ISegmentIterator, 0> {
public:
    // Stored values [start, start + out.size()) of the channel, inside its length.
    using Reader = std::function<void(std::int64_t start, std::span<float> out)>;
    // The extremes, first and last of stored values [begin, end), inside the channel's length.
    using ExtremesReader = std::function<SampleExtremes(std::int64_t begin, std::int64_t end)>;

    // Columns of at least this many samples are drawn from the channel's extremes: below it their
    // two ends, read sample by sample, would be most of them.
    static constexpr double kExtremesFrom = 8.0 * SampleStore::kSummaryStep;

    // `available` samples read through `read` (or `extremes`), shown as (stored + offset) x
    // factor. Without a cache every drawing reads its samples.
    SegmentIterator(Reader read, std::int64_t available, double factor, double offset, int channel, int record,
        vx::hf::DisplayRange range, const vx::hf::StripGeometry& geometry, std::shared_ptr<ColumnCache> cache,
        ExtremesReader extremes = {})
        : mRange(range)
        , mGeometry(geometry)
        , mCache(std::move(cache))
        , mRead(std::move(read))
        , mExtremes(std::move(extremes))
        , mFactor(factor)
        , mOffset(offset)
        , mAvailable(available)
    {
        // The key also holds the available length, so a record that has grown since the columns
        // were stored misses the cache and is drawn again.
        mKey = { channel, record, geometry.firstSample, geometry.samplesPerPixel, geometry.columns, mAvailable };
        // A hit makes the iterator read only from the stored columns, and mColumns stays empty
        // because it is never used.
        if (mCache)
            mCached = mCache->Find(mKey);
        if (!mCached) {
            mColumns = std::make_shared<std::vector<ColumnStats>>();
            // A negative column count reserves nothing.
            mColumns->reserve(static_cast<std::size_t>(std::max(geometry.columns, 0)));
        }
    }

    // Emits two points per column: the top of the column's vertical run and one past its bottom.
    // It goes on until the buffer is full, the strip ends, or the data ends. The result is S_FALSE
    // when no column was consumed.
    HRESULT Next(ULONG maxPoints, vx::ui::Point* points, ULONG* count, ULONG* columns) override
    {
        if (!points || !count || !columns)
            return E_POINTER;
        *count = 0;
        *columns = 0;
        // The room is rounded down to an even count so that every column's pair fits. maxPoints 7
        // allows three columns; maxPoints 1 allows none, so the result is S_FALSE.
        const ULONG room = maxPoints / 2 * 2;
        while (*count < room && mColumn < mGeometry.columns) {
            const ColumnStats s = Stats(mColumn);
            // Stats sets mEnded when the column starts at or past the stored data. That column
            // draws nothing and does not count as consumed.
            if (s.any && !mEnded) {
                const int x = mGeometry.firstColumn + mColumn;
                int a = ToRow(Physical(s.low), mRange, mGeometry.height);
                int b = ToRow(Physical(s.high), mRange, mGeometry.height);
                if (a > b)
                    std::swap(a, b);
                // The run is stretched to the previous column's last row so that neighbouring
                // columns join with no vertical gap. Example: last row 40 and a column spanning
                // 50..60 gives a run of 40..61.
                if (mHasLast) {
                    a = std::min(a, mLastRow);
                    b = std::max(b, mLastRow);
                }
                points[(*count)++] = { x, a };
                // The bottom point is one past the run, so a flat column (a == b) still covers one
                // pixel.
                points[(*count)++] = { x, b + 1 };
                // The join row comes from the column's last sample, not from its extremes, so that
                // the next column connects where this one's data actually ended.
                mLastRow = ToRow(Physical(s.last), mRange, mGeometry.height);
                mHasLast = true;
            } else {
                mHasLast = false; // a gap: the next column does not join
            }
            // The loop breaks before advancing. mEnded stays set until AdvanceTo, so every later
            // call stops at once and returns S_FALSE.
            if (mEnded)
                break;
            ++mColumn;
            ++*columns;
        }
        // Publishing is tried after each batch, so the cache is filled by the call that computes
        // the last needed column.
        Publish();
        return *columns == 0 ? S_FALSE : S_OK;
    }

    HRESULT GetSamplesConsumed(std::int64_t* samples) override
    {
        // Counts samples from column 0's start up to the current column's start, capped at the
        // stored length and never below 0. Example: firstSample 100, samplesPerPixel 2.5 and
        // mColumn 4 give floor(110) - 100 = 10.
        if (!samples)
            return E_POINTER;
        *samples = std::max<std::int64_t>(0, std::min(ColumnStart(mColumn), mAvailable) - ColumnStart(0));
        return S_OK;
    }

    HRESULT AdvanceTo(std::int64_t sample) override
    {
        // Example: firstSample 100, samplesPerPixel 2.5 and sample 107 give floor(2.8) = column 2.
        const double c = std::floor((static_cast<double>(sample) - mGeometry.firstSample) / mGeometry.samplesPerPixel);
        if (std::isfinite(c))
            mColumn = std::clamp(static_cast<int>(std::max(c, -1.0)), 0, std::max(mGeometry.columns, 0));
        // A jump breaks the join to the previous column and clears the end, so drawing resumes as
        // after a gap.
        mHasLast = false;
        mEnded = false;
        return S_OK;
    }

private:
    // Example: stored 100, offset -50 and factor 0.1 give 5.
    double Physical(float stored) const { return (static_cast<double>(stored) + mOffset) * mFactor; }

    // Column c covers samples [ColumnStart(c), ColumnStart(c + 1)). The floor means fractional
    // edges round down, so adjacent columns never share or skip a sample when samplesPerPixel is
    // at least 1.
    std::int64_t ColumnStart(int c) const
    {
        return static_cast<std::int64_t>(std::floor(mGeometry.firstSample + c * mGeometry.samplesPerPixel));
    }

    ColumnStats Stats(int c)
    {
        // An iterator built from the cache only reads stored columns. Its end is where the stored
        // vector ends, which Publish made equal to where the data ended.
        if (mCached) {
            if (c < static_cast<int>(mCached->size()))
                return (*mCached)[static_cast<std::size_t>(c)];
            mEnded = true; // the columns kept end where the data ends
            return { 0, 0, 0, 0, false };
        }
        // Columns already computed are returned again, for example after AdvanceTo moves back.
        if (c < static_cast<int>(mColumns->size()))
            return (*mColumns)[static_cast<std::size_t>(c)];
        // Columns are asked in order; fill up to c.
        while (static_cast<int>(mColumns->size()) <= c)
            mColumns->push_back(Compute(static_cast<int>(mColumns->size())));
        // After the fill, the back of the vector is column c itself.
        return mColumns->back();
    }

    ColumnStats Compute(int c)
    {
        // Low starts at +infinity and high at -infinity, so any real sample replaces them. A
        // column with no samples keeps low > high, and Finish marks it empty.
        ColumnStats s { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0, 0, false };
        // Negative starts, before the record, are clipped to sample 0.
        const std::int64_t begin = std::max<std::int64_t>(ColumnStart(c), 0);
        // The end is at least one past the start, so that when zoomed in below one sample per
        // pixel each column still shows the sample under it. Example with firstSample 0 and
        // samplesPerPixel 0.5: columns 2 and 3 both start at sample 1 and both show it.
        const std::int64_t end = std::min(std::max(ColumnStart(c + 1), ColumnStart(c) + 1), mAvailable);
        if (ColumnStart(c) >= mAvailable)
            mEnded = true; // the data ends before this column
        // Wide columns take the channel's precomputed extremes instead of reading samples. An
        // empty or clipped-away column (begin >= end) stays empty.
        if (mExtremes && mGeometry.samplesPerPixel >= kExtremesFrom) {
            if (begin < end) {
                const SampleExtremes e = mExtremes(begin, end);
                s.low = e.low;
                s.high = e.high;
                s.first = e.first;
                s.last = e.last;
            }
            return Finish(s);
        }
        bool first = true;
        for (std::int64_t p = begin; p < end;) {
            // The read window is kept across columns, so the narrow columns of a strip share one
            // read of up to kChunk samples instead of one read each.
            if (p < mBufferStart || p >= mBufferStart + static_cast<std::int64_t>(mBuffer.size())) {
                // This is positive here because p < end <= mAvailable, so the read never runs past
                // the stored length.
                const std::int64_t n = std::min<std::int64_t>(kChunk, mAvailable - p);
                mBuffer.resize(static_cast<std::size_t>(n));
                mRead(p, mBuffer);
                mBufferStart = p;
            }
            // A column that straddles the window's end is finished in the next pass of the loop,
            // after a refill starting at `stop`.
            const std::int64_t stop = std::min(end, mBufferStart + static_cast<std::int64_t>(mBuffer.size()));
            const float* v = mBuffer.data() + (p - mBufferStart);
            const std::int64_t n = stop - p;
            float lo = s.low, hi = s.high;
            for (std::int64_t i = 0; i < n; ++i) {
                // std::min and std::max return their first argument when the sample is NaN, so NaN
                // samples never become low or high. They can still become first or last.
                lo = std::min(lo, v[i]);
                hi = std::max(hi, v[i]);
            }
            s.low = lo;
            s.high = hi;
            if (first) {
                s.first = v[0];
                first = false;
            }
            // Each pass overwrites last, so after the final pass it holds the column's last
            // sample.
            s.last = v[n - 1];
            p = stop;
        }
        return Finish(s);
    }

    ColumnStats Finish(ColumnStats s) const
    {
        // The column counts as drawn only when at least one non-NaN sample set low and high.
        s.any = s.low <= s.high;
        // A NaN last sample would give no join row, so the column's high value stands in for it.
        if (s.any && std::isnan(s.last))
            s.last = s.high;
        // A negative factor reverses the order after scaling, so the swap keeps low and high as
        // the physically lower and higher values.
        if (mFactor < 0)
            std::swap(s.low, s.high);
        return s;
    }

    // The columns go into the cache once they are all made, or all up to where the data ends (a
    // whole long record shown in less than the strip's width): every drawing of the same view
    // then reads no sample.
    void Publish()
    {
        // Nothing is published without a cache, from an iterator that already read from the cache,
        // or a second time.
        if (!mCache || mCached || mPublished)
            return;
        // When the data ended inside the strip, only the columns that start before the stored
        // length are complete. Example: firstSample 0, samplesPerPixel 10, available 35 and 100
        // columns give 4 complete columns.
        int complete = mGeometry.columns;
        if (mEnded)
            for (complete = 0; complete < mGeometry.columns && ColumnStart(complete) < mAvailable;)
                ++complete;
        // Not every complete column is computed yet, so a later Next call will publish.
        if (static_cast<int>(mColumns->size()) < complete)
            return;
        // An exact fit shares this vector with the cache. Otherwise only the first `complete`
        // columns are copied, which drops the empty columns computed after the end.
        if (static_cast<int>(mColumns->size()) == complete)
            mCache->Store(mKey, mColumns);
        else
            mCache->Store(mKey,
                std::make_shared<const std::vector<ColumnStats>>(
                    mColumns->begin(), mColumns->begin() + static_cast<std::ptrdiff_t>(complete)));
        mPublished = true;
        // The read window is released once the columns are kept, since it can hold up to kChunk
        // floats.
        mBuffer = {};
    }

    // The number of samples fetched by one Reader call.
    static constexpr std::int64_t kChunk = 1 << 16;

    vx::hf::DisplayRange mRange;
    vx::hf::StripGeometry mGeometry;
    std::shared_ptr<ColumnCache> mCache;
    Reader mRead;
    ExtremesReader mExtremes;
    double mFactor = 1.0, mOffset = 0.0;
    std::int64_t mAvailable = 0;
    // Identifies the view these columns belong to in ColumnCache.
    ColumnCache::Key mKey;
    // Non-null when the columns came from the cache; Stats then never computes.
    std::shared_ptr<const std::vector<ColumnStats>> mCached;
    // Columns computed so far in column order; shared with the cache once published.
    std::shared_ptr<std::vector<ColumnStats>> mColumns;
    // mBuffer holds the samples from mBufferStart on, refilled when a column needs samples outside
    // it.
    std::vector<float> mBuffer;
    std::int64_t mBufferStart = 0;
    // The next column Next will emit, relative to the strip's first column.
    int mColumn = 0;
    int mLastRow = 0;
    // Whether mLastRow holds the previous column's join row; gaps and AdvanceTo clear it.
    bool mHasLast = false;
    // Set once a column starts at or past the stored data, or past the cached columns.
    bool mEnded = false;
    bool mPublished = false;
};

} // namespace

// ---- ColumnCache --------------------------------------------------------------------------

std::shared_ptr<const std::vector<ColumnStats>> ColumnCache::Find(const Key& key) const
{
    std::lock_guard lock(mLock);
    const auto it = mByChannel.find(key.channel);
    // The cache keeps one entry per channel. Any difference in the key, such as another zoom,
    // scroll position, record or length, returns null.
    return it != mByChannel.end() && it->second.first == key ? it->second.second : nullptr;
}

void ColumnCache::Store(const Key& key, std::shared_ptr<const std::vector<ColumnStats>> columns)
{
    std::lock_guard lock(mLock);
    // Storing replaces the channel's previous view, so only the latest view of each channel stays
    // in memory.
    mByChannel[key.channel] = { key, std::move(columns) };
}

std::size_t ColumnCache::Bytes() const
{
    std::lock_guard lock(mLock);
    std::size_t bytes = 0;
    for (const auto& [channel, entry] : mByChannel)
        bytes += entry.second->capacity() * sizeof(ColumnStats);
    return bytes;
}

// ---- ComputedEventChannel ------------------------------------------------------------------

void ComputedEventChannel::Set(std::shared_ptr<const ComputedEvents> events)
{
    // The lock makes the pointer swap atomic against Get; readers keep their snapshot alive
    // through the shared pointer even after a later Set.
    std::lock_guard lock(mLock);
    mEvents = std::move(events);
}

std::shared_ptr<const ComputedEvents> ComputedEventChannel::Get() const
{
    std::lock_guard lock(mLock);
    return mEvents;
}

// ---- HostRecordData -----------------------------------------------------------------------

HostRecordData::HostRecordData(std::shared_ptr<const Recording> recording, int record,
    std::shared_ptr<ColumnCache> cache, ComputedChannels computed)
    : mRecording(std::move(recording))
    , mRecord(record)
    , mCache(std::move(cache))
    , mFormulas(std::move(computed))
{
}

std::optional<calc::Compiled> HostRecordData::FormulaChannel(ULONG channel) const
{
    // Formula channels are numbered from ChannelCount upward and need a valid record. A number
    // below ChannelCount is a stored channel and never reaches mFormulas.
    if (!mFormulas || static_cast<int>(channel) < mRecording->ChannelCount() || mRecord < 0
        || mRecord >= mRecording->RecordCount())
        return std::nullopt;
    return mFormulas(static_cast<int>(channel));
}

HRESULT HostRecordData::GetEventType(ULONG channel, DWORD* type)
{
    if (!type)
        return E_POINTER;
    // The computed event channel is numbered right after the stored event channels; an empty
    // computed channel reports type 0.
    if (mComputed && channel == ComputedChannel()) {
        const auto events = mComputed->Get();
        *type = events ? events->type : 0;
        return S_OK;
    }
    // Stored event channels are counted from ChannelCount, so channel ChannelCount + 1 looks up
    // event type 1; an unknown one reports 0.
    const auto it = mEventTypes.find(static_cast<int>(channel) - mRecording->ChannelCount());
    *type = it != mEventTypes.end() ? it->second : 0;
    return S_OK;
}

ULONG HostRecordData::ComputedChannel() const
{
    // Example: 4 stored channels and 2 event channels put the computed event channel at 6.
    return static_cast<ULONG>(mRecording->ChannelCount() + static_cast<int>(mRecording->eventChannels.size()));
}

HRESULT HostRecordData::GetEndPosition(DWORD, vx::hf::RecordTick* end)
{
    if (!end)
        return E_POINTER;
    if (mRecord < 0 || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    end->record = mRecord;
    // The length is capped so that it fits the signed 32-bit tick.
    end->tick = static_cast<std::int32_t>(
        std::min<std::int64_t>(mRecording->records[static_cast<std::size_t>(mRecord)].length, 0x7FFFFFFE));
    return S_OK;
}

HRESULT HostRecordData::GetCurrentBlock(std::int64_t* block)
{
    if (!block)
        return E_POINTER;
    *block = 0;
    // The current block is reported as 0 in every case.
    return S_OK;
}

HRESULT HostRecordData::QueryValues(DWORD, ULONG channel, vx::hf::DisplayRange* range)
{
    if (!range)
        return E_POINTER;
    if (const auto computed = FormulaChannel(channel)) {
        // A computed channel keeps no extremes: one pass over the record's samples finds them.
        if (!computed->samples)
            return S_FALSE;
        // A whole pass reads the record in blocks of at most 65536 samples. A zero length still
        // allocates a one-sample block, but the loop never runs.
        const std::int64_t length = computed->samples->Info(mRecord).length;
        float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
        std::vector<float> block(
            static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(length, 1), 65536)));
        for (std::int64_t at = 0; at < length; at += static_cast<std::int64_t>(block.size())) {
            const std::span<float> part(block.data(),
                static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), length - at)));
            computed->samples->Read(mRecord, at, part);
            // Non-finite values are skipped, so a record of only NaN samples reports S_FALSE
            // instead of a NaN range.
            for (const float v : part)
                if (std::isfinite(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
        }
        if (!(low <= high))
            return S_FALSE;
        *range = { low, high };
        return S_OK;
    }
    if (static_cast<int>(channel) >= mRecording->ChannelCount() || mRecord < 0 || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    double low = 0, high = 0;
    try {
        // The stored range is in stored units and is converted to physical units below.
        if (!mRecording->records[static_cast<std::size_t>(mRecord)].channels[channel].Range(low, high))
            return S_FALSE;
    } catch (const RecordingError&) {
        return S_FALSE; // a channel that cannot be read (its file is missing) has no range
    }
    const ChannelSetup& setup = mRecording->channels[channel];
    // A negative factor swaps the ends, hence the min and max.
    const double a = setup.ToPhysical(low), b = setup.ToPhysical(high);
    *range = { std::min(a, b), std::max(a, b) };
    return S_OK;
}

HRESULT HostRecordData::GetPresence(DWORD, ULONG channel, std::int64_t, WORD* present)
{
    if (!present)
        return E_POINTER;
    *present = 0;
    if (const auto computed = FormulaChannel(channel)) {
        *present = computed->samples && computed->samples->Info(mRecord).length > 0 ? 1 : 0;
        return S_OK;
    }
    // Out-of-range channels or records leave *present at 0 while still returning S_OK.
    if (mRecord >= 0 && mRecord < mRecording->RecordCount() && static_cast<int>(channel) < mRecording->ChannelCount())
        *present = mRecording->ChannelLength(static_cast<int>(channel), mRecord) > 0 ? 1 : 0;
    return S_OK;
}

HRESULT HostRecordData::GetText(DWORD code, LONG, LONG channel, BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    // Only the unit text is served; formula channels have none and get an empty string.
    if (code != kUnitTextCode || channel < 0)
        return E_INVALIDARG;
    if (FormulaChannel(static_cast<ULONG>(channel))) {
        *text = SysAllocString(L"");
        return S_OK;
    }
    if (channel >= mRecording->ChannelCount())
        return E_INVALIDARG;
    *text = SysAllocString(mRecording->channels[static_cast<std::size_t>(channel)].unit.c_str());
    return S_OK;
}

HRESULT HostRecordData::GetChannelData(DWORD, std::int64_t, ULONG channel, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The channel's number only has to be known. The answer is this same record-data object, with
    // one reference added for the caller, for every channel.
    const bool known = static_cast<int>(channel) < mRecording->ChannelCount()
        || channel < static_cast<ULONG>(mRecording->ChannelCount() + static_cast<int>(mRecording->eventChannels.size()))
        || (mComputed && channel == ComputedChannel()) || FormulaChannel(channel);
    if (!known)
        return E_INVALIDARG;
    *out = static_cast<IRecordData*>(this);
    AddRef();
    return S_OK;
}

HRESULT HostRecordData::ReadValue(
    ULONG channel, std::int64_t position, double* value, BSTR* unit, double* factor, double* offset)
{
    if (!value)
        return E_POINTER;
    if (unit)
        *unit = nullptr;
    if (factor)
        *factor = 1.0;
    if (offset)
        *offset = 0.0;
    // Formula values are returned as computed, with factor 1, offset 0 and no unit.
    if (const auto computed = FormulaChannel(channel)) {
        if (!computed->samples || position < 0 || position >= computed->samples->Info(mRecord).length)
            return E_INVALIDARG;
        float v = 0;
        computed->samples->Read(mRecord, position, { &v, 1 });
        *value = v;
        return S_OK;
    }
    if (static_cast<int>(channel) >= mRecording->ChannelCount() || mRecord < 0 || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    const ChannelSetup& setup = mRecording->channels[channel];
    // The position counts ticks of the record; a slower channel has a sample every few ticks.
    position /= std::max(1, setup.ticksPerSample);
    if (position < 0 || position >= mRecording->ChannelLength(static_cast<int>(channel), mRecord))
        return E_INVALIDARG;
    float v = 0;
    try {
        // The value is read in physical units; factor, offset and unit are returned separately for
        // callers that need the stored-to-physical mapping.
        mRecording->ReadPhysical(static_cast<int>(channel), mRecord, position, { &v, 1 });
    } catch (const RecordingError&) {
        return E_FAIL;
    }
    *value = v;
    if (unit)
        *unit = SysAllocString(setup.unit.c_str());
    if (factor)
        *factor = setup.factor;
    if (offset)
        *offset = setup.offset;
    return S_OK;
}

HRESULT HostRecordData::GetStartTime(DWORD, LONG record, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = -1.0;
    if (record < 0 || record >= mRecording->RecordCount())
        return E_INVALIDARG;
    *seconds = mRecording->records[static_cast<std::size_t>(record)].startTime;
    return S_OK;
}

HRESULT HostRecordData::CreateEventEnumerator(
    DWORD, ULONG channel, DWORD, LONG first, LONG last, DWORD, IEnumEventEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (const auto computed = FormulaChannel(channel)) {
        // Formula channels that produce samples rather than events cannot be enumerated.
        if (!computed->events)
            return E_INVALIDARG; // a sampled channel has no events
        auto source = vx::com::MakeRef<HostEventSource>(mRecording, computed->events, mRecord);
        // Negative starting indices are treated as 0; `last` is passed on as given.
        source->Find(0, std::max<LONG>(first, 0), std::max<LONG>(first, 0), last);
        *out = source.Detach();
        return S_OK;
    }
    const int eventChannel = static_cast<int>(channel) - mRecording->ChannelCount();
    vx::com::Ref<HostEventSource> source;
    if (mComputed && channel == ComputedChannel()) {
        const auto events = mComputed->Get();
        // The record size must hold at least one 32-bit field, or the channel is refused.
        if (!events || events->recordSize < sizeof(std::int32_t))
            return E_INVALIDARG;
        // Computed events may cover fewer records than the recording. A record beyond them gets a
        // source over a null buffer instead of an error.
        const bool held = mRecord >= 0 && mRecord < static_cast<int>(events->records.size());
        source = vx::com::MakeRef<HostEventSource>(mRecording,
            held ? events->records[static_cast<std::size_t>(mRecord)] : nullptr, events->recordSize, mRecord);
    } else if (eventChannel < 0 || eventChannel >= static_cast<int>(mRecording->eventChannels.size())) {
        return E_INVALIDARG;
    } else {
        source = vx::com::MakeRef<HostEventSource>(mRecording, eventChannel, mRecord);
    }
    source->Find(0, std::max<LONG>(first, 0), std::max<LONG>(first, 0), last);
    *out = source.Detach();
    return S_OK;
}

HRESULT HostRecordData::CreateSegmentIterator(DWORD, ULONG channel, const vx::hf::DisplayRange* range, std::int64_t,
    const vx::hf::StripGeometry* geometry, ISegmentIterator** out)
{
    if (!out || !range || !geometry)
        return E_POINTER;
    *out = nullptr;
    const auto computed = FormulaChannel(channel);
    // A formula channel needs samples. Any other channel must be stored and the record valid.
    if (computed ? !computed->samples
                 : static_cast<int>(channel) >= mRecording->ChannelCount() || mRecord < 0
                || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    // Column arithmetic divides and floors by these values, so a non-positive or non-finite scale,
    // a non-finite start or a negative width is refused.
    if (!(geometry->samplesPerPixel > 0) || !std::isfinite(geometry->samplesPerPixel)
        || !std::isfinite(geometry->firstSample) || geometry->columns < 0)
        return E_INVALIDARG;
    const int record = mRecord;
    if (computed) {
        // A computed channel changes with its formula: its columns are not cached.
        calc::SignalPtr samples = computed->samples;
        // A formula iterator gets no extremes reader, so it always reads samples, and no cache.
        return Hand<ISegmentIterator>(
            vx::com::MakeRef<SegmentIterator>([samples, record](std::int64_t start,
                                                  std::span<float> values) { samples->Read(record, start, values); },
                samples->Info(record).length, 1.0, 0.0, static_cast<int>(channel), record, *range, *geometry, nullptr),
            out);
    }
    const ChannelSetup& setup = mRecording->channels[channel];
    const SampleStore* store = &mRecording->records[static_cast<std::size_t>(record)].channels[channel];
    // Reading one sample first turns an unreadable channel into E_FAIL here instead of an
    // exception in the middle of drawing.
    if (store->Length() > 0)
        try {
            // A channel that cannot be read (its file is missing) is not drawn; the others are.
            float first = 0;
            store->Read(0, { &first, 1 });
        } catch (const RecordingError&) {
            return E_FAIL;
        }
    // The strip counts ticks of the record; a slower channel has a sample every few ticks.
    vx::hf::StripGeometry samples = *geometry;
    // Example: firstSample 1000 ticks and 8 ticks per pixel at 4 ticks per sample become sample
    // 250 and 2 samples per pixel.
    const double tps = std::max(1, setup.ticksPerSample);
    samples.firstSample /= tps;
    samples.samplesPerPixel /= tps;
    // The lambdas capture the recording's shared pointer as well as `store`, which points inside
    // that recording, so the store stays valid as long as the iterator.
    return Hand<ISegmentIterator>(
        vx::com::MakeRef<SegmentIterator>([recording = mRecording, store](std::int64_t start,
                                              std::span<float> values) { store->Read(start, values); },
            store->Length(), setup.factor, setup.offset, static_cast<int>(channel), record, *range, samples, mCache,
            [recording = mRecording, store](
                std::int64_t begin, std::int64_t end) { return store->Extremes(begin, end); }),
        out);
}

// ---- HostRecordSource ---------------------------------------------------------------------

HostRecordSource::HostRecordSource(std::shared_ptr<const Recording> recording, int record, bool colourSource,
    const vx::eventdraw::EventDrawClasses* eventDraw, ComputedChannels computed)
    : mRecording(std::move(recording))
    , mRecord(record)
    , mColourSource(colourSource)
    , mEventDraw(eventDraw)
    , mCache(std::make_shared<ColumnCache>())
    , mData(vx::com::MakeRef<HostRecordData>(mRecording, record, mCache, std::move(computed)))
{
}

// The ColumnCache is created once per source and shared with mData, so every iterator of this
// source publishes to and reads from the same cache.
HostRecordSource::~HostRecordSource() = default;

HRESULT HostRecordSource::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The colour-source and class-object interfaces are offered only when the source was built
    // with them, so a query for them otherwise falls through to the base and fails.
    if (iid == IColourSource::kIid && mColourSource) {
        *out = static_cast<IColourSource*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IHostClassObject::kIid && mEventDraw) {
        *out = static_cast<IHostClassObject*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IPaneRecordSource::kIid) {
        *out = static_cast<IPaneRecordSource*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IRecordChannelScale::kIid) {
        *out = static_cast<IRecordChannelScale*>(this);
        AddRef();
        return S_OK;
    }
    return SimpleUnknownImp1<IRecordSource, 0>::QueryInterface(iid, out);
}

HRESULT HostRecordSource::GetRecordCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = mRecording->RecordCount();
    return S_OK;
}

HRESULT HostRecordSource::GetChannelScale(LONG record, LONG channel, BSTR* unit, vx::hf::DisplayRange* range)
{
    if (!unit || !range)
        return E_POINTER;
    *unit = nullptr;
    // An empty channel also gets S_FALSE, so no scale is shown for it.
    if (record < 0 || record >= mRecording->RecordCount() || channel < 0 || channel >= mRecording->ChannelCount()
        || mRecording->ChannelLength(channel, record) <= 0)
        return S_FALSE;
    const ChannelSetup& setup = mRecording->channels[static_cast<std::size_t>(channel)];
    *unit = SysAllocString(setup.unit.c_str());
    *range = { setup.displayLow, setup.displayHigh };
    return S_OK;
}

void HostRecordSource::SetView(double firstSample, double samplesPerPixel)
{
    mFirst = firstSample;
    mPerPixel = samplesPerPixel;
}

HRESULT HostRecordSource::SetAxis(DWORD id, LONG value)
{
    // Any id is accepted, and a new id adds an entry.
    axis[id] = value;
    return S_OK;
}

HRESULT HostRecordSource::GetCurrentPosition(std::int64_t* position)
{
    if (!position)
        return E_POINTER;
    // While sampling the source stands at the block it samples into; otherwise at the end of the
    // shown record's data, where sampling would go on.
    if (mSampling)
        *position = mPosition;
    else if (mRecord >= 0 && mRecord < mRecording->RecordCount())
        *position = mRecording->records[static_cast<std::size_t>(mRecord)].length;
    else
        *position = 0;
    return S_OK;
}

HRESULT HostRecordSource::GetCurrentRecord(IUnknown** recordData)
{
    if (!recordData)
        return E_POINTER;
    // Every call returns the same record data with one added reference.
    return Hand<IUnknown>(vx::com::Ref<IUnknown>(static_cast<IRecordData*>(mData.Get())), recordData);
}

HRESULT HostRecordSource::GetRecordIndex(LONG* record)
{
    if (!record)
        return E_POINTER;
    *record = mRecord;
    return S_OK;
}

HRESULT HostRecordSource::GetSampleInterval(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (mRecord < 0 || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    *seconds = mRecording->records[static_cast<std::size_t>(mRecord)].interval;
    return S_OK;
}

HRESULT HostRecordSource::PixelToFirstSample(DWORD, LONG, LONG x, double* sample)
{
    if (!sample)
        return E_POINTER;
    *sample = mFirst + x * mPerPixel;
    return S_OK;
}

HRESULT HostRecordSource::PixelToLastSample(DWORD flags, LONG record, LONG x, double* sample)
{
    // A pixel maps to one sample position, so its first and last sample are the same.
    return PixelToFirstSample(flags, record, x, sample);
}

HRESULT HostRecordSource::SampleToPixel(DWORD, LONG, double sample, double* x)
{
    if (!x)
        return E_POINTER;
    *x = (sample - mFirst) / mPerPixel;
    return S_OK;
}

HRESULT HostRecordSource::GetColourMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = mColourMode;
    return S_OK;
}

HRESULT HostRecordSource::GetSampleRange(DWORD flags, LONG x0, LONG x1, LONG record, double* first, double* last)
{
    if (!first || !last)
        return E_POINTER;
    const HRESULT hr = PixelToFirstSample(flags, record, x0, first);
    // The last sample is computed only when the first succeeded.
    return FAILED(hr) ? hr : PixelToLastSample(flags, record, x1, last);
}

HRESULT HostRecordSource::RegisterClassObject(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT HostRecordSource::CreateObject(DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only event-draw policies are made, and only for class keys the classes know.
    if (!mEventDraw || iid != IEventDrawPolicy::kIid || !mEventDraw->Has(classKey))
        return E_NOINTERFACE;
    return Hand<IEventDrawPolicy>(
        vx::com::MakeRef<HostEventDrawPolicy>(*mEventDraw, classKey), reinterpret_cast<IEventDrawPolicy**>(out));
}

// ---- HostEventDrawPolicy ------------------------------------------------------------------

HRESULT HostEventDrawPolicy::GetColour(DWORD recordBytes, const void* event, DWORD* colour)
{
    if (!colour)
        return E_POINTER;
    DWORD c = 0;
    // The class refuses a record shorter than its type's, so it never reads past the event.
    if (mClasses.MarkColour(mType, event, recordBytes, c) != S_OK)
        return S_FALSE;
    *colour = c;
    return S_OK;
}

// ---- HostChannelSettings ------------------------------------------------------------------

HRESULT HostChannelSettings::GetBackground(DWORD* colour, WORD* showGrid)
{
    if (!colour || !showGrid)
        return E_POINTER;
    const Channel& c = At(current);
    *colour = c.background;
    *showGrid = c.showGrid ? 0xFFFF : 0;
    return S_OK;
}

HRESULT HostChannelSettings::GetRecordStartMarker(WORD* shown)
{
    if (!shown)
        return E_POINTER;
    *shown = At(current).marker ? 0xFFFF : 0;
    return S_OK;
}

HRESULT HostChannelSettings::GetPenWidth(LONG channel, LONG* width)
{
    if (!width)
        return E_POINTER;
    *width = At(channel).penWidth;
    return S_OK;
}

HRESULT HostChannelSettings::GetTraceStyle(DWORD, LONG channel, LONG* style)
{
    if (!style)
        return E_POINTER;
    *style = At(channel).traceStyle;
    return S_OK;
}

HRESULT HostChannelSettings::GetTraceColour(DWORD, std::int64_t identity, DWORD* colour)
{
    if (!colour)
        return E_POINTER;
    // The low 32 bits of the identity name the channel.
    const Channel& c = At(static_cast<LONG>(identity & 0xFFFFFFFF));
    // 0xFFFFFFFF marks a channel with no own colour. *colour is then left unchanged, and S_FALSE
    // tells the caller to use its own colour.
    if (c.traceColour == 0xFFFFFFFF)
        return S_FALSE;
    *colour = c.traceColour;
    return S_OK;
}

HRESULT HostChannelSettings::GetSetting(DWORD id, LONG channel, LONG subItem, void* out)
{
    if (!out)
        return E_POINTER;
    // `out` must point at a GuideSetting, since only the two guide settings are served.
    if (id != vx::hf::kGuideBandSetting && id != vx::hf::kGuideLineSetting)
        return E_INVALIDARG;
    auto* setting = static_cast<vx::hf::GuideSetting*>(out);
    *setting = {};
    const Channel& c = At(channel);
    const auto it = c.guides.find({ id, subItem });
    if (it == c.guides.end())
        return S_FALSE;
    *setting = it->second;
    return S_OK;
}

// ---- HostScale ----------------------------------------------------------------------------

namespace {
constexpr wchar_t kScaleClass[] = L"VarnexAmplitudeScale";

LRESULT ScaleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The user data holds the HostScale from creation until its destructor clears it. Messages
    // before that or after it go to the default procedure.
    auto* scale = reinterpret_cast<HostScale*>(vx::ui::GetWindowLongPtr(hwnd, vx::ui::GWLP_USERDATA));
    if (scale)
        return scale->OnMessage(hwnd, message, wParam, lParam);
    return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
}

void RegisterScaleClass()
{
    // A function-local static registers the class once, on the first call, even when several
    // threads create scales.
    static const bool registered = vx::ui::RegisterClass({ kScaleClass, 0, &ScaleProc });
    (void)registered;
}
} // namespace

HostScale::HostScale(HWND parent, LONG insetTop, LONG insetBottom, DWORD style, LONG scaleNumber)
    : mInsetTop(insetTop)
    , mInsetBottom(insetBottom)
    , mStyle(style)
    , mNumber(scaleNumber)
    , mValid { -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity() }
{
    ComputeGrid();
    if (parent) {
        RegisterScaleClass();
        // The window starts with no size; Place gives it its rectangle.
        mWindow = vx::ui::CreateWindowEx(
            0, kScaleClass, L"", vx::ui::WS_CHILD | vx::ui::WS_VISIBLE, 0, 0, 0, 0, parent, 0, nullptr);
        if (mWindow)
            vx::ui::SetWindowLongPtr(mWindow, vx::ui::GWLP_USERDATA, reinterpret_cast<vx::ui::LONG_PTR>(this));
    }
}

HostScale* HostScale::FromWindow(HWND window)
{
    // The class name is checked first, so the user data of a window of another class is never
    // treated as a HostScale.
    if (!window || vx::ui::GetClassName(window) != kScaleClass)
        return nullptr;
    return reinterpret_cast<HostScale*>(vx::ui::GetWindowLongPtr(window, vx::ui::GWLP_USERDATA));
}

HostScale::~HostScale()
{
    if (mWindow) {
        // The user data is cleared before destruction, so messages sent while the window is
        // destroyed no longer reach this object.
        vx::ui::SetWindowLongPtr(mWindow, vx::ui::GWLP_USERDATA, 0);
        vx::ui::DestroyWindow(mWindow);
    }
}

HRESULT HostScale::SetObserver(IDragScaleObserver* observer)
{
    mObserver = observer;
    return S_OK;
}

HRESULT HostScale::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = mWindow;
    return S_OK;
}

HRESULT HostScale::Place(const vx::ui::Rect* rect)
{
    if (!rect)
        return E_POINTER;
    // Paint falls back to this rectangle, and dragging converts pixels to values with its height.
    mRect = *rect;
    if (mWindow)
        vx::ui::MoveWindow(mWindow, rect->left, rect->top, rect->Width(), rect->Height(), true);
    return S_OK;
}

HRESULT HostScale::SetTransform(double factor, double offset, const wchar_t* unit)
{
    // A zero factor is refused along with non-finite values.
    if (!std::isfinite(factor) || factor == 0.0 || !std::isfinite(offset))
        return E_INVALIDARG;
    mFactor = factor;
    mOffset = offset;
    mUnit = unit ? unit : L"";
    if (mWindow)
        vx::ui::InvalidateRect(mWindow, nullptr, true);
    return S_OK;
}

HRESULT HostScale::GetUnitText(BSTR* unit)
{
    if (!unit)
        return E_POINTER;
    *unit = SysAllocString(mUnit.c_str());
    return S_OK;
}

HRESULT HostScale::SetRange(const vx::hf::DisplayRange* range)
{
    if (!range)
        return E_POINTER;
    // Equal bounds are refused because ComputeGrid and ToRow need a non-zero span.
    if (!std::isfinite(range->bottom) || !std::isfinite(range->top) || range->bottom == range->top)
        return E_INVALIDARG;
    mRange = *range;
    ComputeGrid();
    if (mWindow)
        vx::ui::InvalidateRect(mWindow, nullptr, true);
    return S_OK;
}

HRESULT HostScale::Show(WORD shown)
{
    mShown = shown != 0;
    if (mWindow)
        vx::ui::ShowWindow(mWindow, mShown ? vx::ui::SW_SHOW : vx::ui::SW_HIDE);
    return S_OK;
}

HRESULT HostScale::SetColour(DWORD colour)
{
    mColour = colour;
    return S_OK;
}

HRESULT HostScale::Paint(vx::ui::DC* dc, const vx::ui::Rect* rect)
{
    if (!dc)
        return E_POINTER;
    // A windowless scale is painted into the rectangle given or, without one, into the rectangle
    // from Place.
    const vx::ui::Rect r = rect ? *rect : mRect;
    if (r.IsEmpty() || !mShown)
        return S_FALSE;
    dc->FillSolidRect(r, vx::ui::Colour { 0xFFFFFF });
    const int top = r.top + mInsetTop, height = r.Height() - mInsetTop - mInsetBottom;
    // Scale number 2 stands at the right of the strip. Its axis runs along the left edge, and
    // ticks and labels point right; any other number mirrors this.
    const bool right = mNumber == 2;
    const int axisX = right ? r.left : r.right - 1;
    dc->SelectPen(vx::ui::Pen::Solid(vx::ui::Colour { mColour }));
    dc->MoveTo({ axisX, top });
    dc->LineTo({ axisX, top + height });
    dc->SetTextColor(vx::ui::Colour { mColour });
    dc->SetBkMode(vx::ui::TRANSPARENT);
    const UINT align = right ? vx::ui::TA_LEFT : vx::ui::TA_RIGHT;
    const UINT old = dc->SetTextAlign(align | vx::ui::TA_TOP);
    const vx::ui::TextMetrics tm = dc->GetTextMetrics();
    // Labels keep half a line between them: on a short strip only every second, fifth or tenth
    // major tick has one, counted from 0 so that the labels stay round values.
    const double span = std::fabs(mRange.top - mRange.bottom);
    // The pixel distance between major lines. It is 0 when there is no grid.
    const double spacing = span > 0 && mMajor > 0 ? mMajor / span * height : 0;
    long long every = 1;
    // The first step whose labels are at least 1.5 lines apart is chosen. Example: majors 12 px
    // apart with 16 px text need 24 px, so n = 2 is taken; when no step suffices, every tenth...
    // fiftieth major is labelled.
    for (const long long n : { 1, 2, 5, 10, 20, 50 }) {
        every = n;
        if (static_cast<double>(n) * spacing >= tm.height * 1.5)
            break;
    }
    for (const auto& [value, kind] : mGrid) {
        const int y = top + ToRow(value, mRange, height);
        // Kind 2 is a major line and gets a 5 px tick; minor lines get 3 px.
        const int tick = kind == 2 ? 5 : 3;
        dc->MoveTo({ axisX, y });
        dc->LineTo({ right ? axisX + tick : axisX - tick, y });
        // Dividing by the major step gives the line's index counted from value 0, so with every =
        // 2 the labels fall on 0, 2 and 4 majors, not on odd ones.
        if (kind == 2 && std::llround(value / mMajor) % every == 0) {
            wchar_t text[32];
            // Labels show the transformed value, value x factor + offset, in the shortest %g form.
            std::swprintf(text, 32, L"%g", value * mFactor + mOffset);
            // Beside its tick or not at all: a label that would reach into the unit text, which
            // heads the scale, or out of the scale is left out.
            const int first = mUnit.empty() ? r.top : r.top + tm.height;
            const int ty = y - tm.height / 2;
            if (ty >= first && ty + tm.height <= r.bottom)
                dc->TextOut({ right ? axisX + 7 : axisX - 7, ty }, text);
        }
    }
    if (!mUnit.empty())
        dc->TextOut({ right ? axisX + 7 : axisX - 7, r.top }, mUnit);
    dc->SetTextAlign(old);
    return S_OK;
}

HRESULT HostScale::Command(LONG)
{
    // Without an observer there is no one to ask for an automatic range.
    if (!mObserver)
        return S_FALSE;
    vx::hf::DisplayRange range;
    WORD flag = 0;
    // The strip asks the traces drawn on this scale only.
    if (mObserver->GetAutoRange(static_cast<DWORD>(mNumber) & 0xFFu, &range, &flag) != S_OK
        || range.bottom == range.top)
        return S_FALSE;
    // The drawers answer in base units; the scale shows them through its transform.
    mRange = { range.bottom * mFactor + mOffset, range.top * mFactor + mOffset };
    ComputeGrid();
    // The scale's labels follow its new range.
    if (mWindow)
        vx::ui::InvalidateRect(mWindow, nullptr, true);
    // The observer's answer to the new range becomes the result.
    return mObserver->ScaleRangeChanged(mNumber, 0, &mRange);
}

HRESULT HostScale::SetChannel(LONG channel)
{
    mChannel = channel;
    return S_OK;
}

HRESULT HostScale::GetRange(vx::hf::DisplayRange* range)
{
    if (!range)
        return E_POINTER;
    *range = mRange;
    return S_OK;
}

HRESULT HostScale::GetGridLineCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(mGrid.size());
    return S_OK;
}

HRESULT HostScale::GetGridLine(ULONG i, double* value, LONG* kind)
{
    if (!value || !kind)
        return E_POINTER;
    if (i >= mGrid.size())
        return E_INVALIDARG;
    *value = mGrid[i].first;
    *kind = mGrid[i].second;
    return S_OK;
}

HRESULT HostScale::GetValidRange(vx::hf::DisplayRange* range)
{
    if (!range)
        return E_POINTER;
    *range = mValid;
    return S_OK;
}

void HostScale::ComputeGrid()
{
    // Major lines at a 1-2-5 step giving about five divisions, four minor lines between them.
    mGrid.clear();
    mMajor = 0;
    // Bounds are taken in either order, so an inverted range gets the same grid.
    const double lo = std::min(mRange.bottom, mRange.top), hi = std::max(mRange.bottom, mRange.top);
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span))
        return;
    // Example: span 37 gives raw 7.4, decade 1 and m 7.4, so major is 5 and minor 1.
    const double raw = span / 5.0;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / decade;
    const double major = (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * decade;
    const double minor = major / 5.0;
    mMajor = major;
    // Starts at the first minor multiple at or above lo. The small tolerance keeps a line that
    // sits on hi but loses a rounding step, and the grid is capped at 200 lines.
    for (double k = std::ceil(lo / minor); k * minor <= hi + minor * 1e-9 && mGrid.size() < 200; k += 1.0) {
        const double v = k * minor;
        // A line is major when it lies within a millionth of a minor step of a major multiple,
        // which absorbs the rounding of k x minor.
        const bool isMajor = std::fabs(std::remainder(v, major)) < minor * 1e-6;
        // Values within rounding of zero are snapped to exactly 0, so the label reads 0 and not a
        // tiny number or -0.
        mGrid.emplace_back(std::fabs(v) < minor * 1e-9 ? 0.0 : v, isMajor ? 2 : 1);
    }
}

LRESULT HostScale::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case vx::ui::WM_PAINT: {
        vx::ui::PaintDC dc(hwnd);
        vx::ui::Rect client;
        vx::ui::GetClientRect(hwnd, &client);
        Paint(&dc, &client);
        return 0;
    }
    case vx::ui::WM_LBUTTONDOWN:
        // The y coordinate is read as a signed short, so positions above the window stay negative
        // once captured.
        mDragY = static_cast<short>(vx::ui::HIWORD(static_cast<std::uintptr_t>(lParam)));
        mDragRange = mRange;
        // Capturing the mouse keeps the move messages coming when the pointer leaves the scale
        // during a drag.
        vx::ui::SetCapture(hwnd);
        if (mObserver)
            mObserver->ScaleSelected(mNumber, 0);
        return 0;
    case vx::ui::WM_MOUSEMOVE:
        // A negative mDragY means no drag is in progress.
        if (mDragY >= 0 && mRect.Height() > 0) {
            // Dragging moves the range with the pointer.
            const int y = static_cast<short>(vx::ui::HIWORD(static_cast<std::uintptr_t>(lParam)));
            // Example: range 0..100 over 200 px gives 0.5 per pixel, so dragging down 20 px moves
            // the range to 10..110.
            const double perPixel = (mDragRange.top - mDragRange.bottom) / mRect.Height();
            mRange = { mDragRange.bottom + (y - mDragY) * perPixel, mDragRange.top + (y - mDragY) * perPixel };
            ComputeGrid();
            vx::ui::InvalidateRect(hwnd, nullptr, true);
            if (mObserver) {
                // The observer hears the pixel offset of the drag first and then the new range.
                mObserver->ScaleDragged(0, y - mDragY, 0);
                mObserver->ScaleRangeChanged(mNumber, 0, &mRange);
            }
        }
        return 0;
    case vx::ui::WM_LBUTTONUP:
        // The drag ends; later moves change nothing until the next button press.
        mDragY = -1;
        vx::ui::ReleaseCapture();
        return 0;
    default:
        return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HRESULT HostScaleFactory::CreateScaleWindow(
    HWND parent, LONG insetTop, LONG insetBottom, DWORD style, LONG scaleNumber, IHostScale** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The parent must be an existing window.
    if (!parent || !vx::ui::IsWindow(parent))
        return E_INVALIDARG;
    auto scale = vx::com::MakeRef<HostScale>(parent, insetTop, insetBottom, style, scaleNumber);
    HWND window = nullptr;
    scale->GetWindow(&window);
    // When the window could not be made, the failure is reported and `scale` releases the object
    // as it goes out of scope.
    if (!window)
        return E_FAIL;
    return Hand<IHostScale>(std::move(scale), out);
}

HRESULT HostScaleFactory::CreateWindowlessScale(DWORD style, LONG scaleNumber, DWORD, IHostScale** out)
{
    if (!out)
        return E_POINTER;
    // A windowless scale has no window and is drawn only through Paint with a rectangle.
    return Hand<IHostScale>(vx::com::MakeRef<HostScale>(nullptr, 0, 0, style, scaleNumber), out);
}

// ---- The pane side of the record source ----------------------------------------------------------

HRESULT HostRecordSource::GetLatestExtent(std::int64_t* pixels)
{
    if (!pixels)
        return E_POINTER;
    *pixels = 0;
    if (mRecord < 0 || mRecord >= mRecording->RecordCount())
        return S_FALSE;
    // The length is divided by samples per pixel (numerator / denominator). Example: 10000 samples
    // at 5/2 give 4000 pixels; long double keeps the product from overflowing 64 bits.
    const auto length = static_cast<long double>(mRecording->records[static_cast<std::size_t>(mRecord)].length);
    *pixels = static_cast<std::int64_t>(length * mDenominator / mNumerator);
    return S_OK;
}

HRESULT HostRecordSource::SetCompression(std::int64_t numerator, std::int64_t denominator)
{
    // A zero or negative compression is refused, so mPerPixel stays positive.
    if (numerator <= 0 || denominator <= 0)
        return E_INVALIDARG;
    mNumerator = numerator;
    mDenominator = denominator;
    // This replaces any scale set by SetView.
    mPerPixel = static_cast<double>(numerator) / static_cast<double>(denominator);
    return S_OK;
}

HRESULT HostRecordSource::SetViewStart(double firstSample)
{
    mFirst = firstSample;
    return S_OK;
}

HRESULT HostRecordSource::GetPendingUpdateFlags(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = mPending;
    mPending = 0;
    return S_OK;
}

HRESULT HostRecordSource::OnSamplingStarted(LONG record)
{
    // The pane shows the record being sampled, and keeps showing it once sampling ends.
    if (record >= 0 && record < mRecording->RecordCount() && record != mRecord) {
        mRecord = record;
        // The record data follows, so its queries and iterators answer for the sampled record.
        mData->SetRecord(record);
    }
    mSampling = true;
    // Position restarts at 0 until OnRecordBegins reports where the record begins.
    mPosition = 0;
    return S_OK;
}

HRESULT HostRecordSource::OnRecordBegins(LONG, std::int64_t position, double)
{
    mPosition = position;
    return S_OK;
}

HRESULT HostRecordSource::OnDataAdded(LONG)
{
    return S_OK;
}

HRESULT HostRecordSource::OnRecordChanged(LONG, LONG)
{
    // The high byte is set and is reported at the next GetPendingUpdateFlags.
    mPending |= 0xFF000000u;
    return S_OK;
}

HRESULT HostRecordSource::OnSamplingStopped(DWORD)
{
    // From now on, GetCurrentPosition reports the end of the shown record.
    mSampling = false;
    return S_OK;
}
HRESULT HostRecordSource::OnRangeChanged(LONG, LONG)
{
    return S_OK;
}

// ---- Pane document ----------------------------------------------------------------------------------

HostPaneDocument::HostPaneDocument(std::shared_ptr<Recording> recording,
    const vx::eventdraw::EventDrawClasses* eventDraw, ComputedChannels computed, ComputedHandOver handOver)
    : mRecording(std::move(recording))
    , mEventDraw(eventDraw)
    , mFormulas(std::move(computed))
    , mHandOver(std::move(handOver))
{
}

HostPaneDocument::~HostPaneDocument() = default;

HRESULT HostPaneDocument::GetRecordSource(DWORD, IUnknown** source)
{
    if (!source)
        return E_POINTER;
    // Each call makes a new source over record 0, without the colour-source interface and with its
    // own ColumnCache, sharing this document's computed events.
    auto s = vx::com::MakeRef<HostRecordSource>(mRecording, 0, false, mEventDraw, mFormulas);
    s->RecordData()->SetComputedEvents(mComputed);
    *source = static_cast<IRecordSource*>(s.Detach());
    return S_OK;
}

HRESULT HostPaneDocument::AttachPane(DWORD, IPaneDataSink* pane)
{
    if (!pane)
        return E_INVALIDARG;
    // Attaching the same pane twice keeps one entry.
    if (std::find(mPanes.begin(), mPanes.end(), pane) == mPanes.end())
        mPanes.push_back(pane);
    return S_OK;
}

HRESULT HostPaneDocument::DetachPane(IPaneDataSink* pane, std::int64_t)
{
    // Every entry of the pane is removed; an unknown pane changes nothing.
    std::erase(mPanes, pane);
    return S_OK;
}

HRESULT HostPaneDocument::GetViewDocument(DWORD flags, IPaneDocument** document)
{
    if (!document)
        return E_POINTER;
    // A non-zero flag returns this document with one reference added for the caller.
    if (flags != 0) {
        AddRef();
        *document = this;
        return S_OK;
    }
    // A new recording with the same channels and no records yet, for a source to sample into.
    auto sampled = std::make_shared<Recording>();
    // Only the channel setup is copied; the new document starts with no records, formula channels
    // or hand-over.
    sampled->channels = mRecording->channels;
    *document = vx::com::MakeRef<HostPaneDocument>(std::move(sampled), mEventDraw).Detach();
    return S_OK;
}

HRESULT HostPaneDocument::HandOverSettings(DWORD, IPaneDocument* samplingDocument)
{
    // The target has to be a HostPaneDocument, or the call is refused.
    auto* target = dynamic_cast<HostPaneDocument*>(samplingDocument);
    if (!target)
        return E_INVALIDARG;
    if (target != this && mHandOver)
        target->mFormulas = mHandOver(target->mRecording);
    return S_OK;
}

void HostPaneDocument::StartSampling(LONG record)
{
    mRecording->samplingRecord = record;
    // Each loop walks a copy of the pane list, so a pane that attaches or detaches during the
    // callback does not disturb it. All panes hear that sampling started before any hears that the
    // record begins.
    for (IPaneDataSink* pane : std::vector(mPanes))
        pane->SamplingStarted(record);
    for (IPaneDataSink* pane : std::vector(mPanes))
        pane->RecordBegins(record, 0, 0.0, nullptr, 0, 0);
}

void HostPaneDocument::BlockAdded(LONG record)
{
    for (IPaneDataSink* pane : std::vector(mPanes))
        pane->DataAdded(record);
}

void HostPaneDocument::StopSampling()
{
    // -1 marks no record being sampled.
    mRecording->samplingRecord = -1;
    for (IPaneDataSink* pane : std::vector(mPanes))
        pane->SamplingStopped(0);
}

// ---- Timed online play ------------------------------------------------------------------------------

namespace {
// The pane document as a playback target: the record is added to its recording and its panes
// hear of it.
PlaybackTarget PaneTarget(HostPaneDocument& document)
{
    PlaybackTarget target;
    target.channels = document.GetRecording()->ChannelCount();
    // The lambdas hold the document by reference, so it must outlive the target and any
    // TimedPlayback that uses it.
    target.start = [&document](double interval) {
        const int record = document.GetRecording()->AddRecord(interval);
        document.StartSampling(record);
        return record;
    };
    target.deliver = [&document](int record, const std::vector<std::span<const float>>& block) {
        // The record is looked up on each delivery rather than kept, since AddRecord may move the
        // records.
        Record& to = document.GetRecording()->records[static_cast<std::size_t>(record)];
        for (std::size_t c = 0; c < block.size(); ++c)
            to.channels[c].Append(block[c]);
        // The record's length grows by the first channel's block; an empty block adds nothing.
        to.length += block.empty() ? 0 : static_cast<std::int64_t>(block.front().size());
        document.BlockAdded(record);
    };
    target.stop = [&document] { document.StopSampling(); };
    return target;
}
} // namespace

TimedPlayback::TimedPlayback(std::shared_ptr<const Recording> source, int sourceRecord, HostPaneDocument& target,
    std::int64_t blockSamples, UINT periodMs)
    : TimedPlayback(std::move(source), sourceRecord, PaneTarget(target), blockSamples, periodMs)
{
}

TimedPlayback::TimedPlayback(std::shared_ptr<const Recording> source, int sourceRecord, PlaybackTarget target,
    std::int64_t blockSamples, UINT periodMs)
    : mSource(std::move(source))
    , mSourceRecord(sourceRecord)
    , mTarget(std::move(target))
    , mBlock(blockSamples)
    , mPeriod(periodMs)
{
}

TimedPlayback::~TimedPlayback()
{
    Stop();
}

bool TimedPlayback::Start()
{
    // Start refuses a non-positive block, a running timer, an out-of-range source record,
    // differing channel counts or a target that cannot start.
    if (mBlock <= 0 || mTimer || mSourceRecord < 0 || mSourceRecord >= mSource->RecordCount()
        || mTarget.channels != mSource->ChannelCount() || !mTarget.start)
        return false;
    const Record& from = mSource->records[static_cast<std::size_t>(mSourceRecord)];
    mPlayed = 0;
    // The target creates the record to fill; a negative record number means it could not.
    mRecord = mTarget.start(from.interval);
    if (mRecord < 0)
        return false;
    // Tick measures how many blocks are due from this time.
    mStartMs = vx::ui::GetClock().NowMs();
    mTimer = vx::ui::SetTimer(nullptr, 0, mPeriod, [this](vx::ui::HWND, UINT, vx::ui::UINT_PTR, DWORD) {
        // The timer stops itself, and with it the target, once Tick has nothing more to deliver.
        if (!Tick())
            Stop();
    });
    // The target already started a record, so it is told to stop when no timer could be set.
    if (!mTimer && mTarget.stop)
        mTarget.stop();
    return mTimer != 0;
}

void TimedPlayback::Stop()
{
    // Stop can be called again, even from the destructor; the target hears stop only while a timer
    // ran.
    if (!mTimer)
        return;
    vx::ui::KillTimer(nullptr, mTimer);
    mTimer = 0;
    if (mTarget.stop)
        mTarget.stop();
}

bool TimedPlayback::Tick()
{
    if (mRecord < 0)
        return false;
    const Record& from = mSource->records[static_cast<std::size_t>(mSourceRecord)];
    // An acquisition goes on at its own pace whatever the window is doing: a tick that comes late
    // brings every block that has come due since the play started (a few at most, so that a
    // window held up for long catches up over several ticks), and at least one.
    const std::uint64_t elapsed = vx::ui::GetClock().NowMs() - mStartMs;
    // Example: a 100 ms period and 450 ms elapsed make 4 blocks due. With blocks of 1000 and 2000
    // samples played, 2 blocks go out. A zero period counts as 1 ms.
    const auto due = static_cast<std::int64_t>(elapsed / std::max<UINT>(mPeriod, 1));
    const std::int64_t blocks = std::clamp<std::int64_t>(due - mPlayed / mBlock, 1, kMostBlocksPerTick);
    // The last delivery is cut to what remains of the source record.
    const std::int64_t count = std::min(mBlock * blocks, from.length - mPlayed);
    // A played-out record ends the play.
    if (count <= 0)
        return false;
    // One buffer per channel is filled from the source; the spans handed to the target point into
    // these buffers and are valid only until deliver returns.
    std::vector<std::vector<float>> values(
        static_cast<std::size_t>(mSource->ChannelCount()), std::vector<float>(static_cast<std::size_t>(count)));
    std::vector<std::span<const float>> block;
    for (int c = 0; c < mSource->ChannelCount(); ++c) {
        from.channels[static_cast<std::size_t>(c)].Read(mPlayed, values[static_cast<std::size_t>(c)]);
        block.emplace_back(values[static_cast<std::size_t>(c)]);
    }
    mPlayed += count;
    if (mTarget.deliver)
        mTarget.deliver(mRecord, block);
    // True while samples remain, so the timer keeps running.
    return mPlayed < from.length;
}

} // namespace vx::host
