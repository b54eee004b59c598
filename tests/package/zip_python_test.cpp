// Python's zipfile as the independent reader of what the writer writes
// (with its CRC checks) and as a writer of the archives the reader reads:
// stored and deflated, with and without data descriptors, ZIP64 entries,
// ZIP64 end records and offsets past 4 GiB.
#include "package/zip_reader.h"
#include "package/zip_writer.h"

#include "package/zip_test_support.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;

// The entries' bytes in scratch files, and the arguments that name them:
// name, file, name, file...
struct EntryFiles {
    std::vector<std::unique_ptr<ScratchFile>> files;
    std::vector<std::string> arguments;
};

EntryFiles entry_files(const std::vector<NamedBytes>& entries) {
    EntryFiles made;
    for (const auto& [name, bytes] : entries) {
        made.files.push_back(std::make_unique<ScratchFile>(".entry"));
        write_file(made.files.back()->path, bytes);
        made.arguments.push_back(name);
        made.arguments.push_back(made.files.back()->path.string());
    }
    return made;
}

// Reads the archive with zipfile: testzip's CRC checks, the names in
// order, each entry's bytes, the fixed date, deflate with a data
// descriptor; and which end record zipfile found (ZIP64 or not), and for
// "forced" that every entry has its ZIP64 field.
const char* const check_written = R"(
import sys, zipfile
path, zip64 = sys.argv[1], sys.argv[2]
pairs = sys.argv[3:]
expected = [(pairs[i], open(pairs[i + 1], 'rb').read()) for i in range(0, len(pairs), 2)]
problems = []
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    if bad is not None:
        problems.append('testzip: a bad CRC in %r' % bad)
    infos = z.infolist()
    if [i.filename for i in infos] != [name for name, _ in expected]:
        problems.append('names %r' % [i.filename for i in infos])
    for info, (name, data) in zip(infos, expected):
        if z.read(info) != data:
            problems.append('%s: other bytes' % name)
        if info.file_size != len(data):
            problems.append('%s: size %d' % (name, info.file_size))
        if info.date_time != (1980, 1, 1, 0, 0, 0):
            problems.append('%s: date %r' % (name, info.date_time))
        if info.compress_type != zipfile.ZIP_DEFLATED or not info.flag_bits & 0x08:
            problems.append('%s: method %d, flags %x' % (name, info.compress_type, info.flag_bits))
        if zip64 == 'forced' and (info.extract_version != 45 or
                                  not info.extra.startswith(b'\x01\x00\x18\x00')):
            problems.append('%s: no ZIP64 field' % name)
with open(path, 'rb') as f:
    signature = zipfile._EndRecData(f)[0]
if (signature == b'PK\x06\x06') != (zip64 != 'none'):
    problems.append('end record %r' % signature)
print('\n'.join(problems) if problems else 'ok')
)";

struct Written {
    const char* what;
    std::vector<NamedBytes> entries;
    std::uint64_t zip64_from;
    const char* zip64; // none, offsets (the end record and offsets), forced
};

TEST(ZipPython, ReadsWhatTheWriterWrites) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::vector<Written> cases = {
        {"one entry", {{"[Content_Types].xml", "<Types/>"}}, zip32_limit, "none"},
        {"an empty entry", {{"empty", ""}}, zip32_limit, "none"},
        {"a package's parts",
         {{"[Content_Types].xml", repetitive_text(600)},
          {"_rels/.rels", repetitive_text(400)},
          {"3D/3dmodel.model", repetitive_text(300000)}},
         zip32_limit,
         "none"},
        {"incompressible bytes", {{"noise", incompressible(300000, 2)}}, zip32_limit, "none"},
        {"names beyond ASCII",
         {{"3D/Textur\xc3\xa9.png", "x"}, {"\xe6\xa8\xa1.model", ""}},
         zip32_limit,
         "none"},
        {"several MB", {{"3D/3dmodel.model", repetitive_text(5 << 20)}}, zip32_limit, "none"},
        {"ZIP64 forced", {{"a", "hello"}, {"b", ""}, {"c", incompressible(70000, 3)}}, 0, "forced"},
        {"ZIP64 for the offsets",
         {{"first", incompressible(300, 2)}, {"second", "x"}},
         340,
         "offsets"},
    };
    for (const Written& c : cases) {
        const ScratchFile archive(".zip");
        write_file(archive.path, write_archive(c.entries, c.zip64_from, 5000));
        const EntryFiles files = entry_files(c.entries);
        std::vector<std::string> arguments = {archive.path.string(), c.zip64};
        arguments.insert(arguments.end(), files.arguments.begin(), files.arguments.end());
        const PythonRun run = run_python(check_written, arguments);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
        EXPECT_EQ(run.output, "ok\n") << c.what;
    }
}

// Writes an archive as zipfile does: into a file it can seek in (sizes
// put back into the local header) or into a stream it cannot (data
// descriptors), each entry forced to ZIP64 or not, with a comment.
const char* const make_archive = R"(
import sys, zipfile
out, method, mode, zip64, comment = sys.argv[1:6]
pairs = sys.argv[6:]
class Stream:
    # A destination like a pipe: no seek, no tell.
    def __init__(self, f):
        self.f = f
    def write(self, b):
        return self.f.write(b)
    def flush(self):
        self.f.flush()
methods = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED}
with open(out, 'wb') as f:
    with zipfile.ZipFile(f if mode == 'file' else Stream(f), 'w', compression=methods[method]) as z:
        z.comment = comment.encode()
        for i in range(0, len(pairs), 2):
            with z.open(pairs[i], 'w', force_zip64=zip64 == 'zip64') as entry:
                entry.write(open(pairs[i + 1], 'rb').read())
)";

TEST(ZipPython, TheReaderReadsWhatZipfileWrites) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::vector<NamedBytes> entries = {
        {"[Content_Types].xml", repetitive_text(500)},
        {"empty", ""},
        {"3D/3dmodel.model", repetitive_text(400000)},
        {"noise", incompressible(100000, 4)},
        {"3D/Textur\xc3\xa9.png", "x"},
    };
    const EntryFiles files = entry_files(entries);
    for (const char* method : {"stored", "deflated"}) {
        for (const char* mode : {"file", "stream"}) {
            for (const char* zip64 : {"plain", "zip64"}) {
                for (const char* comment : {"", "made by zipfile"}) {
                    const std::string what = std::string(method) + ", " + mode + ", " + zip64 +
                                             ", comment '" + comment + "'";
                    const ScratchFile archive(".zip");
                    std::vector<std::string> arguments = {archive.path.string(), method, mode,
                                                          zip64, comment};
                    arguments.insert(arguments.end(), files.arguments.begin(),
                                     files.arguments.end());
                    const PythonRun run = run_python(make_archive, arguments);
                    ASSERT_EQ(run.status, 0) << what << ": " << run.output;
                    const ReadBack back = read_archive_file(archive.path, 4096);
                    EXPECT_EQ(back.fault, ZipFault::none) << what;
                    EXPECT_TRUE(back.entries == entries) << what;
                    // What was meant to be tested was: the method, and data
                    // descriptors where zipfile could not seek.
                    const std::string bytes = read_file_bytes(archive.path);
                    auto zip = std::make_unique<ZipArchive>();
                    ASSERT_TRUE(open_zip_memory(*zip, bytes));
                    ZipDirectoryWalk walk = start_directory_walk(*zip);
                    ZipEntry entry;
                    while (next_entry(*zip, walk, entry)) {
                        EXPECT_EQ(entry.method, std::string(method) == "stored" ? 0 : 8) << what;
                        EXPECT_EQ((entry.flags & 0x08) != 0, std::string(mode) == "stream") << what;
                    }
                }
            }
        }
    }
}

// Past 65535 entries zipfile writes the ZIP64 end records; the walk goes
// through them all without holding them.
TEST(ZipPython, MoreThan65535Entries) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ScratchFile archive(".zip");
    const PythonRun run = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(65537):
        z.writestr('e%d' % i, 'entry %d' % i if i % 1000 == 0 else '')
)",
                                     {archive.path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bytes = read_file_bytes(archive.path);
    ASSERT_EQ(bytes.substr(bytes.size() - 22 - 20, 4), "PK\x06\x07");
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, bytes));
    EXPECT_EQ(zip->entry_count, 65537u);
    ZipDirectoryWalk walk = start_directory_walk(*zip);
    ZipEntry entry;
    std::uint64_t walked = 0;
    while (next_entry(*zip, walk, entry)) {
        EXPECT_EQ(entry_name(entry), numbered("e", walked));
        ++walked;
    }
    EXPECT_EQ(walk.fault, ZipFault::none);
    EXPECT_EQ(walked, 65537u);
    ASSERT_EQ(find_entry(*zip, "e65000", entry), ZipFault::none);
    auto reader = std::make_unique<ZipEntryReader>();
    ASSERT_TRUE(open_entry(*reader, *zip, entry));
    char buffer[64];
    const std::size_t n = read_entry(*reader, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "entry 65000");
}

// An archive whose entry and directory lie past 4 GiB, behind a hole in
// a sparse file: 64-bit offsets in the directory's ZIP64 field and in
// the ZIP64 end record, read at those offsets.
TEST(ZipPython, OffsetsPast4GiB) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ScratchFile archive(".zip");
    std::error_code error;
    const fs::space_info space = fs::space(archive.path.parent_path(), error);
    if (error || space.available < (std::uintmax_t{6} << 30)) {
        GTEST_SKIP() << "less than 6 GiB free in the temporary folder, should holes take room";
    }
    const std::string model = repetitive_text(100000);
    const EntryFiles files = entry_files({{"3D/3dmodel.model", model}});
    const PythonRun run =
        run_python(R"(
import sys, zipfile
with open(sys.argv[1], 'wb') as f:
    f.truncate(2**32 + 12345)
with zipfile.ZipFile(sys.argv[1], 'a', compression=zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[3], sys.argv[2])
)",
                   {archive.path.string(), files.arguments[0], files.arguments[1]});
    ASSERT_EQ(run.status, 0) << run.output;
    const int fd = open_for_reading(archive.path.string().c_str());
    ASSERT_GE(fd, 0);
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip(*zip, fd));
    EXPECT_GT(zip->directory_offset, std::uint64_t{1} << 32);
    ZipEntry entry;
    ASSERT_EQ(find_entry(*zip, "3D/3dmodel.model", entry), ZipFault::none);
    EXPECT_EQ(entry.header_offset, (std::uint64_t{1} << 32) + 12345);
    auto reader = std::make_unique<ZipEntryReader>();
    ASSERT_TRUE(open_entry(*reader, *zip, entry));
    std::string read;
    char buffer[8192];
    while (const std::size_t n = read_entry(*reader, buffer, sizeof buffer)) {
        read.append(buffer, n);
    }
    close_file(fd);
    EXPECT_EQ(reader->fault, ZipFault::none);
    EXPECT_TRUE(read == model);
}

// What zipfile writes but the reader does not take: other methods; and a
// name longer than the reader keeps, walked past.
TEST(ZipPython, OtherMethodsAndLongNames) {
    if (const std::string why = python_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ScratchFile archive(".zip");
    const std::string long_name(1500, 'n');
    const PythonRun run = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(sys.argv[2], 'long')
    z.writestr('bzip2', 'b' * 100, compress_type=zipfile.ZIP_BZIP2)
    z.writestr('lzma', 'l' * 100, compress_type=zipfile.ZIP_LZMA)
    z.writestr('last', 'found')
)",
                                     {archive.path.string(), long_name});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bytes = read_file_bytes(archive.path);
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(open_zip_memory(*zip, bytes));
    ZipDirectoryWalk walk = start_directory_walk(*zip);
    ZipEntry entry;
    ASSERT_TRUE(next_entry(*zip, walk, entry));
    EXPECT_EQ(entry.name_size, 1500u);
    EXPECT_EQ(entry_name(entry), long_name.substr(0, zip_name_capacity));
    auto reader = std::make_unique<ZipEntryReader>();
    for (const char* name : {"bzip2", "lzma"}) {
        ASSERT_EQ(find_entry(*zip, name, entry), ZipFault::none);
        EXPECT_FALSE(open_entry(*reader, *zip, entry));
        EXPECT_EQ(reader->fault, ZipFault::unsupported_method) << name;
    }
    ASSERT_EQ(find_entry(*zip, "last", entry), ZipFault::none);
    ASSERT_TRUE(open_entry(*reader, *zip, entry));
    char buffer[16];
    const std::size_t n = read_entry(*reader, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "found");
}

} // namespace
} // namespace tubewrap
