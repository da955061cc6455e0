// Annotation files in the MIT format (.atr, .ecg, ...) and the annotation codes.
#include "host/import/InputFile.h"
#include "host/import/WfdbInternal.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace vx::import {

bool IsBeatCode(int code)
{
    return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 34 || code == 35 || code == 37 || code == 38
        || code == 41;
}

const char* AnnotationMnemonic(int code)
{
    static const char* const kNames[] = { " ", "N", "L", "R", "a", "V", "F", "J", "A", "S", "E", "j", "/", "Q", "~",
        "?", "|", "?", "s", "T", "*", "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]", "e", "n", "@",
        "x", "f", "(", ")", "r" };
    if (code >= 0 && code < static_cast<int>(std::size(kNames)))
        return kNames[code];
    return "?";
}

std::vector<Annotation> ParseAnnotations(std::span<const uint8_t> bytes, const std::string& fileName)
{
    constexpr int kSkip = 59, kNum = 60, kSub = 61, kChn = 62, kAux = 63;
    std::vector<Annotation> out;
    std::size_t pos = 0;
    int64_t time = 0;
    int number = 0, channel = 0;
    auto word = [&](const char* what) -> unsigned {
        if (pos + 2 > bytes.size())
            Fail(fileName, std::string("truncated inside ") + what + " at byte " + std::to_string(pos));
        unsigned w = bytes[pos] | (bytes[pos + 1] << 8);
        pos += 2;
        return w;
    };
    for (;;) {
        if (pos + 2 > bytes.size())
            Fail(fileName,
                pos == bytes.size() ? "no end-of-annotations marker: the file is truncated"
                                    : "odd number of bytes: the file is truncated");
        const std::size_t at = pos;
        const unsigned w = word("an annotation");
        if (w == 0)
            break;
        const int code = static_cast<int>(w >> 10);
        const int field = static_cast<int>(w & 0x3FF);
        switch (code) {
        case kSkip: {
            const unsigned high = word("a SKIP interval");
            const unsigned low = word("a SKIP interval");
            time += static_cast<int32_t>((high << 16) | low);
            break;
        }
        case kNum:
            number = field >= 512 ? field - 1024 : field;
            if (!out.empty())
                out.back().number = number;
            break;
        case kSub:
            if (!out.empty())
                out.back().subtype = field >= 512 ? field - 1024 : field;
            break;
        case kChn:
            channel = field;
            if (!out.empty())
                out.back().channel = channel;
            break;
        case kAux: {
            if (pos + static_cast<std::size_t>(field) > bytes.size())
                Fail(fileName, "truncated inside the AUX text at byte " + std::to_string(at));
            std::string aux(reinterpret_cast<const char*>(bytes.data() + pos), static_cast<std::size_t>(field));
            pos += static_cast<std::size_t>(field + (field & 1));
            if (!out.empty())
                out.back().aux = aux.substr(0, aux.find('\0'));
            break;
        }
        default: {
            time += field;
            Annotation a;
            a.sample = time;
            a.code = code;
            a.number = number;
            a.channel = channel;
            out.push_back(std::move(a));
            break;
        }
        }
        if (time < 0 || time > std::numeric_limits<int32_t>::max())
            Fail(fileName, "annotation time out of range at byte " + std::to_string(at));
    }
    return out;
}

std::vector<Annotation> ReadAnnotations(const std::filesystem::path& path)
{
    InputFile in(path);
    const std::string bytes = in.ReadAll(kMaxAnnotationBytes, "an annotation file");
    return ParseAnnotations({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() }, path.string());
}

} // namespace vx::import
