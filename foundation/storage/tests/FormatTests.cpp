// The documented layout, byte by byte.
#include <gtest/gtest.h>

#include "CompoundFileChecker.h"
#include "TestSupport.h"
#include "foundation/storage/ElementName.h"
#include "foundation/storage/Format.h"

using namespace vxtest;

// Every field gets a distinct value, so each offset check below can only match the field it is
// meant for.
TEST(CompoundFileFormat, RecordRoundTripsAtDocumentedOffsets)
{
    KEL::StorageFormat::ElementRecord r;
    r.name = u"Name";
    r.firstCluster = 7;
    r.size = 0x123456789ull;
    // Bit 31 of the end cluster is kept as given and reads back at offset 88 as 0x80000009.
    r.endCluster = 9 | 0x80000000u;
    r.mtime = { 1, 2 };
    r.ctime = { 3, 4 };
    r.atime = { 5, 6 };
    r.clsid = vx::com::MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    r.type = 2;
    // A record takes 160 bytes, the size the directory below allots to each element.
    std::vector<std::uint8_t> b(160);
    KEL::StorageFormat::EncodeRecord(r, b.data());
    EXPECT_EQ(b[0], 'N');
    // b[1] is the high byte of u'N', since the name is stored as little-endian UTF-16 from offset
    // 0; b[8], right after the four units of "Name", is the zero that ends it.
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(U64At(b, 64), 0u);
    EXPECT_EQ(U32At(b, 72), 7u);
    EXPECT_EQ(U64At(b, 80), 0x123456789ull);
    EXPECT_EQ(U32At(b, 88), 0x80000009u);
    // The times are FILETIMEs of eight bytes each, low half first, so only dwLowDateTime shows at
    // 96, 104 and 112; the high halves are checked through DecodeRecord below.
    EXPECT_EQ(U32At(b, 96), 1u); // modification
    EXPECT_EQ(U32At(b, 104), 3u); // creation
    EXPECT_EQ(U32At(b, 112), 5u); // access
    // The CLSID is laid out as a GUID is in memory: Data1 little-endian at 120, so b[124] is the
    // low byte of Data2 (0x4455) and b[135] is the last byte of Data4.
    EXPECT_EQ(U32At(b, 120), 0x00112233u);
    EXPECT_EQ(b[124], 0x55);
    EXPECT_EQ(b[135], 0xFF);
    EXPECT_EQ(U32At(b, 140), 2u);
    KEL::StorageFormat::ElementRecord back;
    ASSERT_TRUE(KEL::StorageFormat::DecodeRecord(b.data(), back));
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.size, r.size);
    EXPECT_EQ(back.clsid, r.clsid);
    EXPECT_EQ(back.atime.dwHighDateTime, 6u);
}

TEST(CompoundFileFormat, EmptyStreamCommittedIntoNewFile)
{
    MemoryFile f;
    IStream* s = nullptr;
    ASSERT_EQ(f.root->CreateStream(L"Data", STGM_READWRITE, 0, 0, &s), S_OK);
    s->Release();
    ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
    const auto& b = f.bytes->Bytes();
    // 66048 = 512 bytes ahead of cluster 2 (the directory is read at 512) plus two clusters of
    // 32768: the directory's and the map's, whose 4096 entries of 8 bytes fill cluster 3 exactly.
    ASSERT_EQ(b.size(), 66048u);
    EXPECT_EQ(U32At(b, 148), 0u); // the file names copy 0
    EXPECT_EQ(Kel(f.root)->Allocator().Generation(), 1u); // the next commit writes copy 1
    // Header fields.
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[2], 'o');
    EXPECT_EQ(U32At(b, 128), 29u);
    EXPECT_EQ(U32At(b, 132), 512u);
    EXPECT_EQ(U32At(b, 136), 0x20000u);
    EXPECT_EQ(U32At(b, 140), 0x7FFFFFFFu);
    EXPECT_EQ(U32At(b, 152), 15u);
    // Fields that depend on the copy come in pairs, copy 0 then copy 1: the map's entry count at
    // 156 and 160, and the map's first cluster at 172 and 176.
    EXPECT_EQ(U32At(b, 156), 4096u);
    EXPECT_EQ(U32At(b, 164), 0u - 4096u);
    EXPECT_EQ(U32At(b, 172), 3u); // the map in cluster 3
    EXPECT_EQ(U32At(b, 160), 0u); // copy 1 untouched
    EXPECT_EQ(U32At(b, 176), 0u);
    // Root record copy 0: the directory in cluster 2, 8 + 160 bytes.
    EXPECT_EQ(b[184], 'K');
    // First cluster 2 and end cluster 2 without bit 31, because 168 bytes end inside the cluster
    // rather than on its last byte.
    EXPECT_EQ(U32At(b, 184 + 72), 2u);
    EXPECT_EQ(U64At(b, 184 + 80), 168u);
    EXPECT_EQ(U32At(b, 184 + 88), 2u);
    EXPECT_EQ(U32At(b, 184 + 140), 1u);
    // The directory.
    EXPECT_EQ(U32At(b, 512), 1u);
    EXPECT_EQ(U32At(b, 516), 0xFFFFFFFFu);
    EXPECT_EQ(b[520], 'D');
    EXPECT_EQ(U32At(b, 520 + 72), 0u); // no cluster
    EXPECT_EQ(U64At(b, 520 + 80), 0u); // size 0
    EXPECT_EQ(U32At(b, 520 + 140), 2u); // a stream
    // The map: heads, the two used clusters, the free list from 4.
    const std::uint64_t map = ClusterAt(3);
    // Entry 0 holds the list heads; its next, 4, is the head of the free list, the first cluster
    // after the map.
    EXPECT_EQ(U32At(b, map + 0), 4u);
    // Entries on the free list carry bit 31 in prev: the head's prev is 0x80000000, and the last
    // entry's prev is 4094 with that bit set.
    EXPECT_EQ(U32At(b, map + 4), 0x80000000u);
    EXPECT_EQ(U32At(b, map + 8), 0u);
    EXPECT_EQ(U32At(b, map + 12), 0u);
    EXPECT_EQ(U64At(b, map + 16), 0u);
    EXPECT_EQ(U64At(b, map + 24), 0u);
    // Entry 4 links forward to 5; the list runs in cluster order up to the map's last entry, 4095.
    EXPECT_EQ(U32At(b, map + 32), 5u);
    EXPECT_EQ(U32At(b, map + 36), 0x80000000u);
    EXPECT_EQ(U32At(b, map + 4095 * 8), 0u);
    EXPECT_EQ(U32At(b, map + 4095 * 8 + 4), 4094u | 0x80000000u);
    CheckedFile checked;
    // The checker returns an empty string when the bytes pass every check.
    EXPECT_EQ(CheckCompoundFile(b, checked), "");
}

TEST(CompoundFileFormat, CommitsAlternateCopiesEachNamingItsOwnMap)
{
    MemoryFile f;
    IStream* s = nullptr;
    ASSERT_EQ(f.root->CreateStream(L"A", STGM_READWRITE, 0, 0, &s), S_OK);
    std::uint32_t previousFirst = 0;
    for (int round = 0; round < 4; ++round) {
        // Each round appends 100 bytes, so after round r the stream holds 100 * (r + 1).
        ASSERT_EQ(WriteAll(s, Pattern(100, round)), S_OK);
        ASSERT_EQ(f.root->Commit(STGC_DEFAULT), S_OK);
        const auto& b = f.bytes->Bytes();
        // The generation starts at 0 and each commit writes copy Generation & 1, so round 0 writes
        // copy 0, round 1 copy 1, round 2 copy 0 again.
        const std::uint32_t copy = round % 2;
        EXPECT_EQ(U32At(b, 148), copy) << round;
        CheckedFile checked;
        ASSERT_EQ(CheckCompoundFile(b, checked), "") << round;
        ASSERT_EQ(checked.root.children.size(), 1u);
        EXPECT_EQ(checked.root.children[0].data.size(), 100u * (round + 1));
        const std::uint32_t first = U32At(b, 172 + 4 * copy);
        EXPECT_EQ(U32At(b, 156 + 4 * copy), 4096u);
        // A commit stores its map in clusters that the copy it replaces does not name, so the
        // run's first cluster differs from the previous round's.
        EXPECT_NE(first, previousFirst) << "each copy names its own map run";
        if (round >= 2) {
            // The copy left alone this round still names the map run that the previous round
            // wrote.
            EXPECT_EQ(U32At(b, 172 + 4 * (copy ^ 1)), previousFirst);
        }
        previousFirst = first;
    }
    s->Release();
}

TEST(CompoundFileFormat, NewRootReleasedUnusedWritesNothing)
{
    MemoryFile f;
    // Closing a root that created nothing makes no write and leaves the byte array empty.
    f.Close();
    EXPECT_EQ(f.bytes->Writes(), 0u);
    EXPECT_TRUE(f.bytes->Bytes().empty());
}

TEST(CompoundFileFormat, NamesCompareWithBitFiveMaskedOff)
{
    struct Case {
        char16_t a, b;
        bool equal;
    };
    // Bit 5 is 0x20: 'a' (0x61) and 'A' (0x41) differ only there, and so do 0x3B1 and 0x391.
    const Case cases[] = {
        { u'a', u'A', true },
        { u'z', u'Z', true },
        { u'\u00E9', u'\u00C9', true },
        { u'\u03B1', u'\u0391', true },
        { u'\u0430', u'\u0410', true },
        // Units that differ only in bit 5 compare equal whether they are letters or not.
        { u'[', u'{', true },
        { u'@', u'`', true },
        { u'1', u'\u0011', true },
        { u'\u00F7', u'\u00D7', true },
        // Case pairs further apart than bit 5 stay different.
        { u'\u0451', u'\u0401', false },
        { u'\u03C2', u'\u03A3', false },
        { u'a', u'b', false },
        { u'A', u'\u0141', false },
        { u'\uFF41', u'\uFF21', false },
    };
    // Pairs such as 0x451 ^ 0x401 = 0x50 and 0xFF41 ^ 0xFF21 = 0x60 set bits other than bit 5, so
    // they stay different.
    for (const Case& c : cases)
        EXPECT_EQ(KEL::NamesEqual(std::u16string(1, c.a), std::u16string(1, c.b)), c.equal)
            << std::hex << int(c.a) << " " << int(c.b);
    // Longer names fold unit by unit, and a difference in length alone makes two names unequal.
    EXPECT_TRUE(KEL::NamesEqual(u"Settings", u"sETTINGS"));
    EXPECT_FALSE(KEL::NamesEqual(u"Settings", u"Setting"));
}
