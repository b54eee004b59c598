// Reads a ZIP archive from a file that can be read at any offset (or from
// memory, for tests and fuzzing): finds its end record, walks its central
// directory one entry at a time (ZIP64 too), finds an entry by name, and
// reads an entry's bytes as a stream, stored or deflated, with its CRC-32
// and sizes checked at the end. What the central directory says of an
// entry is taken as true; its local header is read only to find where the
// data starts, and its data descriptor, if any, not at all.
//
// Memory is fixed: the archive's window (64 KiB), and for an open entry a
// buffer (32 KiB) and zlib's inflate state (about 40 KB); nothing grows
// with the archive, its entries or their sizes. Every fault comes back as
// data, with one reason.
//
//     ZipArchive archive;  // large: static, or on the heap
//     if (!open_zip(archive, fd)) report archive.fault;
//     ZipEntry entry;
//     if (find_entry(archive, "3D/3dmodel.model", entry, NameMatch::ignoring_ascii_case)
//         != ZipFault::none) ...;
//     ZipEntryReader model;
//     if (!open_entry(model, archive, entry)) report model.fault;
//     while (std::size_t n = read_entry(model, buffer, sizeof buffer)) parse(buffer, n);
//     if (model.fault != ZipFault::none) report it;
#pragma once

#include "io/byte_reader.h"
#include "package/zip_fault.h"
#include "package/zip_format.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t zip_reader_buffer_size = std::size_t{1} << 15;

struct ZipArchive {
    int fd = -1;                  // the file, or -1 when reading from memory
    const char* memory = nullptr; // the archive in memory
    std::uint64_t size = 0;       // bytes of the archive
    // From the end record, once open.
    std::uint64_t directory_offset = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t entry_count = 0;
    ZipFault fault = ZipFault::none; // why it did not open
    int error = 0;                   // the errno of a failed read, 0 if none
    // Bytes of the archive read at once, for the end record's search and
    // the directory's walk.
    unsigned char window[zip_end_search_span] = {};
    std::uint64_t window_offset = 0;
    std::size_t window_size = 0;
};

// Opens the archive in the file (a regular file: it is read at offsets,
// never through its position; the caller keeps and closes it). Returns
// false on a fault, which archive.fault says.
bool open_zip(ZipArchive& archive, int fd);
// The same over bytes in memory, which outlive the archive.
bool open_zip_memory(ZipArchive& archive, std::string_view bytes);

// One entry as the central directory has it.
struct ZipEntry {
    char name[zip_name_capacity] = {}; // its first bytes, where longer than this
    std::size_t name_size = 0;         // the whole name's length
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t header_offset = 0; // of its local header
};

// The entry's name; only its first zip_name_capacity bytes where longer.
inline std::string_view entry_name(const ZipEntry& entry) {
    return {entry.name, entry.name_size < zip_name_capacity ? entry.name_size : zip_name_capacity};
}

// A walk through the central directory, one entry at a time.
struct ZipDirectoryWalk {
    std::uint64_t offset = 0; // of the next entry's header
    std::uint64_t index = 0;  // entries read so far
    ZipFault fault = ZipFault::none;
};

ZipDirectoryWalk start_directory_walk(const ZipArchive& archive);
// Reads the next entry. Returns false at the end of the directory (the
// walk's fault is none) or on a fault (which it says).
bool next_entry(ZipArchive& archive, ZipDirectoryWalk& walk, ZipEntry& entry);

// Whether the names are equal with ASCII letters compared without case,
// as package part names are; other bytes must be equal.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

enum class NameMatch { exact, ignoring_ascii_case };

// The first entry in directory order whose name matches. Returns none, or
// no_such_entry, or the fault met on the way.
ZipFault find_entry(ZipArchive& archive, std::string_view name, ZipEntry& found,
                    NameMatch match = NameMatch::exact);

// An entry's bytes as a stream.
struct ZipEntryReader {
    const ZipArchive* archive = nullptr;
    ZipEntry entry;
    std::uint64_t data_offset = 0; // where its stored or deflated data starts
    std::uint64_t taken = 0;       // bytes of that data read from the archive
    std::uint64_t given = 0;       // bytes of the entry handed out
    std::uint32_t crc = 0;         // CRC-32 of the bytes handed out
    bool ended = false;            // every byte given and checked
    ZipFault fault = ZipFault::none;
    int error = 0; // the errno of a failed read, 0 if none

    z_stream inflater{};
    bool inflater_ready = false;
    unsigned char input[zip_reader_buffer_size] = {};

    ZipEntryReader() = default;
    // zlib's state points into the record: it stays put.
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ~ZipEntryReader(); // releases zlib's state
};

// Prepares to read the entry of the open archive, which outlives the
// reader. Returns false on a fault (reader.fault): an unsupported method,
// encryption, or an entry the directory places wrongly.
bool open_entry(ZipEntryReader& reader, const ZipArchive& archive, const ZipEntry& entry);

// Puts up to size (> 0) of the entry's next bytes into `bytes`. Returns the
// count; 0 once every byte is given and the CRC-32 and sizes agree with
// the directory, or on a fault (reader.fault says which: a clean end
// leaves it none). Never gives more bytes than the directory's size, so a
// damaged or hostile entry cannot run on.
std::size_t read_entry(ZipEntryReader& reader, char* bytes, std::size_t size);

// A ByteReader over the entry's bytes, for the readers that take one. A
// fault in the entry ends it with error EIO; reader.fault says why.
// `storage` holds capacity + read_padding bytes and outlives it.
ByteReader make_entry_byte_reader(ZipEntryReader& reader, char* storage, std::size_t capacity);

} // namespace tubewrap
