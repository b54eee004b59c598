// What the ZIP tests share: archives written in memory, every entry read
// back, scratch files, and Python's zipfile as a second, independent
// reader and writer of archives.
#pragma once

#include "package/zip_reader.h"
#include "package/zip_writer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tubewrap {

// An entry's name and bytes.
using NamedBytes = std::pair<std::string, std::string>;

// Bytes that deflate cannot shrink, the same for the same seed.
std::string incompressible(std::size_t size, unsigned seed);
// Text that deflates well, as a model file's lines do.
std::string repetitive_text(std::size_t size);

// The archive the writer makes of the entries, each written in pieces of
// `piece` bytes. A writer fault fails the test.
std::string write_archive(const std::vector<NamedBytes>& entries,
                          std::uint64_t zip64_from = zip32_limit, std::size_t piece = 4096);

// CRC-32 bit by bit, as the format defines it.
std::uint32_t reference_crc32(const std::string& bytes);

// An archive of stored entries put together field by field, as other
// writers make them: no data descriptor, the CRC and sizes in the local
// header, an optional archive comment.
std::string stored_archive(const std::vector<NamedBytes>& entries, const std::string& comment = "");

// Little-endian fields of an archive held in a string.
std::uint32_t field_u32(const std::string& bytes, std::size_t offset);
std::uint16_t field_u16(const std::string& bytes, std::size_t offset);
void set_u32(std::string& bytes, std::size_t offset, std::uint32_t value);
void set_u16(std::string& bytes, std::size_t offset, std::uint16_t value);

// Every entry of the archive in directory order, read in chunks of
// `chunk` bytes; the first fault met, none if none.
struct ReadBack {
    ZipFault fault = ZipFault::none;
    std::vector<NamedBytes> entries;
};
ReadBack read_every_entry(ZipArchive& archive, std::size_t chunk = 1000);
ReadBack read_archive_memory(const std::string& bytes, std::size_t chunk = 1000);
ReadBack read_archive_file(const std::filesystem::path& path, std::size_t chunk = 1000);

const char* fault_name(ZipFault fault);
// For GoogleTest's messages.
void PrintTo(ZipFault fault, std::ostream* out);

// A file in the temporary folder with a name of its own, removed at scope end.
struct ScratchFile {
    std::filesystem::path path;
    explicit ScratchFile(const std::string& suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file_bytes(const std::filesystem::path& path);
// "part" and 7 as "part7".
std::string numbered(const char* prefix, std::size_t number);

// Why Python's zipfile cannot be run here, or "" if it can.
std::string python_unavailable();

struct PythonRun {
    int status = -1; // the exit status, -1 if it did not run to an end
    std::string output;
};
// Runs the Python program with the arguments; its standard error joins
// its output.
PythonRun run_python(const std::string& program, const std::vector<std::string>& arguments);

} // namespace tubewrap
