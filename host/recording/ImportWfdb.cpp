// WFDB records into the recording model, through the WFDB reader of host/import.
#include "host/import/InputFile.h"
#include "host/import/Wfdb.h"
#include "host/recording/Import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unordered_set>

namespace vx::host {
namespace {

std::wstring Widen(const std::string& s)
{
    // Header texts are ASCII in practice; bytes above 0x7F are taken as Latin-1. The string is
    // made at its length at once, which allocates no more than it holds (one grown from empty
    // takes at least twice its inner room).
    std::wstring w(s.size(), L'\0');
    std::transform(s.begin(), s.end(), w.begin(), [](unsigned char c) { return static_cast<wchar_t>(c); });
    return w;
}

// A signal file whose samples are read a stretch at a time. It is opened when first read, and
// before each stretch it is checked to be as it was when the record was opened and checked whole
// (same size and modification time): an edited file is reported, never read as the record.
class StretchFile {
public:
    // `flac`: the decoder of a FLAC signal file (null for formats 212 and 16).
    explicit StretchFile(std::filesystem::path path, std::unique_ptr<import::FlacStretches> flac = nullptr)
        : mPath(std::move(path))
        , mFlac(std::move(flac))
    {
        mOpened = Status(mPath);
    }

    void Read(const import::WfdbHeader& header, std::size_t signal, int64_t first, std::span<int16_t> out)
    {
        const import::InputFile& file = File();
        struct stat now { };
        if (::fstat(file.Descriptor(), &now) != 0 || !Same(now, mOpened))
            throw RecordingError(mPath.string() + ": the file changed after the record was opened");
        try {
            if (mFlac)
                mFlac->Read(file, signal, first, out);
            else
                import::ReadStretch(header, signal, file, first, out);
        } catch (const import::ImportError& e) {
            throw RecordingError(e.what());
        }
    }

private:
    static struct stat Status(const std::filesystem::path& path)
    {
        struct stat st { };
        if (::stat(path.c_str(), &st) != 0)
            throw RecordingError(path.string() + ": cannot be read");
        return st;
    }
    static bool Same(const struct stat& a, const struct stat& b)
    {
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
            && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
    }
    const import::InputFile& File()
    {
        std::lock_guard lock(mMutex);
        if (!mFile) {
            try {
                mFile = std::make_unique<import::InputFile>(mPath);
            } catch (const import::ImportError& e) {
                throw RecordingError(e.what());
            }
        }
        return *mFile;
    }

    std::filesystem::path mPath;
    std::unique_ptr<import::FlacStretches> mFlac;
    struct stat mOpened { };
    std::mutex mMutex;
    std::unique_ptr<import::InputFile> mFile;
};

// The channel of each signal of a record: -1 for an EDF annotation signal, which has none.
std::vector<int> ChannelOf(const import::WfdbHeader& header)
{
    std::vector<int> channel;
    int next = 0;
    for (const import::WfdbSignalInfo& s : header.signals)
        channel.push_back(s.IsEdfAnnotations() ? -1 : next++);
    return channel;
}

// The channels of a multi-segment record as pieces: each segment's signal as that segment's
// own record reads it (a block at a time where it can), a gap or a segment without the signal as
// missing data that costs nothing per sample. A segment named many times is opened once. The
// record and its segments were read and checked whole just before.
void ReadSegmentsInPieces(Recording& recording, const import::WfdbHeader& master,
    const std::vector<std::string>& unavailable, const std::filesystem::path& path)
{
    struct Segment {
        import::WfdbHeader header;
        std::vector<std::shared_ptr<const SampleStore>> channels;
    };
    std::map<std::string, Segment> opened;
    const auto open = [&](const std::string& name) -> const Segment& {
        auto found = opened.find(name);
        if (found != opened.end())
            return found->second;
        const std::filesystem::path segmentPath = path.parent_path() / (name + ".hea");
        Segment segment;
        try {
            import::InputFile file(segmentPath);
            segment.header = import::ParseHeader(file.ReadAll(import::kMaxHeaderBytes, "a record header"), file.Name());
        } catch (const import::ImportError& e) {
            throw RecordingError(std::string(e.what()) + " (a segment of " + path.string() + ")");
        }
        Recording part = ImportWfdb(segmentPath, {});
        for (SampleStore& store : part.records.front().channels)
            segment.channels.push_back(std::make_shared<const SampleStore>(std::move(store)));
        return opened.emplace(name, std::move(segment)).first->second;
    };
    Record& record = recording.records.front();
    const std::vector<int> channelOf = ChannelOf(master);
    for (std::size_t j = 0; j < master.signals.size(); ++j) {
        if ((j < unavailable.size() && !unavailable[j].empty()) || channelOf[j] < 0 || !master.OutOfFrame(j).empty())
            continue; // reading it says why it cannot be
        SampleStore& channel = record.channels[static_cast<std::size_t>(channelOf[j])];
        const auto spf = static_cast<int64_t>(master.signals[j].samplesPerFrame);
        std::vector<SampleStore::Piece> pieces;
        for (const import::WfdbSegment& segment : master.segments) {
            if (segment.length == 0)
                continue; // the layout of a variable layout
            SampleStore::Piece piece { segment.length * spf, nullptr };
            if (segment.name != "~") {
                const Segment& part = open(segment.name);
                const int m = import::SegmentSignal(master.signals, j, part.header.signals);
                if (m >= 0) {
                    const import::WfdbSignalInfo& info = part.header.signals[static_cast<std::size_t>(m)];
                    const int c = ChannelOf(part.header)[static_cast<std::size_t>(m)];
                    if (info.fileName != "~" && info.format != 0 && c >= 0)
                        piece.store = part.channels[static_cast<std::size_t>(c)];
                }
            }
            pieces.push_back(std::move(piece));
        }
        SampleStore store(std::move(pieces));
        if (store.Length() != channel.Length())
            throw RecordingError(
                path.string() + ": its segments no longer hold the samples they held when it was opened");
        channel = std::move(store);
    }
}

// What an annotation becomes in the recording: a beat an event record, any other a comment of its
// mnemonic and AUX text.
std::wstring CommentText(const import::Annotation& a)
{
    const std::string mnemonic = import::AnnotationMnemonic(a.code);
    return Widen(a.aux.empty() ? mnemonic : mnemonic + " " + a.aux);
}

AnnotationEvent BeatEvent(const import::Annotation& a)
{
    AnnotationEvent e {};
    e.position = static_cast<int32_t>(a.sample);
    e.code = static_cast<uint8_t>(a.code);
    e.subtype = static_cast<int8_t>(a.subtype);
    e.channel = static_cast<uint8_t>(a.channel);
    e.number = static_cast<int8_t>(a.number);
    return e;
}

// The memory the comment of an annotation takes beyond its place in the list: the allocator's
// block for its text's characters, unless the string holds them in itself. A block is the request
// and the allocator's 8-byte header, rounded up to 16 bytes, and 32 at least (glibc's malloc on a
// 64-bit system): for the short texts of most annotations that is as much again as the text.
std::size_t CommentTextBytes(const import::Annotation& a)
{
    const std::size_t length = std::strlen(import::AnnotationMnemonic(a.code)) + (a.aux.empty() ? 0 : 1 + a.aux.size());
    if (length <= std::wstring().capacity())
        return 0;
    const std::size_t request = (length + 1) * sizeof(wchar_t);
    return std::max<std::size_t>(32, (request + 8 + 15) & ~std::size_t { 15 });
}

std::string Megabytes(uint64_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

} // namespace

void AddWfdbAnnotations(
    Recording& recording, const std::filesystem::path& path, const std::wstring& title, int ticksPerFrame)
{
    const std::string name = path.string();
    if (recording.records.empty())
        throw RecordingError(name + ": the recording has no record to annotate");
    Record& record = recording.records.front();
    // The whole file is read once to check it and count what it holds, then again to keep it: a
    // damaged file, or one that holds more than its record can use, costs a block of the file.
    uint64_t total = 0, beats = 0, comments = 0, held = 0;
    int64_t last = 0;
    try {
        import::AnnotationReader reader(path);
        for (import::Annotation a; reader.Next(a);) {
            ++total;
            last = std::max(last, a.sample);
            if (import::IsBeatCode(a.code)) {
                ++beats;
                held += sizeof(AnnotationEvent);
            } else {
                ++comments;
                held += sizeof(Comment) + CommentTextBytes(a);
            }
        }
    } catch (const import::ImportError& e) {
        throw RecordingError(e.what());
    }
    last *= ticksPerFrame;
    const bool annotationOnly = recording.channels.empty();
    if (!annotationOnly && total > 0 && last >= record.length)
        throw RecordingError(name + ": annotation at sample " + std::to_string(last)
            + " lies beyond the end of the record (" + std::to_string(record.length) + " samples)");
    // More annotations than the record has frames mark nothing a reader could tell apart.
    const int64_t frames = record.length / std::max(1, ticksPerFrame);
    if (!annotationOnly && total > static_cast<uint64_t>(frames))
        throw RecordingError(name + ": " + std::to_string(total) + " annotations, more than the record's "
            + std::to_string(frames) + " samples");
    if (held > kMaxAnnotationMemory)
        throw RecordingError(name + ": its " + std::to_string(total) + " annotations would take " + Megabytes(held)
            + ", more than the " + Megabytes(kMaxAnnotationMemory) + " an annotation file may take");

    EventChannel channel;
    channel.title = title;
    channel.recordSize = sizeof(AnnotationEvent);
    channel.records.resize(recording.records.size());
    auto& bytes = channel.records.front();
    bytes.reserve(beats * sizeof(AnnotationEvent));
    // The comments go straight into the recording's list, made room for once: a list of their own
    // moved in afterwards would hold the two lists at once. A file that fails takes its comments
    // out again.
    struct Undo {
        std::vector<Comment>& list;
        const std::size_t kept;
        bool done = false;
        ~Undo()
        {
            if (!done)
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        }
    } undo { recording.comments, recording.comments.size() };
    recording.comments.reserve(undo.kept + comments);
    uint64_t notes = 0;
    try {
        import::AnnotationReader reader(path);
        uint64_t read = 0;
        for (import::Annotation a; read < total && reader.Next(a); ++read) {
            a.sample *= ticksPerFrame;
            if (a.sample > last)
                break; // changed since it was counted: said below
            if (!import::IsBeatCode(a.code)) {
                // No more than were counted, which the list has room for.
                if (++notes <= comments)
                    recording.comments.push_back({ 0, a.sample, -1, CommentText(a) });
                continue;
            }
            const AnnotationEvent e = BeatEvent(a);
            const auto* p = reinterpret_cast<const std::byte*>(&e);
            bytes.insert(bytes.end(), p, p + sizeof e);
        }
    } catch (const import::ImportError& e) {
        throw RecordingError(e.what());
    }
    // Read twice, the file must give the same both times.
    if (bytes.size() != beats * sizeof(AnnotationEvent) || notes != comments)
        throw RecordingError(name + ": the file changed while it was read");
    undo.done = true;
    if (annotationOnly)
        record.length = std::max(record.length, last + 1);
    recording.eventChannels.push_back(std::move(channel));
}

void AddWfdbAnnotations(Recording& recording, const std::vector<import::Annotation>& annotations,
    const std::wstring& title, const std::string& name)
{
    if (recording.records.empty())
        throw RecordingError(name + ": the recording has no record to annotate");
    EventChannel channel;
    channel.title = title;
    channel.recordSize = sizeof(AnnotationEvent);
    channel.records.resize(recording.records.size());
    Record& record = recording.records.front();
    int64_t last = 0;
    for (const import::Annotation& a : annotations)
        last = std::max(last, a.sample);
    if (recording.channels.empty())
        record.length = std::max(record.length, last + 1); // an annotation-only record
    else if (!annotations.empty() && last >= record.length)
        throw RecordingError(name + ": annotation at sample " + std::to_string(last)
            + " lies beyond the end of the record (" + std::to_string(record.length) + " samples)");
    auto& bytes = channel.records.front();
    for (const import::Annotation& a : annotations) {
        if (!import::IsBeatCode(a.code)) {
            recording.comments.push_back({ 0, a.sample, -1, CommentText(a) });
            continue;
        }
        const AnnotationEvent e = BeatEvent(a);
        const auto* p = reinterpret_cast<const std::byte*>(&e);
        bytes.insert(bytes.end(), p, p + sizeof e);
    }
    recording.eventChannels.push_back(std::move(channel));
}

Recording WfdbRecording(import::WfdbRecord&& wfdb, const std::string& name, const WfdbSignalLoader& decodeLater)
{
    Recording recording;
    int ticksPerFrame = 1;
    try {
        ticksPerFrame = wfdb.header.TicksPerFrame();
    } catch (const import::ImportError& e) {
        throw RecordingError(name + ": " + e.what());
    }
    if (wfdb.Length() * ticksPerFrame > import::kMaxRecordSamples)
        throw RecordingError(name + ": " + std::to_string(wfdb.Length() * ticksPerFrame)
            + " samples, more than a record can hold (" + std::to_string(import::kMaxRecordSamples) + ")");
    // One tick per sample of the fastest signal: a signal of fewer samples per frame is slower.
    const int r = recording.AddRecord(1.0 / (wfdb.header.frequency * ticksPerFrame));
    recording.records[static_cast<std::size_t>(r)].info = Widen(wfdb.header.recordName);
    wfdb.wide.resize(wfdb.header.signals.size());
    wfdb.unavailable.resize(wfdb.header.signals.size());
    const int64_t length = wfdb.Length() * ticksPerFrame;
    for (std::size_t s = 0; s < wfdb.header.signals.size(); ++s) {
        const import::WfdbSignalInfo& info = wfdb.header.signals[s];
        if (info.IsEdfAnnotations())
            continue; // no samples: the EDF reader leaves it out too
        // A signal that cannot share the others' frame is listed; reading it says why.
        const std::string outOfFrame = wfdb.header.OutOfFrame(s);
        if (!outOfFrame.empty()) {
            wfdb.unavailable[s] = outOfFrame;
            wfdb.counts[s] = length / std::max(1, ticksPerFrame / std::max(1, info.samplesPerFrame));
        }
        ChannelSetup setup;
        setup.title = Widen(info.description.empty() ? "Signal " + std::to_string(s + 1) : info.description);
        setup.unit = Widen(info.units);
        setup.factor = 1.0 / info.gain;
        setup.offset = -static_cast<double>(info.baseline);
        setup.ticksPerSample = std::max(1, ticksPerFrame / std::max(1, info.samplesPerFrame));
        const double half = std::ldexp(1.0, std::clamp(info.adcResolution, 2, 24) - 1);
        // A negative gain swaps the ends of the ADC's range.
        const double low = setup.ToPhysical(info.adcZero - half), high = setup.ToPhysical(info.adcZero + half - 1);
        setup.displayLow = std::min(low, high);
        setup.displayHigh = std::max(low, high);
        const int c = recording.AddChannel(std::move(setup));
        auto& store = recording.records[static_cast<std::size_t>(r)].channels[static_cast<std::size_t>(c)];
        if (!wfdb.unavailable[s].empty())
            // A signal whose file is missing is listed; reading it says why it cannot be.
            store = SampleStore(
                wfdb.counts[s], [why = wfdb.unavailable[s]]() -> SampleStore::Samples { throw RecordingError(why); });
        else if (decodeLater)
            // Decoded on first read, holding that channel alone.
            store = SampleStore(wfdb.counts[s], [decodeLater, s] { return decodeLater(s); });
        else if (wfdb.IsWide(s))
            store = SampleStore(std::move(wfdb.wide[s]));
        else
            // The decoded array moves into the store: no copy of the samples.
            store = SampleStore(std::move(wfdb.samples[s]));
    }
    recording.records[static_cast<std::size_t>(r)].length
        = recording.channels.empty() ? wfdb.header.sampleCount : length;
    recording.Validate(name);
    recording.warnings = std::move(wfdb.warnings);
    return recording;
}

Recording ImportWfdb(const std::filesystem::path& headerPath, const std::vector<std::string>& annotators)
{
    // Every signal file is read and checked now; the samples of a channel are decoded again when
    // something first reads them, so a channel no formula reads is never held.
    import::WfdbRecord wfdb;
    try {
        wfdb = import::ReadRecord(headerPath, std::vector<bool> { false }); // hold none
    } catch (const import::ImportError& e) {
        throw RecordingError(e.what());
    } catch (const std::bad_alloc&) {
        throw RecordingError(headerPath.string() + ": the record is too large to read in this computer's memory");
    }
    // The warnings of the opening are kept once, shared by every channel's decoder: a record of
    // thousands of signals, each with a warning, would otherwise hold them all once a channel.
    auto opened = std::make_shared<const std::unordered_set<std::string>>(wfdb.warnings.begin(), wfdb.warnings.end());
    auto decodeLater
        = [headerPath, signals = wfdb.header.signals.size(), opened](std::size_t s) -> SampleStore::Samples {
        std::vector<bool> hold(signals, false);
        hold[s] = true;
        import::WfdbRecord again;
        try {
            again = import::ReadRecord(headerPath, hold);
        } catch (const import::ImportError& e) {
            throw RecordingError(e.what());
        } catch (const std::bad_alloc&) {
            throw RecordingError(headerPath.string() + ": the record is too large to read in this computer's memory");
        }
        // A checksum that held when the record was opened and fails now: the file was changed.
        for (const std::string& warning : again.warnings)
            if (!opened->contains(warning))
                throw RecordingError(warning + " (the file changed after the record was opened)");
        if (s < again.unavailable.size() && !again.unavailable[s].empty())
            throw RecordingError(again.unavailable[s]);
        if (again.IsWide(s))
            return std::move(again.wide[s]);
        return std::move(again.samples[s]);
    };
    const std::vector<std::string> files = wfdb.files;
    int ticksPerFrame = 1;
    try {
        ticksPerFrame = wfdb.header.TicksPerFrame();
    } catch (const import::ImportError& e) {
        throw RecordingError(e.what());
    }
    // A signal in format 212, 16 or 16-bit FLAC of a single-segment record is read from its file a
    // block at a time through the shared block cache, so that a long record is never held whole;
    // the file was checked whole just now.
    auto header = std::make_shared<const import::WfdbHeader>(wfdb.header);
    std::map<std::string, std::shared_ptr<StretchFile>> stretchFiles;
    std::vector<std::pair<std::size_t, std::shared_ptr<StretchFile>>> streamed;
    for (std::size_t s = 0; s < header->signals.size(); ++s) {
        if (!import::CanReadStretches(*header, s) || s >= wfdb.unavailable.size() || !wfdb.unavailable[s].empty()
            || header->signals[s].IsEdfAnnotations() || !header->OutOfFrame(s).empty())
            continue;
        const std::string& name = header->signals[s].fileName;
        auto& file = stretchFiles[name];
        if (!file) {
            std::unique_ptr<import::FlacStretches> flac;
            if (import::IsFlacFormat(header->signals[s].format)) {
                const auto points = wfdb.flacSeekPoints.find(name);
                if (points == wfdb.flacSeekPoints.end())
                    continue; // not checked whole: decoded whole when first read
                flac = std::make_unique<import::FlacStretches>(*header, name, points->second);
            }
            file = std::make_shared<StretchFile>(headerPath.parent_path() / name, std::move(flac));
        }
        streamed.emplace_back(s, file);
    }
    const std::vector<int64_t> counts = wfdb.counts;
    const std::vector<std::string> unavailable = wfdb.unavailable;
    Recording recording = WfdbRecording(std::move(wfdb), headerPath.string(), decodeLater);
    const std::vector<int> channelOf = ChannelOf(*header);
    for (const auto& signal : streamed) {
        const std::size_t s = signal.first;
        const std::shared_ptr<StretchFile> file = signal.second;
        recording.records.front().channels[static_cast<std::size_t>(channelOf[s])] = SampleStore(counts[s],
            [header, s, file](int64_t first, std::span<int16_t> out) { file->Read(*header, s, first, out); });
    }
    if (!header->segments.empty())
        ReadSegmentsInPieces(recording, *header, unavailable, headerPath);
    recording.files.push_back(headerPath);
    for (const std::string& file : files)
        if (std::find(recording.files.begin(), recording.files.end(), headerPath.parent_path() / file)
            == recording.files.end())
            recording.files.push_back(headerPath.parent_path() / file);
    // Annotations are optional: a damaged file is reported and the record is used without it.
    for (const std::string& ext : annotators) {
        std::filesystem::path atr = headerPath;
        atr.replace_extension("." + ext);
        std::error_code error;
        if (!std::filesystem::exists(atr, error))
            continue;
        recording.files.push_back(atr);
        const std::string without = "; the record is read without these annotations";
        try {
            // Annotation times count frames; the record counts ticks of its fastest signal.
            AddWfdbAnnotations(recording, atr, Widen(ext), ticksPerFrame);
        } catch (const RecordingError& e) {
            recording.warnings.push_back(e.what() + without);
        } catch (const std::bad_alloc&) {
            recording.warnings.push_back(
                atr.string() + ": there is not enough memory to hold its annotations" + without);
        }
    }
    return recording;
}

Recording ImportFile(const std::filesystem::path& path, const DelimitedOptions& options)
{
    std::string ext = path.extension().string();
    std::transform(
        ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".hea")
        return ImportWfdb(path, { "atr", "ecg" });
    if (ext == ".edf")
        return ImportEdf(path);
    // A WFDB record named as the WFDB tools name it, without its header's extension: the header
    // is what names a record here.
    std::error_code error;
    if (std::filesystem::path header = path.string() + ".hea";
        !std::filesystem::exists(path, error) && std::filesystem::is_regular_file(header, error))
        throw RecordingError(
            path.string() + ": no such file; a WFDB record is named by its header: " + header.string());
    return ImportDelimited(path, options);
}

} // namespace vx::host
