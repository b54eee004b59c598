#include "package/zip_writer.h"

#include "package/zip_test_support.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

std::string bytes_of(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

// Two entries, worked out by hand from the format: "a" empty (deflate's
// empty final block, 03 00) and "b" holding "hello" (raw deflate cb 48
// cd c9 c9 07 00, CRC-32 3610a686), each a local header with flag 8 and
// the fixed 1980-01-01 date (0x0021), then a 16-byte data descriptor;
// the directory at 103 (94 bytes), made by version 4.5 on MS-DOS.
TEST(ZipWriter, WritesTheLayoutWorkedOutByHand) {
    const std::string wanted = bytes_of({
        // local header of "a", at 0
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21, 0x00, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 'a',                    //
        0x03, 0x00,                                                                         //
        0x50, 0x4b, 0x07, 0x08, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0,                      //
        // local header of "b", at 49
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21, 0x00, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 'b',                    //
        0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00,                                           //
        0x50, 0x4b, 0x07, 0x08, 0x86, 0xa6, 0x10, 0x36, 0x07, 0, 0, 0, 0x05, 0, 0, 0,       //
        // directory, at 103
        0x50, 0x4b, 0x01, 0x02, 0x2d, 0x00, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, //
        0x21, 0x00, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0,    //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a',                                                  //
        0x50, 0x4b, 0x01, 0x02, 0x2d, 0x00, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, //
        0x21, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x07, 0, 0, 0, 0x05, 0, 0, 0, 0x01, 0x00, 0, 0, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x31, 0, 0, 0, 'b',                                   //
        // end record: 2 entries, directory of 94 bytes at 103
        0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0x02, 0x00, 0x02, 0x00, 0x5e, 0, 0, 0, 0x67, 0, //
        0, 0, 0, 0,                                                                         //
    });
    EXPECT_EQ(write_archive({{"a", ""}, {"b", "hello"}}), wanted);
}

// The bytes depend on the entries alone: not on how their bytes were
// split into writes (byte by byte, in odd pieces, or in one write larger
// than the entry's buffer, which goes straight to deflate).
TEST(ZipWriter, TheSameEntriesGiveTheSameBytesHoweverTheyAreWritten) {
    const std::vector<NamedBytes> entries = {
        {"3D/3dmodel.model", repetitive_text(300000)},
        {"Metadata/thumbnail.png", incompressible(70000, 5)},
    };
    const std::string whole = write_archive(entries, zip32_limit, 1 << 20);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    zip_writer_buffer_size, zip_writer_buffer_size + 1}) {
        EXPECT_EQ(write_archive(entries, zip32_limit, piece), whole) << "pieces of " << piece;
    }
    const ReadBack back = read_archive_memory(whole);
    EXPECT_EQ(back.fault, ZipFault::none);
    EXPECT_EQ(back.entries, entries);
}

struct RoundTrip {
    const char* what;
    std::vector<NamedBytes> entries;
    std::size_t piece;
};

// What the writer writes, the reader reads back, entry for entry, in
// chunks of any size.
TEST(ZipWriter, ItsArchivesReadBack) {
    const std::vector<RoundTrip> trips = {
        {"one small entry", {{"[Content_Types].xml", "<Types/>"}}, 4096},
        {"an empty entry", {{"empty", ""}}, 4096},
        {"an empty entry among others", {{"a", "x"}, {"b", ""}, {"c", "zz"}}, 4096},
        {"the three parts of a package",
         {{"[Content_Types].xml", repetitive_text(700)},
          {"_rels/.rels", repetitive_text(300)},
          {"3D/3dmodel.model", repetitive_text(50000)}},
         333},
        {"incompressible bytes", {{"noise", incompressible(200000, 1)}}, 4096},
        {"a name beyond ASCII", {{"3D/Textur\xc3\xa9.png", "bytes"}}, 4096},
        {"several MB streamed in pieces", {{"3D/3dmodel.model", repetitive_text(6 << 20)}}, 65537},
        {"sixteen entries, the most it keeps", {}, 4096},
    };
    for (RoundTrip trip : trips) {
        if (trip.entries.empty()) {
            for (std::size_t i = 0; i < zip_writer_entry_limit; ++i) {
                trip.entries.push_back({numbered("part", i), repetitive_text(i * 100)});
            }
        }
        const std::string archive = write_archive(trip.entries, zip32_limit, trip.piece);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
            if (chunk == 1 && archive.size() > 100000) {
                continue; // a byte at a time is for the small ones
            }
            const ReadBack back = read_archive_memory(archive, chunk);
            EXPECT_EQ(back.fault, ZipFault::none) << trip.what;
            EXPECT_TRUE(back.entries == trip.entries) << trip.what << ", chunks of " << chunk;
        }
    }
}

// Into a file through a descriptor, as the tool writes it, and back
// through the file's descriptor.
TEST(ZipWriter, WritesIntoAFile) {
    const ScratchFile file(".zip");
    const std::vector<NamedBytes> entries = {{"3D/3dmodel.model", repetitive_text(3 << 20)},
                                             {"Metadata/noise", incompressible(1 << 20, 9)}};
    ReplacementFile output;
    ASSERT_EQ(begin_replacement(output, file.path.string().c_str(), TemporaryKind::named), 0);
    auto storage = std::make_unique<WriteStorage>();
    ByteWriter out = make_fd_writer(output.fd, *storage);
    auto zip = std::make_unique<ZipWriter>();
    start_zip(*zip, out);
    for (const auto& [name, bytes] : entries) {
        ByteWriter* entry = start_entry(*zip, name);
        ASSERT_NE(entry, nullptr);
        for (std::size_t at = 0; at < bytes.size(); at += 10000) {
            write_bytes(*entry, bytes.data() + at, std::min<std::size_t>(10000, bytes.size() - at));
        }
        ASSERT_TRUE(finish_entry(*zip));
    }
    ASSERT_TRUE(finish_zip(*zip));
    ASSERT_EQ(finish_replacement(output), 0);
    const ReadBack back = read_archive_file(file.path, 65536);
    EXPECT_EQ(back.fault, ZipFault::none);
    EXPECT_TRUE(back.entries == entries);
    EXPECT_EQ(read_file_bytes(file.path), write_archive(entries));
}

// Forced into the ZIP64 form, every size and offset is in the directory's
// extra field and the end records point to the directory through the
// ZIP64 end record; the reader follows them to the same entries.
TEST(ZipWriter, ForcedZip64HasItsRecordsWhereTheFormatPutsThem) {
    const std::vector<NamedBytes> entries = {{"a", "hello"}, {"b", ""}};
    const std::string archive = write_archive(entries, 0);
    ASSERT_GT(archive.size(), 98u);
    const auto at = [&](std::size_t offset) {
        return reinterpret_cast<const unsigned char*>(archive.data()) + offset;
    };
    const std::size_t end = archive.size() - 22;
    const std::size_t locator = end - 20;
    const std::size_t end64 = locator - 56;
    EXPECT_EQ(archive.substr(end, 4), "PK\x05\x06");
    EXPECT_EQ(archive.substr(locator, 4), "PK\x06\x07");
    EXPECT_EQ(archive.substr(end64, 4), "PK\x06\x06");
    EXPECT_EQ(get_u64(at(locator + 8)), end64);
    // The end record's counts, size and offset are all ones.
    EXPECT_EQ(archive.substr(end + 8, 12), std::string(12, '\xff'));
    EXPECT_EQ(get_u64(at(end64 + 32)), 2u);
    const std::uint64_t directory = get_u64(at(end64 + 48));
    EXPECT_EQ(directory + get_u64(at(end64 + 40)), end64);
    // The first directory header: version 4.5 needed, 32-bit fields all
    // ones, a 28-byte extra field (id 1, 24 bytes: 5, 7, 0).
    EXPECT_EQ(archive.substr(directory, 4), "PK\x01\x02");
    EXPECT_EQ(get_u16(at(directory + 6)), 45);
    EXPECT_EQ(get_u32(at(directory + 20)), 0xffffffffu);
    EXPECT_EQ(get_u32(at(directory + 24)), 0xffffffffu);
    EXPECT_EQ(get_u32(at(directory + 42)), 0xffffffffu);
    EXPECT_EQ(get_u16(at(directory + 30)), 28);
    const std::size_t extra = directory + 46 + 1;
    EXPECT_EQ(get_u16(at(extra)), 1);
    EXPECT_EQ(get_u16(at(extra + 2)), 24);
    EXPECT_EQ(get_u64(at(extra + 4)), 5u);  // uncompressed
    EXPECT_EQ(get_u64(at(extra + 12)), 7u); // compressed
    EXPECT_EQ(get_u64(at(extra + 20)), 0u); // local header offset
    // The data descriptor after "hello"'s 7 bytes has 8-byte sizes.
    const std::size_t descriptor = 30 + 1 + 7;
    EXPECT_EQ(archive.substr(descriptor, 4), "PK\x07\x08");
    EXPECT_EQ(get_u64(at(descriptor + 8)), 7u);
    EXPECT_EQ(get_u64(at(descriptor + 16)), 5u);
    EXPECT_EQ(archive.substr(descriptor + 24, 4), "PK\x03\x04");

    const ReadBack back = read_archive_memory(archive);
    EXPECT_EQ(back.fault, ZipFault::none);
    EXPECT_TRUE(back.entries == entries);
}

// Only what passes the limit takes the ZIP64 form: here the second
// entry's offset and the directory's, not the sizes.
TEST(ZipWriter, Zip64OnlyForTheValuesPastTheLimit) {
    const std::vector<NamedBytes> entries = {{"first", incompressible(300, 2)}, {"second", "x"}};
    // Deflate stores the 300 bytes in a 305-byte block: both sizes stay
    // under 340, the second entry's offset (356) and the directory's do not.
    const std::string archive = write_archive(entries, 340);
    const auto at = [&](std::size_t offset) {
        return reinterpret_cast<const unsigned char*>(archive.data()) + offset;
    };
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(archive.substr(end - 20, 4), "PK\x06\x07");
    EXPECT_EQ(get_u16(at(end + 10)), 2);           // the count fits
    EXPECT_EQ(get_u32(at(end + 16)), 0xffffffffu); // the directory's offset does not
    const std::uint64_t directory = get_u64(at(end - 20 - 56 + 48));
    // "first": no extra field; "second": its offset alone (8 bytes).
    EXPECT_EQ(get_u32(at(directory + 20)), 305u);
    EXPECT_EQ(get_u16(at(directory + 30)), 0);
    const std::size_t second = directory + 46 + 5;
    EXPECT_EQ(archive.substr(second, 4), "PK\x01\x02");
    EXPECT_EQ(get_u16(at(second + 30)), 12);
    EXPECT_EQ(get_u32(at(second + 20)), 3u);
    EXPECT_EQ(get_u32(at(second + 42)), 0xffffffffu);
    EXPECT_EQ(get_u64(at(second + 46 + 6 + 4)), 30u + 5 + 305 + 16);

    const ReadBack back = read_archive_memory(archive);
    EXPECT_EQ(back.fault, ZipFault::none);
    EXPECT_TRUE(back.entries == entries);
}

struct Misuse {
    const char* what;
    ZipWriteFault fault;
};

// Each misuse fails with its fault, and every call after it fails too.
TEST(ZipWriter, RefusesWhatItCannotWrite) {
    std::string archive;
    const auto fresh = [&](ZipWriter& zip, ByteWriter& out) {
        archive.clear();
        start_zip(zip, out);
    };
    {
        ByteWriter out = make_capture_writer(archive, 256);
        auto zip = std::make_unique<ZipWriter>();
        fresh(*zip, out);
        for (std::size_t i = 0; i < zip_writer_entry_limit; ++i) {
            ASSERT_NE(start_entry(*zip, numbered("e", i)), nullptr);
            ASSERT_TRUE(finish_entry(*zip));
        }
        EXPECT_EQ(start_entry(*zip, "one too many"), nullptr);
        EXPECT_EQ(zip->fault, ZipWriteFault::too_many_entries);
        EXPECT_FALSE(finish_zip(*zip));
    }
    const std::vector<std::pair<Misuse, void (*)(ZipWriter&)>> cases = {
        {{"an empty name", ZipWriteFault::bad_name},
         [](ZipWriter& zip) { EXPECT_EQ(start_entry(zip, ""), nullptr); }},
        {{"a name too long", ZipWriteFault::bad_name},
         [](ZipWriter& zip) {
             EXPECT_EQ(start_entry(zip, std::string(zip_name_capacity + 1, 'n')), nullptr);
         }},
        {{"finishing no entry", ZipWriteFault::no_entry_open},
         [](ZipWriter& zip) { EXPECT_FALSE(finish_entry(zip)); }},
        {{"an entry inside an entry", ZipWriteFault::entry_open},
         [](ZipWriter& zip) {
             EXPECT_NE(start_entry(zip, "a"), nullptr);
             EXPECT_EQ(start_entry(zip, "b"), nullptr);
         }},
        {{"finishing the archive inside an entry", ZipWriteFault::entry_open},
         [](ZipWriter& zip) {
             EXPECT_NE(start_entry(zip, "a"), nullptr);
             EXPECT_FALSE(finish_zip(zip));
         }},
        {{"an entry after the end", ZipWriteFault::already_finished},
         [](ZipWriter& zip) {
             EXPECT_TRUE(finish_zip(zip));
             EXPECT_EQ(start_entry(zip, "late"), nullptr);
         }},
    };
    for (const auto& [misuse, act] : cases) {
        ByteWriter out = make_capture_writer(archive, 256);
        auto zip = std::make_unique<ZipWriter>();
        fresh(*zip, out);
        act(*zip);
        EXPECT_EQ(zip->fault, misuse.fault) << misuse.what;
        EXPECT_EQ(start_entry(*zip, "after"), nullptr) << misuse.what;
        EXPECT_FALSE(finish_zip(*zip)) << misuse.what;
        EXPECT_EQ(zip->fault, misuse.fault) << misuse.what; // the first fault stays
    }
    // The longest name it takes is fine.
    ByteWriter out = make_capture_writer(archive, 256);
    auto zip = std::make_unique<ZipWriter>();
    fresh(*zip, out);
    EXPECT_NE(start_entry(*zip, std::string(zip_name_capacity, 'n')), nullptr);
    EXPECT_TRUE(finish_entry(*zip));
    EXPECT_TRUE(finish_zip(*zip));
}

// Begun again, after a finished archive or an abandoned one, a writer
// writes what a new one would.
TEST(ZipWriter, BeginsAnotherArchive) {
    const std::string wanted = write_archive({{"a", ""}, {"b", "hello"}});
    auto zip = std::make_unique<ZipWriter>();
    for (const bool abandon : {false, true, false}) {
        std::string archive;
        ByteWriter out = make_capture_writer(archive, 256);
        start_zip(*zip, out);
        ASSERT_NE(start_entry(*zip, "a"), nullptr);
        ASSERT_TRUE(finish_entry(*zip));
        write_text(*start_entry(*zip, "b"), "hello");
        if (abandon) {
            EXPECT_EQ(start_entry(*zip, "c"), nullptr); // a fault, mid-entry
            continue;
        }
        ASSERT_TRUE(finish_entry(*zip));
        ASSERT_TRUE(finish_zip(*zip));
        EXPECT_EQ(archive, wanted);
    }
}

// A destination that fails (a full disk) fails the archive with its errno,
// wherever the failure comes: in an entry's data or in the directory.
TEST(ZipWriter, ADestinationThatFailsFailsTheArchive) {
    struct FullAfter {
        std::size_t room;
    };
    const ByteSink fills_up = [](void* context, const char* /*bytes*/, std::size_t size) {
        auto& full = *static_cast<FullAfter*>(context);
        if (size > full.room) {
            return ENOSPC;
        }
        full.room -= size;
        return 0;
    };
    const std::string text = repetitive_text(400000);
    const std::size_t complete = write_archive({{"model", text}}).size();
    for (const std::size_t room :
         {std::size_t{0}, std::size_t{40}, std::size_t{5000}, complete - 30, complete - 1}) {
        FullAfter full{room};
        char storage[64];
        ByteWriter out = make_sink_writer(fills_up, &full, storage, sizeof storage);
        auto zip = std::make_unique<ZipWriter>();
        start_zip(*zip, out);
        ByteWriter* entry = start_entry(*zip, "model");
        if (entry != nullptr) {
            write_text(*entry, text);
            finish_entry(*zip);
        }
        EXPECT_FALSE(finish_zip(*zip)) << "room " << room;
        EXPECT_EQ(zip->fault, ZipWriteFault::output_failed) << "room " << room;
        EXPECT_EQ(out.error, ENOSPC) << "room " << room;
    }
    FullAfter enough{complete};
    char storage[64];
    ByteWriter out = make_sink_writer(fills_up, &enough, storage, sizeof storage);
    auto zip = std::make_unique<ZipWriter>();
    start_zip(*zip, out);
    write_text(*start_entry(*zip, "model"), text);
    EXPECT_TRUE(finish_entry(*zip));
    EXPECT_TRUE(finish_zip(*zip));
    EXPECT_EQ(enough.room, 0u);
}

} // namespace
} // namespace tubewrap
