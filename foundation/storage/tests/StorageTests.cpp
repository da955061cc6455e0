// Storages and streams: their operations, errors, lifetimes and the decided safety rules.
#include <gtest/gtest.h>

#include <thread>
#include <unordered_map>

#include "CompoundFileChecker.h"
#include "TestSupport.h"
#include "foundation/XKEL.h"
#include "foundation/storage/KELStream.h"
#include "log/Log.h"

using namespace vxtest;

namespace {

IStream* NewStream(IStorage* s, const wchar_t* name, DWORD mode = STGM_READWRITE)
{
    // A failed create is recorded as a test failure, and the null out pointer is returned.
    IStream* out = nullptr;
    EXPECT_EQ(s->CreateStream(name, mode, 0, 0, &out), S_OK) << "creating stream";
    return out;
}

std::uint64_t Size(IStream* s)
{
    // STATFLAG_NONAME leaves pwcsName unallocated, so nothing has to be freed.
    STATSTG st;
    s->Stat(&st, STATFLAG_NONAME);
    return st.cbSize.QuadPart;
}

std::uint64_t Position(IStream* s)
{
    ULARGE_INTEGER pos;
    // A move of zero from the current position reports where the cursor stands without moving it.
    s->Seek({ 0 }, STREAM_SEEK_CUR, &pos);
    return pos.QuadPart;
}

const FileNode* Child(const FileNode& node, const std::u16string& name)
{
    // Compares the checker's names exactly, not with the storage's case-blind rule.
    for (const auto& child : node.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

CheckedFile Checked(const MemoryFile& f)
{
    CheckedFile out;
    // The checker in its default, strict mode; an empty string means the file passed.
    EXPECT_EQ(CheckCompoundFile(f.bytes->Bytes(), out), "");
    return out;
}

} // namespace

TEST(KELStorage, CreateStreamOfExistingName)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    // 40000 bytes span two clusters of 32768.
    ASSERT_EQ(WriteAll(s, Pattern(40000, 1)), S_OK);
    s->Release();
    IStream* again = nullptr;
    // Lookup is case-blind, so "s" finds "S"; on refusal the out pointer is left null.
    EXPECT_EQ(f.root->CreateStream(L"s", STGM_READWRITE, 0, 0, &again), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(f.root->OpenStream(L"S", nullptr, STGM_READWRITE, 0, &again), S_OK);
    EXPECT_EQ(ReadAll(again), Pattern(40000, 1));
    // STGM_CREATE on an element that is still open is refused as such.
    IStream* replaced = nullptr;
    EXPECT_EQ(f.root->CreateStream(L"S", STGM_CREATE | STGM_READWRITE, 0, 0, &replaced), STG_E_ACCESSDENIED);
    again->Release();
    // Once `again` is released, STGM_CREATE replaces the element with an empty one.
    ASSERT_EQ(f.root->CreateStream(L"S", STGM_CREATE | STGM_READWRITE, 0, 0, &replaced), S_OK);
    EXPECT_EQ(Size(replaced), 0u);
    replaced->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const CheckedFile c = Checked(f);
    ASSERT_EQ(c.root.children.size(), 1u);
    // The commit keeps only the replacement; the 40000 bytes are gone from the file.
    EXPECT_TRUE(c.root.children[0].data.empty());
}

TEST(KELStorage, NamesAreCheckedAndCaseBlind)
{
    MemoryFile f;
    // 32 units is one more than a name may hold; 31 units are accepted just below.
    const std::wstring longName(32, L'n');
    IStream* s = nullptr;
    IStorage* st = nullptr;
    EXPECT_EQ(f.root->CreateStream(longName.c_str(), STGM_READWRITE, 0, 0, &s), STG_E_INVALIDNAME);
    EXPECT_EQ(f.root->CreateStorage(longName.c_str(), STGM_READWRITE, 0, 0, &st), STG_E_INVALIDNAME);
    EXPECT_EQ(f.root->CreateStream(L"", STGM_READWRITE, 0, 0, &s), STG_E_INVALIDNAME);
    // A null name counts as an invalid pointer, not an invalid name.
    EXPECT_EQ(f.root->CreateStream(nullptr, STGM_READWRITE, 0, 0, &s), STG_E_INVALIDPOINTER);
    s = NewStream(f.root, std::wstring(31, L'n').c_str());
    s->Release();
    // U+00DF has no partner in bit 5, so it matches only itself; "STRAßE" still folds onto this
    // name through its other letters.
    s = NewStream(f.root, L"Stra\u00DFe");
    s->Release();
    s = NewStream(f.root, L"[x]");
    s->Release();
    // '{x}' differs from '[x]' only in bit 5: it names the same element.
    EXPECT_EQ(f.root->CreateStream(L"{x}", STGM_READWRITE, 0, 0, &s), STG_E_FILEALREADYEXISTS);
    s = NewStream(f.root, L"other");
    s->Release();
    EXPECT_EQ(f.root->RenameElement(L"{x}", L"STRA\u00DFE"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(f.root->RenameElement(L"{x}", longName.c_str()), STG_E_INVALIDNAME);
    EXPECT_EQ(f.root->RenameElement(L"nothing", L"new"), STG_E_FILENOTFOUND);
    // '{X}' folds onto '[x]' unit by unit ('{' 0x7B vs '[' 0x5B, 'X' 0x58 vs 'x' 0x78), so the
    // rename finds the element.
    EXPECT_EQ(f.root->RenameElement(L"{X}", L"renamed"), S_OK);
    EXPECT_EQ(f.root->OpenStream(L"RENAMED", nullptr, STGM_READ, 0, &s), S_OK);
    s->Release();
    EXPECT_EQ(f.root->OpenStream(L"{x}", nullptr, STGM_READ, 0, &s), STG_E_FILENOTFOUND);
    // A name beyond the BMP takes two UTF-16 units.
    const std::wstring wide = std::wstring(15, L'a') + L"\U0001F600";
    // 15 units plus a surrogate pair make 17, within the limit; 30 plus the pair make 32, which is
    // refused.
    s = NewStream(f.root, wide.c_str());
    s->Release();
    EXPECT_EQ(f.root->CreateStream((std::wstring(30, L'a') + L"\U0001F600").c_str(), STGM_READWRITE, 0, 0, &s),
        STG_E_INVALIDNAME);
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const CheckedFile c = Checked(f);
    // The five elements are the 31-unit name, "Straße", "renamed", "other" and the wide name;
    // index 4, the last one created, is stored as 17 UTF-16 units.
    ASSERT_EQ(c.root.children.size(), 5u);
    EXPECT_EQ(c.root.children[4].name.size(), 17u);
}

TEST(KELStream, SeekReadAndSizeEdges)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    ASSERT_EQ(WriteAll(s, Pattern(10, 2)), S_OK);
    ULARGE_INTEGER pos;
    EXPECT_EQ(s->Seek({ 0 }, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 10u);
    // From position 5, a 100-byte read returns the 5 bytes left with S_OK, and a read at the end
    // returns 0 bytes, still with S_OK.
    EXPECT_EQ(s->Seek({ 5 }, STREAM_SEEK_SET, &pos), S_OK);
    std::uint8_t buffer[100];
    ULONG read = 0;
    EXPECT_EQ(s->Read(buffer, 100, &read), S_OK);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(s->Read(buffer, 100, &read), S_OK);
    EXPECT_EQ(read, 0u);
    // 10 - 11 = -1 lands before the start of the stream.
    EXPECT_EQ(s->Seek({ -11 }, STREAM_SEEK_END, &pos), STG_E_INVALIDPOINTER);
    // 7 is none of the STREAM_SEEK_* origins.
    EXPECT_EQ(s->Seek({ 0 }, 7, &pos), STG_E_INVALIDFUNCTION);
    s->Release();

    IStream* empty = NewStream(f.root, L"E");
    // Seeking past the end grows the stream, so its size follows the position without any write.
    EXPECT_EQ(empty->Seek({ 40000 }, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 40000u);
    EXPECT_EQ(Size(empty), 40000u);
    empty->Release();

    // A stream of exactly one cluster ends on it with the end bit; the next byte appends.
    IStream* full = NewStream(f.root, L"F");
    // 32768 bytes fill exactly one cluster.
    ASSERT_EQ(WriteAll(full, Pattern(32768, 3)), S_OK);
    EXPECT_EQ(Size(full), 32768u);
    ASSERT_EQ(WriteAll(full, { 1 }), S_OK);
    EXPECT_EQ(Size(full), 32769u);
    full->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const CheckedFile c = Checked(f);
    ASSERT_EQ(c.root.children.size(), 3u);
    // Index 2 is F, the only one of the three elements with 32769 bytes.
    EXPECT_EQ(c.root.children[2].size, 32769u);
}

TEST(KELStream, EndCursorOfAFullClusterCarriesTheEndBit)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"F");
    ASSERT_EQ(WriteAll(s, Pattern(32768, 3)), S_OK);
    s->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const auto& b = f.bytes->Bytes();
    // The root record of copy 0 at 184 names the directory's first cluster at +72; ClusterAt turns
    // that number into a byte offset.
    const std::uint64_t dir = ClusterAt(U32At(b, 184 + 72));
    // Records start 8 bytes into the directory; F's first cluster is at +72 of its record and its
    // end cluster at +88.
    const std::uint32_t first = U32At(b, dir + 8 + 72);
    // 32768 bytes end on the last byte of the first cluster, so the end cluster is that cluster
    // with bit 31 set.
    EXPECT_EQ(U32At(b, dir + 8 + 88), first | 0x80000000u);
}

TEST(KELStream, CommittedDataSurvivesRewritesShrinksAndFailedCommits)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    // 100000 bytes take four clusters: three full ones (98304 bytes) and 1696 bytes in the fourth.
    const auto original = Pattern(100000, 4);
    ASSERT_EQ(WriteAll(s, original), S_OK);
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);

    // A write into the middle of a committed cluster keeps every other byte of it...
    ASSERT_EQ(s->Seek({ 40000 }, STREAM_SEEK_SET, nullptr), S_OK);
    // Offset 40000 lies in the second cluster (32768 to 65535), which the commit left not fresh,
    // so the write goes to a copy of it.
    ASSERT_EQ(WriteAll(s, { 9, 9, 9 }), S_OK);
    auto expected = original;
    expected[40000] = expected[40001] = expected[40002] = 9;
    EXPECT_EQ(ReadAll(s), expected);
    // ...and lands in a copy: the committed state on disk is unchanged until the next commit.
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    // The checker reads only the file's bytes, which still hold the committed state.
    EXPECT_EQ(c.root.children[0].data, original);

    // Shrinking does not make the clusters reusable before the next commit; writing after it
    // cannot land on them.
    const std::uint32_t freeBefore = Kel(f.root)->Allocator().Entry(0).next;
    ASSERT_EQ(s->SetSize({ 40000 }), S_OK);
    EXPECT_EQ(Kel(f.root)->Allocator().Entry(0).next, freeBefore);
    ASSERT_EQ(s->Seek({ 0 }, STREAM_SEEK_END, nullptr), S_OK);
    // 40000 + 60000 = 100000 bytes need four clusters again; the two past 65535 come from the free
    // list, which cannot hand back the two just cut off.
    ASSERT_EQ(WriteAll(s, Pattern(60000, 5)), S_OK);
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    EXPECT_EQ(c.root.children[0].data, original);

    // A commit that fails at any write leaves the last committed state readable.
    // Each failed commit says so in one diagnostic line with the text of the write's code.
    for (unsigned long k = 1; k < 12; ++k) {
        vx::log::Capture capture;
        // Makes the k-th write of this commit and every later one fail, then turns the failing
        // off; k grows until the commit has fewer than k writes and succeeds.
        f.bytes->FailWritesFrom(f.bytes->Writes() + k);
        const HRESULT hr = f.root->Commit(STGC_DEFAULT);
        f.bytes->FailWritesFrom(0);
        if (SUCCEEDED(hr))
            break;
        // STG_E_WRITEFAULT is 0x8003001D.
        EXPECT_EQ(hr, STG_E_WRITEFAULT);
        ASSERT_EQ(capture.Lines().size(), 1u) << k;
        EXPECT_NE(capture.Lines()[0].find("A disk error occurred during a write operation"), std::string::npos)
            << capture.Lines()[0];
        // Not strict here: the assertion is only that the committed tree still reads back
        // unchanged.
        ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c, false), "") << k;
        EXPECT_EQ(c.root.children[0].data, original) << k;
    }
    // Strict again: after the successful commit, no cluster may be unaccounted for.
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    // The 9s at 40000 to 40002 fall past the cut at 40000 and are gone; the new 60000 bytes follow
    // the first 40000.
    expected.resize(40000);
    const auto tail = Pattern(60000, 5);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(c.root.children[0].data, expected);
    s->Release();
}

TEST(KELStream, EveryCursorOnAnElementFollowsCopiesAndShrinks)
{
    MemoryFile f;
    IStream* a = NewStream(f.root, L"S");
    // 70000 bytes: clusters cover 0 to 32767, 32768 to 65535, and the rest.
    ASSERT_EQ(WriteAll(a, Pattern(70000, 6)), S_OK);
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    IStream* b = nullptr;
    ASSERT_EQ(f.root->OpenStream(L"S", nullptr, STGM_READWRITE, 0, &b), S_OK);
    IStream* clone = nullptr;
    ASSERT_EQ(a->Clone(&clone), S_OK);
    ASSERT_EQ(b->Seek({ 33000 }, STREAM_SEEK_SET, nullptr), S_OK);
    // When `a` copies the second cluster, both b (33000) and clone (65000) stand inside it.
    ASSERT_EQ(clone->Seek({ 65000 }, STREAM_SEEK_SET, nullptr), S_OK);
    // Copy-on-write of the second cluster through `a`: `b` must read the new bytes, not the
    // released original.
    ASSERT_EQ(a->Seek({ 32800 }, STREAM_SEEK_SET, nullptr), S_OK);
    // 32800 to 33199 covers b's position, 33000.
    ASSERT_EQ(WriteAll(a, std::vector<std::uint8_t>(400, 0xEE)), S_OK);
    std::uint8_t byte = 0;
    ULONG read = 0;
    ASSERT_EQ(b->Read(&byte, 1, &read), S_OK);
    EXPECT_EQ(byte, 0xEE);
    // Shrinking moves every cursor beyond the new end to it.
    ASSERT_EQ(a->SetSize({ 40000 }), S_OK);
    // clone, at 65000, lies past 40000 and moves to it; b, at 33001 after its one-byte read, stays
    // where it is.
    EXPECT_EQ(Position(clone), 40000u);
    EXPECT_EQ(Position(b), 33001u);
    ASSERT_EQ(WriteAll(clone, { 7 }), S_OK);
    // All three cursors share one element, so clone's byte at 40000 grows the size that b reports
    // to 40001.
    EXPECT_EQ(Size(b), 40001u);
    // SetSize(0) gives up every cluster; the other cursors hold none afterwards and still work.
    ASSERT_EQ(b->SetSize({ 0 }), S_OK);
    // a stood at 33200 after its write and clone at 40001; size 0 moves both to 0, so clone's
    // three bytes start the stream.
    EXPECT_EQ(Position(a), 0u);
    ASSERT_EQ(WriteAll(clone, { 1, 2, 3 }), S_OK);
    EXPECT_EQ(ReadAll(a), (std::vector<std::uint8_t> { 1, 2, 3 }));
    a->Release();
    b->Release();
    clone->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const CheckedFile c = Checked(f);
    EXPECT_EQ(c.root.children[0].data, (std::vector<std::uint8_t> { 1, 2, 3 }));
}

TEST(KELStorage, DestroyElementRefusesOpenElementsAndFreesWholeSubtrees)
{
    MemoryFile f;
    IStorage* sub = nullptr;
    ASSERT_EQ(f.root->CreateStorage(L"Sub", STGM_READWRITE, 0, 0, &sub), S_OK);
    IStorage* deeper = nullptr;
    ASSERT_EQ(sub->CreateStorage(L"Deeper", STGM_READWRITE, 0, 0, &deeper), S_OK);
    IStream* s = NewStream(deeper, L"Data");
    ASSERT_EQ(WriteAll(s, Pattern(50000, 7)), S_OK);
    // An open stream two levels down blocks destroying any storage above it, not only its parent.
    EXPECT_EQ(f.root->DestroyElement(L"Sub"), STG_E_ACCESSDENIED);
    EXPECT_EQ(deeper->DestroyElement(L"Data"), STG_E_ACCESSDENIED);
    s->Release();
    deeper->Release();
    sub->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    CheckedFile c = Checked(f);
    ASSERT_EQ(c.root.children.size(), 1u);
    ASSERT_EQ(c.root.children[0].children.size(), 1u);
    EXPECT_EQ(c.root.children[0].children[0].children[0].data, Pattern(50000, 7));

    // "sub" finds "Sub" case-blind, and the whole subtree goes with it.
    EXPECT_EQ(f.root->DestroyElement(L"sub"), S_OK);
    EXPECT_EQ(f.root->DestroyElement(L"sub"), STG_E_FILENOTFOUND);
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    c = Checked(f); // strict: no cluster of the subtree is lost
    EXPECT_TRUE(c.root.children.empty());
    // Destroying an element that never had a cluster leaves the lists intact.
    IStream* e = NewStream(f.root, L"Empty");
    e->Release();
    EXPECT_EQ(f.root->DestroyElement(L"Empty"), S_OK);
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    // The result is not used; only the strict check inside Checked is asserted.
    c = Checked(f);
}

TEST(KELStorage, SecondOpenSharesTheDirectory)
{
    MemoryFile f;
    IStorage* first = nullptr;
    ASSERT_EQ(f.root->CreateStorage(L"Sub", STGM_READWRITE, 0, 0, &first), S_OK);
    IStorage* second = nullptr;
    // Both storage objects see one directory, so an element made through one is found through the
    // other at once.
    ASSERT_EQ(f.root->OpenStorage(L"Sub", nullptr, STGM_READWRITE, nullptr, 0, &second), S_OK);
    IStream* s = NewStream(first, L"One");
    s->Release();
    s = NewStream(second, L"Two");
    s->Release();
    EXPECT_EQ(first->OpenStream(L"Two", nullptr, STGM_READ, 0, &s), S_OK);
    s->Release();
    first->Release();
    second->Release();
    // Close commits, so the checker sees both streams.
    f.Close();
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    ASSERT_EQ(c.root.children[0].children.size(), 2u);
}

TEST(KELStorage, LastChildReleaseRunsTheRootsClosingCommit)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    IStorage* sub = nullptr;
    ASSERT_EQ(f.root->CreateStorage(L"Sub", STGM_READWRITE, 0, 0, &sub), S_OK);
    EXPECT_EQ(Kel(f.root)->RefCount(), 3u); // its own, the stream's, the child's
    // Release returns the count left; the references held by the stream and the substorage keep
    // the root alive.
    EXPECT_EQ(f.root->Release(), 2u);
    f.root = nullptr;
    // The stream keeps working after the caller's reference to the root is gone.
    ASSERT_EQ(WriteAll(s, Pattern(10, 8)), S_OK);
    sub->Release();
    CheckedFile nothingYet;
    EXPECT_NE(CheckCompoundFile(f.bytes->Bytes(), nothingYet), ""); // no commit has reached the file
    EXPECT_EQ(s->Release(), 0u); // the root goes with it, committing the file
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    // children[0] is S, created before Sub.
    ASSERT_EQ(c.root.children.size(), 2u);
    EXPECT_EQ(c.root.children[0].data, Pattern(10, 8));
}

TEST(KELStorage, FailedClosingCommitIsLoggedNotThrown)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    s->Release();
    // Every write from the first on fails, so the closing commit fails at its first write.
    f.bytes->FailWritesFrom(1);
    vx::log::Capture capture;
    // Close does not report the error to the caller; only the log shows it.
    f.Close();
    // The failed write's line, then the closing commit's with the code.
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("A disk error occurred during a write operation"), std::string::npos) << lines[0];
    // 0x8003001D is STG_E_WRITEFAULT.
    EXPECT_NE(lines[1].find("0x8003001D"), std::string::npos) << lines[1];
}

TEST(KELStorage, EnumeratorHoldsASnapshot)
{
    MemoryFile f;
    for (const wchar_t* name : { L"a", L"b", L"c" }) {
        IStream* s = NewStream(f.root, name);
        s->Release();
    }
    IEnumSTATSTG* e = nullptr;
    // Once this call returns, changes to the storage do not reach the enumerator.
    ASSERT_EQ(f.root->EnumElements(0, nullptr, 0, &e), S_OK);
    EXPECT_EQ(f.root->DestroyElement(L"b"), S_OK);
    f.Close(); // the enumerator keeps the root alive
    STATSTG items[10];
    ULONG fetched = 0;
    // Only 3 of the 10 items asked for exist, so Next returns S_FALSE with fetched at 3; "b" still
    // appears, second.
    EXPECT_EQ(e->Next(10, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_STREQ(items[1].pwcsName, L"b");
    EXPECT_EQ(items[1].type, STGTY_STREAM);
    for (ULONG i = 0; i < fetched; ++i)
        CoTaskMemFree(items[i].pwcsName);
    // Nothing is left to skip, so Skip returns S_FALSE.
    EXPECT_EQ(e->Skip(1), S_FALSE);
    // The enumerator held the last reference, so its release takes the root and the root's closing
    // commit with it; the file is checked only after that.
    EXPECT_EQ(e->Release(), 0u);
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    EXPECT_EQ(c.root.children.size(), 2u);
}

TEST(KELStorage, DirectoryHoldsAtMost1024Elements)
{
    MemoryFile f;
    // 1024 streams fill the directory.
    for (int i = 0; i < 1024; ++i) {
        IStream* s = NewStream(f.root, (L"s" + std::to_wstring(i)).c_str());
        s->Release();
    }
    vx::log::Capture capture;
    IStream* s = nullptr;
    // The 1025th element is refused as out of memory, and the table's Resize logs the refusal.
    EXPECT_EQ(f.root->CreateStream(L"one too many", STGM_READWRITE, 0, 0, &s), STG_E_INSUFFICIENTMEMORY);
    ASSERT_FALSE(capture.Lines().empty());
    EXPECT_NE(capture.Lines()[0].find("ElementTable::Resize : too many entries (1028)"), std::string::npos);
    // A refused create leaves the directory as it was, and the commit stores all 1024 streams.
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const CheckedFile c = Checked(f);
    EXPECT_EQ(c.root.children.size(), 1024u);
}

TEST(KELStorage, CopyToAnotherFileAndWithinOne)
{
    MemoryFile from, to;
    IStorage* sub = nullptr;
    ASSERT_EQ(from.root->CreateStorage(L"Sub", STGM_READWRITE, 0, 0, &sub), S_OK);
    const CLSID clsid = vx::com::MakeGuid("{11111111-2222-3333-4444-555555555555}");
    sub->SetClass(clsid);
    IStream* s = NewStream(sub, L"Data");
    ASSERT_EQ(WriteAll(s, Pattern(70000, 9)), S_OK);
    s->Release();
    sub->Release();
    s = NewStream(from.root, L"Skip");
    s->Release();
    // The exclude list ends with null; "SKIP" matches "Skip" case-blind, so that stream is not
    // copied.
    OLECHAR skip[] = L"SKIP";
    OLECHAR* exclude[] = { skip, nullptr };
    // A nonzero interface count with a null list is an invalid parameter; a null destination is an
    // invalid pointer.
    EXPECT_EQ(from.root->CopyTo(1, nullptr, nullptr, to.root), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(from.root->CopyTo(0, nullptr, nullptr, nullptr), STG_E_INVALIDPOINTER);
    // Both files are used from another thread meanwhile: nothing may deadlock.
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            IStream* t = nullptr;
            // STGM_CREATE replaces T each round; a round whose create fails is skipped, and only
            // successful rounds write.
            if (SUCCEEDED(to.root->CreateStream(L"T", STGM_CREATE | STGM_READWRITE, 0, 0, &t))) {
                WriteAll(t, Pattern(100, i));
                t->Release();
            }
        }
    });
    EXPECT_EQ(from.root->CopyTo(0, nullptr, exclude, to.root), S_OK);
    other.join();
    to.Close();
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(to.bytes->Bytes(), c), "");
    ASSERT_EQ(c.root.children.size(), 2u); // "Sub" and the other thread's "T"
    // Looked up by name, because which of "Sub" and "T" comes first depends on the threads.
    const FileNode* copied = Child(c.root, u"Sub");
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->children.size(), 1u);
    EXPECT_EQ(copied->children[0].data, Pattern(70000, 9));

    // Never into itself or below itself.
    IStorage* inner = nullptr;
    ASSERT_EQ(from.root->OpenStorage(L"Sub", nullptr, STGM_READWRITE, nullptr, 0, &inner), S_OK);
    // Sub lies below the root, and a storage is refused as its own destination.
    EXPECT_EQ(from.root->CopyTo(0, nullptr, nullptr, inner), STG_E_ACCESSDENIED);
    EXPECT_EQ(inner->CopyTo(0, nullptr, nullptr, inner), STG_E_ACCESSDENIED);
    inner->Release();

    // Within one file: a storage copied into a new storage of the same root.
    IStorage* copy = nullptr;
    ASSERT_EQ(from.root->CreateStorage(L"Copy", STGM_READWRITE, 0, 0, &copy), S_OK);
    ASSERT_EQ(from.root->OpenStorage(L"Sub", nullptr, STGM_READ, nullptr, 0, &sub), S_OK);
    // Source and destination both belong to from's file.
    EXPECT_EQ(sub->CopyTo(0, nullptr, nullptr, copy), S_OK);
    sub->Release();
    copy->Release();
    from.Close();
    ASSERT_EQ(CheckCompoundFile(from.bytes->Bytes(), c), "");
    // Sub, Skip and Copy; index 2 is Copy, which holds Sub's 70000-byte stream.
    ASSERT_EQ(c.root.children.size(), 3u);
    EXPECT_EQ(c.root.children[2].children[0].data, Pattern(70000, 9));
}

TEST(KELStorage, ReopenedFileGivesBackItsTree)
{
    MemoryFile f;
    IStorage* sub = nullptr;
    ASSERT_EQ(f.root->CreateStorage(L"Sub", STGM_READWRITE, 0, 0, &sub), S_OK);
    IStream* s = NewStream(sub, L"Data");
    ASSERT_EQ(WriteAll(s, Pattern(33000, 10)), S_OK);
    s->Release();
    sub->Release();
    f.Close();
    // A second byte array with the closed file's bytes, opened as an existing file.
    auto* copy = new KEL::MemoryLockBytes(f.bytes->Bytes());
    IStorage* root = nullptr;
    ASSERT_EQ(KEL::KELStorage::OpenOnLockBytes(copy, &root), S_OK);
    // Lookups in a reopened file are case-blind too.
    ASSERT_EQ(root->OpenStorage(L"SUB", nullptr, STGM_READWRITE, nullptr, 0, &sub), S_OK);
    ASSERT_EQ(sub->OpenStream(L"data", nullptr, STGM_READWRITE, 0, &s), S_OK);
    EXPECT_EQ(ReadAll(s), Pattern(33000, 10));
    // ReadAll left the cursor at the end, so this byte becomes the 33001st.
    ASSERT_EQ(WriteAll(s, { 1 }), S_OK);
    s->Release();
    sub->Release();
    // Releasing the root runs its closing commit into copy's bytes.
    root->Release();
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(copy->Bytes(), c), "");
    EXPECT_EQ(c.root.children[0].children[0].data.size(), 33001u);
    copy->Release();

    // Bad bytes are refused with a clear error.
    auto* junk = new KEL::MemoryLockBytes(std::vector<std::uint8_t>(600, 0x41));
    EXPECT_EQ(KEL::KELStorage::OpenOnLockBytes(junk, &root), STG_E_INVALIDHEADER);
    junk->Release();

    // A storage whose directory can no longer be read (the file was cut short after it was
    // opened) is not opened: the error names the entry table.
    auto* shortened = new KEL::MemoryLockBytes(f.bytes->Bytes());
    ASSERT_EQ(KEL::KELStorage::OpenOnLockBytes(shortened, &root), S_OK);
    // The root's directory was read when the file was opened; Sub's lies past 512 and is read only
    // when Sub is opened, so that open fails and sub stays null.
    ASSERT_EQ(shortened->SetSize({ 512 }), S_OK);
    EXPECT_EQ(root->OpenStorage(L"Sub", nullptr, STGM_READ, nullptr, 0, &sub), KEL::kMessageOnly);
    EXPECT_EQ(sub, nullptr);
    root->Release();
    shortened->Release();
}

TEST(KELStorage, QueryInterfaceAndCounts)
{
    MemoryFile f;
    void* p = nullptr;
    EXPECT_EQ(f.root->QueryInterface(IKELStorage::kIid, &p), S_OK);
    static_cast<IKELStorage*>(p)->Release();
    // A storage is not a stream: E_NOINTERFACE, with p set to null.
    EXPECT_EQ(f.root->QueryInterface(IStream::kIid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    IStream* s = NewStream(f.root, L"S");
    EXPECT_EQ(s->QueryInterface(IKELStream::kIid, &p), S_OK);
    static_cast<IKELStream*>(p)->Release();
    EXPECT_EQ(static_cast<KEL::KELStream*>(s)->RefCount(), 1u);
    // The stream holds one reference on the root, so the root's count is 2 while the stream lives.
    EXPECT_EQ(Kel(f.root)->RefCount(), 2u);
    STATSTG st;
    // STATFLAG_DEFAULT allocates the name, which the caller must free.
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_STREQ(st.pwcsName, L"S");
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(s->Revert(), E_NOTIMPL);
    s->Release();
    EXPECT_EQ(Kel(f.root)->RefCount(), 1u);
    // Every block of task memory handed out so far has been freed.
    EXPECT_EQ(vx::com::LiveTaskMemCount(), 0);
}

namespace {

// A byte array that keeps only the pages written, so that a file whose clusters lie far apart
// costs little memory.
class SparseLockBytes final : public ILockBytes {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++mRefs; }
    // Starts at one reference (mRefs = 1) and deletes itself when the last one is released.
    ULONG Release() override
    {
        if (--mRefs == 0) {
            delete this;
            return 0;
        }
        return mRefs;
    }
    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG cb, ULONG* read) override
    {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Reads stop at mSize: at or past the end they return 0 bytes, otherwise at most mSize -
        // offset.
        ULONG n
            = offset.QuadPart >= mSize ? 0 : static_cast<ULONG>(std::min<std::uint64_t>(cb, mSize - offset.QuadPart));
        for (ULONG i = 0; i < n; ++i) {
            const std::uint64_t at = offset.QuadPart + i;
            auto page = mPages.find(at / kPage);
            // Bytes of a page that was never written read as zero.
            out[i] = page == mPages.end() ? 0 : page->second[at % kPage];
        }
        *read = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG cb, ULONG* written) override
    {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        for (ULONG i = 0; i < cb; ++i) {
            const std::uint64_t at = offset.QuadPart + i;
            // operator[] creates a page on first touch; resize gives it its full kPage zero bytes
            // and leaves a page that already exists unchanged.
            auto& page = mPages[at / kPage];
            page.resize(kPage);
            page[at % kPage] = in[i];
        }
        // The size only grows on write; pages skipped by a write past the end read as zero.
        mSize = std::max<std::uint64_t>(mSize, offset.QuadPart + cb);
        *written = cb;
        return S_OK;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        // Only the size changes; pages past it stay in the map.
        mSize = size.QuadPart;
        return S_OK;
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG* st, DWORD) override
    {
        *st = STATSTG {};
        st->cbSize.QuadPart = mSize;
        return S_OK;
    }

private:
    static constexpr std::uint64_t kPage = 4096;
    ULONG mRefs = 1;
    std::uint64_t mSize = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> mPages;
};

} // namespace

TEST(StorageAllocator, CommitWithAnEmptyFreeListGrowsTheMap)
{
    // The stream reaches 4093 * 32768 = 134119424 bytes, which the sparse array holds in just the
    // pages written.
    auto* bytes = new SparseLockBytes();
    IStorage* root = nullptr;
    ASSERT_EQ(KEL::KELStorage::CreateOnLockBytes(bytes, &root), S_OK);
    IStream* s = NewStream(root, L"Big");
    // 4093 clusters: with the directory's cluster the first map's 4094 clusters are all in use
    // when the commit looks for a place for the map.
    ASSERT_EQ(s->SetSize({ 4093ull * 32768 }), S_OK);
    ASSERT_EQ(WriteAll(s, { 1 }), S_OK); // the first cluster exists already: nothing new
    auto& allocator = Kel(root)->Allocator();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // With the free list empty, the commit grows the map from 4096 to 8192 entries to find a
    // cluster for the map itself.
    EXPECT_EQ(allocator.Count(), 8192u);
    s->Release();
    root->Release();
    IStorage* again = nullptr;
    // The test still holds its own reference on bytes, so the array outlives the first root and
    // can be opened again.
    ASSERT_EQ(KEL::KELStorage::OpenOnLockBytes(bytes, &again), S_OK);
    ASSERT_EQ(again->OpenStream(L"big", nullptr, STGM_READ, 0, &s), S_OK);
    EXPECT_EQ(Size(s), 4093ull * 32768);
    std::uint8_t first = 0;
    ULONG read = 0;
    EXPECT_EQ(s->Read(&first, 1, &read), S_OK);
    // The byte written at position 0 before the commit reads back after reopening.
    EXPECT_EQ(first, 1);
    s->Release();
    again->Release();
    bytes->Release();
}

TEST(KELStorage, StatNameAllocationFailure)
{
    MemoryFile f;
    IStream* s = NewStream(f.root, L"S");
    STATSTG st;
    // The next task-memory allocation, the one for the name, fails.
    vx::com::FailNextTaskMemAllocs(1);
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), STG_E_INSUFFICIENTMEMORY);
    // The name stays null while the other fields, such as type, are still filled in.
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.type, STGTY_STREAM);
    s->Release();
}

TEST(KELStorage, ThreadsShareOneFile)
{
    MemoryFile f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&f, t] {
            IStorage* sub = nullptr;
            const std::wstring name = L"T" + std::to_wstring(t);
            // An ASSERT_* inside the lambda returns only from the lambda, so a failure ends that
            // thread's work alone.
            ASSERT_EQ(f.root->CreateStorage(name.c_str(), STGM_READWRITE, 0, 0, &sub), S_OK);
            IStream* s = NewStream(sub, L"Data");
            for (int i = 0; i < 20; ++i) {
                // 20 rounds of 5000 bytes make 100000 bytes per stream.
                ASSERT_EQ(WriteAll(s, Pattern(5000, t)), S_OK);
                // Commits at i = 0, 5, 10 and 15 run while the other threads keep writing.
                if (i % 5 == 0) {
                    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
                }
            }
            s->Release();
            sub->Release();
        });
    for (auto& t : threads)
        t.join();
    // Close runs the last commit, after every thread has written all its data.
    f.Close();
    CheckedFile c;
    ASSERT_EQ(CheckCompoundFile(f.bytes->Bytes(), c), "");
    ASSERT_EQ(c.root.children.size(), 4u);
    for (const auto& child : c.root.children)
        EXPECT_EQ(child.children[0].data.size(), 100000u);
}
