// Writes a ZIP archive as a stream into a ByteWriter, never seeking back:
// each entry is deflated as its bytes arrive, its CRC-32 and sizes follow
// its data in a data descriptor and are repeated in the central directory
// that finish_zip writes. Sizes and offsets that do not fit 32 bits (a
// refined mesh can make a model part of several GB) take their ZIP64
// form. The bytes depend only on the input and the zlib version: fixed
// timestamps, version fields, compression level and strategy.
//
// Memory is fixed: zlib's deflate state (about 260 KB), two buffers and
// the directory's records of at most zip_writer_entry_limit entries.
//
//     ZipWriter zip;  // large and pinned: static, or on the heap
//     start_zip(zip, out);
//     ByteWriter* model = start_entry(zip, "3D/3dmodel.model");
//     if (model != nullptr) write_text(*model, ...);
//     finish_entry(zip);
//     ... further entries ...
//     if (!finish_zip(zip)) report zip.fault (and out.error);
#pragma once

#include "io/byte_writer.h"
#include "package/zip_format.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tubewrap {

// A 3MF package has a handful of entries; the writer keeps a record of
// each for the central directory.
inline constexpr std::size_t zip_writer_entry_limit = 16;
inline constexpr std::size_t zip_writer_buffer_size = std::size_t{1} << 15;

enum class ZipWriteFault {
    none,
    output_failed,    // a write to the destination failed: its error (an errno) says why
    too_many_entries, // an entry beyond zip_writer_entry_limit
    bad_name,         // an empty entry name, or one longer than zip_name_capacity
    entry_open,       // start_entry or finish_zip while an entry is still open
    no_entry_open,    // finish_entry without an open entry, or bytes after it
    already_finished, // a call after finish_zip
    compressor_failed // zlib could not start (out of memory) or refused its input
};

// What the central directory says of one written entry.
struct ZipWrittenEntry {
    char name[zip_name_capacity] = {};
    std::size_t name_size = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t header_offset = 0; // of its local header, from the archive's first byte
};

struct ZipWriter {
    ByteWriter* out = nullptr; // the archive's bytes go here, from its first byte on
    std::uint64_t written = 0; // bytes of the archive so far
    // Sizes, offsets and counts from this value on are written in their
    // ZIP64 form (and so is a 16-bit count from 0xffff on). Only tests
    // lower it, to see that form without writing 4 GiB.
    std::uint64_t zip64_from = zip32_limit;
    ZipWriteFault fault = ZipWriteFault::none; // the first fault; every call after it fails
    bool entry_open = false;
    bool finished = false;

    ZipWrittenEntry entries[zip_writer_entry_limit];
    std::size_t entry_count = 0;
    // The open entry: its running CRC-32 and size, where its data starts.
    std::uint32_t crc = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t data_offset = 0;

    z_stream deflater{};
    bool deflater_ready = false;
    // The open entry's uncompressed bytes; each flush deflates them.
    ByteWriter entry;
    char entry_storage[zip_writer_buffer_size] = {};
    unsigned char deflated[zip_writer_buffer_size] = {};

    ZipWriter() = default;
    // zlib's state and the entry writer point into the record: it stays put.
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    ~ZipWriter(); // releases zlib's state, whether or not the archive was finished
};

// Begins an archive written into `out` from its current position on;
// offsets in the archive count from there. A writer can begin another
// archive once one is finished or abandoned (zip64_from is kept).
void start_zip(ZipWriter& zip, ByteWriter& out);

// Writes the local header of a deflated entry and returns the writer its
// uncompressed bytes go into (valid until finish_entry), or null when the
// entry cannot start (zip.fault says why). The name is taken as UTF-8.
ByteWriter* start_entry(ZipWriter& zip, std::string_view name);

// Ends the open entry: the rest of its deflate stream and its data
// descriptor. Returns false on a fault, now or before.
bool finish_entry(ZipWriter& zip);

// Writes the central directory and the end records (ZIP64 ones where
// needed) and flushes `out`. Returns false on a fault, now or before: then
// the archive is incomplete.
bool finish_zip(ZipWriter& zip);

} // namespace tubewrap
