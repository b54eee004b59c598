/*
 * Writes a ZIP archive to a ByteWriter, deflating every entry with one zlib stream that is set up
 * once and reset for each entry. start_zip resets the writer. start_entry writes a local header
 * and hands out a buffered writer whose bytes pass through deflate_entry_bytes, which keeps the
 * CRC-32 and size and deflates into the output. finish_entry ends the stream, records the entry
 * and writes a data descriptor. finish_zip writes the central directory from the recorded entries,
 * then the end records, using ZIP64 where a count, size or offset is wide. The first fault is
 * kept, and every later call refuses to go on.
 */
#include "package/zip_writer.h"

#include <cerrno>
#include <cstring>

namespace tubewrap {

namespace {

// zlib's fixed choices, so that the bytes never depend on a default that
// a build could change: raw deflate (the ZIP framing is ours), a 32 KiB
// window, and the fastest level: a model's text then deflates at about
// three times the default level's speed, to a fifth larger (about 13 MB
// for a mesh of 1M facets against 11 MB), and writing the package costs
// under twice what writing ASCII STL does.
constexpr int deflate_level = 1;
constexpr int deflate_window_bits = -15;
constexpr int deflate_memory_level = 8;
constexpr int deflate_strategy = Z_DEFAULT_STRATEGY;
// What one call hands zlib, whose counts are 32-bit.
constexpr std::size_t deflate_chunk = std::size_t{1} << 30;
// Host 0 (MS-DOS attributes, here none), version 4.5, on every platform.
constexpr std::uint16_t version_made_by = zip_version_zip64;

// Only the first fault is kept, so the reason reported is the earliest one. It always returns
// false, so a caller can return its result directly.
bool fail(ZipWriter& zip, ZipWriteFault fault) {
    if (zip.fault == ZipWriteFault::none) {
        zip.fault = fault;
    }
    return false;
}

// Turns an error on the output into output_failed the first time it is seen. Returns true only
// while no fault is recorded.
bool usable(ZipWriter& zip) {
    if (zip.fault == ZipWriteFault::none && zip.out->error != 0) {
        zip.fault = ZipWriteFault::output_failed;
    }
    return zip.fault == ZipWriteFault::none;
}

// written counts every byte handed to the output, even after a failed write. It is the archive
// offset behind header_offset, data_offset and directory_offset.
void emit(ZipWriter& zip, const void* bytes, std::size_t size) {
    write_bytes(*zip.out, static_cast<const char*>(bytes), size);
    zip.written += size;
}

// A value needs ZIP64 at zip32_limit or above, or from zip.zip64_from on, whichever is lower.
bool wide(const ZipWriter& zip, std::uint64_t value) {
    return value >= zip.zip64_from || value >= zip32_limit;
}

// The same test for entry counts, whose classic fields are 16-bit.
bool wide_count(const ZipWriter& zip, std::uint64_t count) {
    return count >= zip.zip64_from || count >= zip16_limit;
}

// A wide value is written as zip32_limit, the all-ones marker that sends a reader to the ZIP64
// field.
std::uint32_t field32(const ZipWriter& zip, std::uint64_t value) {
    return wide(zip, value) ? zip32_limit : static_cast<std::uint32_t>(value);
}

bool ascii(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Every entry sets the data-descriptor flag, because the CRC and sizes follow the data. The UTF-8
// flag is set only when the name has a byte of 0x80 or above.
std::uint16_t flags_for(std::string_view name) {
    return static_cast<std::uint16_t>(zip_flag_data_descriptor |
                                      (ascii(name) ? 0 : zip_flag_utf8_name));
}

// Runs deflate over the bytes and writes what it gives out, until it has
// taken all of them (and, finishing, written its last block).
bool deflate_bytes(ZipWriter& zip, const char* bytes, std::size_t size, bool finishing) {
    z_stream& stream = zip.deflater;
    do {
        // Each pass feeds at most deflate_chunk bytes, so avail_in's 32-bit count cannot overflow.
        // A finishing call with size 0 still runs one pass, which is the one that sends Z_FINISH.
        const std::size_t chunk = size < deflate_chunk ? size : deflate_chunk;
        stream.next_in = reinterpret_cast<const Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(chunk);
        bytes += chunk;
        size -= chunk;
        const int flush = finishing && size == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Each round gives deflate the whole output buffer. Without finishing, the chunk is used
        // up once deflate leaves room unfilled. With Z_FINISH, the rounds go on until
        // Z_STREAM_END.
        for (;;) {
            stream.next_out = zip.deflated;
            stream.avail_out = static_cast<uInt>(sizeof zip.deflated);
            const int result = deflate(&stream, flush);
            // With room to write in, only a broken stream makes no progress.
            if (result != Z_OK && result != Z_STREAM_END &&
                (result != Z_BUF_ERROR || flush == Z_FINISH)) {
                return fail(zip, ZipWriteFault::compressor_failed);
            }
            emit(zip, zip.deflated, sizeof zip.deflated - stream.avail_out);
            // A failed write stops here. usable records output_failed and returns false.
            if (zip.out->error != 0) {
                return usable(zip);
            }
            const bool done = flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0;
            if (done) {
                break;
            }
        }
    } while (size > 0);
    return usable(zip);
}

// The entry writer's sink: its bytes on their way to the archive.
int deflate_entry_bytes(void* context, const char* bytes, std::size_t size) {
    // The context is the ZipWriter that start_zip passed to make_sink_writer.
    ZipWriter& zip = *static_cast<ZipWriter*>(context);
    if (!zip.entry_open) {
        fail(zip, ZipWriteFault::no_entry_open); // its writer used after finish_entry
    }
    if (!usable(zip)) {
        // A nonzero return tells the sink writer that the write failed: the output's errno where
        // it has one, otherwise EIO.
        return zip.out->error != 0 ? zip.out->error : EIO;
    }
    // The CRC and the uncompressed size cover the bytes before compression, as the descriptor and
    // directory need them.
    zip.crc = static_cast<std::uint32_t>(
        crc32_z(zip.crc, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(size)));
    zip.uncompressed_size += size;
    if (!deflate_bytes(zip, bytes, size, false)) {
        return zip.out->error != 0 ? zip.out->error : EIO;
    }
    return 0;
}

// The header is zeroed, so the CRC and both sizes (offsets 14 to 25) and the extra-field length
// (offset 28) stay 0.
void write_local_header(ZipWriter& zip, std::string_view name) {
    // The CRC and sizes are not known yet: zero here, in the data
    // descriptor after the data.
    unsigned char header[zip_local_header_size] = {};
    put_u32(header, zip_local_header_signature);
    put_u16(header + 4, zip_version_deflate);
    put_u16(header + 6, flags_for(name));
    put_u16(header + 8, zip_method_deflated);
    put_u16(header + 10, zip_fixed_dos_time);
    put_u16(header + 12, zip_fixed_dos_date);
    put_u16(header + 26, static_cast<std::uint16_t>(name.size()));
    emit(zip, header, sizeof header);
    emit(zip, name.data(), name.size());
}

// Written as signature, CRC, then both sizes, each 4 or 8 bytes: 16 or 24 bytes in all. For
// example, a compressed size of 5 GiB makes it 24 bytes.
void write_data_descriptor(ZipWriter& zip, const ZipWrittenEntry& entry) {
    // Eight-byte sizes where either size needs them, as the directory
    // then has a ZIP64 field for it.
    unsigned char descriptor[24] = {};
    put_u32(descriptor, zip_data_descriptor_signature);
    put_u32(descriptor + 4, entry.crc);
    std::size_t size = 16;
    if (wide(zip, entry.compressed_size) || wide(zip, entry.uncompressed_size)) {
        put_u64(descriptor + 8, entry.compressed_size);
        put_u64(descriptor + 16, entry.uncompressed_size);
        size = 24;
    } else {
        put_u32(descriptor + 8, static_cast<std::uint32_t>(entry.compressed_size));
        put_u32(descriptor + 12, static_cast<std::uint32_t>(entry.uncompressed_size));
    }
    emit(zip, descriptor, size);
}

void write_directory_header(ZipWriter& zip, const ZipWrittenEntry& entry) {
    // The ZIP64 extra field holds, in this order, each value whose 32-bit
    // field is all ones.
    unsigned char extra[4 + 24] = {};
    std::size_t extra_size = 0;
    // A value goes into the extra field only when its 32-bit field gets the all-ones marker, so
    // the two always agree.
    const auto add_wide = [&](std::uint64_t value) {
        if (wide(zip, value)) {
            put_u64(extra + 4 + extra_size, value);
            extra_size += 8;
        }
    };
    // If only header_offset is wide, the extra holds 8 bytes and extra_size becomes 12 once the
    // 4-byte id and length are added.
    add_wide(entry.uncompressed_size);
    add_wide(entry.compressed_size);
    add_wide(entry.header_offset);
    if (extra_size > 0) {
        put_u16(extra, zip64_extra_id);
        put_u16(extra + 2, static_cast<std::uint16_t>(extra_size));
        extra_size += 4;
    }
    const std::string_view name(entry.name, entry.name_size);
    unsigned char header[zip_directory_header_size] = {};
    put_u32(header, zip_directory_header_signature);
    put_u16(header + 4, version_made_by);
    // The version needed is 4.5 only for entries that carry a ZIP64 field.
    put_u16(header + 6, extra_size > 0 ? zip_version_zip64 : zip_version_deflate);
    put_u16(header + 8, flags_for(name));
    put_u16(header + 10, zip_method_deflated);
    put_u16(header + 12, zip_fixed_dos_time);
    put_u16(header + 14, zip_fixed_dos_date);
    put_u32(header + 16, entry.crc);
    put_u32(header + 20, field32(zip, entry.compressed_size));
    put_u32(header + 24, field32(zip, entry.uncompressed_size));
    put_u16(header + 28, static_cast<std::uint16_t>(entry.name_size));
    put_u16(header + 30, static_cast<std::uint16_t>(extra_size));
    // Comment length, disk number, attributes: all zero.
    put_u32(header + 42, field32(zip, entry.header_offset));
    emit(zip, header, sizeof header);
    emit(zip, entry.name, entry.name_size);
    emit(zip, extra, extra_size);
}

void write_end_records(ZipWriter& zip, std::uint64_t directory_offset,
                       std::uint64_t directory_size) {
    const std::uint64_t count = zip.entry_count;
    // The ZIP64 end record and its locator go before the classic end record. A reader finds the
    // locator just before the classic end record, and the locator's offset leads back to the ZIP64
    // record.
    const bool zip64 =
        wide_count(zip, count) || wide(zip, directory_size) || wide(zip, directory_offset);
    if (zip64) {
        // The offset is taken before the record is emitted, so the locator points at the record's
        // start.
        const std::uint64_t end64_offset = zip.written;
        unsigned char end64[zip64_end_size] = {};
        put_u32(end64, zip64_end_signature);
        put_u64(end64 + 4, zip64_end_size - 12); // the record's size after this field
        put_u16(end64 + 12, version_made_by);
        put_u16(end64 + 14, zip_version_zip64);
        // This disk and the directory's: 0.
        put_u64(end64 + 24, count);
        put_u64(end64 + 32, count);
        put_u64(end64 + 40, directory_size);
        put_u64(end64 + 48, directory_offset);
        emit(zip, end64, sizeof end64);
        unsigned char locator[zip64_locator_size] = {};
        put_u32(locator, zip64_locator_signature);
        put_u64(locator + 8, end64_offset);
        put_u32(locator + 16, 1); // disks in all
        emit(zip, locator, sizeof locator);
    }
    // A wide count leaves zip16_limit in both 16-bit fields, and the real count is in the ZIP64
    // record.
    const auto count16 = wide_count(zip, count) ? zip16_limit : static_cast<std::uint16_t>(count);
    unsigned char end[zip_end_size] = {};
    put_u32(end, zip_end_signature);
    put_u16(end + 8, count16);
    put_u16(end + 10, count16);
    put_u32(end + 12, field32(zip, directory_size));
    put_u32(end + 16, field32(zip, directory_offset));
    emit(zip, end, sizeof end);
}

} // namespace

ZipWriter::~ZipWriter() {
    // The state is released only when deflateInit2 succeeded.
    if (deflater_ready) {
        deflateEnd(&deflater);
    }
}

// Must be called before any entry. It may be called again on the same writer to start a new
// archive.
void start_zip(ZipWriter& zip, ByteWriter& out) {
    zip.out = &out;
    zip.written = 0;
    zip.fault = ZipWriteFault::none;
    zip.entry_open = false;
    zip.finished = false;
    zip.entry_count = 0;
    zip.entry =
        make_sink_writer(deflate_entry_bytes, &zip, zip.entry_storage, sizeof zip.entry_storage);
    // The deflate state outlives start_zip calls: it is set up once and reset in start_entry. If
    // setting it up fails, the fault stays and every later call refuses.
    if (!zip.deflater_ready) {
        zip.deflater = z_stream{};
        if (deflateInit2(&zip.deflater, deflate_level, Z_DEFLATED, deflate_window_bits,
                         deflate_memory_level, deflate_strategy) != Z_OK) {
            fail(zip, ZipWriteFault::compressor_failed);
            return;
        }
        zip.deflater_ready = true;
    }
}

ByteWriter* start_entry(ZipWriter& zip, std::string_view name) {
    if (!usable(zip)) {
        return nullptr;
    }
    if (zip.finished) {
        fail(zip, ZipWriteFault::already_finished);
        return nullptr;
    }
    if (zip.entry_open) {
        fail(zip, ZipWriteFault::entry_open);
        return nullptr;
    }
    // The name must fit the fixed name storage of the recorded entry.
    if (name.empty() || name.size() > zip_name_capacity) {
        fail(zip, ZipWriteFault::bad_name);
        return nullptr;
    }
    // Entries are recorded in a fixed array, so one more than zip_writer_entry_limit would overrun
    // it.
    if (zip.entry_count == zip_writer_entry_limit) {
        fail(zip, ZipWriteFault::too_many_entries);
        return nullptr;
    }
    if (deflateReset(&zip.deflater) != Z_OK) {
        fail(zip, ZipWriteFault::compressor_failed);
        return nullptr;
    }
    // The slot at entry_count is filled now but counted only in finish_entry. An entry that faults
    // never reaches the directory.
    ZipWrittenEntry& entry = zip.entries[zip.entry_count];
    entry = ZipWrittenEntry{};
    std::memcpy(entry.name, name.data(), name.size());
    entry.name_size = name.size();
    entry.header_offset = zip.written;
    write_local_header(zip, name);
    zip.entry_open = true;
    zip.crc = 0;
    zip.uncompressed_size = 0;
    // Data starts right after the header and name, so its compressed size is later written minus
    // this offset.
    zip.data_offset = zip.written;
    // Drops anything left in the entry writer's buffer, so a new entry starts empty.
    zip.entry.length = 0;
    return &zip.entry;
}

bool finish_entry(ZipWriter& zip) {
    if (!usable(zip)) {
        return false;
    }
    if (zip.finished) {
        return fail(zip, ZipWriteFault::already_finished);
    }
    if (!zip.entry_open) {
        return fail(zip, ZipWriteFault::no_entry_open);
    }
    // Pushes the buffered bytes through deflate_entry_bytes. The finishing call then gives deflate
    // no input and only writes its last block.
    flush_writer(zip.entry);
    if (!usable(zip) || !deflate_bytes(zip, nullptr, 0, true)) {
        return false;
    }
    ZipWrittenEntry& entry = zip.entries[zip.entry_count];
    entry.crc = zip.crc;
    entry.compressed_size = zip.written - zip.data_offset;
    entry.uncompressed_size = zip.uncompressed_size;
    write_data_descriptor(zip, entry);
    zip.entry_open = false;
    ++zip.entry_count;
    return usable(zip);
}

bool finish_zip(ZipWriter& zip) {
    if (!usable(zip)) {
        return false;
    }
    if (zip.finished) {
        return fail(zip, ZipWriteFault::already_finished);
    }
    if (zip.entry_open) {
        return fail(zip, ZipWriteFault::entry_open);
    }
    // The directory starts where the last entry's descriptor ended, and its size is what the
    // headers add to written.
    const std::uint64_t directory_offset = zip.written;
    for (std::size_t i = 0; i < zip.entry_count; ++i) {
        write_directory_header(zip, zip.entries[i]);
    }
    write_end_records(zip, directory_offset, zip.written - directory_offset);
    zip.finished = true;
    // The output is flushed last, so usable sees any error from the final writes.
    flush_writer(*zip.out);
    return usable(zip);
}

} // namespace tubewrap
