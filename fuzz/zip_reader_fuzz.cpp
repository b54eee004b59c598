// Any bytes opened as a ZIP archive: every entry is walked, found again
// by its name and read, in chunks of a size the input picks and through a
// ByteReader; a read never gives more than asked nor more than the
// directory's size, a clean end gives exactly that size, and both ways
// give the same bytes and the same fault. What reads cleanly, the writer
// writes again, and the reader reads that back unchanged.
#include "package/zip_reader.h"
#include "package/zip_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tubewrap::ZipFault;

// Aborting rather than returning makes the fuzzer keep the input as a crash; the reason is printed
// to standard error first.
[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// Enough to meet every path on the short inputs the fuzzer makes, few
// enough that a hostile count of entries cannot take long.
constexpr std::uint64_t entries_read = 64;
// Caps how much of each entry is kept for comparing. Reads go on past it, so the size checks still
// see every byte, but the text stops growing, and such an entry is not written again.
constexpr std::size_t bytes_kept = std::size_t{1} << 20;

// One way of reading one entry: its fault, and its first bytes up to about bytes_kept.
struct Read {
    ZipFault fault = ZipFault::none;
    std::string bytes;
};

// Reads the entry with read_entry in chunks of `chunk` bytes. It checks each step against the
// directory's uncompressed size, and checks again at the end.
Read read_in_chunks(const tubewrap::ZipArchive& archive, const tubewrap::ZipEntry& entry,
                    std::size_t chunk) {
    Read read;
    auto reader = std::make_unique<tubewrap::ZipEntryReader>();
    if (!tubewrap::open_entry(*reader, archive, entry)) {
        read.fault = reader->fault;
        if (read.fault == ZipFault::none) {
            fail("an entry did not open, with no fault");
        }
        return read;
    }
    std::vector<char> buffer(chunk);
    // A zero count ends the loop, both at the entry's end and on a fault; which one it was is in
    // reader->fault.
    while (const std::size_t n = tubewrap::read_entry(*reader, buffer.data(), chunk)) {
        // `given` is the running total handed out so far, so it must never pass the size the
        // directory gives.
        if (n > chunk || reader->given > entry.uncompressed_size) {
            fail("a read gave more than asked, or more than the directory's size");
        }
        // The check comes before the append, so the kept text can pass bytes_kept by less than one
        // chunk.
        if (read.bytes.size() < bytes_kept) {
            read.bytes.append(buffer.data(), n);
        }
    }
    read.fault = reader->fault;
    // Without a fault, the reader must have reached its end having given exactly the directory's
    // size; an entry cut short would break this.
    if (read.fault == ZipFault::none &&
        (!reader->ended || reader->given != entry.uncompressed_size)) {
        fail("a clean end gave another size than the directory's");
    }
    return read;
}

Read read_through_byte_reader(const tubewrap::ZipArchive& archive,
                              const tubewrap::ZipEntry& entry) {
    Read read;
    auto reader = std::make_unique<tubewrap::ZipEntryReader>();
    if (!tubewrap::open_entry(*reader, archive, entry)) {
        read.fault = reader->fault;
        return read;
    }
    // Space for 61 bytes and the padding a ByteReader needs after its buffer. The odd size makes
    // its refills fall at other offsets than the chunked read's.
    std::vector<char> storage(61 + tubewrap::read_padding);
    tubewrap::ByteReader in = tubewrap::make_entry_byte_reader(*reader, storage.data(), 61);
    // Each turn takes all that is buffered by moving pos to end, so the next ensure_available must
    // refill.
    while (tubewrap::ensure_available(in, 61) > 0) {
        if (read.bytes.size() < bytes_kept) {
            read.bytes.append(in.buffer + in.pos, in.end - in.pos);
        }
        in.pos = in.end;
    }
    read.fault = reader->fault;
    // The ByteReader's error flag and the entry's fault must be set together or not at all.
    if ((in.error != 0) != (read.fault != ZipFault::none)) {
        fail("the ByteReader's error and the entry's fault disagree");
    }
    return read;
}

// Writes the clean entries into a new archive in order, reopens it, and walks it. The walk must
// give the same names and bytes, in the same order and count.
void write_again(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string archive;
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(archive, 4096);
    auto zip = std::make_unique<tubewrap::ZipWriter>();
    tubewrap::start_zip(*zip, out);
    for (const auto& [name, bytes] : entries) {
        tubewrap::ByteWriter* entry = tubewrap::start_entry(*zip, name);
        if (entry == nullptr) {
            fail("the writer refused an entry the reader read");
        }
        tubewrap::write_bytes(*entry, bytes.data(), bytes.size());
        tubewrap::finish_entry(*zip);
    }
    if (!tubewrap::finish_zip(*zip)) {
        fail("the writer failed");
    }
    auto again = std::make_unique<tubewrap::ZipArchive>();
    if (!tubewrap::open_zip_memory(*again, archive)) {
        fail("the written archive did not open");
    }
    tubewrap::ZipDirectoryWalk walk = tubewrap::start_directory_walk(*again);
    tubewrap::ZipEntry entry;
    std::size_t index = 0;
    while (tubewrap::next_entry(*again, walk, entry)) {
        // The index check comes first, so an extra entry in the rewritten archive is caught before
        // entries[index] is read.
        if (index == entries.size() || tubewrap::entry_name(entry) != entries[index].first ||
            read_in_chunks(*again, entry, 4096).bytes != entries[index].second) {
            fail("the written archive reads back otherwise");
        }
        ++index;
    }
    if (walk.fault != ZipFault::none || index != entries.size()) {
        fail("the written archive's directory reads back otherwise");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The chunk size runs from 1 to 97 and comes from the input's last byte, which is also part of
    // the archive. For example, a last byte of 200 gives 200 % 97 = 6, so the chunk is 7; an empty
    // input gives 1.
    const std::size_t chunk = size > 0 ? 1 + data[size - 1] % 97 : 1;
    auto archive = std::make_unique<tubewrap::ZipArchive>();
    if (!tubewrap::open_zip_memory(*archive, bytes)) {
        if (archive->fault == ZipFault::none) {
            fail("an archive did not open, with no fault");
        }
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> clean;
    bool all_clean = true;
    tubewrap::ZipDirectoryWalk walk = tubewrap::start_directory_walk(*archive);
    tubewrap::ZipEntry entry;
    // At most entries_read entries are walked, however many the directory claims.
    while (walk.index < entries_read && tubewrap::next_entry(*archive, walk, entry)) {
        const Read read = read_in_chunks(*archive, entry, chunk);
        const Read through = read_through_byte_reader(*archive, entry);
        // Both reads must end in the same fault. Their bytes are compared only when that fault is
        // none.
        if (read.fault != through.fault ||
            (read.fault == ZipFault::none && read.bytes != through.bytes)) {
            fail("the two ways of reading an entry disagree");
        }
        // By its name, the walk finds it again (or an earlier one of that name).
        const std::string name(tubewrap::entry_name(entry));
        tubewrap::ZipEntry found;
        const ZipFault lookup = tubewrap::find_entry(*archive, name, found);
        // Only names that fit zip_name_capacity must be found again.
        if (entry.name_size <= tubewrap::zip_name_capacity && lookup != ZipFault::none) {
            fail("an entry of the directory was not found by its name");
        }
        // An entry goes into the rewrite only if it read cleanly, has a non-empty name that fits,
        // was kept whole and fits the writer's entry limit. Any other entry stops the rewrite.
        if (read.fault == ZipFault::none && !name.empty() &&
            entry.name_size <= tubewrap::zip_name_capacity && read.bytes.size() < bytes_kept &&
            clean.size() < tubewrap::zip_writer_entry_limit) {
            clean.emplace_back(name, read.bytes);
        } else {
            all_clean = false;
        }
    }
    // The rewrite happens only when every walked entry qualified and the directory walk itself
    // ended without a fault.
    if (all_clean && walk.fault == ZipFault::none) {
        write_again(clean);
    }
    return 0;
}
