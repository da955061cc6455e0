#pragma once
// Reader of PhysioNet WFDB records: the header (.hea), signal files in every format the WFDB
// library writes (8, 16, 24, 32, 61, 80, 160, 212, 310, 311 and the FLAC formats 508, 516, 524),
// with several samples per frame, skew and byte offsets, multi-segment records (fixed and
// variable layout), and annotation files in the MIT format (.atr, .ecg, ...). Everything that is
// wrong with a file is reported as ImportError naming the file and the problem; a record is never
// returned short.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx::import {

class InputFile;

// Its text is made printable (see Printable): a name read from a file reaches no terminal raw.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const std::string& what);
};

struct WfdbSignalInfo {
    std::string fileName; // "~" in a layout header: a signal with no file
    int format = 0;
    int samplesPerFrame = 1; // "xN" after the format
    int skew = 0; // ":N" after the format: the signal's samples lie N frames later in the file
    int64_t byteOffset = 0; // "+N" after the format: bytes to skip at the start of the file
    // ADC units per physical unit; 0 in a header means the default 200, a negative gain an
    // inverted signal.
    double gain = 200.0;
    int baseline = 0; // ADC value of physical zero; the ADC zero unless given as "gain(baseline)"
    std::string units = "mV";
    int adcResolution = 12;
    int adcZero = 0;
    int initialValue = 0;
    bool hasChecksum = false;
    int checksum = 0; // 16-bit sum of all samples
    std::string description;

    // The "EDF Annotations" signal of a record converted from EDF+: the annotations as bytes, no
    // samples. It is left out, as the EDF reader leaves it out.
    bool IsEdfAnnotations() const { return description == "EDF Annotations"; }
};

struct WfdbSegment {
    std::string name; // "~": a gap of missing data
    int64_t length = 0; // frames; 0 for the layout segment of a variable layout
};

struct WfdbHeader {
    std::string recordName;
    double frequency = 250.0; // frames per second
    double counterFrequency = 0.0; // "/N" after the frequency; 0 when not given
    int64_t sampleCount = 0; // frames; 0 when the header leaves it open (then the file length decides)
    std::string baseTime, baseDate; // as written, empty when not given
    std::vector<WfdbSignalInfo> signals;
    std::vector<WfdbSegment> segments; // a multi-segment record's segments ("name/N" record line)

    // Ticks per frame of a record that holds every signal at its own rate: the least common
    // multiple of the signals' samples per frame, taken in header order over the signals that
    // share the frame: not an EDF annotation signal, and not one that would take the multiple
    // past 1024 ticks.
    int TicksPerFrame() const;
    // Why a signal cannot be read at the record's ticks (it does not share the frame); empty
    // when it can.
    std::string OutOfFrame(std::size_t signal) const;
};

// Where a FLAC signal file's frames start, every so many samples: the first sample of a frame and
// the byte at which the frame begins (counted from the FLAC stream's start), so that a stretch is
// decoded from the frame before it instead of from the start of the file.
struct FlacSeekPoint {
    int64_t sample = 0;
    int64_t byte = 0;
};

struct WfdbRecord {
    WfdbHeader header;
    // Raw ADC samples, one array per signal, held once (empty for a signal that was not held, or
    // that is held in `wide`).
    std::vector<std::vector<int16_t>> samples;
    // The samples of a signal that 16 bits cannot hold exactly, or that has missing data (a gap
    // of a multi-segment record, the end of a skewed signal): ADC values as floats, NaN where
    // data are missing. Empty unless that signal is held this way.
    std::vector<std::vector<float>> wide;
    // Samples per signal in the files, held or not (frames x the signal's samples per frame).
    std::vector<int64_t> counts;
    // Per signal, why it cannot be read (its signal file is missing); empty when it can.
    std::vector<std::string> unavailable;
    // What is wrong but does not stop the record from being read (a checksum mismatch).
    std::vector<std::string> warnings;
    // The files read besides the header (signal files, segment headers), named as beside it.
    std::vector<std::string> files;
    // The seek points of each FLAC signal file that was checked whole, by its name in the header.
    std::map<std::string, std::vector<FlacSeekPoint>> flacSeekPoints;

    // Frames of the record.
    int64_t Length() const
    {
        return counts.empty() || header.signals.empty() ? 0 : counts.front() / header.signals.front().samplesPerFrame;
    }
    bool IsWide(std::size_t signal) const { return signal < wide.size() && !wide[signal].empty(); }
    double ToPhysical(std::size_t signal, int16_t adc) const
    {
        const WfdbSignalInfo& s = header.signals[signal];
        return (adc - s.baseline) / s.gain;
    }
};

// The most samples (ticks) a record holds: positions are 32-bit, 0x7FFFFFFF stands for a
// record's end.
constexpr int64_t kMaxRecordSamples = 0x7FFFFFFE;

// The largest header and annotation file read: a header of 4096 signals takes well under a
// megabyte, a day's beat annotations a few.
constexpr int64_t kMaxHeaderBytes = 4 << 20;
constexpr int64_t kMaxAnnotationBytes = 256 << 20;

// A field of a file as a message shows it: a control byte (C0, DEL or C1) and every byte that is
// not part of valid UTF-8 as \xNN (a NUL as \0), the rest as it is, so that a message stays one
// line of text and a terminal shows it as text. Applied twice it gives the same text.
std::string Printable(std::string_view text);

// A title read from a file as a message shows it: a title of up to kShownTitle characters as it
// is, a longer one as its first kShownTitle / 2 characters, "..." and its length ("TTT... (4190000
// characters)"), so that a message about a long title stays a line. Printable when the title is.
constexpr std::size_t kShownTitle = 80;
std::string ShortTitle(std::string_view title);

// Header text -> header. fileName names the file in errors.
WfdbHeader ParseHeader(std::string_view text, const std::string& fileName);

// Decodes the signals of one signal file (every signal whose fileName is that file, in header
// order) from a stream into record.samples (sized to the header's signal count). dataBytes is the
// size of the file when known (-1 otherwise); it lets the arrays be sized once. `hold` says which
// signals keep their samples (empty: all; a signal past its end: not held); the others are
// decoded and checked all the same. `file`, when given, is the file the stream reads: a long one
// may then be decoded on several threads straight from it.
void DecodeSignalFile(const WfdbHeader& header, const std::string& signalFile, std::istream& data,
    const std::string& displayName, WfdbRecord& record, int64_t dataBytes = -1, const std::vector<bool>& hold = {},
    const InputFile* file = nullptr);

// Decodes each signal file the record's header names once, through `decode(fileName)` (which
// calls DecodeSignalFile), and checks that the signals agree on their length.
void DecodeSignalFiles(
    WfdbRecord& record, const std::string& headerName, const std::function<void(const std::string&)>& decode);

// The signal of a segment that stands for signal `signal` of a multi-segment record whose
// signals are `all`: the one of the same name, the k-th of that name for the k-th (a record may
// have two "ECG" signals); -1 when the segment has none.
int SegmentSignal(
    const std::vector<WfdbSignalInfo>& all, std::size_t signal, const std::vector<WfdbSignalInfo>& segment);

// Reads a record from its header path (".hea"); the signal files (and a multi-segment record's
// segment headers) are looked up beside it. Only the signals that `hold` marks keep their samples
// (empty: all), but every file is read and checked whole. A signal file that does not exist makes
// its signals unavailable (with the reason) as long as another signal file is there; a record
// none of whose signal files exists is an error.
WfdbRecord ReadRecord(const std::filesystem::path& headerPath, const std::vector<bool>& hold = {});

// The most samples of a signal in a FLAC file that is held whole (one that cannot be read a
// stretch at a time: 24-bit samples, skew): 64 MiB as floats, 12.9 hours at 360 Hz. A FLAC stream
// is not bounded by its file's size, so a longer one is refused.
constexpr int64_t kMaxHeldFlacSamples = int64_t(1) << 24;

bool IsFlacFormat(int format);

// Whether a signal's samples can be read a stretch at a time straight from its file: a signal of
// a single-segment record in format 212 or 16, one sample per frame, not skewed, whose file holds
// only such signals (ReadStretch); or in FLAC format 508 or 516, not skewed, whose file's signals
// share its format and samples per frame (FlacStretches).
bool CanReadStretches(const WfdbHeader& header, std::size_t signal);

// Samples [first, first + out.size()) of such a signal, decoded from `file` (its signal file).
// Throws ImportError naming the file when the file does not hold them. Safe to call from several
// threads at once on the same file.
void ReadStretch(
    const WfdbHeader& header, std::size_t signal, const InputFile& file, int64_t first, std::span<int16_t> out);

// The signals of one FLAC signal file (format 508 or 516) decoded a stretch at a time: a read
// decodes from the seek point at or before its start (or goes on from the previous read), so a
// stretch costs at most the frames between two seek points, and nothing is held but the frame
// being read. The file must be the one the seek points were taken from (ReadRecord checked it
// whole); a stream that no longer gives the frames it gave is an ImportError naming the file.
// Safe to call from several threads at once: one read decodes at a time.
class FlacStretches {
public:
    FlacStretches(const WfdbHeader& header, const std::string& fileName, std::vector<FlacSeekPoint> points);
    ~FlacStretches();
    FlacStretches(const FlacStretches&) = delete;
    FlacStretches& operator=(const FlacStretches&) = delete;

    // Samples [first, first + out.size()) of signal `signal` (one of the file's), from `file`.
    void Read(const InputFile& file, std::size_t signal, int64_t first, std::span<int16_t> out);

private:
    struct State;
    std::unique_ptr<State> mState;
};

struct Annotation {
    int64_t sample = 0;
    int code = 0;
    int subtype = 0;
    int channel = 0;
    int number = 0;
    std::string aux;
};

// Annotation codes of beats (N L R a V F J A S E j / Q e n x f and the rest of the standard list).
bool IsBeatCode(int code);
// Mnemonic of an annotation code ("N", "V", "+", ...), "?" for codes without one.
const char* AnnotationMnemonic(int code);

// The annotations of an annotation file one at a time, each with the NUM, SUB, CHN and AUX
// entries after it applied, read from the file a block at a time: what is held is one block and
// one annotation, whatever the file's size. Damage (a truncated file, a time out of range) is an
// ImportError naming the file, thrown by the Next that reaches it.
class AnnotationReader {
public:
    // The file at `path`; ImportError when it cannot be read or is larger than kMaxAnnotationBytes.
    explicit AnnotationReader(const std::filesystem::path& path);
    // Bytes already in memory (not copied: they must outlive the reader); `fileName` names them.
    AnnotationReader(std::span<const uint8_t> bytes, std::string fileName);
    ~AnnotationReader();
    AnnotationReader(const AnnotationReader&) = delete;
    AnnotationReader& operator=(const AnnotationReader&) = delete;

    // The next annotation into `out`; false at the end-of-annotations marker.
    bool Next(Annotation& out);
    const std::string& Name() const { return mName; }

private:
    bool Have(std::size_t count);
    unsigned Word(const char* what);

    std::string mName;
    std::unique_ptr<InputFile> mFile;
    std::vector<uint8_t> mBlock;
    std::span<const uint8_t> mBytes; // what is in memory: the block, or the bytes given
    std::size_t mPos = 0; // in mBytes
    int64_t mBytesStart = 0; // the file offset of mBytes[0]
    int64_t mTime = 0;
    int mNumber = 0, mChannel = 0;
    bool mHavePending = false, mEnded = false;
    Annotation mPending;
};

std::vector<Annotation> ParseAnnotations(std::span<const uint8_t> bytes, const std::string& fileName);
std::vector<Annotation> ReadAnnotations(const std::filesystem::path& path);

} // namespace vx::import
