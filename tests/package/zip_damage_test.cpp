// Damaged archives: each gives its one fault, never a crash, a hang or
// bytes past what the directory says.
#include "package/zip_reader.h"

#include "package/zip_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// Keeps only the fault from read_archive_memory's result, so each check below compares one
// ZipFault value.
ZipFault fault_of(const std::string& archive) {
    return read_archive_memory(archive, 4096).fault;
}

// Cut anywhere, an archive loses its end record: every prefix that still
// begins like an archive is cut short, the empty one is no archive.
TEST(ZipDamage, EveryPrefixIsCutShort) {
    // The four layouts differ in where the reader must look for the end: deflated entries with an
    // empty one, ZIP64 records (the trailing 0 argument, as the ZIP64 test's offsets show), a
    // stored archive ending in a comment, and an archive with no entries at all.
    const std::vector<std::pair<const char*, std::string>> archives = {
        {"deflated", write_archive({{"a", ""}, {"b", "hello"}, {"c", repetitive_text(500)}})},
        {"ZIP64", write_archive({{"a", "hello"}, {"b", incompressible(100, 1)}}, 0)},
        {"stored, with a comment", stored_archive({{"one", "stored"}, {"two", ""}}, "comment")},
        {"no entries", write_archive({})},
    };
    for (const auto& [what, archive] : archives) {
        // The intact archive must read clean, so any cut_short below comes from the cut alone.
        ASSERT_EQ(fault_of(archive), ZipFault::none) << what;
        // The empty string is kept out of the prefix loop because it gives not_a_zip rather than
        // cut_short.
        EXPECT_EQ(fault_of(""), ZipFault::not_a_zip);
        // Every proper non-empty prefix is tried, down to one byte, and each must report
        // cut_short.
        for (std::size_t size = 1; size < archive.size(); ++size) {
            EXPECT_EQ(fault_of(archive.substr(0, size)), ZipFault::cut_short)
                << what << " cut to " << size << " of " << archive.size() << " bytes";
        }
    }
    // The same through a file, whose reads end short.
    const std::string& archive = archives[0].second;
    // One scratch file is rewritten for each size.
    const ScratchFile file(".zip");
    // The size steps by 7 to keep file writes few, and starts at 0 so the empty file's not_a_zip
    // is checked on this path too.
    for (std::size_t size = 0; size < archive.size(); size += 7) {
        write_file(file.path, archive.substr(0, size));
        EXPECT_EQ(read_archive_file(file.path).fault,
                  size == 0 ? ZipFault::not_a_zip : ZipFault::cut_short)
            << "cut to " << size;
    }
}

TEST(ZipDamage, OtherBytesAreNoArchive) {
    // 84 bytes is a binary STL's 80-byte header plus its 4-byte triangle count.
    std::string stl_head(84, '\0');
    stl_head.replace(0, 8, "tubewrap");
    // Two of these inputs, 100000 and 70000 bytes, are longer than any end record with the largest
    // comment can span (22 + 65535 bytes).
    for (const std::string& bytes : {std::string("solid part\nendsolid part\n"),
                                     std::string("PKZIP"), std::string("PK\x01\x02"), stl_head,
                                     incompressible(100000, 6), std::string(70000, '\0')}) {
        // The message is the size, since the bytes may be binary.
        EXPECT_EQ(fault_of(bytes), ZipFault::not_a_zip) << bytes.size();
    }
}

// A byte of an entry's data turned over: a stored entry's CRC-32 tells;
// a deflated one's stream breaks, ends at another length or has another
// CRC-32, wherever the byte is.
TEST(ZipDamage, AFlippedDataByteIsFound) {
    const std::string text = repetitive_text(3000);
    const std::string stored = stored_archive({{"s", text}});
    // The stored entry's data starts at 31: a 30-byte local header plus the one-byte name "s".
    // Every 13th byte is sampled.
    for (std::size_t at = 31; at < 31 + text.size(); at += 13) {
        std::string damaged = stored;
        // XOR with 0xff turns over every bit of the byte.
        damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
        EXPECT_EQ(fault_of(damaged), ZipFault::crc_mismatch) << at;
    }
    // Compressible text and incompressible bytes give deflate streams of different shapes.
    for (const std::string& bytes : {text, incompressible(2000, 7)}) {
        const std::string deflated = write_archive({{"d", bytes}});
        // With no comment the end record is the last 22 bytes; its offset 16 holds where the
        // directory begins.
        const std::size_t directory = field_u32(deflated, deflated.size() - 22 + 16);
        // Offset 20 of a directory header is the entry's compressed size, which bounds the loop
        // below.
        const std::size_t compressed = field_u32(deflated, directory + 20);
        for (std::size_t at = 31; at < 31 + compressed; ++at) {
            std::string damaged = deflated;
            damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
            const ZipFault fault = fault_of(damaged);
            // Where the flipped byte lands decides which check notices first, so any of the three
            // faults is accepted.
            EXPECT_TRUE(fault == ZipFault::crc_mismatch || fault == ZipFault::damaged_deflate ||
                        fault == ZipFault::size_mismatch)
                << "byte " << at << ": " << fault_name(fault);
        }
    }
}

// Offsets are found once in the intact archive and handed to every damage.
struct Places {
    std::size_t end;           // the end record
    std::size_t directory;     // the first directory header
    std::size_t second_header; // the second entry's directory header
    std::size_t second_local;  // the second entry's local header
};

struct Damage {
    const char* what;
    std::function<void(std::string&, const Places&)> damage;
    ZipFault fault;
};

// The sum wraps modulo 2^32, so a step of 0xffffffff lowers the field by one; the "one short" and
// "one less" cases below rely on this.
void add_u32(std::string& bytes, std::size_t offset, std::uint32_t step) {
    set_u32(bytes, offset, field_u32(bytes, offset) + step);
}

// Fields of the end record, the directory and the local headers, each
// made wrong in turn.
TEST(ZipDamage, EachDamagedFieldGivesItsFault) {
    // "first": 3000 bytes of text, deflated; "second": "hello".
    const std::string archive =
        write_archive({{"first", repetitive_text(3000)}, {"second", "hello"}});
    // Places is filled from the undamaged archive before any copy is changed.
    Places places{};
    places.end = archive.size() - 22;
    places.directory = field_u32(archive, places.end + 16);
    // A directory header is 46 fixed bytes plus the name; "first" has 5 bytes, so the second
    // header starts 51 bytes in.
    places.second_header = places.directory + 46 + 5;
    // Offset 42 of a directory header holds its local header's offset.
    places.second_local = field_u32(archive, places.second_header + 42);
    // These short aliases are captured by reference in the lambdas below.
    const std::size_t end = places.end;
    const std::size_t first = places.directory;
    const std::size_t second = places.second_header;
    const std::vector<Damage> damages = {
        {"the directory's offset one on",
         [&](std::string& a, const Places&) { add_u32(a, end + 16, 1); },
         ZipFault::damaged_directory},
        {"the directory's offset 0",
         [&](std::string& a, const Places&) { set_u32(a, end + 16, 0); },
         ZipFault::damaged_directory},
        {"the directory's offset past the end",
         [&](std::string& a, const Places&) { set_u32(a, end + 16, 0x7fffffff); },
         ZipFault::damaged_directory},
        {"the directory's size one short",
         [&](std::string& a, const Places&) { add_u32(a, end + 12, 0xffffffff); },
         ZipFault::damaged_directory},
        {"an entry more counted",
         [&](std::string& a, const Places&) {
             // Offsets 8 and 10 count entries on this disk and in all. Both are set to 3 so they
             // agree with each other but not with the two headers present.
             set_u16(a, end + 8, 3);
             set_u16(a, end + 10, 3);
         },
         ZipFault::damaged_directory},
        {"an entry fewer counted",
         [&](std::string& a, const Places&) {
             // Both counts are lowered to 1 together, so only the mismatch with the headers
             // remains.
             set_u16(a, end + 8, 1);
             set_u16(a, end + 10, 1);
         },
         ZipFault::damaged_directory},
        {"counts of this disk and of all that differ",
         [&](std::string& a, const Places&) { set_u16(a, end + 8, 1); },
         ZipFault::damaged_directory},
        {"a second disk", [&](std::string& a, const Places&) { set_u16(a, end + 4, 1); },
         ZipFault::split_archive},
        {"a comment longer than what follows",
         [&](std::string& a, const Places&) { set_u16(a, end + 20, 5); }, ZipFault::cut_short},
        {"a directory header's signature", [&](std::string& a, const Places&) { a[second] = 'Q'; },
         ZipFault::damaged_directory},
        {"a name running out of the directory",
         [&](std::string& a, const Places&) { set_u16(a, first + 28, 1000); },
         ZipFault::damaged_directory},
        {"an extra field running out of the directory",
         [&](std::string& a, const Places&) { set_u16(a, second + 30, 1); },
         ZipFault::damaged_directory},
        {"a local header's offset one on",
         [&](std::string& a, const Places&) { add_u32(a, second + 42, 1); },
         ZipFault::damaged_directory},
        {"a local header's offset in the directory",
         [&](std::string& a, const Places& p) {
             // The offset now points at a directory header, whose signature is not a local
             // header's.
             set_u32(a, second + 42, static_cast<std::uint32_t>(p.directory));
         },
         ZipFault::damaged_directory},
        {"a local header's signature",
         [&](std::string& a, const Places& p) { a[p.second_local + 1] = 'Q'; },
         ZipFault::damaged_directory},
        {"a local header's extra field reaching into the directory",
         [&](std::string& a, const Places&) { set_u16(a, 28, 0xffff); },
         ZipFault::damaged_directory},
        {"the CRC-32", [&](std::string& a, const Places&) { add_u32(a, first + 16, 1); },
         ZipFault::crc_mismatch},
        {"the size one more", [&](std::string& a, const Places&) { add_u32(a, first + 24, 1); },
         ZipFault::size_mismatch},
        {"the size one less",
         [&](std::string& a, const Places&) { add_u32(a, first + 24, 0xffffffff); },
         ZipFault::size_mismatch},
        {"the compressed size one less",
         [&](std::string& a, const Places&) { add_u32(a, first + 20, 0xffffffff); },
         ZipFault::damaged_deflate},
        {"the compressed size one more",
         [&](std::string& a, const Places&) { add_u32(a, first + 20, 1); },
         ZipFault::size_mismatch},
        {"a compressed size reaching into the directory",
         [&](std::string& a, const Places&) { set_u32(a, first + 20, 0x7fff0000); },
         ZipFault::damaged_directory},
        {"a size of all ones with no ZIP64 field",
         [&](std::string& a, const Places&) { set_u32(a, first + 24, 0xffffffff); },
         ZipFault::damaged_directory},
        {"method 12 (bzip2)", [&](std::string& a, const Places&) { set_u16(a, first + 10, 12); },
         ZipFault::unsupported_method},
        {"method 99 (AES)", [&](std::string& a, const Places&) { set_u16(a, first + 10, 99); },
         ZipFault::encrypted},
        {"the encryption flag",
         [&](std::string& a, const Places&) { set_u16(a, first + 8, 0x0009); },
         ZipFault::encrypted},
        {"the strong encryption flag",
         [&](std::string& a, const Places&) { set_u16(a, first + 8, 0x0048); },
         ZipFault::encrypted},
    };
    // Each damage is applied to a fresh copy, so exactly one field differs from the intact
    // archive.
    ASSERT_EQ(fault_of(archive), ZipFault::none);
    for (const Damage& d : damages) {
        std::string damaged = archive;
        d.damage(damaged, places);
        EXPECT_EQ(fault_of(damaged), d.fault) << d.what;
    }
}

// The ZIP64 records, damaged in turn.
TEST(ZipDamage, EachDamagedZip64FieldGivesItsFault) {
    // Entry "b" is empty.
    const std::string archive = write_archive({{"a", "hello"}, {"b", ""}}, 0);
    // The 20-byte ZIP64 locator sits just before the 22-byte end record, and the 56-byte ZIP64 end
    // record just before the locator.
    const std::size_t locator = archive.size() - 22 - 20;
    const std::size_t end64 = locator - 56;
    // Starting from the directory offset at end64 + 48, this skips 46 fixed bytes and the one-byte
    // name "a" to reach the first header's extra field, whose ID and size the last two damages
    // change.
    const std::size_t extra = field_u32(archive, end64 + 48) + 46 + 1;
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> damages = {
        {"the locator's offset one on", [&](std::string& a) { add_u32(a, locator + 8, 1); }},
        {"the ZIP64 end record's signature", [&](std::string& a) { a[end64 + 3] = 7; }},
        {"the ZIP64 end record's directory offset",
         [&](std::string& a) { add_u32(a, end64 + 48, 1); }},
        {"the ZIP64 end record's count",
         [&](std::string& a) {
             // The two entry counts are 8 bytes each. Changing both low halves keeps them equal to
             // each other but one more than the headers.
             add_u32(a, end64 + 24, 1);
             add_u32(a, end64 + 32, 1);
         }},
        {"a ZIP64 field too short for its values",
         [&](std::string& a) { set_u16(a, extra + 2, 8); }},
        {"no ZIP64 field where the sizes ask for one",
         [&](std::string& a) { set_u16(a, extra, 0x5455); }},
    };
    ASSERT_EQ(fault_of(archive), ZipFault::none);
    for (const auto& [what, damage] : damages) {
        std::string damaged = archive;
        damage(damaged);
        EXPECT_EQ(fault_of(damaged), ZipFault::damaged_directory) << what;
    }
    // These four fields are the locator's disk number and disk total, and the ZIP64 end record's
    // disk number and directory disk. Setting any of them to 2 must read as a split archive.
    for (const std::size_t disk_field : {locator + 4, locator + 16, end64 + 16, end64 + 20}) {
        std::string damaged = archive;
        set_u32(damaged, disk_field, 2);
        EXPECT_EQ(fault_of(damaged), ZipFault::split_archive) << disk_field;
    }
}

// A stored entry whose sizes differ cannot be; its CRC-32 is checked.
TEST(ZipDamage, StoredEntriesHaveEqualSizes) {
    const std::string archive = stored_archive({{"s", "stored bytes"}});
    const std::size_t directory = field_u32(archive, archive.size() - 22 + 16);
    std::string damaged = archive;
    // A compressed size one more than the uncompressed size is impossible for a stored entry.
    add_u32(damaged, directory + 20, 1);
    EXPECT_EQ(fault_of(damaged), ZipFault::size_mismatch);
    damaged = archive;
    add_u32(damaged, directory + 16, 1);
    EXPECT_EQ(fault_of(damaged), ZipFault::crc_mismatch);
}

// An entry whose deflate data holds far more than its directory size
// gives no more than that size, then the fault.
TEST(ZipDamage, NoMoreBytesThanTheDirectorySays) {
    // 10 MiB of zeros deflates to under a hundredth of that, as asserted next.
    std::string archive = write_archive({{"bomb", std::string(10 << 20, '\0')}});
    const std::size_t directory = field_u32(archive, archive.size() - 22 + 16);
    ASSERT_LT(field_u32(archive, directory + 20), 100000u); // a hundredth
    // Only the directory's uncompressed size is lowered, to 1000, while the stream still inflates
    // to 10 MiB.
    set_u32(archive, directory + 24, 1000);
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, archive));
    ZipEntry entry;
    // The entry is taken from the directory, so it carries the lowered size.
    ASSERT_EQ(find_entry(*zip, "bomb", entry), ZipFault::none);
    auto reader = std::make_unique<ZipEntryReader>();
    ASSERT_TRUE(open_entry(*reader, *zip, entry));
    std::size_t given = 0;
    // One 64 KiB read could pass 1000 bytes by itself, so the cap must come from the reader.
    char buffer[1 << 16];
    // Reading goes on until read_entry returns 0.
    while (const std::size_t n = read_entry(*reader, buffer, sizeof buffer)) {
        given += n;
    }
    // The fault is kept on the reader rather than returned by read_entry.
    EXPECT_EQ(reader->fault, ZipFault::size_mismatch);
    EXPECT_LE(given, 1000u);
}

} // namespace
} // namespace tubewrap
