/*
 * Tests the reader on archives built in memory or in files by the test support's writers. The
 * common path is open_zip_memory or open_zip filling a ZipArchive with the end record's count,
 * offset and size; then start_directory_walk with next_entry, or find_entry, yields a ZipEntry;
 * then open_entry and read_entry stream its bytes through a ZipEntryReader, whose fault and ended
 * fields hold the outcome. Cases cover names with and without ASCII case, stored entries with
 * comments, an archive of no entries, reuse of one reader, the ByteReader view with a CRC fault,
 * and a pipe given as the archive.
 */
#include "package/zip_reader.h"

#include "package/zip_test_support.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tubewrap {
namespace {

// Only the four bytes of a local header's signature count: three bytes are too few, and an end
// record's signature alone means an archive of no entries, which is not taken as a package.
TEST(ZipReader, TellsAnArchiveByItsFirstFourBytes) {
    const struct {
        std::string head;
        bool zip;
    } cases[] = {
        {std::string("PK\x03\x04", 4), true},
        {std::string("PK\x03\x04\x14\x00", 6), true},
        {std::string("PK\x03", 3), false},
        {std::string("PK\x05\x06", 4), false}, // an archive without entries: no package
        {std::string("PK\x03\x05", 4), false},
        {"", false},
        {"solid part", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(begins_as_zip(c.head), c.zip) << c.head;
    }
}

// Only the letters A to Z fold, so pairs such as '[' and '{' that differ by 0x20 but are not
// letters stay different, and bytes above 0x7f are compared as they are.
TEST(ZipReader, ComparesNamesWithoutTheCaseOfAsciiLetters) {
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"3D/3dmodel.model", "3D/3dmodel.model", true},
        {"3D/3dmodel.model", "3d/3DMODEL.MODEL", true},
        {"[Content_Types].xml", "[content_types].XML", true},
        {"_rels/.rels", "_RELS/.RELS", true},
        {"3D/3dmodel.model", "3D/3dmodel.mode", false},
        {"a", "b", false},
        {"", "", true},
        {"@", "`", false},               // neighbours of the letters
        {"[", "{", false},               // 0x5b and 0x7b differ by the case bit only
        {"\xc3\x89", "\xc3\xa9", false}, // É and é: beyond ASCII, bytes as they are
    };
    for (const auto& c : cases) {
        // Each pair is checked in both orders, so the comparison must give the same answer either
        // way.
        EXPECT_EQ(same_name_ignoring_case(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(same_name_ignoring_case(c.b, c.a), c.same) << c.b << " " << c.a;
    }
}

// The directory's entries one at a time, as the hand-made archive of
// the writer's test has them.
TEST(ZipReader, WalksTheDirectory) {
    // The offsets add up as follows: each local header is 30 bytes plus a one-byte name, followed
    // by the data and a 16-byte descriptor. "a" takes 30+1+2+16 = 49, so "b" starts at 49; "b"
    // takes 30+1+7+16 = 54, so the directory starts at 103. The directory holds two 46-byte
    // headers, each with a one-byte name: 2 × 47 = 94.
    const std::string archive = write_archive({{"a", ""}, {"b", "hello"}});
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, archive));
    EXPECT_EQ(zip->entry_count, 2u);
    EXPECT_EQ(zip->directory_offset, 103u);
    EXPECT_EQ(zip->directory_size, 94u);
    ZipDirectoryWalk walk = start_directory_walk(*zip);
    ZipEntry entry;
    ASSERT_TRUE(next_entry(*zip, walk, entry));
    EXPECT_EQ(entry_name(entry), "a");
    // Method 8 is deflate and flag bit 0x08 marks a data descriptor, which is how write_archive
    // writes every entry.
    EXPECT_EQ(entry.method, 8);
    EXPECT_EQ(entry.flags, 8);
    // The CRC-32 of no bytes is 0, while the empty deflate stream still takes 2 bytes.
    EXPECT_EQ(entry.crc, 0u);
    EXPECT_EQ(entry.compressed_size, 2u);
    EXPECT_EQ(entry.uncompressed_size, 0u);
    EXPECT_EQ(entry.header_offset, 0u);
    ASSERT_TRUE(next_entry(*zip, walk, entry));
    EXPECT_EQ(entry_name(entry), "b");
    EXPECT_EQ(entry.crc, 0x3610a686u);
    EXPECT_EQ(entry.compressed_size, 7u);
    EXPECT_EQ(entry.uncompressed_size, 5u);
    EXPECT_EQ(entry.header_offset, 49u);
    // After the last entry the walk stops without a fault, and its index equals the entry count.
    EXPECT_FALSE(next_entry(*zip, walk, entry));
    EXPECT_EQ(walk.fault, ZipFault::none);
    EXPECT_EQ(walk.index, 2u);
}

TEST(ZipReader, FindsAnEntryByItsName) {
    // The last two names differ only in ASCII case, so an exact search must tell them apart, while
    // a search ignoring case must return the first one in directory order.
    const std::string archive = write_archive({{"[Content_Types].xml", "types"},
                                               {"_rels/.rels", "rels"},
                                               {"3D/3dmodel.model", "model"},
                                               {"3D/3DMODEL.model", "second"}});
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, archive));
    const struct {
        std::string name;
        NameMatch match;
        ZipFault fault;
        std::string bytes;
    } cases[] = {
        {"[Content_Types].xml", NameMatch::exact, ZipFault::none, "types"},
        {"_rels/.rels", NameMatch::exact, ZipFault::none, "rels"},
        {"3D/3dmodel.model", NameMatch::exact, ZipFault::none, "model"},
        {"3D/3DMODEL.model", NameMatch::exact, ZipFault::none, "second"},
        {"3d/3dmodel.MODEL", NameMatch::exact, ZipFault::no_such_entry, ""},
        // Without case, the first in the directory's order.
        {"3d/3dmodel.MODEL", NameMatch::ignoring_ascii_case, ZipFault::none, "model"},
        {"[CONTENT_TYPES].XML", NameMatch::ignoring_ascii_case, ZipFault::none, "types"},
        {"3D/3dmodel.mode", NameMatch::ignoring_ascii_case, ZipFault::no_such_entry, ""},
        {"/3D/3dmodel.model", NameMatch::exact, ZipFault::no_such_entry, ""},
        {"", NameMatch::exact, ZipFault::no_such_entry, ""},
        {std::string(zip_name_capacity + 5, 'x'), NameMatch::exact, ZipFault::no_such_entry, ""},
    };
    // One reader serves every case; open_entry must reset whatever the previous entry left in it.
    auto reader = std::make_unique<ZipEntryReader>();
    for (const auto& c : cases) {
        ZipEntry entry;
        ASSERT_EQ(find_entry(*zip, c.name, entry, c.match), c.fault) << c.name;
        if (c.fault != ZipFault::none) {
            continue;
        }
        ASSERT_TRUE(open_entry(*reader, *zip, entry));
        char buffer[64];
        const std::size_t n = read_entry(*reader, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.bytes) << c.name;
        // Once the bytes run out, a further read returns 0 and the reader is marked ended with no
        // fault.
        EXPECT_EQ(read_entry(*reader, buffer, sizeof buffer), 0u);
        EXPECT_EQ(reader->fault, ZipFault::none);
        EXPECT_TRUE(reader->ended);
    }
}

// Stored entries as other writers make them, with the sizes in the local
// header and no data descriptor, and an archive comment.
TEST(ZipReader, ReadsStoredEntries) {
    const std::vector<NamedBytes> entries = {
        {"one", "a stored entry"}, {"empty", ""}, {"noise", incompressible(100000, 3)}};
    // 0xffff is the largest comment the end record's 16-bit length can state. The last comment
    // checks that the reader does not take a signature inside the comment for the real end record.
    for (const std::string& comment :
         {std::string(), std::string("a comment"), std::string(0xffff, 'c'),
          // An end record of no entries as the comment: it reaches the end
          // exactly, but its directory is not before it.
          std::string("PK\x05\x06", 4) + std::string(18, '\0')}) {
        // Chunks of 1, 777 and 128 KiB read the entries across many buffer boundaries or in one
        // read.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{777}, std::size_t{1} << 17}) {
            const ReadBack back = read_archive_memory(stored_archive(entries, comment), chunk);
            EXPECT_EQ(back.fault, ZipFault::none) << comment.size();
            EXPECT_TRUE(back.entries == entries) << comment.size() << " " << chunk;
        }
    }
}

TEST(ZipReader, AnArchiveWithoutEntriesOpens) {
    const std::string empty("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, empty));
    EXPECT_EQ(zip->entry_count, 0u);
    ZipEntry entry;
    EXPECT_EQ(find_entry(*zip, "3D/3dmodel.model", entry), ZipFault::no_such_entry);
    EXPECT_EQ(write_archive({}), empty);
}

// The same entry read again, by the same reader, gives the same bytes.
TEST(ZipReader, AReaderCanBeUsedAgain) {
    const std::string model = repetitive_text(200000);
    const std::string archive =
        write_archive({{"3D/3dmodel.model", model}, {"other", incompressible(5000, 4)}});
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, archive));
    auto reader = std::make_unique<ZipEntryReader>();
    // The model is read a second time after another entry, so any state left over from "other"
    // would show up as different bytes.
    for (const char* name : {"3D/3dmodel.model", "other", "3D/3dmodel.model"}) {
        ZipEntry entry;
        ASSERT_EQ(find_entry(*zip, name, entry), ZipFault::none);
        ASSERT_TRUE(open_entry(*reader, *zip, entry));
        std::string read;
        char buffer[4096];
        while (const std::size_t n = read_entry(*reader, buffer, sizeof buffer)) {
            read.append(buffer, n);
        }
        EXPECT_EQ(reader->fault, ZipFault::none);
        // The byte count read must equal the size stated in the directory.
        EXPECT_EQ(read.size(), entry.uncompressed_size);
        if (entry_name(entry) == "3D/3dmodel.model") {
            EXPECT_TRUE(read == model);
        }
    }
}

// Through a ByteReader, as a text reader takes its input: the entry's
// bytes in order, then the end; a fault ends it with EIO.
TEST(ZipReader, AnEntryReadsAsAByteReader) {
    const std::string model = repetitive_text(100000);
    std::string archive = write_archive({{"3D/3dmodel.model", model}});
    for (const bool damaged : {false, true}) {
        if (damaged) {
            // The directory's CRC-32 of the entry, one off.
            const std::size_t directory = field_u32(archive, archive.size() - 22 + 16);
            set_u32(archive, directory + 16, field_u32(archive, directory + 16) ^ 1);
        }
        auto zip = std::make_unique<ZipArchive>();
        ASSERT_TRUE(open_zip_memory(*zip, archive));
        ZipEntry entry;
        ASSERT_EQ(find_entry(*zip, "3D/3dmodel.model", entry), ZipFault::none);
        auto reader = std::make_unique<ZipEntryReader>();
        ASSERT_TRUE(open_entry(*reader, *zip, entry));
        // The byte reader is told its capacity is 100 bytes, while the storage extends
        // read_padding bytes past that.
        std::vector<char> storage(100 + read_padding);
        ByteReader in = make_entry_byte_reader(*reader, storage.data(), 100);
        std::string read;
        for (;;) {
            // The amount asked for (1 to 37) and the amount taken (1 to 53) vary with the bytes
            // read so far, so refills land at many positions. For example, at 40 bytes read it
            // asks for 4 and takes up to 41 of what is available.
            const std::size_t have = ensure_available(in, 1 + read.size() % 37);
            if (have == 0) {
                break;
            }
            const std::size_t take = std::min<std::size_t>(have, 1 + read.size() % 53);
            read.append(in.buffer + in.pos, take);
            in.pos += take;
        }
        EXPECT_TRUE(in.at_end);
        EXPECT_EQ(peek_byte(in), -1);
        if (damaged) {
            EXPECT_EQ(in.error, EIO);
            EXPECT_EQ(reader->fault, ZipFault::crc_mismatch);
            // The CRC is only checked when the entry ends, so bytes may already have been handed
            // out before the EIO; the test asks only that no more than the model's bytes arrive.
            EXPECT_LE(read.size(), model.size());
        } else {
            EXPECT_EQ(in.error, 0);
            EXPECT_EQ(reader->fault, ZipFault::none);
            EXPECT_TRUE(read == model);
            // bytes_taken counts every byte consumed through the reader, so it must equal the
            // entry's whole size.
            EXPECT_EQ(bytes_taken(in), static_cast<long long>(model.size()));
        }
    }
}

TEST(ZipReader, ReadsFromAFileAsFromMemory) {
    const std::vector<NamedBytes> entries = {{"3D/3dmodel.model", repetitive_text(500000)},
                                             {"noise", incompressible(300000, 8)}};
    const std::string archive = write_archive(entries);
    const ScratchFile file(".zip");
    write_file(file.path, archive);
    // A chunk of 100 bytes forces many reads at offsets into the file; 64 KiB needs few.
    for (const std::size_t chunk : {std::size_t{100}, std::size_t{1} << 16}) {
        const ReadBack back = read_archive_file(file.path, chunk);
        EXPECT_EQ(back.fault, ZipFault::none);
        EXPECT_TRUE(back.entries == entries);
    }
}

#ifndef _WIN32
// A pipe cannot be read at offsets: the archive must be a file.
TEST(ZipReader, APipeIsNoArchiveFile) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto zip = std::make_unique<ZipArchive>();
    // open_zip reads at offsets, and a pipe's read end cannot be read at an offset. The failure is
    // reported as read_failed, with the system's ESPIPE kept in error.
    EXPECT_FALSE(open_zip(*zip, ends[0]));
    EXPECT_EQ(zip->fault, ZipFault::read_failed);
    EXPECT_EQ(zip->error, ESPIPE);
    ::close(ends[0]);
    ::close(ends[1]);
}
#endif

} // namespace
} // namespace tubewrap
