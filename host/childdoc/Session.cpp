/*
 * Reads, writes and restores the session file kept beside a recording. Writer builds little-endian
 * bytes and Reader reads them back, throwing SessionError when bytes run short. EncodeSession and
 * DecodeSession frame the sections between a magic header and a trailing CRC-32. CollectSession
 * takes the host document's state into a SessionContent. RestoreSessionChannels must run before
 * the document exists, and LoadSessionObjects after, to put that state back. FitOf and
 * CheckSessionFits compare the saved recording with the open one, while SessionDirty and
 * ClearSessionDirty track unsaved changes through the objects' dirty flags and a snapshot of the
 * document's computed-change count.
 */
#include "host/childdoc/Session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "com/Bstr.h"
#include "com/Persist.h"
#include "com/Ref.h"
#include "foundation/IKELString.h"
#include "foundation/stream/MemoryStream.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "hostframework/interfaces/DocViewInterfaces.h"

namespace vx::host {

using vx::com::Query;
using vx::com::Ref;

namespace {

// Exactly eight chars with no terminating NUL, so sizeof kMagic is 8 in both EncodeSession and
// DecodeSession.
constexpr char kMagic[8] = { 'V', 'X', 'S', 'E', 'S', 'S', 'N', '1' };
// These kind numbers are stored in files, so renumbering one makes existing files hand its
// sections to another kind's parser.
constexpr std::uint32_t kObjectSection = 1, kChannelSection = 2, kLinkSection = 3, kPlotStateSection = 4,
                        kCalculationSection = 5, kRecordingSection = 6;
// The samples of the first channel that the recording's fingerprint covers.
constexpr std::int64_t kFingerprintSamples = 4096;
// The persisted objects a document hands out: 0 the settings, 1 the data.
constexpr DWORD kPersistedObjects = 2;
// The type argument passed to GetChildObject for each persisted object in LoadSessionObjects.
constexpr DWORD kPersistedType = 2;

// Appends little-endian values to `bytes`; a section body is built in a separate Writer so that
// its length is known before Section writes the header.
class Writer {
public:
    void U32(std::uint32_t v)
    {
        // Low byte first: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A section: its kind, key and length, then the body.
    void Section(std::uint32_t kind, std::uint32_t key, const Writer& body)
    {
        // A 12-byte header (kind, key, length) that DecodeSession reads back in the same order
        // before bounding the body by its length.
        U32(kind);
        U32(key);
        U32(static_cast<std::uint32_t>(body.bytes.size()));
        Raw(body.bytes.data(), body.bytes.size());
    }
    void F64(double v)
    {
        std::uint64_t bits = 0;
        // memcpy takes the IEEE bit pattern without an aliasing cast; the low word goes first,
        // matching Reader::F64.
        std::memcpy(&bits, &v, sizeof bits);
        U32(static_cast<std::uint32_t>(bits));
        U32(static_cast<std::uint32_t>(bits >> 32));
    }
    void Raw(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void Text(const std::wstring& text)
    {
        // UTF-16 units: a character beyond the first plane becomes a surrogate pair.
        std::vector<std::uint16_t> units;
        for (wchar_t c : text) {
            const auto u = static_cast<std::uint32_t>(c);
            if (u < 0x10000) {
                units.push_back(static_cast<std::uint16_t>(u));
            } else {
                // For U+1F600, v is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
                // 0xDE00. This branch is reached only where wchar_t is wider than 16 bits.
                const std::uint32_t v = u - 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
            }
        }
        // The count is in UTF-16 units, not characters, so a reader knows the body takes 2 * count
        // bytes.
        U32(static_cast<std::uint32_t>(units.size()));
        for (std::uint16_t u : units) {
            bytes.push_back(static_cast<std::uint8_t>(u));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    std::vector<std::uint8_t> bytes;
};

// A cursor over a borrowed byte range, which it does not own; every read goes through Take, so
// running out of bytes throws SessionError naming `what` instead of reading past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : mData(data)
        , mSize(size)
    {
    }
    bool AtEnd() const { return mPos == mSize; }
    std::size_t Left() const { return mSize - mPos; }
    const std::uint8_t* Take(std::size_t n, const char* what)
    {
        // Comparing n with Left() instead of computing mPos + n keeps a huge n from wrapping
        // around.
        if (n > Left())
            throw SessionError(std::string("it ends inside ") + what);
        const std::uint8_t* p = mData + mPos;
        mPos += n;
        return p;
    }
    std::uint32_t U32(const char* what)
    {
        const std::uint8_t* p = Take(4, what);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    double F64(const char* what)
    {
        const std::uint64_t low = U32(what);
        const std::uint64_t bits = low | std::uint64_t(U32(what)) << 32;
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::wstring Text(const char* what)
    {
        const std::uint32_t units = U32(what);
        // Rejects a count that promises more units than bytes remain before units * 2 is computed,
        // so the product cannot overflow.
        if (units > Left() / 2)
            throw SessionError(std::string("it ends inside ") + what);
        const std::uint8_t* p = Take(std::size_t(units) * 2, what);
        std::wstring text;
        for (std::uint32_t i = 0; i < units; ++i) {
            std::uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
            // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. A lone surrogate is kept as its own unit.
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
                const std::uint32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
            text += static_cast<wchar_t>(u);
        }
        return text;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

// Saves the object into memory; false when it cannot be saved.
bool SaveObject(IUnknown* object, BOOL clearDirty, std::vector<std::uint8_t>* bytes, GUID* classId)
{
    // Without IPersistStreamInit the object cannot be saved at all.
    const auto persist = Query<IPersistStreamInit>(object);
    if (!persist)
        return false;
    const auto stream = Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create());
    bool ok = SUCCEEDED(persist->Save(stream.Get(), clearDirty));
    // The class id is fetched only after a successful Save, and the bytes are copied out only when
    // both calls succeeded. With both outputs null, as in ClearSessionDirty, only the Save with
    // its clearDirty flag has an effect.
    if (ok && classId)
        ok = SUCCEEDED(persist->GetClassID(classId));
    if (ok && bytes)
        *bytes = stream->Bytes();
    return ok;
}

// A calculation's settings saved into memory, with the GUID of their class id's type (what names
// their class across processes); false when they cannot be saved.
bool SaveCalculationSettings(IUnknown* settings, std::vector<std::uint8_t>* bytes, GUID* type)
{
    const auto stream = Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create());
    DWORD classId = 0;
    // The upper 16 bits of the class id are taken as a type index: 0x00030007 gives index 3, which
    // caf::TypeGuidOf turns into a GUID.
    if (FAILED(SavePersistObject(settings, stream.Get(), &classId))
        || !caf::TypeGuidOf(static_cast<WORD>(classId >> 16), type))
        return false;
    *bytes = stream->Bytes();
    return true;
}

// The id text of a calculation class (what names it across processes).
std::wstring IdText(ICalculationClass* c)
{
    Ref<IKELString> text;
    // Returns an empty string for a null class, a failed call or a null string object, so such a
    // class matches only an empty saved id.
    if (!c || FAILED(c->GetIdText(text.Put())) || !text)
        return {};
    BSTR b = nullptr;
    text->GetBSTR(&b);
    // The BSTR is copied before it is freed, and a null BSTR becomes an empty string.
    std::wstring id = b ? b : L"";
    SysFreeString(b);
    return id;
}

std::string Narrow(const std::wstring& text)
{
    // Converts each wchar_t to char on its own; used only to build error text.
    return std::string(text.begin(), text.end());
}

// Rebuilds one saved channel calculation: it finds the class by id text, loads the settings
// through the type index of their saved GUID, creates the named channel and computes it. Any
// failed step throws SessionError naming the channel.
void RestoreCalculation(ChildHostDocument& host, const SessionContent::ChannelCalc& calc)
{
    const std::string what = "its calculation of the channel " + Narrow(calc.channel);
    CalculationClassRegistry& classes = host.CalculationClasses();
    std::optional<DWORD> classId;
    // The loop does not stop at a match, so when several classes share an id text the last one
    // listed wins.
    for (DWORD id : classes.CalculationClassIds())
        if (IdText(classes.CalculationClass(id)) == calc.calcClass)
            classId = id;
    if (!classId)
        throw SessionError(what + " needs the calculation " + Narrow(calc.calcClass) + ", which no extension offers");
    Ref<IUnknown> settings;
    HRESULT hr = classes.LoadSettingsOfType(caf::TypeIndexOf(calc.settingsClass),
        Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create(calc.settings, STGM_READ)).Get(), settings.Put());
    if (FAILED(hr))
        throw SessionError(what + " has settings that cannot be read");
    vx::hf::ChannelRef ref;
    // The channel must exist first so that ComputeChannel gets its number in ref.number.
    hr = host.Document().CreateNamedChannel(0, calc.channel.c_str(), nullptr, &ref);
    if (SUCCEEDED(hr))
        hr = classes.ComputeChannel(host.Document(), ref.number, *classId, settings.Get(), host.CalculationFactory());
    if (FAILED(hr))
        throw SessionError(what + " cannot be made again");
}

} // namespace

// The reflected CRC-32 with polynomial 0xEDB88320 and all-ones initial and final XOR, so
// "123456789" gives 0xCBF43926 and empty input gives 0. The table is built once, on the first
// call.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes sections in a fixed order: objects, channels, links, plot states, calculations, then the
// recording fit.
std::vector<std::uint8_t> EncodeSession(const SessionContent& content)
{
    Writer w;
    w.Raw(kMagic, sizeof kMagic);
    w.U32(kSessionFormatVersion);
    // This count has to equal the number of sections written below, since DecodeSession reads
    // exactly that many and then requires the end of the body.
    w.U32(static_cast<std::uint32_t>(content.objects.size() + content.channels.size() + content.links.size()
        + content.plotStates.size() + content.calculations.size() + (content.fit ? 1 : 0)));
    for (const auto& object : content.objects) {
        w.U32(kObjectSection);
        w.U32(object.index);
        // The length covers the 16-byte GUID as well as the stream bytes that follow it.
        w.U32(static_cast<std::uint32_t>(sizeof(GUID) + object.bytes.size()));
        w.Raw(&object.classId, sizeof(GUID));
        w.Raw(object.bytes.data(), object.bytes.size());
    }
    for (const auto& channel : content.channels) {
        Writer body;
        body.Text(channel.name);
        body.Text(channel.formula);
        w.Section(kChannelSection, 0, body);
    }
    for (const auto& link : content.links) {
        w.U32(kLinkSection);
        w.U32(0);
        // 16 bytes for the four u32 values written next.
        w.U32(16);
        for (std::uint32_t v : { link.from.mChannel, link.from.mKind, link.to.mChannel, link.to.mKind })
            w.U32(v);
    }
    for (const auto& state : content.plotStates) {
        Writer body;
        body.U32(state.number);
        body.Text(state.plotId);
        body.Text(state.itemId);
        body.F64(state.first);
        body.F64(state.second);
        body.Text(state.text);
        body.U32(state.flag);
        w.Section(kPlotStateSection, 0, body);
    }
    for (const auto& calc : content.calculations) {
        Writer body;
        body.Text(calc.channel);
        body.Text(calc.calcClass);
        body.Raw(&calc.settingsClass, sizeof(GUID));
        body.Raw(calc.settings.data(), calc.settings.size());
        w.Section(kCalculationSection, 0, body);
    }
    if (content.fit) {
        Writer body;
        body.U32(static_cast<std::uint32_t>(content.fit->records.size()));
        for (const auto& [length, interval] : content.fit->records) {
            // The i64 length is split into halves, low first; a negative value survives the round
            // trip through the unsigned cast.
            body.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(length)));
            body.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) >> 32));
            body.F64(interval);
        }
        body.U32(content.fit->fingerprint);
        w.Section(kRecordingSection, 0, body);
    }
    // The CRC covers everything before it, the magic included, and DecodeSession recomputes it
    // over all but the last four bytes.
    w.U32(Crc32(w.bytes.data(), w.bytes.size()));
    return std::move(w.bytes);
}

SessionContent DecodeSession(const std::vector<std::uint8_t>& bytes)
{
    // 20 bytes is the least a valid file can hold: 8 magic, 4 version, 4 count and 4 CRC.
    if (bytes.size() < sizeof kMagic + 12 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw SessionError("it is not a session file");
    const std::size_t body = bytes.size() - 4;
    Reader tail(bytes.data() + body, 4);
    if (tail.U32("its checksum") != Crc32(bytes.data(), body))
        throw SessionError("its checksum does not match its content");
    // r spans from after the magic up to the CRC, so AtEnd at the end means nothing follows the
    // last section.
    Reader r(bytes.data() + sizeof kMagic, body - sizeof kMagic);
    const std::uint32_t version = r.U32("its header");
    // Equal or older format versions are read; only a newer one is refused.
    if (version > kSessionFormatVersion)
        throw SessionError("it was written by a newer version (format " + std::to_string(version) + ")");
    const std::uint32_t count = r.U32("its header");
    SessionContent content;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t kind = r.U32("a section header");
        const std::uint32_t key = r.U32("a section header");
        const std::uint32_t length = r.U32("a section header");
        // Each section gets its own Reader bounded by its length, so a damaged body cannot read
        // into the next section. Object and calculation sections take all remaining bytes as their
        // stream.
        Reader section(r.Take(length, "a section"), length);
        if (kind == kObjectSection) {
            SessionContent::Object object;
            object.index = key;
            std::memcpy(&object.classId, section.Take(sizeof(GUID), "an object's class"), sizeof(GUID));
            const std::size_t size = section.Left();
            const std::uint8_t* p = section.Take(size, "an object");
            object.bytes.assign(p, p + size);
            content.objects.push_back(std::move(object));
        } else if (kind == kChannelSection) {
            SessionContent::NamedChannel channel;
            channel.name = section.Text("a channel's name");
            channel.formula = section.Text("a channel's formula");
            content.channels.push_back(std::move(channel));
        } else if (kind == kLinkSection) {
            SessionContent::Link link;
            link.from.mChannel = section.U32("a link");
            link.from.mKind = section.U32("a link");
            link.to.mChannel = section.U32("a link");
            link.to.mKind = section.U32("a link");
            content.links.push_back(link);
        } else if (kind == kPlotStateSection) {
            SessionContent::PlotState state;
            state.number = section.U32("a plot's state");
            state.plotId = section.Text("a plot's state");
            state.itemId = section.Text("a plot's state");
            state.first = section.F64("a plot's state");
            state.second = section.F64("a plot's state");
            state.text = section.Text("a plot's state");
            const std::uint32_t flag = section.U32("a plot's state");
            // Plot states are checked further: a number from 2 to 5, a flag that fits a byte, and
            // no bytes left over.
            if (state.number < 2 || state.number > 5 || flag > 0xFF || !section.AtEnd())
                throw SessionError("a plot's state in it is damaged");
            state.flag = static_cast<BYTE>(flag);
            content.plotStates.push_back(std::move(state));
        } else if (kind == kCalculationSection) {
            SessionContent::ChannelCalc calc;
            calc.channel = section.Text("a channel calculation");
            calc.calcClass = section.Text("a channel calculation");
            std::memcpy(&calc.settingsClass, section.Take(sizeof(GUID), "a channel calculation"), sizeof(GUID));
            const std::size_t size = section.Left();
            const std::uint8_t* p = section.Take(size, "a channel calculation");
            calc.settings.assign(p, p + size);
            content.calculations.push_back(std::move(calc));
        } else if (kind == kRecordingSection) {
            SessionContent::RecordingFit fit;
            const std::uint32_t records = section.U32("the recording it was saved with");
            // Each record takes 16 bytes (two u32 and one f64), so a count larger than the
            // remaining bytes can hold is refused before looping.
            if (records > section.Left() / 16)
                throw SessionError("the recording it was saved with is damaged in it");
            for (std::uint32_t k = 0; k < records; ++k) {
                const std::uint64_t low = section.U32("the recording it was saved with");
                const std::uint64_t high = section.U32("the recording it was saved with");
                const double interval = section.F64("the recording it was saved with");
                fit.records.emplace_back(static_cast<std::int64_t>(low | high << 32), interval);
            }
            fit.fingerprint = section.U32("the recording it was saved with");
            if (!section.AtEnd())
                throw SessionError("the recording it was saved with is damaged in it");
            // If a file holds several recording sections, the last one replaces the earlier ones.
            content.fit = std::move(fit);
        }
        // Sections of a kind this version does not know are passed over.
    }
    if (!r.AtEnd())
        throw SessionError("it holds bytes after its last section");
    return content;
}

// For a one-hour recording: 3600 s * 20 = 72000 beats, * 16 = 1152000 bytes, plus 1048576 makes
// 2200576. An empty recording gives 1 MiB.
std::uint64_t SessionSizeLimit(const Recording& recording)
{
    constexpr std::uint64_t kFixedPart = 1 << 20;
    constexpr double kBeatsPerSecond = 20;
    // Two sets (added, removed) of positions of two 32-bit words, with the stream's own framing.
    constexpr std::uint64_t kBytesPerBeat = 2 * 8;
    double seconds = 0;
    for (const auto& record : recording.records)
        seconds += static_cast<double>(record.length) * record.interval;
    // Capping the seconds at 1e9 keeps the beats at most 2e10, so the cast and the product fit in
    // 64 bits even for absurd lengths or intervals.
    const double beats = std::ceil(std::min(seconds, 1e9) * kBeatsPerSecond);
    return kFixedPart + static_cast<std::uint64_t>(beats) * kBytesPerBeat;
}

SessionContent::RecordingFit FitOf(Recording& recording)
{
    SessionContent::RecordingFit fit;
    for (const auto& record : recording.records)
        fit.records.emplace_back(record.length, record.interval);
    if (recording.RecordCount() > 0 && recording.ChannelCount() > 0) {
        // The fingerprint covers at most 4096 samples of channel 0 of record 0, taken as raw float
        // bytes.
        const std::int64_t n = std::min(recording.ChannelLength(0, 0), kFingerprintSamples);
        std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        if (!samples.empty())
            recording.ReadChannel(0, 0, 0, samples, true);
        // When the first channel is empty the CRC of no bytes is 0, the same as the default used
        // when there are no records or channels.
        fit.fingerprint = Crc32(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(float));
    }
    return fit;
}

void CheckSessionFits(const SessionContent& content, Recording& recording)
{
    if (!content.fit)
        return;
    // FitOf is computed the same way as at save time, so equal recordings give equal fingerprints.
    const SessionContent::RecordingFit now = FitOf(recording);
    // Records that online sampling added after the recording's own are not in its files: the
    // session fits when the recording's records are the first ones it was saved with.
    if (content.fit->records.size() < now.records.size())
        throw SessionError("it was saved with a recording of " + std::to_string(content.fit->records.size())
            + " records, this one has " + std::to_string(now.records.size()));
    // Only the leading saved records, as many as the recording has now, are compared. Example:
    // saved [(1000,0.001),(1000,0.001),(500,0.001)] against two records now compares the first
    // two.
    const std::vector<std::pair<std::int64_t, double>> then(
        content.fit->records.begin(), content.fit->records.begin() + static_cast<std::ptrdiff_t>(now.records.size()));
    const auto ticks = [](const std::vector<std::pair<std::int64_t, double>>& records) {
        std::int64_t total = 0;
        for (const auto& r : records)
            total += r.first;
        return total;
    };
    // Total ticks are compared before the exact pairs so the message can give both sample counts.
    if (ticks(then) != ticks(now.records))
        throw SessionError("it was saved with a recording of " + std::to_string(ticks(then)) + " samples, this one has "
            + std::to_string(ticks(now.records)));
    // Compares each length and interval exactly, as doubles, so a different split of the same
    // total ticks fails here.
    if (then != now.records)
        throw SessionError("it was saved with a recording whose records are sampled or divided otherwise");
    if (content.fit->fingerprint != now.fingerprint)
        throw SessionError("it was saved with another recording: the first samples differ");
}

std::string SessionPathFor(const std::string& recording)
{
    // "a.rec" gives "a.rec.varnex-session".
    return recording + ".varnex-session";
}

SessionContent CollectSession(ChildHostDocument& host)
{
    SessionContent content;
    content.fit = FitOf(host.GetRecording());
    for (const auto& [index, object] : host.stored) {
        SessionContent::Object saved;
        saved.index = index;
        // clearDirty is 0 here, and a single object that fails to save aborts the whole
        // collection, so no partial session is produced.
        if (!SaveObject(object.Get(), 0, &saved.bytes, &saved.classId))
            throw SessionError("the analysis object " + std::to_string(index) + " could not be saved");
        content.objects.push_back(std::move(saved));
    }
    // Named channels that the engine no longer has are left out.
    for (const std::wstring& name : host.NamedChannels())
        if (host.Engine().HasChannel(name))
            content.channels.push_back({ name, host.Engine().Formula(name) });
    for (const auto& computed : host.Document().ComputedChannels()) {
        SessionContent::ChannelCalc saved;
        const std::wstring* name = host.Document().NameOfNumber(computed.channel);
        Ref<IUnknown> settings;
        // A calculation is saved only when its channel number has a name and its settings exist
        // and save; otherwise the whole collection throws.
        const bool ok = name && SUCCEEDED(computed.calc->GetSettings(settings.Put())) && settings
            && SaveCalculationSettings(settings.Get(), &saved.settings, &saved.settingsClass);
        if (!ok)
            throw SessionError(
                "the calculation of channel " + std::to_string(computed.channel) + " could not be saved");
        saved.channel = *name;
        saved.calcClass = IdText(computed.calcClass);
        content.calculations.push_back(std::move(saved));
    }
    // Each channel linked into `to` becomes a link with both kinds 0.
    for (const auto& [to, items] : host.Document().LinkItems())
        for (const std::uint32_t from : host.Document().LinkedChannels(to))
            content.links.push_back({ { from, 0 }, { to, 0 } });
    return content;
}

void ClearSessionDirty(ChildHostDocument& host)
{
    // The computed-change count is taken first; SessionDirty compares against this value.
    host.savedComputedChanges = host.Document().ComputedChanges();
    for (const auto& [index, object] : host.stored)
        SaveObject(object.Get(), 1, nullptr, nullptr);
}

bool SessionDirty(ChildHostDocument& host)
{
    for (const auto& [index, object] : host.stored) {
        const auto persist = Query<IPersistStreamInit>(object.Get());
        // IsDirty returns S_OK for changed and S_FALSE for unchanged, so only S_OK counts. Objects
        // without IPersistStreamInit never make the session dirty.
        if (persist && persist->IsDirty() == S_OK)
            return true;
    }
    return host.Document().ComputedChanges() != host.savedComputedChanges;
}

void RestoreSessionChannels(ChildHostDocument& host, const SessionContent& content)
{
    // Formula channels are restored before links and calculations, and the first channel that
    // cannot be set throws.
    for (const auto& channel : content.channels)
        if (!host.SetChannelFormula(channel.name, channel.formula))
            throw SessionError(
                "its channel " + std::string(channel.name.begin(), channel.name.end()) + " cannot be made again");
    for (const auto& link : content.links) {
        const vx::hf::LinkItem item { link.from.mChannel };
        // The saved kinds are not used: the link is rebuilt from the two channel numbers alone.
        host.Document().AddLinkItem(0, { link.to.mChannel, 0xC0000000u }, &item);
    }
    for (const auto& calc : content.calculations)
        RestoreCalculation(host, calc);
    // The snapshot is taken after the restore, so the restored calculations do not show up as
    // unsaved changes in SessionDirty.
    host.savedComputedChanges = host.Document().ComputedChanges();
}

std::vector<DWORD> LoadSessionObjects(ChildHostDocument& host, IUnknown* document, const SessionContent* content,
    std::string* unusable, const std::function<std::string()>& damage)
{
    std::vector<DWORD> loaded;
    const auto custom = Query<ICustomDocument2>(document);
    if (!custom)
        return loaded;
    struct Persisted {
        DWORD index;
        Ref<IUnknown> object;
        Ref<IPersistStreamInit> persist; // let go of before the object
        const SessionContent::Object* saved;
    };
    std::vector<Persisted> objects;
    for (DWORD index = 0; index < kPersistedObjects; ++index) {
        Ref<IUnknown> object;
        DWORD word = 0;
        // Indexes the document does not hand out are skipped and get neither Load nor InitNew.
        if (custom->GetChildObject(index, kPersistedType, object.Put(), &word) != S_OK || !object)
            continue;
        const SessionContent::Object* saved = nullptr;
        // If several saved objects share an index, the last one wins.
        if (content)
            for (const auto& o : content->objects)
                if (o.index == index)
                    saved = &o;
        auto persist = Query<IPersistStreamInit>(object.Get());
        objects.push_back({ index, std::move(object), std::move(persist), saved });
    }
    // Corrections are taken from the session only whole: an object of another class (a session
    // of another kind of document) or one whose stream does not load leaves every object new.
    std::string problem;
    for (const Persisted& o : objects) {
        GUID classId {};
        // A saved object whose live counterpart lacks IPersistStreamInit, or reports another class
        // id, sets the problem. The loop keeps going, so the last mismatch's message is kept.
        if (o.saved && (!o.persist || FAILED(o.persist->GetClassID(&classId)) || classId != o.saved->classId))
            problem = "its analysis object " + std::to_string(o.index) + " is not of the kind the document keeps";
    }
    for (const Persisted& o : objects) {
        // Once any problem is known, nothing is loaded. Objects with no saved stream are left for
        // InitNew below.
        if (!problem.empty() || !o.saved || !o.persist)
            continue;
        const auto stream = Ref<KEL::MemoryStream>::Adopt(KEL::MemoryStream::Create(o.saved->bytes, STGM_READ));
        const HRESULT hr = o.persist->Load(stream.Get());
        if (FAILED(hr)) {
            problem = "its analysis object " + std::to_string(o.index) + " cannot be read";
            break;
        }
        loaded.push_back(o.index);
        // A loaded object that also exposes IPersist goes into the store at its index, when the
        // host's services offer IChildSiteStore.
        if (const auto persisted = Query<IPersist>(o.object.Get())) {
            // Kept in the child site's store, as the document keeps them.
            if (const auto store = Query<IChildSiteStore>(host.Services()))
                store->StoreObject(o.index, persisted.Get(), nullptr, L"");
        }
    }
    // damage is asked only when every load succeeded and at least one object was loaded.
    if (problem.empty() && !loaded.empty() && damage)
        problem = damage();
    // Clearing the list sends every object to InitNew below, including ones already loaded from
    // the session, so a partial load is not kept.
    if (!problem.empty())
        loaded.clear();
    for (const Persisted& o : objects) {
        // Every persisted object ends up either loaded from the session or initialised new, even
        // one whose Load failed.
        if (o.persist && std::find(loaded.begin(), loaded.end(), o.index) == loaded.end())
            o.persist->InitNew();
    }
    // References are released, each interface before its object, before the document is told it
    // was opened.
    objects.clear();
    if (unusable)
        *unusable = problem;
    // OnOpened runs whether or not anything came from the session, but not when the document lacks
    // ICustomDocument2, which returns early above.
    custom->OnOpened();
    return loaded;
}

} // namespace vx::host
