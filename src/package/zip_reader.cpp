/*
 * Reads ZIP archives held in a file descriptor or in memory. open_zip and open_zip_memory find the
 * end record and its ZIP64 form, and record where the central directory lies; a fault, if any,
 * stays in the archive. next_entry walks the directory one header at a time, checking each against
 * the recorded size and count, and find_entry uses it to match a name exactly or ignoring ASCII
 * case. open_entry checks an entry's local header and placement; read_entry then yields the bytes,
 * stored or inflated through zlib, and checks sizes and CRC-32 at the end. Small header reads go
 * through the archive's window, so a pointer from window_at holds only until the next call that
 * may reload it.
 */
#include "package/zip_reader.h"

#include "platform/os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tubewrap {

namespace {

constexpr int inflate_window_bits = -15; // raw deflate: the framing is ZIP's
// AES and other strong encryption use this method number.
constexpr std::uint16_t zip_method_aes = 99;
// What one call hands zlib, whose counts are 32-bit.
constexpr std::size_t inflate_chunk = std::size_t{1} << 30;

// Reads bytes of the archive at the offset: ZipFault::none with all of
// them, cut_short where the archive ends first, or read_failed.
ZipFault read_exactly(const ZipArchive& archive, std::uint64_t offset, unsigned char* bytes,
                      std::size_t size, int& error) {
    // Compared as size against the bytes left rather than offset + size against the total, so a
    // huge offset or size cannot wrap around and pass.
    if (offset > archive.size || size > archive.size - offset) {
        return ZipFault::cut_short;
    }
    // A negative fd marks an archive held in memory: reset sets -1 and open_zip_memory leaves it
    // so.
    if (archive.fd < 0) {
        std::memcpy(bytes, archive.memory + offset, size);
        return ZipFault::none;
    }
    // read_at may return fewer bytes than asked, so the loop advances until all are in; a negative
    // result carries the error number negated.
    while (size > 0) {
        const long n = read_at(archive.fd, static_cast<long long>(offset),
                               reinterpret_cast<char*>(bytes), size);
        if (n < 0) {
            error = static_cast<int>(-n);
            return ZipFault::read_failed;
        }
        if (n == 0) {
            return ZipFault::cut_short; // the file shrank since it was opened
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return ZipFault::none;
}

// The archive's bytes [offset, offset + size) in its window, read there if
// they are not yet; size is at most the window's. Null on a fault, which
// `fault` then says.
const unsigned char* window_at(ZipArchive& archive, std::uint64_t offset, std::size_t size,
                               ZipFault& fault) {
    // Hits when the whole range already lies inside the window; written with subtractions from
    // window_offset so no sum can overflow.
    if (offset >= archive.window_offset && offset - archive.window_offset <= archive.window_size &&
        size <= archive.window_size - (offset - archive.window_offset)) {
        return archive.window + (offset - archive.window_offset);
    }
    if (offset > archive.size || size > archive.size - offset) {
        fault = ZipFault::cut_short;
        return nullptr;
    }
    // Loads a full window from the offset, or up to the archive's end, so later nearby requests
    // need no read; for example, at offset 100 of a 150-byte archive it loads 50 bytes.
    const std::size_t load = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof archive.window, archive.size - offset));
    // Emptied before reading, so a failed read leaves no window claiming the partly overwritten
    // bytes.
    archive.window_size = 0;
    fault = read_exactly(archive, offset, archive.window, load, archive.error);
    if (fault != ZipFault::none) {
        return nullptr;
    }
    archive.window_offset = offset;
    archive.window_size = load;
    return archive.window;
}

// Whether the first bytes are those an archive begins with, as far as
// there are any: a local header, or the end record of an empty archive.
bool begins_like_an_archive(const unsigned char* head, std::size_t size) {
    // Compares only the bytes that exist: a 2-byte file "PK" still counts as a beginning archive,
    // giving cut_short rather than not_a_zip.
    const std::size_t n = std::min<std::size_t>(size, 4);
    return n > 0 &&
           (std::memcmp(head, "PK\x03\x04", n) == 0 || std::memcmp(head, "PK\x05\x06", n) == 0);
}

// Where the ZIP64 end record says the directory is, for the end record at
// end_offset that has its locator just before it. Returns the fault, none
// if the records hold together.
ZipFault read_zip64_end(ZipArchive& archive, std::uint64_t end_offset) {
    ZipFault fault = ZipFault::none;
    const unsigned char* locator =
        window_at(archive, end_offset - zip64_locator_size, zip64_locator_size, fault);
    if (locator == nullptr) {
        return fault;
    }
    // The locator holds the disk of the ZIP64 end record at 4, that record's offset at 8 and the
    // total number of disks at 16.
    const std::uint32_t end64_disk = get_u32(locator + 4);
    const std::uint64_t end64_offset = get_u64(locator + 8);
    const std::uint32_t disks = get_u32(locator + 16);
    if (end64_disk != 0 || disks > 1) {
        return ZipFault::split_archive;
    }
    const std::uint64_t locator_offset = end_offset - zip64_locator_size;
    // The ZIP64 end record must lie wholly before the locator; with the locator at 1000,
    // end64_offset may be at most 944.
    if (end64_offset > locator_offset || locator_offset - end64_offset < zip64_end_size) {
        return ZipFault::damaged_directory;
    }
    const unsigned char* end64 = window_at(archive, end64_offset, zip64_end_size, fault);
    if (end64 == nullptr) {
        return fault;
    }
    if (get_u32(end64) != zip64_end_signature) {
        return ZipFault::damaged_directory;
    }
    // These fields are this disk's number and the directory's starting disk; a nonzero value in
    // either means several disks.
    if (get_u32(end64 + 16) != 0 || get_u32(end64 + 20) != 0) {
        return ZipFault::split_archive;
    }
    const std::uint64_t on_this_disk = get_u64(end64 + 24);
    archive.entry_count = get_u64(end64 + 32);
    archive.directory_size = get_u64(end64 + 40);
    archive.directory_offset = get_u64(end64 + 48);
    // The directory must end exactly where the ZIP64 end record begins, and the two entry counts
    // must agree.
    if (on_this_disk != archive.entry_count || archive.directory_offset > end64_offset ||
        end64_offset - archive.directory_offset != archive.directory_size) {
        return ZipFault::damaged_directory;
    }
    return ZipFault::none;
}

// Whether the end record at end_offset (whose bytes are `end`) and the
// records it points to hold together; if so the archive has its
// directory's place. Returns the fault, none if they do.
ZipFault take_end_record(ZipArchive& archive, const unsigned char* end, std::uint64_t end_offset) {
    const std::uint16_t disk = get_u16(end + 4);
    const std::uint16_t directory_disk = get_u16(end + 6);
    const std::uint16_t on_this_disk = get_u16(end + 8);
    const std::uint16_t count = get_u16(end + 10);
    const std::uint32_t directory_size = get_u32(end + 12);
    const std::uint32_t directory_offset = get_u32(end + 16);
    ZipFault fault = ZipFault::none;
    // A locator, if present, sits just before the end record; its signature alone decides that the
    // ZIP64 record, not the 32-bit fields, gives the directory.
    if (end_offset >= zip64_locator_size) {
        const unsigned char* locator =
            window_at(archive, end_offset - zip64_locator_size, 4, fault);
        if (locator == nullptr) {
            return fault;
        }
        if (get_u32(locator) == zip64_locator_signature) {
            return read_zip64_end(archive, end_offset);
        }
    }
    if (disk != 0 || directory_disk != 0) {
        return ZipFault::split_archive;
    }
    archive.entry_count = count;
    archive.directory_size = directory_size;
    archive.directory_offset = directory_offset;
    // The directory must end exactly at the end record: an end record at 5000 with the directory
    // at 4000 needs directory_size 1000, and any gap is refused.
    if (on_this_disk != count || directory_offset > end_offset ||
        end_offset - directory_offset != directory_size) {
        return ZipFault::damaged_directory;
    }
    return ZipFault::none;
}

// Finds the end record: the last one in the final 64 KiB whose comment
// reaches the end of the archive exactly and whose directory lies just
// before it.
bool open_archive(ZipArchive& archive) {
    // The end record with the longest comment fits in the last zip_end_search_span bytes; shorter
    // archives are searched whole.
    const std::uint64_t span = std::min<std::uint64_t>(archive.size, zip_end_search_span);
    const std::uint64_t base = archive.size - span;
    ZipFault fault = ZipFault::none;
    const unsigned char* tail = window_at(archive, base, static_cast<std::size_t>(span), fault);
    if (tail == nullptr) {
        archive.fault = fault;
        return false;
    }
    // Copied: the checks below may move the window.
    unsigned char end[zip_end_size];
    ZipFault found = ZipFault::none;
    bool met_one = false;
    // Scans backwards from the last offset where a whole end record fits, so the candidate nearest
    // the end is tried first; with span 22 only offset 0 is tried, and p-- > 0 stops at 0 without
    // wrapping.
    for (std::uint64_t p = span >= zip_end_size ? span - zip_end_size + 1 : 0; p-- > 0;) {
        const unsigned char* at = tail + p;
        // A candidate counts only where its comment length makes it end exactly at the archive's
        // end, which passes over stray signature bytes inside data or a comment whose length does
        // not fit.
        if (get_u32(at) != zip_end_signature || p + zip_end_size + get_u16(at + 20) != span) {
            continue;
        }
        std::memcpy(end, at, sizeof end);
        const ZipFault taken = take_end_record(archive, end, base + p);
        if (taken == ZipFault::none) {
            archive.fault = ZipFault::none;
            return true;
        }
        // The fault of the first candidate met, the one nearest the end, is what gets reported if
        // no candidate holds together.
        if (!met_one) {
            found = taken;
            met_one = true;
        }
        // The checks may have moved the window: the search goes on in the tail.
        tail = window_at(archive, base, static_cast<std::size_t>(span), fault);
        if (tail == nullptr) {
            archive.fault = fault;
            return false;
        }
    }
    if (!met_one) {
        // Only the first bytes tell a cut archive from no archive.
        unsigned char head[4] = {};
        // Shorter archives read fewer than four bytes; an empty one reads none and counts as
        // not_a_zip.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(archive.size, 4));
        const ZipFault read = read_exactly(archive, 0, head, n, archive.error);
        if (read != ZipFault::none) {
            archive.fault = read;
            return false;
        }
        found = begins_like_an_archive(head, n) ? ZipFault::cut_short : ZipFault::not_a_zip;
    }
    // The directory fields are cleared, and start_directory_walk carries the fault, so a walk on a
    // failed archive ends at once.
    archive.fault = found;
    archive.entry_count = 0;
    archive.directory_offset = 0;
    archive.directory_size = 0;
    return false;
}

// Returns every field to empty so the same archive object can be opened again; a zero window_size
// means the window's old bytes are never used.
void reset(ZipArchive& archive) {
    archive.fd = -1;
    archive.memory = nullptr;
    archive.size = 0;
    archive.directory_offset = 0;
    archive.directory_size = 0;
    archive.entry_count = 0;
    archive.fault = ZipFault::none;
    archive.error = 0;
    archive.window_offset = 0;
    archive.window_size = 0;
}

// The ZIP64 values of an entry's directory header, each where its 32-bit
// field is all ones, from the extra field at `offset`. Returns the fault.
ZipFault read_zip64_extra(ZipArchive& archive, std::uint64_t offset, std::size_t extra_size,
                          ZipEntry& entry) {
    // Only the fields whose 32-bit value is all ones have ZIP64 values, in this fixed order, so
    // the count and order of 8-byte values follow from these flags.
    const bool wide_uncompressed = entry.uncompressed_size == zip32_limit;
    const bool wide_compressed = entry.compressed_size == zip32_limit;
    const bool wide_offset = entry.header_offset == zip32_limit;
    if (!wide_uncompressed && !wide_compressed && !wide_offset) {
        return ZipFault::none;
    }
    ZipFault fault = ZipFault::none;
    std::size_t at = 0;
    // Walks blocks of a 2-byte id, a 2-byte size and data; each step keeps at within extra_size,
    // so the subtraction cannot wrap.
    while (extra_size - at >= 4) {
        const unsigned char* block = window_at(archive, offset + at, 4, fault);
        if (block == nullptr) {
            return fault;
        }
        const std::uint16_t id = get_u16(block);
        const std::size_t size = get_u16(block + 2);
        if (size > extra_size - at - 4) {
            break; // a block that does not fit: no ZIP64 field here
        }
        if (id == zip64_extra_id) {
            // With both sizes wide and the offset not, 16 bytes are needed: the uncompressed size
            // first, then the compressed.
            const std::size_t needed =
                8 * (static_cast<std::size_t>(wide_uncompressed) + wide_compressed + wide_offset);
            if (size < needed) {
                return ZipFault::damaged_directory;
            }
            const unsigned char* values = window_at(archive, offset + at + 4, needed, fault);
            if (values == nullptr) {
                return fault;
            }
            if (wide_uncompressed) {
                entry.uncompressed_size = get_u64(values);
                values += 8;
            }
            if (wide_compressed) {
                entry.compressed_size = get_u64(values);
                values += 8;
            }
            if (wide_offset) {
                entry.header_offset = get_u64(values);
            }
            return ZipFault::none;
        }
        at += 4 + size;
    }
    // A field marked all ones with no ZIP64 block to give its value leaves the entry's size or
    // offset unknown, so the directory counts as damaged.
    return ZipFault::damaged_directory;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Ends the entry: its bytes given must agree with the directory. Returns
// the fault, none if they do.
ZipFault check_end(const ZipEntryReader& reader) {
    // given counts the bytes handed out and taken the compressed bytes consumed; both must match
    // the directory before the CRC is compared.
    if (reader.given != reader.entry.uncompressed_size ||
        reader.taken != reader.entry.compressed_size) {
        return ZipFault::size_mismatch;
    }
    return reader.crc == reader.entry.crc ? ZipFault::none : ZipFault::crc_mismatch;
}

// Records the fault and returns 0, so a read can end with return stop(...); read_entry gives
// nothing from then on.
std::size_t stop(ZipEntryReader& reader, ZipFault fault) {
    reader.fault = fault;
    return 0;
}

std::size_t give(ZipEntryReader& reader, const char* bytes, std::size_t size) {
    // The CRC-32 runs over every byte handed out, starting from the 0 that open_entry sets, as
    // zlib's crc32 expects.
    reader.crc = static_cast<std::uint32_t>(
        crc32_z(reader.crc, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(size)));
    reader.given += size;
    return size;
}

// The next bytes of a stored entry. At its last byte the checks run, and a
// fault there withholds the bytes.
std::size_t read_stored(ZipEntryReader& reader, char* bytes, std::size_t size) {
    // open_entry refuses a stored entry whose two sizes differ, so the compressed count left also
    // bounds the output.
    const std::uint64_t left = reader.entry.compressed_size - reader.taken;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, std::min(size, inflate_chunk)));
    const ZipFault read = read_exactly(*reader.archive, reader.data_offset + reader.taken,
                                       reinterpret_cast<unsigned char*>(bytes), n, reader.error);
    if (read != ZipFault::none) {
        return stop(reader, read);
    }
    reader.taken += n;
    give(reader, bytes, n);
    if (reader.taken == reader.entry.compressed_size) {
        reader.ended = true;
        const ZipFault end = check_end(reader);
        if (end != ZipFault::none) {
            return stop(reader, end);
        }
    }
    return n;
}

// The next bytes of a deflated entry, at least one unless it ends. The
// output is never let past the directory's size but by one byte, which
// shows an entry that is longer.
std::size_t read_deflated(ZipEntryReader& reader, char* bytes, std::size_t size) {
    z_stream& stream = reader.inflater;
    char probe = 0;
    for (;;) {
        // Input is refilled only once zlib has used up the previous block, and never past the
        // entry's compressed size.
        if (stream.avail_in == 0 && reader.taken < reader.entry.compressed_size) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
                sizeof reader.input, reader.entry.compressed_size - reader.taken));
            const ZipFault read = read_exactly(*reader.archive, reader.data_offset + reader.taken,
                                               reader.input, n, reader.error);
            if (read != ZipFault::none) {
                return stop(reader, read);
            }
            reader.taken += n;
            stream.next_in = reader.input;
            stream.avail_in = static_cast<uInt>(n);
        }
        // room is the least of what the directory still expects, the caller's size and
        // inflate_chunk, so it fits zlib's 32-bit count; with 10 bytes expected and a 4096-byte
        // buffer, inflate gets 10.
        const std::uint64_t expected = reader.entry.uncompressed_size - reader.given;
        char* out = bytes;
        std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(expected, std::min(size, inflate_chunk)));
        if (room == 0) {
            out = &probe;
            room = 1;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = room - stream.avail_out;
        if (out == &probe && produced > 0) {
            return stop(reader, ZipFault::size_mismatch);
        }
        switch (result) {
        case Z_OK:
            break;
        case Z_STREAM_END: {
            // Deflate data that the stream does not use is data the sizes
            // do not account for.
            reader.taken -= stream.avail_in;
            stream.avail_in = 0;
            // The last output is counted before the checks, so given includes it when compared
            // with the directory.
            give(reader, out, produced);
            reader.ended = true;
            const ZipFault end = check_end(reader);
            if (end != ZipFault::none) {
                return stop(reader, end);
            }
            return produced;
        }
        case Z_BUF_ERROR:
            // No progress: with room to write, the input is used up.
            if (reader.taken == reader.entry.compressed_size) {
                return stop(reader, ZipFault::damaged_deflate);
            }
            // Input remains to be read, so the loop goes round and fetches it.
            break;
        case Z_MEM_ERROR:
            reader.error = ENOMEM;
            return stop(reader, ZipFault::read_failed);
        default: // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            return stop(reader, ZipFault::damaged_deflate);
        }
        // Returns as soon as any bytes come out; a pass with none loops for more input, so 0 comes
        // back only at the stream's end or on a fault.
        if (produced > 0) {
            return give(reader, out, produced);
        }
        // All input is consumed with no output and no stream end: the deflate data stops short of
        // its end.
        if (stream.avail_in == 0 && reader.taken == reader.entry.compressed_size) {
            return stop(reader, ZipFault::damaged_deflate);
        }
    }
}

// Adapts read_entry to a source callback: a byte count, 0 at the entry's end, or -EIO for any ZIP
// fault, whose reason stays in reader.fault.
long read_entry_source(void* context, char* bytes, std::size_t size) {
    ZipEntryReader& reader = *static_cast<ZipEntryReader*>(context);
    const std::size_t n = read_entry(reader, bytes, size);
    if (n > 0) {
        return static_cast<long>(n);
    }
    return reader.fault == ZipFault::none ? 0 : -EIO;
}

} // namespace

bool open_zip(ZipArchive& archive, int fd) {
    reset(archive);
    archive.fd = fd;
    // Any negative size is reported as ESPIPE, whatever its cause.
    const long long size = file_size(fd);
    if (size < 0) {
        archive.error = ESPIPE; // read at offsets only
        archive.fault = ZipFault::read_failed;
        return false;
    }
    archive.size = static_cast<std::uint64_t>(size);
    return open_archive(archive);
}

bool open_zip_memory(ZipArchive& archive, std::string_view bytes) {
    reset(archive);
    // Only the pointer is kept, so these bytes must stay alive while the archive or any reader on
    // it is used.
    archive.memory = bytes.data();
    archive.size = bytes.size();
    return open_archive(archive);
}

ZipDirectoryWalk start_directory_walk(const ZipArchive& archive) {
    ZipDirectoryWalk walk;
    // The walk starts at the directory and takes the archive's fault, so on a failed archive it
    // yields nothing.
    walk.offset = archive.directory_offset;
    walk.fault = archive.fault;
    return walk;
}

bool next_entry(ZipArchive& archive, ZipDirectoryWalk& walk, ZipEntry& entry) {
    if (walk.fault != ZipFault::none) {
        return false;
    }
    const std::uint64_t directory_end = archive.directory_offset + archive.directory_size;
    // After the counted entries, the walk must stand exactly at the directory's end.
    if (walk.index == archive.entry_count) {
        if (walk.offset != directory_end) {
            walk.fault = ZipFault::damaged_directory; // bytes the count leaves out
        }
        return false;
    }
    if (walk.offset > directory_end || directory_end - walk.offset < zip_directory_header_size) {
        walk.fault = ZipFault::damaged_directory; // fewer entries than the count
        return false;
    }
    ZipFault fault = ZipFault::none;
    const unsigned char* header = window_at(archive, walk.offset, zip_directory_header_size, fault);
    if (header == nullptr) {
        walk.fault = fault;
        return false;
    }
    if (get_u32(header) != zip_directory_header_signature) {
        walk.fault = ZipFault::damaged_directory;
        return false;
    }
    entry.flags = get_u16(header + 8);
    entry.method = get_u16(header + 10);
    entry.crc = get_u32(header + 16);
    // Sizes and the header offset may be all ones here; read_zip64_extra then replaces them with
    // their 64-bit values.
    entry.compressed_size = get_u32(header + 20);
    entry.uncompressed_size = get_u32(header + 24);
    entry.name_size = get_u16(header + 28);
    const std::size_t extra_size = get_u16(header + 30);
    const std::size_t comment_size = get_u16(header + 32);
    entry.header_offset = get_u32(header + 42);
    // Computed in 64 bits: 46 plus three 16-bit lengths reaches at most 196651, so it cannot
    // overflow.
    const std::uint64_t record_size =
        zip_directory_header_size + entry.name_size + extra_size + comment_size;
    if (directory_end - walk.offset < record_size) {
        walk.fault = ZipFault::damaged_directory;
        return false;
    }
    const std::uint64_t name_offset = walk.offset + zip_directory_header_size;
    const std::string_view held = entry_name(entry);
    const unsigned char* name = window_at(archive, name_offset, held.size(), fault);
    if (name == nullptr) {
        walk.fault = fault;
        return false;
    }
    // Only held.size() bytes are copied, while name_size, not that, decides where the extra field
    // starts.
    std::memcpy(entry.name, name, held.size());
    walk.fault = read_zip64_extra(archive, name_offset + entry.name_size, extra_size, entry);
    if (walk.fault != ZipFault::none) {
        return false;
    }
    // The walk advances past the header, name, extra field and comment together.
    walk.offset += record_size;
    ++walk.index;
    return true;
}

// Folds ASCII letters only; bytes beyond ASCII must match exactly.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

ZipFault find_entry(ZipArchive& archive, std::string_view name, ZipEntry& found, NameMatch match) {
    ZipDirectoryWalk walk = start_directory_walk(archive);
    while (next_entry(archive, walk, found)) {
        // Names of another length, or asked names longer than an entry can hold whole, are skipped
        // without comparing.
        if (found.name_size != name.size() || name.size() > zip_name_capacity) {
            continue;
        }
        const std::string_view held = entry_name(found);
        if (match == NameMatch::exact ? held == name : same_name_ignoring_case(held, name)) {
            return ZipFault::none;
        }
    }
    // A directory fault met during the search outranks no_such_entry, so a damaged directory is
    // not reported as a missing name.
    return walk.fault != ZipFault::none ? walk.fault : ZipFault::no_such_entry;
}

// The inflater is released only if inflateInit2 once succeeded on it.
ZipEntryReader::~ZipEntryReader() {
    if (inflater_ready) {
        inflateEnd(&inflater);
    }
}

// Every counter is reset first, so a reader can serve another entry and keep its inflater for
// inflateReset.
bool open_entry(ZipEntryReader& reader, const ZipArchive& archive, const ZipEntry& entry) {
    reader.archive = &archive;
    reader.entry = entry;
    reader.data_offset = 0;
    reader.taken = 0;
    reader.given = 0;
    reader.crc = 0;
    reader.ended = false;
    reader.fault = ZipFault::none;
    reader.error = 0;
    if (archive.fault != ZipFault::none) {
        reader.fault = archive.fault;
        return false;
    }
    if ((entry.flags & (zip_flag_encrypted | zip_flag_strong_encryption)) != 0 ||
        entry.method == zip_method_aes) {
        reader.fault = ZipFault::encrypted;
        return false;
    }
    if (entry.method != zip_method_stored && entry.method != zip_method_deflated) {
        reader.fault = ZipFault::unsupported_method;
        return false;
    }
    // Stored data is copied as it is, so differing sizes are refused before any read.
    if (entry.method == zip_method_stored && entry.compressed_size != entry.uncompressed_size) {
        reader.fault = ZipFault::size_mismatch;
        return false;
    }
    // The entries lie before the directory: a local header or data that
    // reaches into it is placed wrongly.
    const std::uint64_t entries_end = archive.directory_offset;
    if (entry.header_offset > entries_end ||
        entries_end - entry.header_offset < zip_local_header_size) {
        reader.fault = ZipFault::damaged_directory;
        return false;
    }
    unsigned char header[zip_local_header_size];
    const ZipFault read =
        read_exactly(archive, entry.header_offset, header, sizeof header, reader.error);
    if (read != ZipFault::none) {
        reader.fault = read;
        return false;
    }
    if (get_u32(header) != zip_local_header_signature) {
        reader.fault = ZipFault::damaged_directory;
        return false;
    }
    // Data starts after the local header's own name and extra lengths, at 26 and 28, which may
    // differ from the directory's; a header at 0 with a 20-byte name and no extra puts data at 50.
    const std::uint64_t data_offset =
        entry.header_offset + zip_local_header_size + get_u16(header + 26) + get_u16(header + 28);
    if (data_offset > entries_end || entries_end - data_offset < entry.compressed_size) {
        reader.fault = ZipFault::damaged_directory;
        return false;
    }
    reader.data_offset = data_offset;
    if (entry.method == zip_method_deflated) {
        const int started = reader.inflater_ready
                                ? inflateReset(&reader.inflater)
                                : inflateInit2(&reader.inflater, inflate_window_bits);
        if (started != Z_OK) {
            reader.error = ENOMEM;
            reader.fault = ZipFault::read_failed;
            return false;
        }
        reader.inflater_ready = true;
        // No input is pending, so the first read_deflated pass fetches the entry's first block.
        reader.inflater.next_in = nullptr;
        reader.inflater.avail_in = 0;
    }
    return true;
}

std::size_t read_entry(ZipEntryReader& reader, char* bytes, std::size_t size) {
    // A fault, or no archive, gives 0 on every call.
    if (reader.fault != ZipFault::none || reader.archive == nullptr) {
        return 0;
    }
    if (reader.ended) {
        return 0;
    }
    if (reader.entry.method == zip_method_stored) {
        // An empty stored entry has nothing to read, so its checks run on the first call: sizes 0
        // and CRC 0 must match the directory.
        if (reader.entry.compressed_size == 0) {
            reader.ended = true;
            const ZipFault end = check_end(reader);
            return end == ZipFault::none ? 0 : stop(reader, end);
        }
        return size == 0 ? 0 : read_stored(reader, bytes, size);
    }
    return size == 0 ? 0 : read_deflated(reader, bytes, size);
}

// Reads through read_entry_source with a pointer to this reader, so each refill advances the entry
// and a fault surfaces as -EIO.
ByteReader make_entry_byte_reader(ZipEntryReader& reader, char* storage, std::size_t capacity) {
    return make_source_reader(read_entry_source, &reader, storage, capacity);
}

} // namespace tubewrap
