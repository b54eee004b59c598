/*
 * Helpers for the ZIP tests. They make test data (seeded random bytes and repetitive text) and
 * build archives in two ways: through ZipWriter into a string, or field by field as stored entries
 * with no writer involved. They read every entry back, from memory or from a file descriptor, into
 * a ReadBack that keeps the first fault met. ScratchFile gives each temporary file a per-process,
 * per-call name and removes it at scope end. run_python writes its program into such a file and
 * runs it through a shell pipe.
 */
#include "package/zip_test_support.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tubewrap {

namespace fs = std::filesystem;

// The same seed gives the same mt19937 sequence, so the same bytes. Each byte keeps only the low 8
// bits of a 32-bit draw.
std::string incompressible(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string repetitive_text(std::size_t size) {
    std::string text;
    // Whole lines are appended until the text reaches size, then the resize cuts it to exactly
    // size, so the last line may end mid-way. The first line is `<vertex x="0.5" y="0" z="0" />`.
    for (long i = 0; text.size() < size; ++i) {
        text += "<vertex x=\"";
        text += std::to_string(i % 977);
        text += ".5\" y=\"";
        text += std::to_string(i % 31);
        text += "\" z=\"0\" />\n";
    }
    text.resize(size);
    return text;
}

// Reflected CRC-32 with polynomial 0xedb88320, starting from all ones and inverted at the end. An
// empty string gives ~0xffffffff, which is 0.
std::uint32_t reference_crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffff;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320u : 0u);
        }
    }
    return ~crc;
}

// No bounds check: offset plus the field's width must lie inside the string.
std::uint32_t field_u32(const std::string& bytes, std::size_t offset) {
    return get_u32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

std::uint16_t field_u16(const std::string& bytes, std::size_t offset) {
    return get_u16(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

void set_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    put_u32(reinterpret_cast<unsigned char*>(bytes.data()) + offset, value);
}

void set_u16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    put_u16(reinterpret_cast<unsigned char*>(bytes.data()) + offset, value);
}

std::string stored_archive(const std::vector<NamedBytes>& entries, const std::string& comment) {
    std::string archive;
    std::string directory;
    for (const auto& [name, bytes] : entries) {
        // Local header: signature, version needed 10, date 0x0021 at 12, CRC at 14, both sizes at
        // 18 and 22, name length at 26. Flags, method (stored) and time stay zero.
        std::string local(30, '\0');
        set_u32(local, 0, 0x04034b50);
        set_u16(local, 4, 10);
        set_u16(local, 12, 0x0021);
        set_u32(local, 14, reference_crc32(bytes));
        set_u32(local, 18, static_cast<std::uint32_t>(bytes.size()));
        set_u32(local, 22, static_cast<std::uint32_t>(bytes.size()));
        set_u16(local, 26, static_cast<std::uint16_t>(name.size()));
        std::string central(46, '\0');
        set_u32(central, 0, 0x02014b50);
        set_u16(central, 4, 0x0314); // 2.0 on Unix
        // Bytes 4 to 27 of the local header (version needed through name length) are the same
        // fields as bytes 6 to 29 of the central header, so they are copied in one step.
        central.replace(6, 24, local, 4, 24);
        // The entry's local header starts where the archive ends before this entry is appended.
        set_u32(central, 42, static_cast<std::uint32_t>(archive.size()));
        archive += local + name + bytes;
        directory += central + name;
    }
    // The directory offset is the total length of all local records. For one entry "a" holding
    // "x": the local record is 30+1+1 = 32 bytes, and the 47-byte directory starts at 32.
    std::string end(22, '\0');
    set_u32(end, 0, 0x06054b50);
    set_u16(end, 8, static_cast<std::uint16_t>(entries.size()));
    set_u16(end, 10, static_cast<std::uint16_t>(entries.size()));
    set_u32(end, 12, static_cast<std::uint32_t>(directory.size()));
    set_u32(end, 16, static_cast<std::uint32_t>(archive.size()));
    set_u16(end, 20, static_cast<std::uint16_t>(comment.size()));
    return archive + directory + end + comment;
}

std::string write_archive(const std::vector<NamedBytes>& entries, std::uint64_t zip64_from,
                          std::size_t piece) {
    std::string archive;
    ByteWriter out = make_capture_writer(archive, 1000);
    auto zip = std::make_unique<ZipWriter>();
    start_zip(*zip, out);
    // Set after start_zip and before the first entry is started.
    zip->zip64_from = zip64_from;
    for (const auto& [name, bytes] : entries) {
        ByteWriter* entry = start_entry(*zip, name);
        EXPECT_NE(entry, nullptr) << name;
        if (entry == nullptr) {
            // The failed EXPECT_NE has already marked the test. The archive so far is returned
            // unfinished.
            return archive;
        }
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            write_bytes(*entry, bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        EXPECT_TRUE(finish_entry(*zip)) << name;
    }
    EXPECT_TRUE(finish_zip(*zip));
    EXPECT_EQ(zip->fault, ZipWriteFault::none);
    return archive;
}

// Returns at the first fault: the archive's open fault, an entry that cannot be opened, or a fault
// while reading. Entries read before that fault stay in the result.
ReadBack read_every_entry(ZipArchive& archive, std::size_t chunk) {
    ReadBack back;
    if (archive.fault != ZipFault::none) {
        back.fault = archive.fault;
        return back;
    }
    ZipDirectoryWalk walk = start_directory_walk(archive);
    ZipEntry entry;
    std::vector<char> buffer(chunk);
    auto reader = std::make_unique<ZipEntryReader>();
    while (next_entry(archive, walk, entry)) {
        NamedBytes read{std::string(entry_name(entry)), ""};
        if (!open_entry(*reader, archive, entry)) {
            back.fault = reader->fault;
            return back;
        }
        // A zero return ends the loop both at the entry's end and on a fault. The fault field and
        // the ended flag tell the two apart.
        while (const std::size_t n = read_entry(*reader, buffer.data(), buffer.size())) {
            EXPECT_LE(n, buffer.size());
            read.second.append(buffer.data(), n);
        }
        if (reader->fault != ZipFault::none) {
            back.fault = reader->fault;
            return back;
        }
        EXPECT_TRUE(reader->ended);
        back.entries.push_back(std::move(read));
    }
    back.fault = walk.fault;
    return back;
}

ReadBack read_archive_memory(const std::string& bytes, std::size_t chunk) {
    auto archive = std::make_unique<ZipArchive>();
    open_zip_memory(*archive, bytes);
    return read_every_entry(*archive, chunk);
}

ReadBack read_archive_file(const fs::path& path, std::size_t chunk) {
    const int fd = open_for_reading(path.string().c_str());
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) {
        // No archive is opened when the descriptor cannot be got.
        return {ZipFault::read_failed, {}};
    }
    auto archive = std::make_unique<ZipArchive>();
    open_zip(*archive, fd);
    ReadBack back = read_every_entry(*archive, chunk);
    // The descriptor stays open until every entry has been read through it.
    close_file(fd);
    return back;
}

const char* fault_name(ZipFault fault) {
    switch (fault) {
    case ZipFault::none:
        return "none";
    case ZipFault::not_a_zip:
        return "not_a_zip";
    case ZipFault::cut_short:
        return "cut_short";
    case ZipFault::damaged_directory:
        return "damaged_directory";
    case ZipFault::split_archive:
        return "split_archive";
    case ZipFault::no_such_entry:
        return "no_such_entry";
    case ZipFault::unsupported_method:
        return "unsupported_method";
    case ZipFault::encrypted:
        return "encrypted";
    case ZipFault::crc_mismatch:
        return "crc_mismatch";
    case ZipFault::damaged_deflate:
        return "damaged_deflate";
    case ZipFault::size_mismatch:
        return "size_mismatch";
    case ZipFault::read_failed:
        return "read_failed";
    }
    // Reached only by values outside the listed enumerators.
    return "?";
}

// GoogleTest finds PrintTo by argument-dependent lookup in this namespace, so failed comparisons
// show fault names.
void PrintTo(ZipFault fault, std::ostream* out) {
    *out << fault_name(fault);
}

ScratchFile::ScratchFile(const std::string& suffix) {
    // Shared by every ScratchFile in the process. With the process id it makes names such as
    // tubewrap-zip-1234-0.zip.
    static int count = 0;
    // Tests run side by side in processes of their own.
#ifdef _WIN32
    const long process = static_cast<long>(::_getpid());
#else
    const long process = static_cast<long>(::getpid());
#endif
    std::string name = "tubewrap-zip-";
    name += std::to_string(process);
    name += '-';
    name += std::to_string(count++);
    name += suffix;
    path = fs::temp_directory_path() / name;
}

ScratchFile::~ScratchFile() {
    // The error_code overload keeps a missing or unremovable file from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove(path, ignored);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns from write_file only; the calling test goes on with a fatal failure
    // recorded.
    ASSERT_TRUE(file.good()) << path;
}

std::string numbered(const char* prefix, std::size_t number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

std::string read_file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file. A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#ifdef TUBEWRAP_PYTHON

namespace {

// Shell single quoting: each quote becomes '\'' (close, escaped quote, reopen), so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& argument) {
    std::string shell = "'";
    for (const char c : argument) {
        if (c == '\'') {
            shell += "'\\''";
        } else {
            shell += c;
        }
    }
    shell += '\'';
    return shell;
}

} // namespace

std::string python_unavailable() {
    const std::string python = TUBEWRAP_PYTHON;
    // A configured value ending in -NOTFOUND counts as no interpreter.
    if (python.empty() || python.ends_with("-NOTFOUND")) {
        return "python3 is not installed";
    }
    // The output must be exactly "ready\n"; any error text also lands in the output through 2>&1.
    if (run_python("import zipfile, zlib\nprint('ready')\n", {}).output != "ready\n") {
        return "python3 cannot import zipfile and zlib";
    }
    return "";
}

PythonRun run_python(const std::string& program, const std::vector<std::string>& arguments) {
    const ScratchFile script(".py");
    write_file(script.path, program);
    std::string command = quoted(TUBEWRAP_PYTHON);
    command += ' ';
    command += quoted(script.path.string());
    for (const std::string& argument : arguments) {
        command += ' ';
        command += quoted(argument);
    }
    command += " 2>&1";
    PythonRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // With no pipe, status stays -1 and output empty.
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // Set to -1 when pclose fails or the child did not exit normally, as when a signal ends it.
    run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

#else

// Builds without an interpreter report this reason; tests that check python_unavailable skip
// run_python.
std::string python_unavailable() {
    return "Python's zipfile is used on Unix builds only";
}

PythonRun run_python(const std::string& /*program*/,
                     const std::vector<std::string>& /*arguments*/) {
    return {};
}

#endif

} // namespace tubewrap
