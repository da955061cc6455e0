// Annotation files in the MIT format (.atr, .ecg, ...) and the annotation codes.
#include "host/import/InputFile.h"
#include "host/import/WfdbInternal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::import {

// A code counts as a beat when it is 1 to 13 or one of the listed single codes; any other value,
// including 0 and negatives, is not a beat.
bool IsBeatCode(int code)
{
    return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 34 || code == 35 || code == 37 || code == 38
        || code == 41;
}

const char* AnnotationMnemonic(int code)
{
    // Indexed directly by annotation code, so the position of each mnemonic is its code; the "?"
    // entries inside the table fill codes that have no mnemonic of their own.
    static const char* const kNames[] = { " ", "N", "L", "R", "a", "V", "F", "J", "A", "S", "E", "j", "/", "Q", "~",
        "?", "|", "?", "s", "T", "*", "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]", "e", "n", "@",
        "x", "f", "(", ")", "r" };
    if (code >= 0 && code < static_cast<int>(std::size(kNames)))
        return kNames[code];
    return "?";
}

namespace {

// A block of the file: whole AUX texts (at most 1023 bytes) always fit.
constexpr std::size_t kBlockBytes = 64 << 10;

} // namespace

AnnotationReader::AnnotationReader(const std::filesystem::path& path)
    : mName(path.string())
    , mFile(std::make_unique<InputFile>(path))
{
    // The size check comes before any reading, so a file over the limit fails with its size named
    // and nothing is read.
    if (mFile->Size() > kMaxAnnotationBytes)
        Fail(mName,
            std::to_string(mFile->Size()) + " bytes is too large for an annotation file (at most "
                + std::to_string(kMaxAnnotationBytes) + ")");
    // The block is the smaller of the file and 64 KiB, so a short file gets a short buffer; an
    // empty file leaves it empty, and Next then reports the missing end marker.
    mBlock.resize(static_cast<std::size_t>(std::min<int64_t>(mFile->Size(), kBlockBytes)));
}

// Nothing is read or copied here: mFile stays null, so Have can never fetch past the end of these
// bytes.
AnnotationReader::AnnotationReader(std::span<const uint8_t> bytes, std::string fileName)
    : mName(std::move(fileName))
    , mBytes(bytes)
{
}

AnnotationReader::~AnnotationReader() = default;

// Makes sure `count` bytes from mPos are in memory, refilling the block from the file when they
// are not; false means the data ends first.
bool AnnotationReader::Have(std::size_t count)
{
    if (mPos + count <= mBytes.size())
        return true;
    if (!mFile)
        return false;
    // What is left of the block moves to its start, and the file fills the rest.
    const std::size_t left = mBytes.size() - mPos;
    if (left > 0)
        std::memmove(mBlock.data(), mBytes.data() + mPos, left);
    // mBytesStart follows the consumed bytes, so mBytesStart + mPos stays the file offset that
    // error messages report.
    mBytesStart += static_cast<int64_t>(mPos);
    const std::size_t read = mFile->Read(mBlock.data() + left, mBlock.size() - left);
    mBytes = std::span<const uint8_t>(mBlock.data(), left + read);
    mPos = 0;
    // A short read near the end of the file still returns the bytes that remain; only a request
    // larger than those fails.
    return count <= mBytes.size();
}

unsigned AnnotationReader::Word(const char* what)
{
    if (!Have(2))
        Fail(mName, std::string("truncated inside ") + what + " at byte " + std::to_string(mBytesStart + mPos));
    // Each entry is a little-endian 16-bit word: bytes 0x05 0x04 give 0x0405.
    const unsigned w = mBytes[mPos] | (mBytes[mPos + 1] << 8);
    mPos += 2;
    return w;
}

bool AnnotationReader::Next(Annotation& out)
{
    // Codes 59 to 63 are entries that modify the time or the pending annotation; any other code
    // starts a new annotation.
    constexpr int kSkip = 59, kNum = 60, kSub = 61, kChn = 62, kAux = 63;
    // An annotation is given when the next one starts (or the file ends): the entries after it
    // belong to it.
    while (!mEnded) {
        if (!Have(2))
            Fail(mName,
                !Have(1) ? "no end-of-annotations marker: the file is truncated"
                         : "odd number of bytes: the file is truncated");
        // The entry's starting offset, kept for messages, because Word and the AUX text move mPos
        // on.
        const int64_t at = mBytesStart + static_cast<int64_t>(mPos);
        const unsigned w = Word("an annotation");
        if (w == 0) {
            mEnded = true;
            break;
        }
        // The top 6 bits are the code and the low 10 bits the field: 0x0405 is code 1 with a time
        // step of 5.
        const int code = static_cast<int>(w >> 10);
        const int field = static_cast<int>(w & 0x3FF);
        bool started = false;
        switch (code) {
        case kSkip: {
            const unsigned high = Word("a SKIP interval");
            const unsigned low = Word("a SKIP interval");
            // The two words form a signed 32-bit step, so high 0xFFFF and low 0xFFF6 move the time
            // back by 10.
            mTime += static_cast<int32_t>((high << 16) | low);
            break;
        }
        case kNum:
            // The field is read as a signed 10-bit value: 1020 becomes -4. The number stays in
            // effect for later annotations.
            mNumber = field >= 512 ? field - 1024 : field;
            if (mHavePending)
                mPending.number = mNumber;
            break;
        case kSub:
            if (mHavePending)
                mPending.subtype = field >= 512 ? field - 1024 : field;
            break;
        case kChn:
            mChannel = field;
            if (mHavePending)
                mPending.channel = mChannel;
            break;
        case kAux: {
            const auto length = static_cast<std::size_t>(field);
            if (!Have(length))
                Fail(mName, "truncated inside the AUX text at byte " + std::to_string(at));
            if (mHavePending) {
                const auto* text = reinterpret_cast<const char*>(mBytes.data() + mPos);
                // The AUX text stops at the first NUL within its length, but mPos still moves past
                // the whole length.
                mPending.aux.assign(text, std::find(text, text + length, '\0'));
            }
            mPos += length;
            if (field & 1) {
                // The pad byte after a text of odd length.
                if (!Have(1))
                    Fail(mName, "odd number of bytes: the file is truncated");
                ++mPos;
            }
            break;
        }
        default:
            mTime += field;
            started = true;
            break;
        }
        // The running time is checked after every entry, so a SKIP that takes it below 0 or past
        // the 32-bit range fails at that entry.
        if (mTime < 0 || mTime > std::numeric_limits<int32_t>::max())
            Fail(mName, "annotation time out of range at byte " + std::to_string(at));
        if (started) {
            const bool give = mHavePending;
            if (give)
                out = std::move(mPending);
            // The new annotation takes the current number and channel, which carry over from
            // earlier entries; its subtype and AUX text start empty.
            mPending = Annotation {};
            mPending.sample = mTime;
            mPending.code = code;
            mPending.number = mNumber;
            mPending.channel = mChannel;
            mHavePending = true;
            if (give)
                return true;
        }
    }
    // After the end marker, the last pending annotation is returned once; every later call returns
    // false.
    if (!mHavePending)
        return false;
    out = std::move(mPending);
    mHavePending = false;
    return true;
}

std::vector<Annotation> ParseAnnotations(std::span<const uint8_t> bytes, const std::string& fileName)
{
    AnnotationReader reader(bytes, fileName);
    std::vector<Annotation> out;
    for (Annotation a; reader.Next(a);)
        out.push_back(std::move(a));
    return out;
}

std::vector<Annotation> ReadAnnotations(const std::filesystem::path& path)
{
    AnnotationReader reader(path);
    std::vector<Annotation> out;
    for (Annotation a; reader.Next(a);)
        out.push_back(std::move(a));
    return out;
}

} // namespace vx::import
