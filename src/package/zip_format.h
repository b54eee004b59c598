// The ZIP container's records as this package writes and reads them: their
// signatures, fixed sizes and little-endian fields, and the limits past
// which a field takes its ZIP64 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tubewrap {

inline constexpr std::uint32_t zip_local_header_signature = 0x04034b50;     // PK\3\4
inline constexpr std::uint32_t zip_data_descriptor_signature = 0x08074b50;  // PK\7\8
inline constexpr std::uint32_t zip_directory_header_signature = 0x02014b50; // PK\1\2
inline constexpr std::uint32_t zip_end_signature = 0x06054b50;              // PK\5\6
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;            // PK\6\6
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;        // PK\6\7

// Fixed parts of the records, before their names, extra fields and comments.
inline constexpr std::size_t zip_local_header_size = 30;
inline constexpr std::size_t zip_directory_header_size = 46;
inline constexpr std::size_t zip_end_size = 22;
inline constexpr std::size_t zip64_end_size = 56;
inline constexpr std::size_t zip64_locator_size = 20;
// The end record's comment is at most this long, so it starts at most
// this far before the end of the archive.
inline constexpr std::size_t zip_end_search_span = zip_end_size + 0xffff;

// A 32-bit size or offset, or 16-bit count, holding all ones means "see
// the ZIP64 field".
inline constexpr std::uint32_t zip32_limit = 0xffffffff;
inline constexpr std::uint16_t zip16_limit = 0xffff;
inline constexpr std::uint16_t zip64_extra_id = 0x0001;

// The longest entry name this package writes, or keeps whole when reading
// (the format allows 65535 bytes; a 3MF part name is far shorter).
inline constexpr std::size_t zip_name_capacity = 1024;

inline constexpr std::uint16_t zip_method_stored = 0;
inline constexpr std::uint16_t zip_method_deflated = 8;

// General purpose flags.
inline constexpr std::uint16_t zip_flag_encrypted = 0x0001;
inline constexpr std::uint16_t zip_flag_data_descriptor = 0x0008;
inline constexpr std::uint16_t zip_flag_strong_encryption = 0x0040;
inline constexpr std::uint16_t zip_flag_utf8_name = 0x0800;

// Versions (major * 10 + minor): 2.0 for deflate, 4.5 for ZIP64.
inline constexpr std::uint16_t zip_version_deflate = 20;
inline constexpr std::uint16_t zip_version_zip64 = 45;

// 1980-01-01 00:00:00, the earliest an MS-DOS date can say: every entry
// gets it, so that the same input gives the same bytes.
inline constexpr std::uint16_t zip_fixed_dos_time = 0;
inline constexpr std::uint16_t zip_fixed_dos_date = (0 << 9) | (1 << 5) | 1;

// Whether the bytes (the first four or more of a file) begin a ZIP archive
// with an entry, as every 3MF package does.
inline bool begins_as_zip(std::string_view head) {
    return head.size() >= 4 && head.substr(0, 4) == std::string_view("PK\x03\x04", 4);
}

inline void put_u16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void put_u32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void put_u64(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint16_t get_u16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t get_u32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint64_t get_u64(const unsigned char* at) {
    return static_cast<std::uint64_t>(get_u32(at)) |
           (static_cast<std::uint64_t>(get_u32(at + 4)) << 32);
}

} // namespace tubewrap
