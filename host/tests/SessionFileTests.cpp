// The session file on its own: its bytes and checksum, what a damaged file gives, and saves that
// never leave the user with less than the last good session, even when the process dies inside
// one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "ScratchHost.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "foundation/stream/MemoryStream.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/childdoc/Session.h"
#include "host/varnex/session/SessionFile.h"

namespace fs = std::filesystem;
using vx::host::SessionContent;
using vx::host::SessionError;

namespace {

constexpr GUID kClass = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");

// A persisted object of the extension as the host sees it: bytes it saves, a dirty flag.
class StoredObject final : public SimpleUnknownImp1<IPersistStreamInit, 0> {
public:
    explicit StoredObject(std::string text)
        : text(std::move(text))
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IPersist::kIid) {
            *out = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        return SimpleUnknownImp1::QueryInterface(iid, out);
    }
    HRESULT GetClassID(CLSID* id) override { return id ? (*id = kClass, S_OK) : E_POINTER; }
    HRESULT IsDirty() override { return dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream* stream, BOOL clearDirty) override
    {
        ULONG written = 0;
        stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
        if (clearDirty)
            dirty = false;
        return S_OK;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

    std::string text;
    bool dirty = true;
};

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return { s.begin(), s.end() };
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

SessionContent Sample()
{
    SessionContent c;
    c.objects.push_back({ 0, kClass, Bytes("settings bytes") });
    c.objects.push_back({ 1, kClass, Bytes("") });
    c.channels.push_back({ L"HRV_vFID", L"fiducial(HRV_vPK,\u00e9\U0001F600)" });
    c.links.push_back({ { 7, 0xC0000000u }, { 0, 0xC0000000u } });
    return c;
}

class SessionFile : public ::testing::Test {
protected:
    vx::test::ScratchHost mScratch { "varnex-session" };
    const fs::path& mDir = mScratch.dir;
    std::unique_ptr<vx::host::ChildHostDocument>& mHost = mScratch.host;
    // Hands the child site's store an object, as the document does.
    StoredObject* Store(DWORD index, const std::string& text)
    {
        auto* object = new StoredObject(text);
        object->AddRef();
        void* store = nullptr;
        EXPECT_EQ(mHost->Services()->QueryInterface(IChildSiteStore::kIid, &store), S_OK);
        static_cast<IChildSiteStore*>(store)->StoreObject(index, object, nullptr, L"");
        object->Release();
        return object;
    }
};

} // namespace

TEST(SessionBytes, RoundTripKeepsEveryPartExactly)
{
    const SessionContent c = Sample();
    const SessionContent back = vx::host::DecodeSession(vx::host::EncodeSession(c));
    ASSERT_EQ(back.objects.size(), 2u);
    EXPECT_EQ(back.objects[0].index, 0u);
    EXPECT_EQ(back.objects[0].bytes, Bytes("settings bytes"));
    EXPECT_TRUE(back.objects[1].classId == kClass);
    EXPECT_TRUE(back.objects[1].bytes.empty());
    ASSERT_EQ(back.channels.size(), 1u);
    EXPECT_EQ(back.channels[0].name, L"HRV_vFID");
    EXPECT_EQ(back.channels[0].formula, c.channels[0].formula);
    ASSERT_EQ(back.links.size(), 1u);
    EXPECT_TRUE(back.links[0].from == c.links[0].from && back.links[0].to == c.links[0].to);
}

TEST(SessionBytes, EveryDamageIsRefusedWithItsReason)
{
    const std::vector<std::uint8_t> good = vx::host::EncodeSession(Sample());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < good.size(); ++i) {
        auto flipped = good;
        flipped[i] ^= 0x01;
        cases.push_back({ "one bit flipped", flipped, i < 8 ? "not a session file" : "checksum" });
    }
    for (std::size_t n : { std::size_t(0), std::size_t(7), std::size_t(19), good.size() - 1 })
        cases.push_back({ "cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + n), "" });
    // A section that claims more bytes than the file has, with a checksum that matches.
    auto lying = std::vector<std::uint8_t>(good.begin(), good.end() - 4);
    lying[8 + 8 + 8] = 0xFF;
    const std::uint32_t crc = vx::host::Crc32(lying.data(), lying.size());
    for (int i = 0; i < 4; ++i)
        lying.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    cases.push_back({ "a section longer than the file", lying, "ends inside" });
    // A newer format.
    auto newer = std::vector<std::uint8_t>(good.begin(), good.end() - 4);
    newer[8] = 2;
    const std::uint32_t crc2 = vx::host::Crc32(newer.data(), newer.size());
    for (int i = 0; i < 4; ++i)
        newer.push_back(static_cast<std::uint8_t>(crc2 >> (8 * i)));
    cases.push_back({ "newer", newer, "newer version" });

    for (const Case& c : cases) {
        try {
            vx::host::DecodeSession(c.bytes);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // The CRC-32 of the standard check string.
    const std::string check = "123456789";
    EXPECT_EQ(vx::host::Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST_F(SessionFile, SaveKeepsTheDirtyFlagsUntilTheFileIsInPlace)
{
    StoredObject* settings = Store(0, "settings v1");
    StoredObject* data = Store(1, "data v1");
    const fs::path path = mDir / "r.hea.varnex-session";
    EXPECT_FALSE(varnex::ReadSessionFile(path.string(), vx::host::SessionSizeLimit(mHost->GetRecording())).has_value());
    EXPECT_TRUE(vx::host::SessionDirty(*mHost));

    varnex::SaveSession(*mHost, path.string());
    EXPECT_FALSE(settings->dirty);
    EXPECT_FALSE(data->dirty);
    EXPECT_FALSE(vx::host::SessionDirty(*mHost));
    const auto read = varnex::ReadSessionFile(path.string(), vx::host::SessionSizeLimit(mHost->GetRecording()));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->objects.size(), 2u);
    EXPECT_EQ(read->objects[0].bytes, Bytes("settings v1"));
    EXPECT_EQ(read->objects[1].bytes, Bytes("data v1"));

    // A save that fails before the file is in place (its folder is gone) leaves the flags set.
    data->text = "data v2";
    data->dirty = true;
    EXPECT_THROW(varnex::SaveSession(*mHost, (mDir / "gone" / "r.hea.varnex-session").string()), std::exception);
    EXPECT_TRUE(data->dirty);
}

TEST_F(SessionFile, ASaveInterruptedAfterTheTemporaryFileLeavesThePreviousSessionReadable)
{
    Store(0, "settings v1");
    StoredObject* data = Store(1, "beat marks v1");
    const fs::path path = mDir / "r.hea.varnex-session";
    varnex::SaveSession(*mHost, path.string());
    const std::string before = ReadFile(path);

    data->text = "beat marks v2";
    data->dirty = true;
    const std::vector<std::uint8_t> next = vx::host::EncodeSession(vx::host::CollectSession(*mHost));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies once the new session is written beside the old one, before the
        // rename: nothing is cleaned up, as after a crash or a power cut.
        varnex::SessionSave save(path.string());
        save.WriteTemporary(next);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The temporary file is there, and the session is the previous one, whole.
    const auto files = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(mDir))
            n += e.is_regular_file();
        return n;
    };
    EXPECT_EQ(files(), 2u);
    EXPECT_EQ(ReadFile(path), before);
    // The next run that reads the session removes what the ended one left; a temporary file of a
    // process still running stays.
    const fs::path running = mDir / (".varnex-" + std::to_string(::getppid()) + "-0-1.tmp");
    std::ofstream(running) << "being written";
    const auto read = varnex::ReadSessionFile(path.string(), vx::host::SessionSizeLimit(mHost->GetRecording()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(files(), 2u);
    EXPECT_TRUE(fs::exists(running));
    fs::remove(running);
    EXPECT_EQ(read->objects[1].bytes, Bytes("beat marks v1"));
    // The edit is still unsaved, and the next save puts it in place.
    EXPECT_TRUE(data->dirty);
    varnex::SaveSession(*mHost, path.string());
    EXPECT_EQ(
        varnex::ReadSessionFile(path.string(), vx::host::SessionSizeLimit(mHost->GetRecording()))->objects[1].bytes,
        Bytes("beat marks v2"));
}

TEST_F(SessionFile, ASaveDoesNotReplaceASessionAnotherRunSavedSinceItWasRead)
{
    Store(0, "settings");
    Store(1, "my marks");
    const fs::path path = mDir / "r.hea.varnex-session";
    const std::uint64_t limit = vx::host::SessionSizeLimit(mHost->GetRecording());
    // Another run's save: a whole session renamed into place.
    const auto theirs = [&](const std::string& marks) {
        vx::host::SessionContent c;
        c.objects.push_back({ 1, kClass, Bytes(marks) });
        const std::vector<std::uint8_t> bytes = vx::host::EncodeSession(c);
        std::ofstream(mDir / "theirs.tmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::rename(mDir / "theirs.tmp", path);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto refused = [&] {
        try {
            varnex::SaveSession(*mHost, path.string());
        } catch (const SessionError& e) {
            return std::string(e.what()).find("changed since this run read it") != std::string::npos;
        }
        return false;
    };
    const auto filesIn = [&] {
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(mDir))
            files += e.is_regular_file();
        return files;
    };

    // None was there when this run looked; one is now.
    EXPECT_FALSE(varnex::ReadSessionFile(path.string(), limit).has_value());
    const std::string first = theirs("their marks");
    EXPECT_TRUE(refused());
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_TRUE(vx::host::SessionDirty(*mHost)) << "the edits are still to be saved";
    // Read again, and replaced again before the save.
    ASSERT_TRUE(varnex::ReadSessionFile(path.string(), limit).has_value());
    const std::string second = theirs("their other marks");
    EXPECT_TRUE(refused());
    EXPECT_EQ(ReadFile(path), second);
    EXPECT_EQ(filesIn(), 1u) << "nothing is left beside the session";
    // Read as it is now, the save goes through, and the next one too.
    ASSERT_TRUE(varnex::ReadSessionFile(path.string(), limit).has_value());
    varnex::SaveSession(*mHost, path.string());
    EXPECT_EQ(varnex::ReadSessionFile(path.string(), limit)->objects.at(1).bytes, Bytes("my marks"));
    varnex::SaveSession(*mHost, path.string());
    EXPECT_FALSE(vx::host::SessionDirty(*mHost));
}

// Every save (File > Save of the desktop as well as --save-session) refuses a session path that is
// a symbolic link, dangling or not: nothing is written through it, nothing is left beside it, and
// the edits are still to be saved.
TEST_F(SessionFile, ASaveNeverWritesThroughALink)
{
    StoredObject* marks = Store(1, "marks");
    const fs::path folder = mDir / "rec", elsewhere = mDir / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "other") << "another file";
    const fs::path path = folder / "r.hea.varnex-session";
    for (const fs::path& target : { elsewhere / "planted", elsewhere / "other" }) {
        SCOPED_TRACE(target.string());
        fs::create_symlink(target, path);
        try {
            varnex::SaveSession(*mHost, path.string());
            ADD_FAILURE() << "saved through the link";
        } catch (const varnex::OutputError& e) {
            EXPECT_NE(std::string(e.what()).find("it is a symbolic link"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(marks->dirty);
        EXPECT_EQ(fs::read_symlink(path), target);
        EXPECT_FALSE(fs::exists(elsewhere / "planted"));
        EXPECT_EQ(ReadFile(elsewhere / "other"), "another file");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++entries;
        EXPECT_EQ(entries, 1u) << "only the link";
        fs::remove(path);
    }
}

// Someone who swaps the temporary file of a save for a link, between its making and its bytes,
// gets neither: the bytes go to the file that was made, the file the link names keeps its own, and
// the link is never renamed into the target's place. So for the session and for a file the user
// named (--rr, --beats, --report, --plot).
TEST_F(SessionFile, ALinkPlantedWhileAnOutputIsWrittenGetsNothing)
{
    StoredObject* marks = Store(1, "marks v1");
    const fs::path session = mDir / "r.hea.varnex-session", named = mDir / "rr.txt", victim = mDir / "victim";
    varnex::SaveSession(*mHost, session.string());
    const std::string savedSession = ReadFile(session);
    std::ofstream(named) << "the earlier intervals";
    marks->text = "marks v2";
    marks->dirty = true;
    const struct {
        const char* what;
        fs::path target;
        std::function<void()> save;
    } cases[] = {
        { "the session", session, [&] { varnex::SaveSession(*mHost, session.string()); } },
        { "a file the user named", named,
            [&] {
                varnex::OutputFile file(named.string());
                file.Write("0.8\r\n");
                file.Commit();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim) << "not to be written";
        const std::string before = ReadFile(c.target);
        int planted = 0;
        varnex::SetTemporaryMadeHook([&](int folder, const std::string& name) {
            ASSERT_EQ(::unlinkat(folder, name.c_str(), 0), 0);
            ASSERT_EQ(::symlinkat(victim.c_str(), folder, name.c_str()), 0);
            ++planted;
        });
        try {
            c.save();
            ADD_FAILURE() << "saved over the planted link";
        } catch (const varnex::OutputError& e) {
            EXPECT_NE(std::string(e.what()).find("was replaced while it was written"), std::string::npos) << e.what();
        }
        varnex::SetTemporaryMadeHook({});
        EXPECT_EQ(planted, 1);
        EXPECT_EQ(ReadFile(victim), "not to be written");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
        EXPECT_EQ(ReadFile(c.target), before);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "r.hea.varnex-session", "rr.txt", "victim" }))
            << "the link is removed with the temporary file";
    }
    EXPECT_TRUE(marks->dirty) << "the edits are still to be saved";
    EXPECT_EQ(ReadFile(session), savedSession);
    // Nothing planted, both are written.
    varnex::SaveSession(*mHost, session.string());
    EXPECT_EQ(varnex::ReadSessionFile(session.string(), vx::host::SessionSizeLimit(mHost->GetRecording()))
                  ->objects.at(0)
                  .bytes,
        Bytes("marks v2"));
    varnex::OutputFile file(named.string());
    file.Write("0.8\r\n");
    file.Commit();
    EXPECT_EQ(ReadFile(named), "0.8\r\n");
}

TEST_F(SessionFile, ASessionFitsOnlyTheRecordingItWasSavedWith)
{
    Store(0, "settings");
    Store(1, "marks");
    const vx::host::SessionContent saved
        = vx::host::DecodeSession(vx::host::EncodeSession(vx::host::CollectSession(*mHost)));
    ASSERT_TRUE(saved.fit.has_value());
    ASSERT_FALSE(saved.fit->records.empty());
    const struct {
        const char* name;
        void (*change)(vx::host::SessionContent::RecordingFit&);
        const char* says; // empty: it fits
    } cases[] = {
        { "as saved", [](vx::host::SessionContent::RecordingFit&) {}, "" },
        { "a record sampled online after it",
            [](vx::host::SessionContent::RecordingFit& f) {
                f.records.push_back({ 5000, 0.01 });
            },
            "" },
        { "another length", [](vx::host::SessionContent::RecordingFit& f) { f.records[0].first += 1; },
            "samples, this one has" },
        { "another sampling", [](vx::host::SessionContent::RecordingFit& f) { f.records[0].second *= 2; },
            "sampled or divided otherwise" },
        { "other first samples", [](vx::host::SessionContent::RecordingFit& f) { f.fingerprint ^= 1; },
            "another recording" },
        { "fewer records", [](vx::host::SessionContent::RecordingFit& f) { f.records.clear(); },
            "records, this one has" },
    };
    for (const auto& c : cases) {
        vx::host::SessionContent content = saved;
        c.change(*content.fit);
        try {
            vx::host::CheckSessionFits(content, mHost->GetRecording());
            EXPECT_STREQ(c.says, "") << c.name << " was taken to fit";
        } catch (const SessionError& e) {
            EXPECT_NE(std::string(c.says), "") << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // A session of an older version, without its recording, fits.
    vx::host::SessionContent older = saved;
    older.fit.reset();
    EXPECT_NO_THROW(vx::host::CheckSessionFits(older, mHost->GetRecording()));
}
