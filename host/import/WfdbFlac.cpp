// FLAC signal files (formats 508, 516, 524): decoded whole as a record is read, and a stretch at a
// time from the seek points taken then.
#include "host/import/InputFile.h"
#include "host/import/WfdbInternal.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vx::import {
namespace {

// What a FLAC decoder's error status says about the file.
std::string FlacDamage(FLAC__StreamDecoderErrorStatus status)
{
    // Three statuses get their own wording; any other status, including one this switch does not
    // name, gets the generic message in the default branch.
    switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
        return "is damaged (the FLAC data lose their frame boundaries)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
        return "is damaged (a FLAC frame has a bad header)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
        return "is damaged (a FLAC frame fails its checksum)";
    default:
        return "is damaged (its FLAC data cannot be decoded)";
    }
}

// Samples between two seek points of a FLAC file: a stretch read from it decodes at most this
// many samples and a frame before the samples it wants.
constexpr int64_t kFlacSeekStep = int64_t(1) << 16;

} // namespace

// Decodes the whole FLAC stream frame by frame. For each channel k it keeps at most sink.limits[k]
// samples, appending them to held[k] when that pointer is set. It adds the first sink.summed[k]
// samples into sums[k]. When sink.points is set, it records seek points for FlacStretches. It sets
// `longer` when the stream holds more samples than some limit allows. Errors end in Fail, or a
// read's exception is thrown again.
void ReadFlac(std::istream& data, const std::string& displayName, int format, FlacSink& sink, bool& longer)
{
    // counts and sums are sized from held. sink.limits and sink.summed are indexed by the same k,
    // so they must hold at least `members` entries.
    const std::size_t members = sink.held.size();
    sink.counts.assign(members, 0);
    sink.sums.assign(members, 0);
    struct Context {
        std::istream* data;
        FlacSink* sink;
        std::size_t members;
        unsigned bits;
        std::string error;
        bool longer = false;
        std::exception_ptr failure; // a read that failed, thrown again once the decoder returns
        int64_t consumed = 0; // bytes handed to the decoder
        int64_t position = 0; // samples per channel in the frames decoded so far
        int64_t frameByte = -1; // where the frame being decoded starts
    } context { &data, &sink, members, static_cast<unsigned>(format - 500), {}, false, nullptr, 0, 0, -1 };
    // The deleter frees the decoder on every exit, including the throws from Fail and
    // rethrow_exception below.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(
        FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
    if (!decoder)
        throw std::bad_alloc();
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                          void* user) -> FLAC__StreamDecoderReadStatus {
        auto* c = static_cast<Context*>(user);
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        try {
            c->data->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(*bytes));
        } catch (...) {
            c->failure = std::current_exception(); // no exception crosses the decoder
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(c->data->gcount());
        c->consumed += static_cast<int64_t>(*bytes);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    // FLAC__stream_decoder_get_decode_position needs this callback. Without it, frameByte stays -1
    // and no seek point is ever recorded.
    const auto tell
        = [](const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) -> FLAC__StreamDecoderTellStatus {
        *offset = static_cast<FLAC__uint64>(static_cast<Context*>(user)->consumed);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                           void* user) -> FLAC__StreamDecoderWriteStatus {
        auto* c = static_cast<Context*>(user);
        // Each FLAC channel is one member of the file, so a mismatch means the header and the file
        // disagree.
        if (frame->header.channels != c->members) {
            c->error = "holds " + std::to_string(frame->header.channels) + " FLAC channels for "
                + std::to_string(c->members) + " signals";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (frame->header.bits_per_sample != c->bits) {
            c->error = "holds " + std::to_string(frame->header.bits_per_sample) + "-bit FLAC samples where its format ("
                + std::to_string(500 + c->bits) + ") has " + std::to_string(c->bits);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        FlacSink& sink = *c->sink;
        const auto blocksize = static_cast<int64_t>(frame->header.blocksize);
        // A point is recorded for the first frame whose start is known, then only once 65536 or
        // more samples have passed since the last one. With 4608-sample frames the points fall at
        // 0, 69120 (15 frames later), 138240, and so on.
        if (sink.points && c->frameByte >= 0
            && (sink.points->empty() || c->position - sink.points->back().sample >= kFlacSeekStep))
            sink.points->push_back({ c->position, c->frameByte });
        // position is advanced after the point is pushed, so each point names its frame's first
        // sample.
        c->position += blocksize;
        bool full = true;
        try {
            for (std::size_t k = 0; k < c->members; ++k) {
                int64_t& count = sink.counts[k];
                // take is how many of this frame's samples channel k still wants. With a limit of
                // 10000, count 8192 and blocksize 4096, take is 1808 and `longer` becomes true.
                const int64_t take = std::clamp<int64_t>(sink.limits[k] - count, 0, blocksize);
                c->longer = c->longer || take < blocksize;
                const FLAC__int32* b = buffer[k];
                // Only samples below summed[k] are added. With summed[k] 5000, count 4096 and take
                // 4096, the first 904 are summed.
                const int64_t summed = std::clamp<int64_t>(sink.summed[k] - count, 0, take);
                int64_t sum = 0;
                for (int64_t i = 0; i < summed; ++i)
                    sum += b[i];
                sink.sums[k] += sum;
                // A null held[k] leaves that channel counted and summed but not kept.
                if (sink.held[k])
                    sink.held[k]->insert(sink.held[k]->end(), b, b + take);
                count += take;
                // full stays true only if every channel has reached its limit. Decoding therefore
                // stops early only when nothing more is wanted from any channel.
                full = full && count >= sink.limits[k];
            }
        } catch (const std::bad_alloc&) {
            c->error = "is too large to read in this computer's memory";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Past the header's length nothing more is decoded.
        return c->longer && full ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // A failed stream also counts as the end, so the decoder does not keep asking for bytes that
    // cannot come.
    const auto eof = [](const FLAC__StreamDecoder*, void* user) -> FLAC__bool {
        auto* c = static_cast<Context*>(user);
        return c->data->eof() || !*c->data;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
        auto* c = static_cast<Context*>(user);
        // The first message wins, so a specific one set by the write callback is not replaced by
        // the decoder's later, vaguer status.
        if (c->error.empty())
            c->error = FlacDamage(status);
    };
    // There are no seek or length callbacks, so this decoder only reads forward through the
    // stream.
    if (FLAC__stream_decoder_init_stream(
            decoder.get(), read, nullptr, tell, nullptr, eof, write, nullptr, error, &context)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        Fail(displayName, "the FLAC decoder cannot be started");
    // A frame at a time, so that where each starts is known.
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    // The loop stops at the first abort, error, failed read or stream end. The decode position is
    // taken before each frame, so the write callback knows the byte where that frame starts.
    while (ok && context.error.empty() && !context.failure
        && FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        FLAC__uint64 at = 0;
        context.frameByte
            = FLAC__stream_decoder_get_decode_position(decoder.get(), &at) ? static_cast<int64_t>(at) : -1;
        ok = FLAC__stream_decoder_process_single(decoder.get());
    }
    // A failed read is thrown as it was. It comes before `error` because the damage reported may
    // be only its consequence.
    if (context.failure)
        std::rethrow_exception(context.failure);
    if (!context.error.empty())
        Fail(displayName, context.error);
    // When `longer` is set, the decoder was aborted on purpose, so the end-of-stream check below
    // does not apply.
    longer = context.longer;
    if (longer)
        return; // stopped at the header's length
    if (!ok || FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        // A bad stream is an I/O failure; otherwise the bytes simply ran out before the FLAC
        // stream ended.
        if (data.bad())
            Fail(displayName, "cannot be read");
        Fail(displayName, "is not a complete FLAC stream");
    }
}

bool IsFlacFormat(int format)
{
    return IsFlac(format);
}

// Per-file decoding state, held behind the mutex so that Read calls on one FlacStretches run one
// at a time. The decoder and its last frame survive between calls, so reading the next stretch
// continues decoding instead of seeking again.
struct FlacStretches::State {
    std::mutex mutex;
    std::string fileName;
    int64_t byteOffset = 0;
    std::size_t members = 0;
    // SIZE_MAX marks a signal stored in another file; Read rejects it.
    std::vector<std::size_t> memberOf; // per signal of the header: its member index in the file
    unsigned bits = 16;
    int64_t length = 0; // samples per member the header gives
    std::vector<FlacSeekPoint> points;
    // Null until the first Read, and again after Fail, so the following Read restarts the stream
    // through Start.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder { nullptr,
        FLAC__stream_decoder_delete };
    // What the callbacks work on.
    const InputFile* file = nullptr;
    int64_t offset = 0; // the next byte the decoder reads, from the stream's start
    std::exception_ptr failure;
    std::string error;
    // The frame decoded last: its first sample, and each member's samples.
    int64_t next = 0; // the first sample of the frame the decoder gives next
    int64_t frameStart = 0;
    std::size_t frameLength = 0;
    // frame[k] holds member k's samples of the last decoded frame. They are valid only while
    // frameLength is nonzero.
    std::vector<std::vector<int16_t>> frame;

    // Both exchange calls clear what they report, so a later failure does not repeat a stale
    // exception or message. A stored exception is thrown in preference to any message.
    [[noreturn]] void Fail(const std::string& what)
    {
        decoder.reset(); // the next read starts afresh
        frameLength = 0;
        const std::string name = file ? file->Name() : fileName;
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
        throw ImportError(name + ": " + (error.empty() ? what : std::exchange(error, {})));
    }

    // Makes a fresh decoder, reads the stream's metadata from byte 0 of the signal data, and
    // leaves the decoder before the first frame, at sample 0.
    void Start()
    {
        decoder.reset(FLAC__stream_decoder_new());
        if (!decoder)
            throw std::bad_alloc();
        const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                              void* user) -> FLAC__StreamDecoderReadStatus {
            auto* st = static_cast<State*>(user);
            try {
                // Reads are absolute: byteOffset places the stream in the file, and offset is the
                // decoder's position within the stream.
                const std::size_t got = st->file->ReadAt(st->byteOffset + st->offset, buffer, *bytes);
                st->offset += static_cast<int64_t>(got);
                *bytes = got;
            } catch (...) {
                st->failure = std::current_exception(); // no exception crosses the decoder
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
            return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                               : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        };
        const auto eof = [](const FLAC__StreamDecoder*, void* user) -> FLAC__bool {
            auto* st = static_cast<State*>(user);
            // Compared with the file's current size, so a file that has shrunk ends the stream
            // early instead of reading past it.
            return st->byteOffset + st->offset >= st->file->Size();
        };
        const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buffer[],
                               void* user) -> FLAC__StreamDecoderWriteStatus {
            auto* st = static_cast<State*>(user);
            // Members and bits were fixed from the header when the record was opened; a frame that
            // differs means the file is no longer what was decoded then.
            if (f->header.channels != st->members || f->header.bits_per_sample != st->bits) {
                st->error = "changed after the record was opened (its FLAC frames differ)";
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            const std::size_t n = f->header.blocksize;
            for (std::size_t k = 0; k < st->members; ++k) {
                st->frame[k].resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    st->frame[k][i] = static_cast<int16_t>(buffer[k][i]);
            }
            // Samples are numbered by next. MoveTo sets next to a seek point's sample, so
            // frameStart stays an absolute sample number after any jump.
            st->frameStart = st->next;
            st->frameLength = n;
            st->next += static_cast<int64_t>(n);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
            auto* st = static_cast<State*>(user);
            if (st->error.empty())
                st->error = FlacDamage(status);
        };
        if (FLAC__stream_decoder_init_stream(
                decoder.get(), read, nullptr, nullptr, nullptr, eof, write, nullptr, onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            Fail("the FLAC decoder cannot be started");
        // Reset after init, so a restart following Fail reads the metadata from the start and not
        // from a stale offset.
        offset = 0;
        // The stream's information comes first: frames may refer to it.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || failure || !error.empty())
            Fail("is not a complete FLAC stream");
        next = 0;
        frameLength = 0;
    }

    // Decodes from the seek point at or before `sample`, unless the decoder is already between it
    // and `sample`.
    void MoveTo(int64_t sample)
    {
        // upper_bound finds the first point past `sample`; the one before it is the last point at
        // or before it. With points at 0 and 69120, sample 70000 picks 69120.
        auto after = std::upper_bound(
            points.begin(), points.end(), sample, [](int64_t s, const FlacSeekPoint& p) { return s < p.sample; });
        // This happens when there are no points or the first one lies after `sample`. Then no
        // frame start is known from which to reach it.
        if (after == points.begin())
            Fail("changed after the record was opened (no FLAC frame starts where it did)");
        const FlacSeekPoint& point = *(after - 1);
        // Here the decoder's next frame lies between the point and `sample`. Decoding on reaches
        // `sample` with no more frames than restarting would. With the point at 69120, next at
        // 73728 and `sample` at 75000, it continues.
        if (next <= sample && next >= point.sample)
            return;
        // Flushing drops the decoder's buffered input, so its next read callback fetches from the
        // new offset, a frame start recorded by ReadFlac.
        if (!FLAC__stream_decoder_flush(decoder.get()))
            Fail("the FLAC decoder cannot be restarted");
        offset = point.byte;
        next = point.sample;
        frameLength = 0;
    }
};

// The members are the header's signals stored in fileName, numbered in header order. The first
// supplies byteOffset, bits and length for all; ParseHeader rejects signals of one file that
// differ in format or byte offset. With 1000 samples and 2 samples per frame, length is 2000.
FlacStretches::FlacStretches(const WfdbHeader& header, const std::string& fileName, std::vector<FlacSeekPoint> points)
    : mState(std::make_unique<State>())
{
    State& st = *mState;
    st.fileName = fileName;
    st.points = std::move(points);
    st.memberOf.assign(header.signals.size(), SIZE_MAX);
    for (std::size_t i = 0; i < header.signals.size(); ++i) {
        const WfdbSignalInfo& s = header.signals[i];
        if (s.fileName != fileName)
            continue;
        if (st.members == 0) {
            st.byteOffset = s.byteOffset;
            st.bits = static_cast<unsigned>(s.format - 500);
            st.length = header.sampleCount * s.samplesPerFrame;
        }
        st.memberOf[i] = st.members++;
    }
    st.frame.resize(st.members);
}

FlacStretches::~FlacStretches() = default;

// Fills out with samples first to first + out.size() - 1 of one signal. `file` is kept only for
// the callbacks during this call, under the lock.
void FlacStretches::Read(const InputFile& file, std::size_t signal, int64_t first, std::span<int16_t> out)
{
    // An empty request returns before any range check, so it succeeds even for an unknown signal.
    if (out.empty())
        return;
    State& st = *mState;
    std::lock_guard lock(st.mutex);
    st.file = &file;
    const std::size_t k = signal < st.memberOf.size() ? st.memberOf[signal] : SIZE_MAX;
    const auto end = first + static_cast<int64_t>(out.size());
    // end is one past the last sample wanted, so end == length reads up to the last sample.
    if (k == SIZE_MAX || first < 0 || end > st.length)
        throw std::out_of_range("FLAC stretch read outside the signal");
    if (!st.decoder)
        st.Start();
    // Samples come from the cached frame whenever it covers `at`. With frameStart 4096,
    // frameLength 4096, `at` 6000 and end 10000, 2192 samples are copied and `at` becomes 8192.
    // Otherwise one more frame is decoded.
    for (int64_t at = first; at < end;) {
        if (st.frameLength > 0 && at >= st.frameStart && at < st.frameStart + static_cast<int64_t>(st.frameLength)) {
            const auto from = static_cast<std::size_t>(at - st.frameStart);
            const auto take = std::min<std::size_t>(st.frameLength - from, static_cast<std::size_t>(end - at));
            std::copy_n(st.frame[k].begin() + static_cast<std::ptrdiff_t>(from), take,
                out.begin() + static_cast<std::ptrdiff_t>(at - first));
            at += static_cast<int64_t>(take);
            continue;
        }
        // MoveTo may leave the decoder where it is. One frame is then decoded forward, and the
        // loop repeats until a frame covers `at`.
        st.MoveTo(at);
        const int64_t before = st.next;
        // An unchanged next means no frame came out, at the stream's end for example. Without this
        // check the loop would never end.
        if (!FLAC__stream_decoder_process_single(st.decoder.get()) || st.failure || !st.error.empty()
            || st.next == before)
            st.Fail("truncated or changed: holds fewer than the " + std::to_string(st.length)
                + " samples per signal it held when the record was opened");
    }
}

} // namespace vx::import
