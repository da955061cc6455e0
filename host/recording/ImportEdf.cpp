// EDF and EDF+ files (Kemp B, Olivan J. European data format 'plus' (EDF+). Clin Neurophysiol
// 114:1755-1761, 2003). The header is read and checked completely against the file size before
// any sample array is allocated, so a damaged header cannot make the reader allocate or read
// beyond what the file holds.
#include "host/recording/Import.h"

#include "host/import/InputFile.h"
#include "host/import/Wfdb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vx::host {
namespace {

// Every failure in this reader is thrown as a RecordingError whose message starts with the file's
// name, so callers see one error type whatever check failed.
[[noreturn]] void Fail(const std::string& name, const std::string& what)
{
    throw RecordingError(name + ": " + what);
}

// Header fields are fixed-width and padded; spaces and NUL bytes are both taken off either end, so
// "0       " reads as "0" and an all-padding field becomes empty.
std::string Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0'))
        --e;
    return std::string(s.substr(b, e - b));
}

std::wstring Widen(const std::string& s)
{
    std::wstring w;
    for (unsigned char c : s)
        w.push_back(static_cast<wchar_t>(c));
    return w;
}

// Any header field that must hold a real number comes through here: std::from_chars is
// locale-independent but rejects a leading '+', so that is skipped first. The whole trimmed text
// must be consumed, so "12abc" fails, and empty text, NaN or infinity are refused too.
double Number(const std::string& field, const std::string& name, const std::string& what)
{
    double v = 0;
    const std::string t = Trim(field);
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    if (t.empty() || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
        Fail(name, "the header's " + what + " '" + import::Printable(t) + "' is not a number");
    return v;
}

// Whole-number fields are parsed as doubles and then checked. "256" and "256.0" both pass, "2.5"
// fails. The 1e15 bound keeps the cast to int64_t within range.
int64_t Integer(const std::string& field, const std::string& name, const std::string& what)
{
    const double v = Number(field, name, what);
    if (v != std::floor(v) || std::abs(v) > 1e15)
        Fail(name, "the header's " + what + " '" + import::Printable(Trim(field)) + "' is not a whole number");
    return static_cast<int64_t>(v);
}

// One signal's header. byteOffset is where its 16-bit samples start inside each data record, the
// running sum of the sizes of the signals before it.
struct Signal {
    std::string label, transducer, unit, prefilter;
    double physMin = 0, physMax = 0;
    int64_t digMin = 0, digMax = 0;
    int64_t samplesPerRecord = 0;
    bool annotations = false;
    int64_t byteOffset = 0; // in a data record
};

struct Annotation {
    double onset = 0;
    std::string text;
};

// One annotation signal's bytes of a data record: time-stamped annotation lists, each
// "+onset[\x15duration]\x14text\x14...\x14\0". The first list's first entry (no text) is the
// data record's start time.
void ParseTals(std::string_view bytes, const std::string& name, int64_t dataRecord, bool first, double& recordStart,
    bool& haveStart, std::vector<Annotation>& out)
{
    std::size_t pos = 0;
    bool firstTal = first;
    // Each pass handles one time-stamped list up to its NUL. Runs of NUL padding between lists or
    // at the end are skipped further down, and a leading NUL means the signal holds nothing.
    while (pos < bytes.size() && bytes[pos] != '\0') {
        const std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos)
            Fail(name, "data record " + std::to_string(dataRecord + 1) + ": an annotation list is not terminated");
        const std::string_view tal = bytes.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t sep = tal.find('\x14');
        if (sep == std::string_view::npos)
            Fail(name, "data record " + std::to_string(dataRecord + 1) + ": an annotation list has no onset separator");
        // The onset ends at the first 0x14. If a 0x15 comes before that, the duration that follows
        // it is dropped and only the onset is kept.
        std::string_view onsetText = tal.substr(0, sep);
        const std::size_t dur = onsetText.find('\x15');
        if (dur != std::string_view::npos)
            onsetText = onsetText.substr(0, dur);
        // The onset must carry an explicit sign, so "+12.5" is accepted and "12.5" is refused,
        // even though Number itself would take either.
        if (onsetText.empty() || (onsetText[0] != '+' && onsetText[0] != '-'))
            Fail(name, "data record " + std::to_string(dataRecord + 1) + ": an annotation onset lacks its sign");
        const double onset = Number(std::string(onsetText), name, "annotation onset");
        std::string_view rest = tal.substr(sep + 1);
        bool any = false;
        // Every non-empty text between 0x14 separators becomes its own annotation with this list's
        // onset. Empty pieces, such as the text-less time-keeping entry, add nothing.
        while (!rest.empty()) {
            const std::size_t next = rest.find('\x14');
            const std::string_view text = rest.substr(0, next);
            if (!text.empty()) {
                out.push_back({ onset, std::string(text) });
                any = true;
            }
            if (next == std::string_view::npos)
                break;
            rest = rest.substr(next + 1);
        }
        // Only the first list of the first annotation signal (first is true only for k == 0 in
        // ReadRuns) can set the data record's start. haveStart stops later lists from replacing
        // it.
        if (firstTal && !haveStart) {
            recordStart = onset;
            haveStart = true;
        }
        (void)any;
        firstTal = false;
        while (pos < bytes.size() && bytes[pos] == '\0')
            ++pos;
    }
}

// Where the fields of the fixed 256-byte header lie.
struct FieldAt {
    std::size_t offset, width;
};
// Byte offsets and widths in the 256-byte fixed header. The reserved field is only tested for an
// "EDF+" or "EDF+D" prefix below.
constexpr FieldAt kVersion { 0, 8 }, kHeaderBytes { 184, 8 }, kReserved { 192, 44 }, kRecordCount { 236, 8 },
    kRecordDuration { 244, 8 }, kSignalCount { 252, 4 };
constexpr std::size_t kFixedHeaderBytes = 256;

// The signal headers are stored field by field: the labels of every signal, then every
// transducer, and so on. `before` is the width of the fields that precede this one in a signal.
struct SignalFieldAt {
    std::size_t before, width;
};
// For ns signals, a field sits at before*ns + width*i. With ns = 3, signal 2's unit (i = 1) lies
// at 96*3 + 8*1 = 296. The 80 bytes between the digital maximum and the samples-per-record field
// are not read.
constexpr SignalFieldAt kLabel { 0, 16 }, kTransducer { 16, 80 }, kUnit { 96, 8 }, kPhysicalMin { 104, 8 },
    kPhysicalMax { 112, 8 }, kDigitalMin { 120, 8 }, kDigitalMax { 128, 8 }, kSamplesPerRecord { 216, 8 };
constexpr std::size_t kSignalHeaderBytes = 256;

struct FixedHeader {
    int64_t fileSize = 0;
    bool plus = false, discontinuous = false;
    int64_t headerBytes = 0, recordCount = 0, signalCount = 0;
    double duration = 0;
};

FixedHeader ReadFixedHeader(std::istream& in, const std::string& name)
{
    FixedHeader h;
    // The file size is taken by seeking to the end. Every later size check is made against it
    // before any sample buffer is sized.
    in.seekg(0, std::ios::end);
    const std::streamoff sizeOff = in.tellg();
    if (sizeOff < 0)
        Fail(name, "cannot be read");
    h.fileSize = sizeOff;
    in.seekg(0);
    std::string fixed(kFixedHeaderBytes, '\0');
    if (!in.read(fixed.data(), static_cast<std::streamsize>(fixed.size())))
        Fail(name, "is shorter than the 256-byte EDF header (" + std::to_string(h.fileSize) + " bytes)");
    const auto field = [&](FieldAt f) { return fixed.substr(f.offset, f.width); };
    if (Trim(field(kVersion)) != "0")
        Fail(name, "is not an EDF file (the version field is not 0)");
    const std::string reserved = Trim(field(kReserved));
    // rfind(x, 0) == 0 is a prefix test. "EDF+D" sets both flags, while "EDF+C" sets only plus.
    h.plus = reserved.rfind("EDF+", 0) == 0;
    h.discontinuous = reserved.rfind("EDF+D", 0) == 0;
    h.headerBytes = Integer(field(kHeaderBytes), name, "header size");
    h.recordCount = Integer(field(kRecordCount), name, "number of data records");
    h.duration = Number(field(kRecordDuration), name, "data record duration");
    h.signalCount = Integer(field(kSignalCount), name, "number of signals");
    const int64_t ns = h.signalCount;
    if (ns < 1 || ns > 4096)
        Fail(name, "the header names " + std::to_string(ns) + " signals (1 to 4096 are possible)");
    // The header size must be exactly 256 bytes plus 256 per signal, so two signals need 768. With
    // ns capped at 4096 this is at most 1,048,832 and cannot overflow.
    const int64_t expected = static_cast<int64_t>(kFixedHeaderBytes + kSignalHeaderBytes * ns);
    if (h.headerBytes != expected)
        Fail(name,
            "the header size " + std::to_string(h.headerBytes) + " does not match " + std::to_string(ns) + " signals ("
                + std::to_string(expected) + " bytes)");
    if (h.fileSize < h.headerBytes)
        Fail(name, "is truncated inside the signal headers");
    // A zero duration passes here. DataSignals refuses it later when the file has data signals, so
    // a file of annotations alone may keep it.
    if (h.duration < 0 || h.duration > 1e6)
        Fail(name,
            "the data record duration " + import::Printable(Trim(field(kRecordDuration)))
                + " s is out of range (0 to 1000000 s)");
    return h;
}

// The signal headers, each checked; `recordBytes` is the size of one data record.
std::vector<Signal> ReadSignalHeaders(
    std::istream& in, const std::string& name, const FixedHeader& h, int64_t& recordBytes)
{
    const auto ns = static_cast<std::size_t>(h.signalCount);
    std::string sh(kSignalHeaderBytes * ns, '\0');
    // All signal headers are read in one block of 256*ns bytes, already bounded by the size checks
    // in ReadFixedHeader.
    if (!in.read(sh.data(), static_cast<std::streamsize>(sh.size())))
        Fail(name, "is truncated inside the signal headers");
    std::vector<Signal> signals(ns);
    recordBytes = 0;
    for (std::size_t i = 0; i < ns; ++i) {
        const auto field = [&](SignalFieldAt f) { return sh.substr(f.before * ns + f.width * i, f.width); };
        Signal& s = signals[i];
        const std::string which = "signal " + std::to_string(i + 1);
        s.label = Trim(field(kLabel));
        s.transducer = Trim(field(kTransducer));
        s.unit = Trim(field(kUnit));
        s.physMin = Number(field(kPhysicalMin), name, which + " physical minimum");
        s.physMax = Number(field(kPhysicalMax), name, which + " physical maximum");
        s.digMin = Integer(field(kDigitalMin), name, which + " digital minimum");
        s.digMax = Integer(field(kDigitalMax), name, which + " digital maximum");
        s.samplesPerRecord = Integer(field(kSamplesPerRecord), name, which + " samples per data record");
        // A signal counts as annotations only in an EDF+ file. In plain EDF a signal labelled "EDF
        // Annotations" is read as data.
        s.annotations = h.plus && s.label == "EDF Annotations";
        if (s.samplesPerRecord < 1 || s.samplesPerRecord > 100'000'000)
            Fail(name, which + " has " + std::to_string(s.samplesPerRecord) + " samples per data record");
        if (!s.annotations) {
            // Annotation signals skip the range checks, since their bytes are text and are never
            // scaled.
            if (s.digMin < -32768 || s.digMax > 32767 || s.digMin >= s.digMax)
                Fail(name,
                    which + " has the digital range " + std::to_string(s.digMin) + " to " + std::to_string(s.digMax)
                        + " (it must rise within -32768 to 32767)");
            if (s.physMin == s.physMax)
                Fail(name, which + " has an empty physical range");
            // As a WFDB gain is bounded: a scale beyond these gives samples no analysis can use
            // (1e308 over the digital range overflows every sample to infinity).
            const double scale = std::fabs(s.physMax - s.physMin) / static_cast<double>(s.digMax - s.digMin);
            if (!(std::fabs(s.physMin) <= 1e12) || !(std::fabs(s.physMax) <= 1e12) || !(scale >= 1e-12))
                Fail(name,
                    which + " has the physical range " + import::Printable(Trim(field(kPhysicalMin))) + " to "
                        + import::Printable(Trim(field(kPhysicalMax)))
                        + ", a scale that cannot be used (the physical values must lie within -1e12 to 1e12, at "
                          "least 1e-12 apart per digital step)");
        }
        s.byteOffset = recordBytes;
        // Every sample takes 2 bytes, so a data record is the sum of 2*samplesPerRecord over all
        // signals, annotation signals included. Since ns >= 1 and every count is >= 1, recordBytes
        // is at least 2.
        recordBytes += 2 * s.samplesPerRecord;
    }
    return signals;
}

// The data signals (not annotations), whose rates must divide the fastest one.
std::vector<std::size_t> DataSignals(
    const std::vector<Signal>& signals, const FixedHeader& h, const std::string& name, int64_t& fastest)
{
    std::vector<std::size_t> dataSignals;
    fastest = 0;
    for (std::size_t i = 0; i < signals.size(); ++i)
        if (!signals[i].annotations) {
            dataSignals.push_back(i);
            fastest = std::max(fastest, signals[i].samplesPerRecord);
        }
    if (!dataSignals.empty() && !(h.duration > 0))
        Fail(name, "the data record duration must be positive for a file with signals");
    // Rates must be whole fractions of the fastest. With a fastest signal of 256 samples per
    // record, 128 passes (ticksPerSample 2) and 100 fails.
    for (std::size_t i : dataSignals)
        if (fastest % signals[i].samplesPerRecord != 0)
            Fail(name,
                "signal " + std::to_string(i + 1) + " ('" + import::Printable(signals[i].label)
                    + "') has a rate that does not divide the fastest signal's rate");
    return dataSignals;
}

// The number of data records, checked against what the file holds.
int64_t CheckRecordCount(const FixedHeader& h, int64_t recordBytes, const std::string& name)
{
    // recordBytes is never 0 here (see ReadSignalHeaders), so the division is defined.
    const int64_t dataBytes = h.fileSize - h.headerBytes;
    const int64_t present = dataBytes / recordBytes;
    // A header count of -1 means the writer did not know it, so the number of whole records
    // present is used instead.
    int64_t recordCount = h.recordCount == -1 ? present : h.recordCount;
    if (recordCount < 0)
        Fail(name, "the header's number of data records " + std::to_string(recordCount) + " is negative");
    // Example: 10,000 data bytes in records of 1,000 bytes. A header count of 12 is truncated, and
    // 9 leaves 1,000 bytes over. Only 10 passes both checks.
    if (present < recordCount)
        Fail(name,
            "is truncated: the header promises " + std::to_string(recordCount) + " data records of "
                + std::to_string(recordBytes) + " bytes, the file holds " + std::to_string(dataBytes)
                + " bytes of data");
    if (dataBytes != recordCount * recordBytes)
        Fail(name,
            "holds " + std::to_string(dataBytes - recordCount * recordBytes)
                + " bytes after its last data record: the header's record count or signal sizes are wrong");
    return recordCount;
}

// A stretch of back-to-back data records: the first one and its start time in seconds. EDF and
// EDF+C files are one stretch; the gaps of an EDF+D file start new ones.
struct Run {
    int64_t first = 0;
    double start = 0.0;
};

// Each stretch becomes a record of the recording; a file whose gaps would make more than this
// many is refused rather than held as millions of tiny records.
constexpr std::size_t kMaxRuns = 65536;

// The stretches of data records and the annotations, from the annotation signals. Without them
// the data records are back to back from 0 s. Only the start of each stretch is kept, so memory
// does not follow the number of data records.
std::vector<Run> ReadRuns(std::istream& in, const std::string& name, const FixedHeader& h,
    const std::vector<Signal>& signals, int64_t recordCount, int64_t recordBytes, std::vector<Annotation>& annotations)
{
    // The list starts with one run at record 0. A file without annotation signals returns just
    // that run, starting at 0 s.
    std::vector<Run> runs { Run {} };
    std::vector<std::size_t> annotationSignals;
    for (std::size_t i = 0; i < signals.size(); ++i)
        if (signals[i].annotations)
            annotationSignals.push_back(i);
    if (annotationSignals.empty())
        return runs;
    // Records are read in batches of about 1 MiB. At 1,000 bytes per record that is 1,048 records
    // per read; a record over 1 MiB is read one at a time.
    const int64_t perRead = std::max<int64_t>(1, (1 << 20) / recordBytes);
    std::vector<char> buffer;
    in.seekg(h.headerBytes);
    double previous = 0;
    for (int64_t r0 = 0; r0 < recordCount; r0 += perRead) {
        const int64_t n = std::min(perRead, recordCount - r0);
        buffer.resize(static_cast<std::size_t>(n * recordBytes));
        if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            Fail(name, "cannot be read at data record " + std::to_string(r0 + 1));
        for (int64_t j = 0; j < n; ++j) {
            const int64_t r = r0 + j;
            bool haveStart = false;
            double start = 0;
            for (std::size_t k = 0; k < annotationSignals.size(); ++k) {
                const Signal& s = signals[annotationSignals[k]];
                const std::string_view bytes(
                    buffer.data() + j * recordBytes + s.byteOffset, static_cast<std::size_t>(2 * s.samplesPerRecord));
                ParseTals(bytes, name, r, k == 0, start, haveStart, annotations);
            }
            if (!haveStart)
                Fail(name, "data record " + std::to_string(r + 1) + " has no time-keeping annotation");
            // The first record's time-keeping onset becomes the start of the first run instead of
            // the default 0 s.
            if (r == 0) {
                runs.front().start = start;
            } else {
                // With a 1 s duration and a previous start of 5 s, a start of 6 s continues the
                // run. A start of 9 s opens a new run in an EDF+D file, and a start of 5.5 s fails
                // as an overlap. The tolerance is 1e-6 s.
                if (start < previous + h.duration - 1e-6)
                    Fail(name, "data record " + std::to_string(r + 1) + " starts before the previous one ends");
                if (std::abs(start - (previous + h.duration)) > 1e-6) {
                    // A continuous file whose records do not follow one another is damaged:
                    // taking it as continuous would put every later sample at the wrong time.
                    if (!h.discontinuous)
                        Fail(name,
                            "data record " + std::to_string(r + 1)
                                + " does not follow the previous one in a continuous (EDF+C) file");
                    if (runs.size() == kMaxRuns)
                        Fail(name,
                            "its data records form more than " + std::to_string(kMaxRuns)
                                + " separate stretches of time");
                    // A run keeps only its first record index and start time. Its length is found
                    // later from the next run's first index.
                    runs.push_back({ r, start });
                }
            }
            // previous is the last record's own start, not its run's start, so each gap is
            // measured from the record just before.
            previous = start;
        }
    }
    return runs;
}

// The samples of `count` data records from `first` on, one array per data signal. A few data
// records are read at a time: the only extra memory beside the sample arrays.
std::vector<std::vector<int16_t>> ReadSamples(std::istream& in, const std::string& name, const FixedHeader& h,
    const std::vector<Signal>& signals, const std::vector<std::size_t>& dataSignals, int64_t recordBytes, int64_t first,
    int64_t count)
{
    std::vector<std::vector<int16_t>> data(dataSignals.size());
    for (std::size_t k = 0; k < dataSignals.size(); ++k)
        data[k].reserve(static_cast<std::size_t>(count * signals[dataSignals[k]].samplesPerRecord));
    // Same batching as ReadRuns. The seek below places the stream at the run's first record,
    // wherever earlier reads left it.
    const int64_t perRead = std::max<int64_t>(1, (1 << 20) / recordBytes);
    std::vector<unsigned char> buffer;
    in.seekg(h.headerBytes + first * recordBytes);
    for (int64_t r = 0; r < count; r += perRead) {
        const int64_t n = std::min(perRead, count - r);
        buffer.resize(static_cast<std::size_t>(n * recordBytes));
        if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())))
            Fail(name, "cannot be read at data record " + std::to_string(first + r + 1));
        for (int64_t j = 0; j < n; ++j) {
            const unsigned char* base = buffer.data() + j * recordBytes;
            for (std::size_t k = 0; k < dataSignals.size(); ++k) {
                const Signal& s = signals[dataSignals[k]];
                const unsigned char* p = base + s.byteOffset;
                for (int64_t m = 0; m < s.samplesPerRecord; ++m, p += 2)
                    data[k].push_back(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
            }
        }
    }
    return data;
}

void AddChannels(Recording& recording, const std::vector<Signal>& signals, const std::vector<std::size_t>& dataSignals,
    int64_t fastest)
{
    for (std::size_t i : dataSignals) {
        const Signal& s = signals[i];
        ChannelSetup setup;
        setup.title = Widen(s.label);
        setup.unit = Widen(s.unit);
        // With these two values, factor*(digMin+offset) equals physMin and factor*(digMax+offset)
        // equals physMax. For example, -3.2 to 3.2 over -32768 to 32767 gives factor 6.4/65535.
        setup.factor = (s.physMax - s.physMin) / static_cast<double>(s.digMax - s.digMin);
        setup.offset = s.physMin / setup.factor - static_cast<double>(s.digMin);
        setup.displayLow = std::min(s.physMin, s.physMax);
        setup.displayHigh = std::max(s.physMin, s.physMax);
        // A channel at half the fastest rate gets 2 ticks per sample. DataSignals has already made
        // sure the division is exact.
        setup.ticksPerSample = static_cast<int>(fastest / s.samplesPerRecord);
        recording.AddChannel(std::move(setup));
    }
}

// Annotations become comments in the record that holds their onset (the records are in time
// order).
void AddComments(Recording& recording, const std::vector<Annotation>& annotations, double interval)
{
    const auto& records = recording.records;
    for (const Annotation& a : annotations) {
        // upper_bound finds the first record that starts after the onset, allowing 1e-9 s. The
        // record before it holds the annotation. An onset before every record goes to record 0.
        const auto after = std::upper_bound(records.begin(), records.end(), a.onset,
            [](double onset, const Record& record) { return onset + 1e-9 < record.startTime; });
        const std::size_t h = after == records.begin() ? 0 : static_cast<std::size_t>(after - records.begin() - 1);
        Comment c;
        c.record = static_cast<int>(h);
        // Example: with interval 1/256 s and a record starting at 10 s, an onset of 10.5 s gives
        // position 128. The inner clamp keeps llround in range, and the outer one keeps the
        // position inside the record.
        const double at = (a.onset - records[h].startTime) / interval;
        c.position = std::clamp<int64_t>(
            std::llround(std::clamp(at, -1e15, 1e15)), 0, std::max<int64_t>(0, records[h].length - 1));
        c.text = Widen(a.text);
        recording.comments.push_back(std::move(c));
    }
}

} // namespace

Recording ParseEdf(std::istream& in, const std::string& name)
{
    // The order matters. Headers and counts are all checked before ReadRuns and ReadSamples size
    // any buffer from them.
    const FixedHeader h = ReadFixedHeader(in, name);
    int64_t recordBytes = 0;
    const std::vector<Signal> signals = ReadSignalHeaders(in, name, h, recordBytes);
    int64_t fastest = 0;
    const std::vector<std::size_t> dataSignals = DataSignals(signals, h, name, fastest);
    const int64_t recordCount = CheckRecordCount(h, recordBytes, name);
    std::vector<Annotation> annotations;
    std::vector<Run> runs = ReadRuns(in, name, h, signals, recordCount, recordBytes, annotations);

    Recording recording;
    AddChannels(recording, signals, dataSignals, fastest);
    // Each stretch of back-to-back data records makes a host record (one unless EDF+D has gaps).
    const double interval
        = fastest > 0 ? h.duration / static_cast<double>(fastest) : (h.duration > 0 ? h.duration : 1.0);
    // The closing run at recordCount marks where the last real run ends, so each run's count is
    // the next run's first minus its own.
    runs.push_back({ recordCount, 0.0 });
    for (std::size_t run = 0; run + 1 < runs.size(); ++run) {
        const int64_t first = runs[run].first, count = runs[run + 1].first - first;
        const int index = recording.AddRecord(interval, runs[run].start);
        Record& rec = recording.records[static_cast<std::size_t>(index)];
        // The record's length is counted in ticks of the fastest signal, so slower channels hold
        // fewer samples than length.
        rec.length = count * fastest;
        auto data = ReadSamples(in, name, h, signals, dataSignals, recordBytes, first, count);
        // Channel k of each record matches the k-th data signal, the same order AddChannels used.
        for (std::size_t k = 0; k < dataSignals.size(); ++k)
            rec.channels[k] = SampleStore(std::move(data[k]));
    }
    // Comments are placed after all records exist. Records were added in run order, which ReadRuns
    // keeps rising in time, as AddComments' search needs.
    AddComments(recording, annotations, interval);
    recording.Validate(name);
    return recording;
}

Recording ImportEdf(const std::filesystem::path& path)
{
    try {
        import::InputFile file(path);
        Recording recording = ParseEdf(file.Stream(), file.Name());
        recording.files.push_back(path);
        return recording;
    } catch (const import::ImportError& e) {
        // Errors from opening or reading the file are passed on as RecordingError, the same type
        // the parser throws.
        throw RecordingError(e.what());
    }
}

} // namespace vx::host
