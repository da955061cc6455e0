#include "host/import/Wfdb.h"

#include "host/import/InputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::import;

namespace {

std::filesystem::path TestData()
{
    const char* dir = std::getenv("VX_TEST_DATA");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(VX_TEST_DATA_DIR);
}

// A scratch folder for records written by a test.
class TempDir {
public:
    TempDir()
    {
        mPath = std::filesystem::temp_directory_path()
            / ("vx_wfdb_" + std::to_string(::getpid()) + "_" + std::to_string(sCount++));
        std::filesystem::create_directories(mPath);
    }
    ~TempDir() { std::filesystem::remove_all(mPath); }
    const std::filesystem::path& Path() const { return mPath; }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(mPath / name, std::ios::binary) << bytes;
        return mPath / name;
    }

private:
    std::filesystem::path mPath;
    static inline int sCount = 0;
};

std::string Format212(const std::vector<int>& samples)
{
    std::string out;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const int a = samples[i] & 0xFFF;
        const int b = i + 1 < samples.size() ? samples[i + 1] & 0xFFF : 0;
        out += static_cast<char>(a & 0xFF);
        out += static_cast<char>(((a >> 8) & 0x0F) | ((b >> 4) & 0xF0));
        if (i + 1 < samples.size())
            out += static_cast<char>(b & 0xFF);
    }
    return out;
}

std::string Format16(const std::vector<int>& samples)
{
    std::string out;
    for (int v : samples) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

int Checksum(const std::vector<int>& samples, std::size_t signal, std::size_t count)
{
    int sum = 0;
    for (std::size_t i = signal; i < samples.size(); i += count)
        sum += samples[i];
    return static_cast<int16_t>(sum & 0xFFFF);
}

void ExpectError(const std::function<void()>& f, const std::vector<std::string>& words)
{
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        for (const std::string& w : words)
            EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what() << " lacks " << w;
    }
}

TEST(Wfdb, MitBihRecord100)
{
    WfdbRecord r = ReadRecord(TestData() / "mitdb" / "100.hea");
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.Length(), 650000);
    EXPECT_EQ(r.header.frequency, 360.0);
    EXPECT_EQ(r.header.signals[0].description, "MLII");
    EXPECT_EQ(r.header.signals[1].description, "V5");
    for (const auto& s : r.header.signals) {
        EXPECT_EQ(s.gain, 200.0);
        EXPECT_EQ(s.baseline, 1024);
        EXPECT_EQ(s.adcResolution, 11);
        EXPECT_EQ(s.units, "mV");
    }
    EXPECT_EQ(r.samples[0][0], 995); // the header's initial values
    EXPECT_EQ(r.samples[1][0], 1011);
    EXPECT_DOUBLE_EQ(r.ToPhysical(0, 995), -0.145);

    const auto annotations = ReadAnnotations(TestData() / "mitdb" / "100.atr");
    std::size_t beats = 0, normal = 0, atrial = 0, ventricular = 0;
    for (const auto& a : annotations) {
        beats += IsBeatCode(a.code);
        normal += a.code == 1;
        atrial += a.code == 8;
        ventricular += a.code == 5;
    }
    EXPECT_EQ(beats, 2273u);
    EXPECT_EQ(normal, 2239u);
    EXPECT_EQ(atrial, 33u);
    EXPECT_EQ(ventricular, 1u);
    EXPECT_STREQ(AnnotationMnemonic(annotations.front().code), "+"); // the rhythm label opens the file
    EXPECT_EQ(annotations.front().aux, "(N");
}

TEST(Wfdb, WrittenRecordsInBothFormats)
{
    TempDir dir;
    // Three signals in format 212 (odd sample count per frame: pairs straddle frames), one in 16.
    std::vector<int> frames212;
    for (int i = 0; i < 101; ++i)
        for (int s = 0; s < 3; ++s)
            frames212.push_back(((i * 37 + s * 500) % 4096) - 2048);
    std::vector<int> samples16;
    for (int i = 0; i < 101; ++i)
        samples16.push_back(i * 300 - 15000);
    std::ostringstream hea;
    hea << "rec 4 1000/1000 101\n# comment\n";
    for (int s = 0; s < 3; ++s)
        hea << "rec.dat 212 " << (s == 0 ? "100(5)/uV" : "0") << " 12 " << s << " 0 "
            << Checksum(frames212, static_cast<std::size_t>(s), 3) << " 0 sig " << s << "\n";
    hea << "rec16.dat 16 400 16 0 0 " << Checksum(samples16, 0, 1) << "\n";
    dir.Write("rec.dat", Format212(frames212));
    dir.Write("rec16.dat", Format16(samples16));
    WfdbRecord r = ReadRecord(dir.Write("rec.hea", hea.str()));
    ASSERT_EQ(r.samples.size(), 4u);
    EXPECT_EQ(r.Length(), 101);
    for (int i = 0; i < 101; ++i) {
        for (int s = 0; s < 3; ++s)
            ASSERT_EQ(r.samples[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)],
                frames212[static_cast<std::size_t>(i * 3 + s)]);
        ASSERT_EQ(r.samples[3][static_cast<std::size_t>(i)], samples16[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(r.header.signals[0].gain, 100.0);
    EXPECT_EQ(r.header.signals[0].baseline, 5);
    EXPECT_EQ(r.header.signals[0].units, "uV");
    EXPECT_EQ(r.header.signals[1].gain, 200.0); // 0 means the default
    EXPECT_EQ(r.header.signals[2].baseline, 2); // the ADC zero when no baseline is given
    EXPECT_EQ(r.header.signals[1].description, "sig 1");
    EXPECT_EQ(r.header.signals[3].description, "");
    EXPECT_DOUBLE_EQ(r.ToPhysical(3, 400), 1.0);

    // Without a sample count the file length decides; a single 212 signal of odd length.
    std::vector<int> odd = { 1, -2, 3, -4, 5 };
    dir.Write("odd.dat", Format212(odd));
    WfdbRecord o = ReadRecord(dir.Write("odd.hea", "odd 1 250\nodd.dat 212\n"));
    ASSERT_EQ(o.Length(), 5);
    EXPECT_EQ(o.samples[0][4], 5);
    EXPECT_EQ(o.header.signals[0].gain, 200.0);
}

// A long record of two signals in format 212 is decoded on several threads straight from the
// file: the same samples and checksum warnings as the one-thread decoding of the stream, with a
// byte offset, with one signal left out, and with a file that shrinks while it is read.
TEST(Wfdb, LongTwoSignalRecordsDecodeOnThreadsAsInOne)
{
    TempDir dir;
    const std::size_t frames = 2'500'001; // several threads' stretches, not a multiple of them
    std::vector<int> samples(2 * frames);
    uint32_t state = 12345;
    for (int& v : samples) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int>(state >> 20) - 2048; // the whole 12-bit range
    }
    const std::string prefix = "abcde"; // before the samples, skipped by the byte offset
    dir.Write("long.dat", prefix + Format212(samples));
    struct Case {
        const char* name;
        int checksumError; // added to the first signal's checksum
        std::vector<bool> hold;
        bool shrink;
    };
    const Case cases[] = {
        { "both signals", 0, {}, false },
        { "the second signal only", 0, { false, true }, false },
        { "a checksum that does not match", 1, {}, false },
        { "a file that shrinks while it is read", 0, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream hea;
        hea << "long 2 360 " << frames << "\n";
        for (std::size_t s = 0; s < 2; ++s)
            hea << "long.dat 212+5 200 12 0 0 " << Checksum(samples, s, 2) + (s == 0 ? c.checksumError : 0) << " 0 sig"
                << s << "\n";
        const WfdbHeader header = ParseHeader(hea.str(), "long.hea");
        const auto path = dir.Path() / "long.dat";
        WfdbRecord threaded, single;
        {
            InputFile file(path);
            if (c.shrink)
                std::filesystem::resize_file(path, file.Size() - 3 * 1000);
            if (c.shrink) {
                ExpectError(
                    [&] {
                        DecodeSignalFile(
                            header, "long.dat", file.Stream(), file.Name(), threaded, file.Size(), c.hold, &file);
                    },
                    { "long.dat", "became shorter while it was read" });
                dir.Write("long.dat", prefix + Format212(samples));
                continue;
            }
            DecodeSignalFile(header, "long.dat", file.Stream(), file.Name(), threaded, file.Size(), c.hold, &file);
        }
        {
            InputFile file(path);
            DecodeSignalFile(header, "long.dat", file.Stream(), file.Name(), single, file.Size(), c.hold);
        }
        EXPECT_EQ(threaded.warnings, single.warnings);
        EXPECT_EQ(threaded.warnings.size(), c.checksumError ? 1u : 0u);
        ASSERT_EQ(threaded.counts, single.counts);
        EXPECT_EQ(threaded.counts[0], static_cast<int64_t>(frames));
        for (std::size_t s = 0; s < 2; ++s) {
            const bool held = c.hold.empty() || c.hold[s];
            ASSERT_EQ(threaded.samples[s].size(), held ? frames : 0u) << s;
            EXPECT_TRUE(threaded.samples[s] == single.samples[s]) << s;
            for (std::size_t i = 0; held && i < frames; i += 99'991)
                EXPECT_EQ(threaded.samples[s][i], samples[2 * i + s]) << s << " " << i;
            if (held) {
                EXPECT_EQ(threaded.samples[s].back(), samples[2 * frames - 2 + s]);
            }
        }
    }
}

TEST(Wfdb, DamagedRecordsGiveClearErrors)
{
    TempDir dir;
    std::vector<int> samples(200);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int>(i % 50) * 7 - 100;
    const std::string data = Format16(samples);
    dir.Write("ok.dat", data);
    dir.Write("short.dat", data.substr(0, 150));
    std::string flipped = data;
    flipped[77] = static_cast<char>(flipped[77] ^ 0x10);
    dir.Write("flip.dat", flipped);
    dir.Write("up.dat", std::string(100, '\x7f')); // format 8: each sample 127 above the last
    const std::string sum = std::to_string(Checksum(samples, 0, 2)) + " 0 a\n";
    const std::string sum2 = std::to_string(Checksum(samples, 1, 2)) + " 0 b\n";
    auto header = [&](const std::string& file, const std::string& count) {
        return "r 2 360 " + count + "\n" + file + " 16 200 16 0 0 " + sum + file + " 16 200 16 0 0 " + sum2;
    };
    EXPECT_EQ(ReadRecord(dir.Write("ok.hea", header("ok.dat", "100"))).Length(), 100);
    const struct {
        std::string name, text;
        std::vector<std::string> words;
    } cases[] = {
        { "short.hea", header("short.dat", "100"), { "short.dat", "truncated", "37 of 100" } },
        { "long.hea", header("ok.dat", "101"), { "ok.dat", "truncated", "100 of 101" } },
        { "missing.hea", header("none.dat", "100"), { "none.dat", "cannot be opened" } },
        { "fmt.hea", "r 1 360 100\nok.dat 312\n",
            { "fmt.hea", "line 2", "format 312", "is not a WFDB signal format" } },
        { "spf.hea", "r 1 360 100\nok.dat 16x0\n", { "spf.hea", "samples per frame 0" } },
        { "skew.hea", "r 1 360 100\nok.dat 16:-2\n", { "skew.hea", "skew -2" } },
        { "fsbig.hea", "r 1 1e300 100\nok.dat 16\n", { "fsbig.hea", "'1e300'", "too large" } },
        { "fsnan.hea", "r 1 nan 100\nok.dat 16\n", { "fsnan.hea", "'nan' is not a number" } },
        { "gainbig.hea", "r 1 360 100\nok.dat 16 1e308\n", { "gainbig.hea", "'1e308'", "too large" } },
        { "gainnan.hea", "r 1 360 100\nok.dat 16 nan\n", { "gainnan.hea", "'nan' is not a number" } },
        { "few.hea", "r 2 360 100\nok.dat 16\n", { "few.hea", "announces 2 signals but describes 1" } },
        { "nosig.hea", "r\n", { "nosig.hea", "number of signals" } },
        { "fs.hea", "r 1 -360 100\nok.dat 16\n", { "fs.hea", "sampling frequency" } },
        { "gainneg.hea", "r 1 360 100\nok.dat 16 -1e13\n", { "gainneg.hea", "'-1e13'", "too large" } },
        { "num.hea", "r 1 360 1x0\nok.dat 16\n", { "num.hea", "'1x0' is not a valid number" } },
        { "path.hea", "r 1 360 100\n../ok.dat 16\n", { "path.hea", "beside the header" } },
        { "seg.hea", "r/2 1 360 100\n", { "seg.hea", "announces 2 segments but lists 0" } },
        // Positions are 32-bit, 0x7FFFFFFF kept for a record's end.
        { "long.hea", "r 1 360 2147483647\nok.dat 16\n",
            { "long.hea", "line 1: 2147483647 samples, more than a record can hold (2147483646)" } },
        { "segsum.hea", "r/3 1 360\nseg 7200\n~ 2147476446\n~ 1\n",
            { "segsum.hea", "line 4: its segments add up to 2147483647 samples", "(2147483646)" } },
        { "nested.hea", "r/1 2 360 100\nseg 100\n", { "seg.hea", "segments", "a segment of", "nested.hea" } },
        { "empty.hea", "# only a comment\n", { "empty.hea", "no record line" } },
        { "diff8.hea", "r 1 360 100\nup.dat 8 200 12 0 2147483600\n",
            { "up.dat", "signal 1 (format 8) runs out of range", "2147483600" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Write(c.name, c.text);
        ExpectError([&] { ReadRecord(path); }, c.words);
    }
    ExpectError([&] { ReadRecord(dir.Write("x.hea", "")); }, { "x.hea", "no record line" });

    // A checksum mismatch is a warning, as with the WFDB tools: an edited record still loads.
    const WfdbRecord edited = ReadRecord(dir.Write("flip.hea", header("flip.dat", "100")));
    EXPECT_EQ(edited.Length(), 100);
    ASSERT_EQ(edited.warnings.size(), 1u);
    for (const char* word : { "flip.dat", "checksum mismatch for signal", "may be damaged" })
        EXPECT_NE(edited.warnings[0].find(word), std::string::npos) << edited.warnings[0];
    EXPECT_TRUE(ReadRecord(dir.Path() / "ok.hea").warnings.empty());
}

// A FLAC stream of constant frames decodes to far more than its size: it is read to its header's
// length and no further, a stream longer than that is cut with a warning, and one whose header
// gives no length is refused. Damage is told in words, not the decoder's names.
TEST(Wfdb, AFlacStreamIsReadToItsHeadersLengthOnly)
{
    TempDir dir;
    const auto bomb = TestData() / "hostile";
    const WfdbRecord r = ReadRecord(bomb / "flacbomb.hea");
    EXPECT_EQ(r.Length(), 8192);
    for (std::size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(r.samples[s].size(), 8192u);
        EXPECT_TRUE(std::all_of(r.samples[s].begin(), r.samples[s].end(), [](int16_t v) { return v == 100; }));
    }
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings[0].find("flacbomb.dat: holds more than the 8192 samples per signal its header gives; the "
                                 "rest is left out"),
        std::string::npos)
        << r.warnings[0];
    // The stream's own length (20 frames of 65535) is read whole, without a warning.
    std::ifstream in(bomb / "flacbomb.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.Write("f.dat", bytes);
    const std::string signals = "f.dat 516 200 16 0 100 0 0 MLII\nf.dat 516 200 16 0 100 0 0 V5\n";
    const WfdbRecord whole = ReadRecord(dir.Write("whole.hea", "whole 2 360 1310700\n" + signals));
    EXPECT_EQ(whole.Length(), 1310700);
    EXPECT_TRUE(std::none_of(whole.warnings.begin(), whole.warnings.end(),
        [](const std::string& w) { return w.find("holds more") != std::string::npos; }));
    ExpectError([&] { ReadRecord(dir.Write("nolength.hea", "nolength 2 360\n" + signals)); },
        { "f.dat", "a FLAC signal file (format 516) needs the record's number of samples in its header" });
    // A sample of the first frame changed: the frame fails its checksum.
    bytes[52] = static_cast<char>(bytes[52] ^ 0x05);
    dir.Write("crc.dat", bytes);
    try {
        ReadRecord(
            dir.Write("crc.hea", "crc 2 360 8192\ncrc.dat 516 200 16 0 100 0 0 I\ncrc.dat 516 200 16 0 100 0 0 V\n"));
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_NE(
            std::string(e.what()).find("crc.dat: is damaged (a FLAC frame fails its checksum)"), std::string::npos)
            << e.what();
        EXPECT_EQ(std::string(e.what()).find("FLAC__"), std::string::npos) << e.what();
    }
}

// A FLAC stream of constant frames of `block` samples on `values[0].size()` channels of `bits`
// bits, frame n holding values[n][k] on channel k: a few bytes a frame, so a small file stands
// for a long record, and each frame's value tells where a read landed.
std::string ConstantFlac(unsigned bits, unsigned block, const std::vector<std::vector<int>>& values)
{
    const auto crc = [](const std::string& b, unsigned poly, unsigned width) {
        unsigned c = 0;
        const unsigned top = 1u << (width - 1), mask = (1u << width) - 1;
        for (const char x : b) {
            c ^= static_cast<unsigned>(static_cast<unsigned char>(x)) << (width - 8);
            for (int i = 0; i < 8; ++i)
                c = (c & top ? (c << 1) ^ poly : c << 1) & mask;
        }
        return c;
    };
    const auto channels = static_cast<unsigned>(values.front().size());
    const auto be = [](uint64_t v, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string out = "fLaC" + std::string("\x80\x00\x00\x22", 4) + be(block, 2) + be(block, 2) + be(0, 3) + be(0, 3)
        + be((uint64_t(360) << 44) | (uint64_t(channels - 1) << 41) | (uint64_t(bits - 1) << 36), 8)
        + std::string(16, '\0');
    for (std::size_t n = 0; n < values.size(); ++n) {
        std::string head = be(0xFFF870, 3);
        head += static_cast<char>(((channels - 1) << 4) | (bits == 16 ? 0x08 : bits == 24 ? 0x0C : 0x02));
        // The frame number in FLAC's UTF-8-like code (one, two or three bytes).
        if (n < 0x80)
            head += static_cast<char>(n);
        else if (n < 0x800)
            head += be(((0xC0 | (n >> 6)) << 8) | (0x80 | (n & 0x3F)), 2);
        else
            head += be(((0xE0 | (n >> 12)) << 16) | ((0x80 | ((n >> 6) & 0x3F)) << 8) | (0x80 | (n & 0x3F)), 3);
        head += be(block - 1, 2);
        head += static_cast<char>(crc(head, 0x07, 8));
        std::string frame = head;
        for (const int v : values[n])
            frame += '\0' + be(static_cast<uint64_t>(v) & ((uint64_t(1) << bits) - 1), static_cast<int>(bits / 8));
        out += frame + be(crc(frame, 0x8005, 16), 2);
    }
    return out;
}

// A FLAC file whose header gives its stream's true length, however long, costs no memory per
// sample: checking it whole keeps no samples, and its 16-bit signals are read a stretch at a time
// from the nearest seek point, forwards, backwards and across frames, each to the right frame.
// A signal that cannot be read so (24 bits) is refused when it is too long to hold whole.
TEST(Wfdb, AnHonestFlacStreamIsReadAStretchAtATime)
{
    TempDir dir;
    const unsigned block = 65535;
    std::vector<std::vector<int>> values;
    for (int n = 0; n < 300; ++n)
        values.push_back({ n * 3 - 400, 1000 - n });
    const int64_t length = int64_t(block) * 300; // 19.7 million samples a signal, 5.5 KB
    dir.Write("long.dat", ConstantFlac(16, block, values));
    // The checksums the header gives are of every sample: they are checked without holding any.
    std::string signals;
    for (std::size_t s = 0; s < 2; ++s) {
        int64_t sum = 0;
        for (const auto& v : values)
            sum += int64_t(v[s]) * block;
        signals += "long.dat 516 200 16 0 0 " + std::to_string(static_cast<int16_t>(sum & 0xFFFF)) + " 0 S"
            + std::to_string(s) + "\n";
    }
    const auto hea = dir.Write("long.hea", "long 2 360 " + std::to_string(length) + "\n" + signals);
    const WfdbRecord r = ReadRecord(hea, { false });
    EXPECT_EQ(r.Length(), length);
    EXPECT_TRUE(r.warnings.empty());
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_TRUE(r.samples[s].empty());
        EXPECT_TRUE(CanReadStretches(r.header, s));
    }
    const std::vector<FlacSeekPoint>& points = r.flacSeekPoints.at("long.dat");
    ASSERT_EQ(points.size(), 150u); // every other frame: the first frame at or past each 65,536 samples
    EXPECT_EQ(points[0].sample, 0);
    EXPECT_EQ(points[1].sample, 2 * int64_t(block));

    FlacStretches stretches(r.header, "long.dat", points);
    InputFile file(dir.Path() / "long.dat");
    const auto expect = [&](std::size_t s, int64_t first, std::size_t n) {
        std::vector<int16_t> got(n);
        stretches.Read(file, s, first, got);
        for (std::size_t i = 0; i < n; ++i) {
            const auto frame = static_cast<std::size_t>((first + static_cast<int64_t>(i)) / block);
            ASSERT_EQ(got[i], values[frame][s]) << "signal " << s << " sample " << first + static_cast<int64_t>(i);
        }
    };
    const int64_t b = block;
    const std::vector<std::pair<int64_t, std::size_t>> reads = {
        { 0, 65536 }, { 65536, 65536 }, { 131072, 65536 }, // on from the last read
        { length - 70000, 70000 }, // the end, across a frame
        { 5 * b - 3, 6 }, // back, across a frame
        { 200 * b + 17, 1 }, { 199 * b, 2 * b + 5 }, // between seek points, three frames
    };
    for (const auto& [first, n] : reads) {
        SCOPED_TRACE(first);
        expect(0, first, n);
        expect(1, first, n);
    }
    std::vector<int16_t> past(2);
    EXPECT_THROW(stretches.Read(file, 0, length - 1, past), std::out_of_range);

    // The stream cut short after the record was opened: the read names the file.
    const std::string bytes = ConstantFlac(16, block, values);
    const auto cut = dir.Write("cut.dat", bytes.substr(0, bytes.size() / 2));
    InputFile shorter(cut);
    std::vector<int16_t> tail(10);
    try {
        stretches.Read(shorter, 0, length - 10, tail);
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_NE(std::string(e.what()).find("cut.dat: truncated or changed"), std::string::npos) << e.what();
    }

    // 24-bit samples are held whole; a signal longer than can be held is refused in one line.
    std::vector<std::vector<int>> wide(257, { -70000, 70000 });
    dir.Write("wide.dat", ConstantFlac(24, block, wide));
    const auto wideHea = dir.Write("wide.hea",
        "wide 2 360 " + std::to_string(int64_t(block) * 257)
            + "\nwide.dat 524 200 24 0 0 0 0 I\nwide.dat 524 200 24 0 0 0 0 II\n");
    EXPECT_FALSE(CanReadStretches(ReadRecord(wideHea, { false }).header, 0));
    ExpectError([&] { ReadRecord(wideHea); },
        { "wide.dat: signal 1 ('I') of 16842495 samples is too long to hold whole (at most 16777216)" });
}

// Formats 311 and 310 as WFDB writes them: three 10-bit samples a 4-byte group; a last group of
// fewer samples is cut short (311) or padded (310).
std::string Format311(const std::vector<int>& v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); i += 3) {
        uint32_t w = 0;
        const std::size_t n = std::min<std::size_t>(3, v.size() - i);
        for (std::size_t k = 0; k < n; ++k)
            w |= static_cast<uint32_t>(v[i + k] & 0x3FF) << (10 * k);
        for (std::size_t b = 0; b < (n == 3 ? 4 : n + 1); ++b)
            out += static_cast<char>((w >> (8 * b)) & 0xFF);
    }
    return out;
}

std::string Format310(const std::vector<int>& v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); i += 3) {
        const auto at = [&](std::size_t k) { return i + k < v.size() ? static_cast<unsigned>(v[i + k] & 0x3FF) : 0u; };
        const unsigned w0 = (at(0) << 1) | ((at(2) & 0x1F) << 11), w1 = (at(1) << 1) | ((at(2) >> 5) << 11);
        for (const unsigned w : { w0, w1 }) {
            out += static_cast<char>(w & 0xFF);
            out += static_cast<char>((w >> 8) & 0xFF);
        }
    }
    return out;
}

TEST(Wfdb, PackedFormatsEndingInAPartGroup)
{
    TempDir dir;
    const std::vector<int> samples = { 1, -2, 3, -4, 5, -6, 7, -8, 511, -512 };
    const auto frames = [](const WfdbRecord& r, std::size_t n) {
        std::vector<int> v;
        for (std::size_t f = 0; f < n; ++f)
            for (std::size_t s = 0; s < r.samples.size(); ++s)
                v.push_back(r.samples[s].at(f));
        return v;
    };
    // 311 with 1 and 2 samples in the last group (2 and 3 bytes), with and without a length.
    for (const std::size_t count : { 4u, 5u, 8u }) {
        SCOPED_TRACE(count);
        const std::vector<int> v(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
        dir.Write("p.dat", Format311(v));
        for (const std::string& length : { " " + std::to_string(count), std::string() }) {
            const WfdbRecord r = ReadRecord(dir.Write("p.hea", "p 1 360" + length + "\np.dat 311\n"));
            ASSERT_EQ(r.Length(), static_cast<int64_t>(count));
            EXPECT_EQ(frames(r, count), v);
        }
    }
    // Two signals in 310 without a length: 4 frames, the last group padded with a third sample.
    const std::vector<int> v(samples.begin(), samples.begin() + 8);
    dir.Write("q.dat", Format310(v));
    const WfdbRecord r = ReadRecord(dir.Write("q.hea", "q 2 360\nq.dat 310\nq.dat 310\n"));
    ASSERT_EQ(r.Length(), 4);
    EXPECT_EQ(frames(r, 4), v);
    // Other formats still end in whole frames only.
    dir.Write("odd.dat", Format16({ 1, 2, 3, 4 }));
    ExpectError([&] { ReadRecord(dir.Write("odd.hea", "odd 2 360\nodd.dat 16\nodd.dat 16x2\n")); },
        { "odd.dat", "ends inside a frame" });
}

// A damaged signal file leaves its own signals unreadable, with the reason; those of the other
// files are read.
TEST(Wfdb, ADamagedSignalFileRefusesOnlyItsSignals)
{
    TempDir dir;
    dir.Write("a.dat", Format16({ 1, 2, 3, 4 }));
    dir.Write("b.dat", Format16({ 1, 2, 3 }));
    const WfdbRecord r
        = ReadRecord(dir.Write("r.hea", "r 2 360 4\na.dat 16 200 16 0 0 0 0 I\nb.dat 16 200 16 0 0 0 0 II\n"));
    EXPECT_EQ(r.Length(), 4);
    EXPECT_EQ(r.samples[0], (std::vector<int16_t> { 1, 2, 3, 4 }));
    EXPECT_TRUE(r.unavailable[0].empty());
    EXPECT_NE(r.unavailable[1].find("b.dat: truncated: holds 3 of 4 samples per signal"), std::string::npos)
        << r.unavailable[1];
    // When every file is damaged, the record is.
    ExpectError([&] { ReadRecord(dir.Write("s.hea", "s 1 360 4\nb.dat 16\n")); }, { "b.dat", "truncated" });
}

#ifdef VX_SHARED_DATA_DIR
// Records WFDB's own writer made: format 311 of an odd number of samples, read against its
// format-16 twin, and format 310 under a header without a length, its last group padded.
TEST(Wfdb, WfdbWrittenPackedRecordsOfOddLengths)
{
    const std::filesystem::path dir = std::filesystem::path(VX_SHARED_DATA_DIR) / "ecg" / "wfdb-layouts";
    const WfdbRecord f16 = ReadRecord(dir / "f16_100001.hea");
    const WfdbRecord f311 = ReadRecord(dir / "f311_100001.hea");
    ASSERT_EQ(f311.Length(), 100001);
    EXPECT_EQ(f311.samples[0], f16.samples[0]);
    EXPECT_EQ(f311.samples[1], f16.samples[1]);
    const WfdbRecord n310 = ReadRecord(dir / "n310.hea");
    ASSERT_EQ(n310.Length(), 100003);
    for (std::size_t s = 0; s < 2; ++s)
        EXPECT_TRUE(std::equal(f16.samples[s].begin(), f16.samples[s].end(), n310.samples[s].begin())) << s;
}
#endif

TEST(Wfdb, OnlyRegularFilesAreRead)
{
    TempDir dir;
    dir.Write("ok.dat", Format16({ 1, 2, 3, 4 }));
    const std::filesystem::path fifo = dir.Path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder");
    // Each would block forever or grow without limit if it were read.
    ExpectError([&] { ReadRecord(fifo); }, { "pipe", "is not a regular file" });
    ExpectError(
        [&] { ReadRecord(dir.Write("f.hea", "r 1 360\npipe 16\n")); }, { "pipe", "is not a regular file", "f.hea" });
    ExpectError([&] { ReadAnnotations(fifo); }, { "pipe", "is not a regular file" });
    ExpectError([&] { ReadAnnotations(dir.Path() / "folder"); }, { "folder", "is not a regular file" });
    // A header larger than any real one is refused before it is parsed.
    const std::string huge(static_cast<std::size_t>(kMaxHeaderBytes) + 1, '#');
    ExpectError([&] { ReadRecord(dir.Write("huge.hea", huge)); }, { "huge.hea", "too large" });
}

TEST(Wfdb, ReadErrorsAndShrinkingFilesAreNotTheEnd)
{
    TempDir dir;
    std::vector<int> samples(4000, 7);
    const std::string data = Format16(samples);
    const WfdbHeader header = ParseHeader("r 1 360\nr.dat 16\n", "r.hea"); // no count: the file's end decides
    {
        // The file loses half its bytes after it was opened.
        const auto path = dir.Write("r.dat", data);
        InputFile file(path);
        std::filesystem::resize_file(path, data.size() / 2);
        WfdbRecord record;
        ExpectError([&] { DecodeSignalFile(header, "r.dat", file.Stream(), file.Name(), record, file.Size()); },
            { "r.dat", "became shorter while it was read" });
    }
    {
        // A read that fails: the descriptor no longer reads.
        const auto path = dir.Write("r.dat", data);
        InputFile file(path);
        const int writeOnly = ::open("/dev/null", O_WRONLY);
        ASSERT_GE(writeOnly, 0);
        ASSERT_GE(::dup2(writeOnly, file.Descriptor()), 0);
        ::close(writeOnly);
        WfdbRecord record;
        ExpectError([&] { DecodeSignalFile(header, "r.dat", file.Stream(), file.Name(), record, file.Size()); },
            { "r.dat", "read error at byte 0" });
    }
}

// MIT annotation words: code << 10 | increment, little-endian.
void Word(std::string& s, int code, int increment)
{
    const int w = (code << 10) | (increment & 0x3FF);
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
}

std::vector<Annotation> Parse(const std::string& bytes)
{
    return ParseAnnotations(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "test.atr");
}

TEST(Wfdb, AnnotationModifiers)
{
    std::string s;
    Word(s, 1, 100); // N at 100
    Word(s, 62, 1); // CHN 1 (sticky)
    Word(s, 60, 5); // NUM 5 (sticky)
    Word(s, 5, 200); // V at 300
    Word(s, 61, 3); // SUB 3 for V only
    Word(s, 63, 3); // AUX of 3 bytes, padded to 4
    s += "(VT";
    s += '\0';
    Word(s, 59, 0); // SKIP 100000: high word first
    Word(s, 0, 1); // 0x0001 -> 65536
    Word(s, 0, 0); // low word 0x86A0 written below
    s[s.size() - 2] = static_cast<char>(0xA0);
    s[s.size() - 1] = static_cast<char>(0x86);
    Word(s, 28, 0); // rhythm label at 300 + 100000
    Word(s, 13, 1023); // Q
    Word(s, 0, 0); // end
    const auto a = Parse(s);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].sample, 100);
    EXPECT_EQ(a[0].channel, 1);
    EXPECT_EQ(a[0].number, 5);
    EXPECT_EQ(a[1].sample, 300);
    EXPECT_EQ(a[1].code, 5);
    EXPECT_EQ(a[1].subtype, 3);
    EXPECT_EQ(a[1].aux, "(VT");
    EXPECT_EQ(a[1].channel, 1);
    EXPECT_EQ(a[2].sample, 300 + 65536 + 0x86A0);
    EXPECT_FALSE(IsBeatCode(a[2].code));
    EXPECT_EQ(a[2].subtype, 0);
    EXPECT_EQ(a[3].sample, 300 + 65536 + 0x86A0 + 1023);
    EXPECT_TRUE(IsBeatCode(a[3].code));
    EXPECT_EQ(a[3].number, 5);
    for (int code : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 25, 30, 34, 35, 37, 38, 41 })
        EXPECT_TRUE(IsBeatCode(code)) << code;
    for (int code : { 0, 14, 16, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 31, 32, 33, 36, 39, 40, 42, 59, 63 })
        EXPECT_FALSE(IsBeatCode(code)) << code;
}

TEST(Wfdb, TruncatedAnnotationFiles)
{
    std::string good;
    Word(good, 1, 10);
    Word(good, 63, 5);
    good += "hello";
    good += '\0';
    Word(good, 59, 0);
    Word(good, 0, 0);
    Word(good, 0, 100);
    Word(good, 1, 10);
    Word(good, 0, 0);
    ASSERT_EQ(Parse(good).size(), 2u);
    std::string negative;
    Word(negative, 59, 0);
    negative += "\xFF\xFF\x00\x00";
    Word(negative, 1, 0);
    Word(negative, 0, 0);
    const struct {
        std::string bytes;
        const char* words;
    } cases[] = {
        { "", "no end-of-annotations marker" },
        { good.substr(0, 2), "no end-of-annotations marker" },
        { good.substr(0, 3), "odd number of bytes" },
        { good.substr(0, 6), "AUX" },
        { good.substr(0, 12), "SKIP" },
        { good.substr(0, 14), "SKIP" },
        { good.substr(0, 16), "no end-of-annotations marker" },
        { negative, "time out of range" },
    };
    // The same from a file as from bytes in memory.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        ExpectError([&] { Parse(c.bytes); }, { "test.atr", c.words });
        ExpectError([&] { ReadAnnotations(dir.Write("test.atr", c.bytes)); }, { "test.atr", c.words });
    }
    ExpectError([] { ReadAnnotations("/nonexistent/x.atr"); }, { "x.atr", "cannot be opened" });
}

// A file of many blocks is read a block at a time: AUX texts, SKIP intervals and the modifiers of
// an annotation that straddle two blocks read as they do from the bytes in memory, and damage far
// into the file is told at its byte.
TEST(Wfdb, LongAnnotationFilesReadAsTheirBytes)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 400000; ++i) {
        Word(bytes, i % 3 == 0 ? 28 : 1, i % 7); // a rhythm label or a beat
        if (i % 5 == 0) {
            const std::string text = "(AFL" + std::string(static_cast<std::size_t>(i % 300), 'x');
            Word(bytes, 63, static_cast<int>(text.size()));
            bytes += text;
            if (text.size() % 2)
                bytes += '\0';
        }
        if (i % 11 == 0) {
            Word(bytes, 59, 0); // SKIP 3
            Word(bytes, 0, 0);
            Word(bytes, 0, 3);
        }
        if (i % 13 == 0)
            Word(bytes, 62, i % 4); // CHN
        if (i % 17 == 0)
            Word(bytes, 61, i % 9); // SUB
    }
    Word(bytes, 0, 0);
    TempDir dir;
    const auto expected = Parse(bytes);
    const auto read = ReadAnnotations(dir.Write("long.atr", bytes));
    ASSERT_GT(expected.size(), 10000u);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(read[i].sample, expected[i].sample);
        ASSERT_EQ(read[i].code, expected[i].code);
        ASSERT_EQ(read[i].subtype, expected[i].subtype);
        ASSERT_EQ(read[i].channel, expected[i].channel);
        ASSERT_EQ(read[i].number, expected[i].number);
        ASSERT_EQ(read[i].aux, expected[i].aux);
    }
    // Cut inside an AUX text past the third block: told at the text's byte, from a file as from memory.
    const std::size_t text = bytes.find("(AFL", 3 * 65536);
    ASSERT_NE(text, std::string::npos);
    const std::string cut = bytes.substr(0, text + 3);
    const std::string at = "at byte " + std::to_string(text - 2);
    ExpectError([&] { Parse(cut); }, { "AUX", at });
    ExpectError([&] { ReadAnnotations(dir.Write("cut.atr", cut)); }, { "cut.atr", "AUX", at });
}

// Every signal-file layout the WFDB library writes, read against a twin in format 16 written from
// the same samples (record 100's first minute).
struct Signal {
    std::vector<int32_t> values; // INT32_MIN where data are missing
};

std::vector<Signal> Signals(const WfdbRecord& r)
{
    std::vector<Signal> out(r.header.signals.size());
    for (std::size_t s = 0; s < out.size(); ++s) {
        if (r.IsWide(s))
            for (const float v : r.wide[s])
                out[s].values.push_back(std::isnan(v) ? INT32_MIN : static_cast<int32_t>(v));
        else
            out[s].values.assign(r.samples[s].begin(), r.samples[s].end());
    }
    return out;
}

TEST(Wfdb, EveryFormatReadsTheSamplesOfItsFormat16Twin)
{
    const auto dir = TestData() / "wfdb-layouts";
    for (const char* format : { "8", "16", "24", "32", "61", "80", "160", "212", "310", "311", "508", "516", "524" }) {
        SCOPED_TRACE(format);
        const WfdbRecord f = ReadRecord(dir / (std::string("f") + format + ".hea"));
        const WfdbRecord g = ReadRecord(dir / (std::string("g") + format + ".hea"));
        EXPECT_EQ(f.warnings.size(), g.warnings.size()); // the checksums agree with the samples alike
        ASSERT_EQ(f.Length(), 21600);
        const auto a = Signals(f), b = Signals(g);
        ASSERT_EQ(a.size(), 2u);
        for (std::size_t s = 0; s < 2; ++s)
            EXPECT_TRUE(a[s].values == b[s].values) << "signal " << s;
    }
}

TEST(Wfdb, SegmentsFramesSkewAndOffsets)
{
    const auto dir = TestData() / "wfdb-layouts";
    const auto g212 = Signals(ReadRecord(dir / "g212.hea"));
    const auto g16 = Signals(ReadRecord(dir / "g16.hea"));

    // Three segments of a fixed layout, one after another.
    const WfdbRecord ms = ReadRecord(dir / "ms.hea");
    EXPECT_EQ(ms.Length(), 21600);
    EXPECT_TRUE(Signals(ms)[0].values == g212[0].values);
    EXPECT_TRUE(Signals(ms)[1].values == g212[1].values);
    EXPECT_EQ(ms.header.signals[1].description, "V5");
    EXPECT_EQ(ms.files,
        (std::vector<std::string> { "seg1.hea", "seg1.dat", "seg2.hea", "seg2.dat", "seg3.hea", "seg3.dat" }));

    // Two samples per frame: MLII keeps its 360 samples a second, V5 has every second one.
    const WfdbRecord spf = ReadRecord(dir / "spf.hea");
    EXPECT_EQ(spf.header.TicksPerFrame(), 2);
    const auto s = Signals(spf);
    ASSERT_EQ(s[0].values.size(), 2u * 10799);
    EXPECT_TRUE(std::equal(s[0].values.begin(), s[0].values.end(), g212[0].values.begin()));
    ASSERT_EQ(s[1].values.size(), 10799u);
    for (std::size_t i = 0; i < s[1].values.size(); ++i)
        ASSERT_EQ(s[1].values[i], g212[1].values[2 * i]) << i;

    // A skew of 3 frames: V5's samples lie 3 frames later in the file; past its end they are missing.
    const auto skew = Signals(ReadRecord(dir / "skew.hea"));
    EXPECT_TRUE(skew[0].values == g16[0].values);
    ASSERT_EQ(skew[1].values.size(), 21600u);
    EXPECT_TRUE(std::equal(skew[1].values.begin(), skew[1].values.end() - 3, g16[1].values.begin() + 3));
    EXPECT_EQ(skew[1].values.back(), INT32_MIN);

    // A byte offset of 24 bytes before the samples.
    const auto off = Signals(ReadRecord(dir / "off.hea"));
    EXPECT_TRUE(off[0].values == g16[0].values && off[1].values == g16[1].values);
}

} // namespace

TEST(Wfdb, VariableLayoutsGapsAndHeaderDetails)
{
    TempDir dir;
    // The layout names three signals; the first segment has two of them (in another order), then
    // a gap of missing data, then a segment with the third alone.
    dir.Write("lay.hea",
        "lay 3 250 0\r\n~ 0 100(0)/mV 16 0 0 0 0 ECG lead I\r\n~ 0 50/mmHg 16 0 0 0 0 ABP\r\n"
        "~ 0 100/mV 16 0 0 0 0 ECG lead II\r\n");
    dir.Write("A.dat", Format16({ 10, 1, 20, 2, 30, 3 }));
    dir.Write("a.hea", "a 2 250 3\nA.dat 16 50 16 0 10 0 0 ABP\nA.dat 16 100 16 0 1 0 0 ECG lead I\n");
    dir.Write("c.dat", Format16({ -5, -6 }));
    dir.Write("c.hea", "c 1 250 2\nc.dat 16 100 16 0 -5 0 0 ECG lead II\n");
    const auto master = dir.Write("v.hea",
        "# a record in four segments\n\nv/4 3 250/1(0) 9 12:30:00 01/02/2003\r\nlay 0\r\na 3\r\n~ 4\r\nc 2\r\n"
        "#info after the segments\n");
    const WfdbRecord r = ReadRecord(master);
    EXPECT_EQ(r.header.counterFrequency, 1.0);
    EXPECT_EQ(r.header.baseTime, "12:30:00");
    EXPECT_EQ(r.header.baseDate, "01/02/2003");
    ASSERT_EQ(r.header.signals.size(), 3u);
    EXPECT_EQ(r.header.signals[0].description, "ECG lead I");
    EXPECT_EQ(r.header.signals[1].units, "mmHg");
    EXPECT_EQ(r.Length(), 9);
    const auto s = Signals(r);
    const int32_t x = INT32_MIN;
    EXPECT_EQ(s[0].values, (std::vector<int32_t> { 1, 2, 3, x, x, x, x, x, x }));
    EXPECT_EQ(s[1].values, (std::vector<int32_t> { 10, 20, 30, x, x, x, x, x, x }));
    EXPECT_EQ(s[2].values, (std::vector<int32_t> { x, x, x, x, x, x, x, -5, -6 }));

    // A segment that is missing, or whose file is, is named.
    dir.Write("w.hea", "w/2 1 250 5\na 3\nnone 2\n");
    ExpectError([&] { ReadRecord(dir.Path() / "w.hea"); }, { "none.hea", "cannot be opened", "a segment of" });
    dir.Write("d.hea", "d 1 250 2\nd.dat 16 100 16 0 0 0 0 ECG lead II\n");
    dir.Write("w.hea", "w/2 1 250 5\na 3\nd 2\n");
    ExpectError([&] { ReadRecord(dir.Path() / "w.hea"); }, { "d.dat", "cannot be opened", "a segment of" });
    dir.Write("w.hea", "w/2 1 250 5\na 3\nc 3\n");
    ExpectError([&] { ReadRecord(dir.Path() / "w.hea"); }, { "c.hea", "holds 2 samples", "says 3" });

    // Two signal files, one missing: the other file's signals are read, the missing one's say why.
    dir.Write("two.hea", "two 2 250 2\nc.dat 16 100 16 0 -5 0 0 II\nnone.dat 16 100 16 0 0 0 0 V1\n");
    const WfdbRecord two = ReadRecord(dir.Path() / "two.hea");
    EXPECT_TRUE(two.unavailable[0].empty());
    EXPECT_NE(two.unavailable[1].find("none.dat"), std::string::npos);
    EXPECT_EQ(two.counts[1], 2);
    EXPECT_EQ(two.samples[0], (std::vector<int16_t> { -5, -6 }));
}
