// The built tool run with arguments: both mesh forms in and out, files and
// pipes, computed normals, the summary, and every usage error and failed
// conversion with the folder left as it was.
#include "end_to_end/peer_readers.h"
#include "end_to_end/tool_run.h"
#include "end_to_end/worked_example.h"
#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tubewrap {

namespace {

// One facet of a binary STL: normal, three vertices, attribute bytes.
struct Record {
    // Twelve floats in file order: the normal's x, y and z, then each vertex's x, y and z; in a
    // binary STL they fill a record's first 48 bytes.
    std::array<float, 12> values{};
    // The two bytes after the floats, which make each record 50 bytes long; the tool is expected
    // to copy them through from binary input.
    std::uint16_t attribute = 0;
    // The defaulted comparison compares the floats with ==, so -0.0f equals 0 and a NaN never
    // equals itself. Records holding NaN therefore never compare equal.
    bool operator==(const Record&) const = default;
};

// Lets gtest print a Record when an expectation fails: the twelve floats, then the attribute in
// decimal.
std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "{";
    for (float value : record.values) {
        out << value << " ";
    }
    return out << "attribute " << record.attribute << "}";
}

// Appends the low `size` bytes of value, least significant first. For example, 0x0201 with size 2
// appends byte 0x01 and then 0x02, and a count of 2 with size 4 appends 02 00 00 00.
void append_little_endian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xffu);
    }
}

// Inverse of append_little_endian. Callers keep at + size within bytes. Each byte goes through
// unsigned char first, so a byte such as 0xff adds 255 rather than a sign-extended value; four
// 0xff bytes read back as 4294967295.
std::uint32_t little_endian_at(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        // Byte i is shifted by 8 * i bits, so the first byte read is the least significant.
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    }
    return value;
}

// Builds a binary STL: the header padded or cut to exactly 80 bytes, a 4-byte facet count, then 50
// bytes per record. Two records give 84 + 2 * 50 = 184 bytes; no records give the bare 84.
std::string binary_stl(const std::string& header, const std::vector<Record>& records) {
    std::string bytes = header;
    // resize also cuts a header longer than 80 bytes, and pads a shorter one with spaces, so the
    // count always starts at offset 80.
    bytes.resize(80, ' ');
    // The count is written from records.size(), so it always agrees with the records that follow;
    // tests that need a count that disagrees overwrite these four bytes afterwards.
    append_little_endian(bytes, static_cast<std::uint32_t>(records.size()), 4);
    for (const Record& record : records) {
        for (float value : record.values) {
            char raw[4];
            // Each float is copied bit for bit in the machine's own byte order, the same way
            // binary_records reads it back.
            std::memcpy(raw, &value, 4);
            bytes.append(raw, 4);
        }
        append_little_endian(bytes, record.attribute, 2);
    }
    return bytes;
}

// The records of a binary STL; a size that does not fit its count fails.
std::vector<Record> binary_records(const std::string& bytes) {
    // Below 84 bytes there is no complete count to read, so the failure is recorded and no records
    // are returned.
    if (bytes.size() < 84) {
        ADD_FAILURE() << "a binary STL of only " << bytes.size() << " bytes";
        return {};
    }
    // The facet count sits right after the 80-byte header.
    const std::uint32_t count = little_endian_at(bytes, 80, 4);
    // Only an EXPECT, so the records that are present are still returned and compared when the
    // size disagrees. A count of 3 needs 84 + 150 = 234 bytes.
    EXPECT_EQ(bytes.size(), 84 + 50 * std::size_t{count}) << "for a count of " << count;
    std::vector<Record> records;
    // Reads only whole 50-byte records from offset 84 on. A trailing partial record is left out,
    // and so is any count that promises more than the bytes hold.
    for (std::size_t at = 84; at + 50 <= bytes.size(); at += 50) {
        Record record;
        // The normal and the three vertices are copied straight into the twelve floats.
        std::memcpy(record.values.data(), bytes.data() + at, 48);
        // The attribute is the last two bytes of the record, at offset 48 within it.
        record.attribute = static_cast<std::uint16_t>(little_endian_at(bytes, at + 48, 2));
        records.push_back(record);
    }
    return records;
}

// A binary mesh as the tool writes it: its own header naming the radius,
// then exactly these records.
void expect_binary_mesh(const std::string& bytes, const std::string& radius,
                        const std::vector<Record>& records) {
    // ASSERT returns from this helper only, so a too-short output stops the header and record
    // checks but not the calling test.
    ASSERT_GE(bytes.size(), 84u);
    // Beginning with the tool's name, never "solid": readers then cannot
    // take the file for text.
    const std::string header = bytes.substr(0, 80);
    EXPECT_TRUE(header.starts_with("tubewrap")) << header;
    // The radius is matched as text anywhere in the 80 header bytes; the callers pass "50", as
    // given with -r.
    EXPECT_NE(header.find(radius), std::string::npos) << header;
    // An exact comparison of every float and attribute, in order. Any difference in count or
    // content fails.
    EXPECT_EQ(binary_records(bytes), records);
}

// two_facets_input as binary, with attribute bytes to be kept.
const std::vector<Record> two_facets_records = {
    {{-0.0f, 0, 1, 25, 2, -3, 0, 0, 0, 50, 10, 5}, 0x0201},
    {{0, -1, 0, -20, 3, 2, 25, 2, -3, 7, 0, -50}, 0xbeef},
};

// two_facets_records bent with radius 50, normals as read: x and z of the
// bend rounded to float.
const std::vector<Record> two_facets_bent = {
    {{-0.0f, 0, 1, 22.533f, 2, -8.753619f, 3.0616169e-15f, 0, 0, 46.280903f, 10, -20.283373f},
     0x0201},
    {{0, -1, 0, -20.249754f, 3, -2.1048284f, 22.533f, 2, -8.753619f, 0, 0, -50}, 0xbeef},
};

// Takes its argument by value and returns the copy with every attribute set to 0. That is what the
// binary output is expected to hold when the input was text, which carries no attribute bytes.
std::vector<Record> attributes_cleared(std::vector<Record> records) {
    for (Record& record : records) {
        record.attribute = 0;
    }
    return records;
}

// Whether the text holds this whole line.
bool has_line(const std::string& text, const std::string& line) {
    // Putting "\n" in front lets the first line match, and the "\n" after the line makes only
    // whole lines count. For example, "a\nb\n" holds the line "b", since "\na\nb\n" contains
    // "\nb\n". A last line with no newline after it does not match.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Reads flat_label.stl from the examples folder whose path TUBEWRAP_EXAMPLES gives at build time.
std::string read_example_part() {
    return read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl");
}

// Each case runs in a fresh folder and must exit 0. Only the named result may appear or change,
// and the result is either the worked example's text or a binary mesh with the tool's header and
// the given records.
TEST(CommandLineTest, ConvertsBetweenForms) {
    // The same two facets as two_facets_input, in binary, carrying attributes 0x0201 and 0xbeef.
    const std::string binary_input = binary_stl("binary part", two_facets_records);
    // A binary file whose header begins "solid". The tool must still read it as binary.
    const std::string solid_header =
        binary_stl("solid part, as exporters write", two_facets_records);
    // A header and a zero count: 84 bytes with no records after them.
    const std::string no_facets = binary_stl("empty", {});
    // Unrefined (-t 0): one facet out for each in, so the bytes are known.
    const std::vector<std::string> keep = {"-r", "50", "--keep-normals", "-t", "0"};
    // Returns a copy of keep with `more` appended, so the common options come first in each case.
    auto with = [&keep](std::initializer_list<std::string> more) {
        std::vector<std::string> arguments = keep;
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // The files written into the run's folder before the tool starts.
        FolderContents before;
        std::string input;                         // standard input
        std::string result;                        // the output's file name, or "-"
        std::optional<std::vector<Record>> binary; // else the result is two_facets_output
    };
    // An empty `binary` means the text result is expected. The no-facets case sets it to an empty
    // vector, so it expects a binary with no records instead.
    const Case cases[] = {
        {"ASCII, earlier output replaced",
         with({"part.stl", "out.stl"}),
         {{"part.stl", two_facets_input}, {"out.stl", earlier_output}},
         "",
         "out.stl",
         {}},
        {"ASCII, radius in long form with an exponent",
         {"--keep-normals", "--radius", "5e1", "-t", "0", "part.stl", "out.stl"},
         {{"part.stl", two_facets_input}},
         "",
         "out.stl",
         {}},
        {"ASCII asked for",
         with({"--ascii", "part.stl", "out.stl"}),
         {{"part.stl", two_facets_input}},
         "",
         "out.stl",
         {}},
        {"ASCII standard input to standard output",
         with({"-", "-"}),
         {},
         two_facets_input,
         "-",
         {}},
        {"ASCII over its input",
         with({"part.stl", "part.stl"}),
         {{"part.stl", two_facets_input}},
         "",
         "part.stl",
         {}},
        {"ASCII to binary",
         {"--binary", "--keep-normals", "-r", "50", "--tolerance", "0", "part.stl", "out.stl"},
         {{"part.stl", two_facets_input}},
         "",
         "out.stl",
         attributes_cleared(two_facets_bent)},
        {"ASCII to binary on standard output",
         with({"--binary", "part.stl", "-"}),
         {{"part.stl", two_facets_input}},
         "",
         "-",
         attributes_cleared(two_facets_bent)},
        {"binary to ASCII",
         with({"--ascii", "part.stl", "out.stl"}),
         {{"part.stl", binary_input}},
         "",
         "out.stl",
         {}},
        {"binary stays binary",
         with({"part.stl", "out.stl"}),
         {{"part.stl", binary_input}, {"out.stl", earlier_output}},
         "",
         "out.stl",
         two_facets_bent},
        {"binary standard input to standard output",
         with({"-", "-"}),
         {},
         binary_input,
         "-",
         two_facets_bent},
        {"binary over its input",
         with({"--binary", "part.stl", "part.stl"}),
         {{"part.stl", binary_input}},
         "",
         "part.stl",
         two_facets_bent},
        {"binary with a header starting \"solid\"",
         with({"part.stl", "out.stl"}),
         {{"part.stl", solid_header}},
         "",
         "out.stl",
         two_facets_bent},
        {"binary of 84 bytes, no facets",
         with({"part.stl", "out.stl"}),
         {{"part.stl", no_facets}},
         "",
         "out.stl",
         std::vector<Record>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no case sees files left by another.
        ScratchFolder scratch;
        write_folder(scratch, c.before);
        // run_command is given the tool's arguments and standard input, and returns the exit
        // status, both output streams and the folder as read back after the run.
        ToolRun run = run_command(scratch, c.arguments, c.input);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        // The result file is removed from both the expected and the actual folder, so the
        // comparison below checks that no other file appeared, vanished or changed. In the "over
        // its input" cases this removes part.stl itself.
        FolderContents unchanged = c.before;
        // For "-" the result is whatever the tool wrote to standard output.
        std::string result = run.console;
        if (c.result != "-") {
            // A run that writes a file must print nothing on standard output.
            EXPECT_EQ(run.console, "");
            unchanged.erase(c.result);
            // ASSERT returns from the whole test, so a missing result file ends every later case
            // too.
            ASSERT_TRUE(run.folder.contains(c.result));
            result = run.folder[c.result];
            run.folder.erase(c.result);
        }
        EXPECT_EQ(run.folder, unchanged);
        if (c.binary) {
            // Binary results must name the radius 50 in their header. The case with "5e1" writes
            // text, so its spelling of the radius is never looked for there.
            expect_binary_mesh(result, "50", *c.binary);
        } else {
            EXPECT_EQ(result, two_facets_output);
        }
    }
    // No facets as text: only the frame.
    ScratchFolder scratch;
    // The same 84-byte empty binary, this time asked for as text.
    write_folder(scratch, {{"part.stl", no_facets}});
    ToolRun run = run_command(scratch, {"-r", "50", "-t", "0", "--ascii", "part.stl", "-"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    // With no facets the text is only the frame: "solid" and "endsolid" with no name, each ended
    // by CR LF.
    EXPECT_EQ(run.console, "solid\r\nendsolid\r\n");
}

// The interactive run and the command line must give byte-identical files when normals are kept
// and the part is bent whole.
TEST(CommandLineTest, KeepingNormalsMatchesTheDialogue) {
    const std::string part = read_example_part();
    ScratchFolder dialogue;
    write_folder(dialogue, {{"test.stl", part}});
    // run_tool feeds "30\n" as the typed answer. The dialogue reads test.stl and writes test3.stl,
    // the file compared below.
    ToolRun typed = run_tool(dialogue, "30\n");
    ASSERT_EQ(typed.exit_status, 0);
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", part}});
    ToolRun run =
        run_command(scratch, {"-r", "30", "-t", "0", "--keep-normals", "part.stl", "out.stl"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.folder["out.stl"], typed.folder["test3.stl"]);
}

TEST(CommandLineTest, ComputesNormalsFromTheBentFacets) {
    // Read normals that are all wrong, so that only computed ones match.
    const std::vector<Record> facets = {
        // Flat on the sheet with two vertices at one y: the chord between
        // x = 2 and x = 8 faces outward at the middle angle, 5 / 10 rad.
        {{0.25f, -0.5f, 2, 2, 0, 0, 8, 0, 0, 2, 4, 0}},
        // In the plane x = 5, which stays a plane through the axis at that
        // angle; by the right-hand rule its normal points round the tube,
        // towards larger x.
        {{0, 0, 1, 5, 0, 0, 5, 4, 0, 5, 0, 3}},
        // Wide but within half a turn (30 / 10 rad), which bent whole
        // would turn it over.
        {{1, 0, 0, 25, 2, -3, 0, 0, 0, 30, 10, 5}},
        // Degenerate: one point three times, three points on a line along y.
        {{0, 1, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {{0, 0, -1, 5, 0, 1, 5, 2, 1, 5, 7, 1}},
    };
    // A wanted normal, and how far each component may be from it. A tolerance of 0 demands exactly
    // zero, which is used for the degenerate facets.
    struct Normal {
        std::array<double, 3> n;
        double tolerance;
    };
    const Normal wanted[] = {
        {{0.479425538604203, 0, 0.8775825618903728}, 1e-6},  // sin 0.5, cos 0.5
        {{0.8775825618903728, 0, -0.479425538604203}, 1e-6}, // cos 0.5, -sin 0.5
        // From the float vertices of the bend, worked out in double.
        {{-0.797685743472161, -0.532874331692518, -0.282386970812247}, 1e-6},
        {{0, 0, 0}, 0},
        {{0, 0, 0}, 0},
    };
    ScratchFolder scratch;
    // Binary input, so the normals read are exactly the deliberately wrong floats above.
    write_folder(scratch, {{"part.stl", binary_stl("normals", facets)}});
    // ASSERT here returns from the lambda only. A wrong facet count skips the component checks,
    // but the test goes on to its next run.
    auto expect_normals = [&wanted](const std::vector<std::array<double, 3>>& normals) {
        ASSERT_EQ(normals.size(), std::size(wanted));
        for (std::size_t f = 0; f < normals.size(); ++f) {
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(normals[f][i], wanted[f].n[i], wanted[f].tolerance)
                    << "facet " << f + 1 << ", component " << i;
            }
        }
    };

    // Binary input and no form asked for gives a binary output, as in ConvertsBetweenForms.
    // Without --keep-normals the tool computes the normals.
    ToolRun binary = run_command(scratch, {"-r", "10", "-t", "0", "part.stl", "-"});
    EXPECT_EQ(binary.exit_status, 0) << binary.errors;
    std::vector<std::array<double, 3>> normals;
    for (const Record& record : binary_records(binary.console)) {
        // The first three floats of each record are its normal.
        normals.push_back({record.values[0], record.values[1], record.values[2]});
    }
    expect_normals(normals);

    ToolRun ascii = run_command(scratch, {"-r", "10", "-t", "0", "--ascii", "part.stl", "-"});
    EXPECT_EQ(ascii.exit_status, 0) << ascii.errors;
    normals.clear();
    std::istringstream lines(ascii.console);
    for (std::string line; std::getline(lines, line);) {
        // The normal lines are found by their exact two-space indent. The 15 characters of "
        // facet normal " are cut off, and the three numbers after them are parsed.
        if (line.starts_with("  facet normal ")) {
            std::istringstream numbers(line.substr(15));
            std::array<double, 3> n{};
            numbers >> n[0] >> n[1] >> n[2];
            normals.push_back(n);
        }
    }
    expect_normals(normals);

    // --keep-normals must copy every read normal exactly, the wrong and the degenerate ones
    // included, while the vertices are still bent.
    ToolRun kept = run_command(scratch, {"-r", "10", "-t", "0", "--keep-normals", "part.stl", "-"});
    EXPECT_EQ(kept.exit_status, 0) << kept.errors;
    const std::vector<Record> records = binary_records(kept.console);
    ASSERT_EQ(records.size(), facets.size());
    for (std::size_t f = 0; f < facets.size(); ++f) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Float ==, so each normal component must come back bit for bit (apart from the sign
            // of zero).
            EXPECT_EQ(records[f].values[i], facets[f].values[i])
                << "facet " << f + 1 << ", component " << i;
        }
    }
}

// Every usage error must exit with 2, which FailedConversionLeavesTheOutputAlone keeps apart from
// the 1 of a failed conversion. It must print a message beginning "tubewrap: " and holding
// "Usage:", write nothing on standard output, and leave the folder as it was.
TEST(CommandLineTest, UsageErrorsTouchNothing) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
    };
    // Several cases name new.stl, which does not exist beforehand, so any file the tool created
    // there would show in the folder comparison.
    std::vector<Case> cases = {
        {"no radius", {"part.stl", "out.stl"}},
        {"no input path", {"-r", "50"}},
        {"no output path", {"-r", "50", "part.stl"}},
        {"a third path", {"-r", "50", "part.stl", "out.stl", "new.stl"}},
        {"unknown long option", {"-r", "50", "--bend", "part.stl", "out.stl"}},
        {"unknown short option", {"-x", "-r", "50", "part.stl", "new.stl"}},
        {"radius option without its value", {"part.stl", "out.stl", "-r"}},
        {"both forms", {"-r", "50", "--ascii", "--binary", "part.stl", "new.stl"}},
        {"the model's package without the model", {"--with-model", "part.stl", "new.3mf"}},
        {"the model's package into STL", {"--with-model", "-r", "50", "part.stl", "out.stl"}},
    };
    // Not wholly a number, 0 (also once it is rounded to float), or beyond float.
    for (const char* radius : {"abc", "25.5mm", "", "0", "-0", "0.0e5", "1e-50", "1e39", "-1e39",
                               "inf", "nan", "0x10"}) {
        // For example, "1e-50" is not zero as a double but rounds to 0 as a float, and "1e39" lies
        // beyond the largest float, about 3.4e38.
        cases.push_back(
            {"radius \"" + std::string(radius) + "\"", {"-r", radius, "part.stl", "new.stl"}});
    }
    // The earlier out.stl is there so that a truncated or replaced output would show up as a
    // change.
    const FolderContents before{{"part.stl", two_facets_input}, {"out.stl", earlier_output}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        write_folder(scratch, before);
        ToolRun run = run_command(scratch, c.arguments);
        // Exit status 2 marks a usage error.
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_TRUE(run.errors.starts_with("tubewrap: ")) << run.errors;
        EXPECT_NE(run.errors.find("Usage:"), std::string::npos) << run.errors;
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.folder, before);
    }
}

// A device or a named pipe given as the output is written to as it is,
// never replaced by a new file: a run as root must not turn /dev/null
// into a regular file.
TEST(CommandLineTest, DevicesAndPipesAreWrittenNotReplaced) {
    ScratchFolder scratch;
    // One binary part serves every run below. Each run's output goes somewhere other than
    // part.stl, so part.stl stays the same.
    write_folder(scratch, {{"part.stl", binary_stl("part", two_facets_records)}});
    for (const char* form : {"--binary", "--ascii"}) {
        for (const char* tolerance : {"0", "0.01"}) {
            SCOPED_TRACE(testing::Message() << form << ", -t " << tolerance);
            // -q keeps the summary off standard error. Tolerance 0 bends each facet whole, and
            // 0.01 takes the refining path, so both ways of writing are covered.
            const std::vector<std::string> options = {"-q",      "-r", "100",     "-t",
                                                      tolerance, form, "part.stl"};
            std::vector<std::string> to_file = options, to_null = options, to_pipe = options;
            to_file.emplace_back("out.stl");
            to_null.emplace_back("/dev/null");
            // The run into a plain file gives the bytes that the pipe must receive for the same
            // form and tolerance.
            const ToolRun file = run_command(scratch, to_file);
            ASSERT_EQ(file.exit_status, 0) << file.errors;
            const ToolRun null = run_command(scratch, to_null);
            EXPECT_EQ(null.exit_status, 0) << null.errors;
            struct stat status {};
            ASSERT_EQ(::stat("/dev/null", &status), 0);
            // After the run, /dev/null must still be a character device, not a regular file.
            EXPECT_TRUE(S_ISCHR(status.st_mode));

            // The pipe is held open at both ends here, so the tool's few
            // bytes wait in it; if the tool put a file in its place, the
            // pipe stays empty rather than the test hanging.
            ScratchFolder pipe_folder;
            const std::string pipe = pipe_folder.path + "/mesh.pipe";
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            // Opened for reading and writing, the descriptor is both a reader and a writer of the
            // FIFO, so this open and the tool's open for writing both return at once. O_NONBLOCK
            // makes a read of the empty pipe fail rather than wait.
            const int held = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(held, 0);
            to_pipe.push_back(pipe);
            const ToolRun piped = run_command(scratch, to_pipe);
            EXPECT_EQ(piped.exit_status, 0) << piped.errors;
            std::string received;
            char bytes[4096];
            // The loop stops at the first read that does not return bytes. While `held` keeps a
            // writer open, an emptied pipe makes read return -1 rather than 0.
            for (ssize_t n; (n = ::read(held, bytes, sizeof bytes)) > 0;) {
                received.append(bytes, static_cast<std::size_t>(n));
            }
            ::close(held);
            // Compares the bytes taken from the pipe with the file run's output for the same
            // options.
            EXPECT_TRUE(received == file.folder.at("out.stl"));
            ASSERT_EQ(::stat(pipe.c_str(), &status), 0);
            // The path must still be a FIFO afterwards, so the tool wrote into it rather than
            // putting a file in its place.
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
        }
    }
}

// Each case must exit with 1 and give its message as a whole line of standard error. It must print
// nothing on standard output and leave the folder unchanged, run both without and with an earlier
// out.stl.
TEST(CommandLineTest, FailedConversionLeavesTheOutputAlone) {
    const Record facet{{0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    Record not_a_number = facet;
    // values[7] is the second vertex's y. The record is placed second below, so the message names
    // facet 2.
    not_a_number.values[7] = std::nanf("");
    // Three facets: 84 + 3 * 50 = 234 bytes.
    const std::string whole = binary_stl("part", {facet, facet, facet});
    const std::string solid_header = binary_stl("solid part", {facet, facet, facet});
    // "blah" stands on the fourth line, where a number is due, and the text never ends its solid.
    const std::string bad_word = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 blah 3\n";
    // The count some writers leave for one unknown; the header all text.
    std::string unknown_count = whole;
    // Four 0xff bytes read as a count of 4294967295, while the bytes still hold three facets.
    unknown_count.replace(80, 4, "\xff\xff\xff\xff");
    std::string solid_unknown_count = solid_header;
    solid_unknown_count.replace(80, 4, "\xff\xff\xff\xff");
    struct Case {
        const char* name;
        FolderContents before;
        std::string input_path;
        std::string typed; // standard input
        std::string message;
    };
    // Cutting one byte leaves 233 = 84 + 2 * 50 + 49 bytes, so only 2 of the 3 facets are whole.
    // Adding "xx" makes 236 bytes, so the file goes on after its 3 facets.
    const Case cases[] = {
        {"binary cut short",
         {{"part.stl", whole.substr(0, whole.size() - 1)}},
         "part.stl",
         "",
         "tubewrap: part.stl: the binary STL holds 2 of its 3 facets"},
        // Its count bytes are control bytes, so it is no text either.
        {"binary with a header starting \"solid\" cut short",
         {{"part.stl", solid_header.substr(0, solid_header.size() - 1)}},
         "part.stl",
         "",
         "tubewrap: part.stl: the binary STL holds 2 of its 3 facets"},
        {"binary too long",
         {{"part.stl", whole + "xx"}},
         "part.stl",
         "",
         "tubewrap: part.stl: the binary STL goes on after its 3 facets"},
        {"binary counting 0xFFFFFFFF facets",
         {{"part.stl", unknown_count}},
         "part.stl",
         "",
         "tubewrap: part.stl: the binary STL holds 3 of its 4294967295 facets"},
        {"binary counting 0xFFFFFFFF facets, its header starting \"solid\"",
         {{"part.stl", solid_unknown_count}},
         "part.stl",
         "",
         "tubewrap: part.stl: the binary STL holds 3 of its 4294967295 facets"},
        {"binary coordinate not a number",
         {{"part.stl", binary_stl("part", {facet, not_a_number, facet})}},
         "part.stl",
         "",
         "tubewrap: part.stl: facet 2: a coordinate is not a finite number"},
        {"ASCII word for a number",
         {{"part.stl", bad_word}},
         "part.stl",
         "",
         "tubewrap: part.stl:4: expected a number, found \"blah\""},
        {"ASCII word for a number on standard input",
         {},
         "-",
         bad_word,
         "tubewrap: (standard input):4: expected a number, found \"blah\""},
        {"missing input",
         {},
         "missing.stl",
         "",
         "tubewrap: missing.stl: " + std::string(std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", earlier output" : ""));
            FolderContents before = c.before;
            // An earlier output must survive a failed run unchanged, not be truncated or removed.
            if (earlier) {
                before["out.stl"] = earlier_output;
            }
            ScratchFolder scratch;
            write_folder(scratch, before);
            // With input_path "-", the typed text is the input and the message names it "(standard
            // input)".
            ToolRun run = run_command(scratch, {"-r", "50", c.input_path, "out.stl"}, c.typed);
            EXPECT_EQ(run.exit_status, 1);
            // has_line lets other lines stand before or after the expected message.
            EXPECT_TRUE(has_line(run.errors, c.message)) << run.errors;
            EXPECT_EQ(run.console, "");
            EXPECT_EQ(run.folder, before);
        }
    }
}

// Reads box.stl from the examples folder.
std::string read_example_box() {
    return read_file(std::string(TUBEWRAP_EXAMPLES) + "/box.stl");
}

// The tool reads `bytes` from a named pipe in a folder of its own (the
// run's folder is read back afterwards, and opening a pipe there would
// wait): `command` is run with the pipe's path and "out.stl" after it.
// The bytes must fit in the pipe's buffer, so that the writer never waits
// for a tool that has stopped reading.
ToolRun run_reading_named_pipe(const ScratchFolder& scratch, std::vector<std::string> command,
                               const std::string& bytes, std::string& pipe) {
    // The pipe is made in a folder of its own. Only its path outlives this call, through `pipe`,
    // so that callers can put it in the messages they expect.
    ScratchFolder pipe_folder;
    pipe = pipe_folder.path + "/part.pipe";
    if (::mkfifo(pipe.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make a named pipe: " << std::strerror(errno);
        return {};
    }
    // The thread captures pipe and bytes by reference. It is always joined before this function
    // returns, so both stay alive for as long as it runs.
    std::thread writer([&pipe, &bytes] {
        // A reader gone early makes the write fail, rather than signal the
        // whole test.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(pipe.c_str(), O_WRONLY); // waits for a reader
        if (fd >= 0) {
            // A single write. Its result is not needed, since the test judges the tool's output
            // and messages.
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            static_cast<void>(written);
            ::close(fd);
        }
    });
    command.push_back(pipe);
    command.emplace_back("out.stl");
    // run_program runs the whole command, with the tool's path first, in the scratch folder.
    ToolRun run = run_program(scratch, command);
    // A reader of its own, for a tool that never opened the pipe.
    const int unblock = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // The join waits for the writer. If the tool never opened the pipe, the reader opened above
    // lets the writer's open return, so the join cannot hang.
    writer.join();
    if (unblock >= 0) {
        ::close(unblock);
    }
    return run;
}

// A run that reads its input twice copies what cannot be read twice (a
// named pipe, a process substitution) first, as it does standard input;
// messages name the input by the path given.
TEST(CommandLineTest, InputsThatCannotBeReadTwiceAreCopiedFirst) {
    // The box is read both from a file and through pipes, and every way must give the same output.
    const std::string box = read_example_box();
    const std::string bad_word = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 blah 3\n";
    // The tool's path, needed where the command is run through run_program, env or bash rather
    // than run_command.
    const std::string tool = TUBEWRAP_EXECUTABLE;
    // Each reads the input twice but the last, which reads it once.
    const std::vector<std::vector<std::string>> option_sets = {
        {"-r", "30"},
        {"--angle", "90", "-t", "0"},
        {"--center", "-r", "30", "-t", "0"},
        {"--on-surface", "-r", "30", "-t", "0"},
        {"--fit"},
        {"-r", "30", "-t", "0"},
    };
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(testing::PrintToString(options));
        // -q keeps standard error empty on success, so the checks below can demand "" there.
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", box}});
        std::vector<std::string> from_file = arguments;
        from_file.insert(from_file.end(), {"part.stl", "out.stl"});
        // The run from a plain file gives the folder that every piped run must reproduce.
        const ToolRun reference = run_command(scratch, from_file);
        ASSERT_EQ(reference.exit_status, 0) << reference.errors;
        const FolderContents after = reference.folder;
        ASSERT_TRUE(after.contains("out.stl"));
        // out.stl is removed, so the next run has to create it anew to match `after`.
        ASSERT_EQ(::unlink((scratch.path + "/out.stl").c_str()), 0);

        std::vector<std::string> command = {tool};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string pipe;
        // command is passed by value, so the pipe path and "out.stl" appended inside do not pile
        // up across calls.
        const ToolRun piped = run_reading_named_pipe(scratch, command, box, pipe);
        EXPECT_EQ(piped.exit_status, 0) << piped.errors;
        EXPECT_EQ(piped.errors, "");
        // folder_difference returns "" when the two folders match.
        EXPECT_EQ(folder_difference(piped.folder, after), "");
        ASSERT_EQ(::unlink((scratch.path + "/out.stl").c_str()), 0);

        // bash's <(...) is a pipe named /dev/fd/N.
        std::vector<std::string> substituted = {"bash", "-c", "exec \"$@\" <(cat part.stl) out.stl",
                                                "bash"};
        substituted.insert(substituted.end(), command.begin(), command.end());
        const ToolRun substitution = run_program(scratch, substituted);
        EXPECT_EQ(substitution.exit_status, 0) << substitution.errors;
        EXPECT_EQ(substitution.errors, "");
        EXPECT_EQ(folder_difference(substitution.folder, after), "");

        // A fault is still found, and named by the pipe's path.
        const FolderContents before{{"part.stl", box}, {"out.stl", earlier_output}};
        // Writes part.stl and an earlier out.stl over the folder again, so the failing run has an
        // output to leave alone.
        write_folder(scratch, before);
        const ToolRun bad = run_reading_named_pipe(scratch, command, bad_word, pipe);
        EXPECT_EQ(bad.exit_status, 1);
        EXPECT_EQ(bad.errors, "tubewrap: " + pipe + ":4: expected a number, found \"blah\"\n");
        EXPECT_EQ(bad.console, "");
        EXPECT_EQ(bad.folder, before);
    }
}

// A scratch file that cannot be made or filled is named with the folder
// it was to go in, where that folder comes from and what it was for.
TEST(CommandLineTest, ScratchFolderThatCannotHoldAFileIsNamed) {
    // In each case the scratch folder named by TMPDIR cannot be used, so the run must fail with
    // exit 1, name that folder and the reason, and change nothing in the run's folder.
    const std::string box = read_example_box();
    const FolderContents before{{"part.stl", box}, {"out.stl", earlier_output}};
    const std::string tool = TUBEWRAP_EXECUTABLE;
    struct Case {
        const char* name;
        std::string folder; // TMPDIR, within the run's folder
        std::vector<std::string> arguments;
        std::string typed;  // standard input
        // The text after the fixed start of the message.
        std::string reason; // after "tubewrap: the scratch folder F (from TMPDIR) cannot hold "
    };
    const std::string missing = "missing";
    // The scratch use named when standard input must be copied because the run reads its input
    // twice.
    const std::string copy_of_input = "a copy of (standard input), which this run reads twice: ";
    // The scratch use named when binary output to a pipe is held back until its facet count is
    // known.
    const std::string binary_out =
        "the binary mesh for (standard output) until its facet count is known: ";
    // A missing folder gives ENOENT, and TMPDIR naming the file part.stl gives ENOTDIR. The last
    // case turns text into binary on standard output, which needs the scratch file, as the message
    // in binary_out says.
    const Case cases[] = {
        {"standard input, refined",
         missing,
         {"-r", "30", "-", "out.stl"},
         box,
         copy_of_input + std::strerror(ENOENT)},
        {"standard input, sized by the part",
         missing,
         {"--fit", "-", "out.stl"},
         box,
         copy_of_input + std::strerror(ENOENT)},
        {"standard input, TMPDIR a file",
         "part.stl",
         {"-r", "30", "-", "out.stl"},
         box,
         copy_of_input + std::strerror(ENOTDIR)},
        {"binary from text into a pipe",
         missing,
         {"-r", "30", "-t", "0", "--binary", "part.stl", "-"},
         "",
         binary_out + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        write_folder(scratch, before);
        // TMPDIR is an absolute path inside the run's folder, so any scratch file left behind
        // would show in the folder comparison.
        const std::string folder = scratch.path + "/" + c.folder;
        // env sets TMPDIR for the tool's process only.
        std::vector<std::string> command = {"env", "TMPDIR=" + folder, tool};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = run_program(scratch, command, c.typed);
        EXPECT_EQ(run.exit_status, 1);
        // The message is one exact line: the folder, where its name came from, and what it was to
        // hold.
        EXPECT_EQ(run.errors, "tubewrap: the scratch folder " + folder +
                                  " (from TMPDIR) cannot hold " + c.reason + "\n");
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.folder, before);
    }

    // A pipe read once, and binary into a pipe from binary, whose count is
    // known at the start, need no scratch file.
    const std::string binary_part = binary_stl("part", two_facets_records);
    struct Unneeded {
        std::vector<std::string> arguments;
        std::string typed;
    };
    // Text from standard input, bent whole, to standard output; and a binary file to standard
    // output.
    const Unneeded unneeded[] = {
        {{"-q", "-r", "50", "-t", "0", "-", "-"}, two_facets_input},
        {{"-q", "-r", "50", "-t", "0", "part.stl", "-"}, ""},
    };
    for (const Unneeded& u : unneeded) {
        SCOPED_TRACE(testing::PrintToString(u.arguments));
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", binary_part}});
        // TMPDIR names a missing folder, so these runs succeed only if no scratch file is ever
        // made.
        std::vector<std::string> command = {"env", "TMPDIR=" + scratch.path + "/" + missing, tool};
        command.insert(command.end(), u.arguments.begin(), u.arguments.end());
        const ToolRun run = run_program(scratch, command, u.typed);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(run.console.empty());
        // Nothing new appears in the run's folder, since the output went to standard output.
        EXPECT_EQ(run.folder, (FolderContents{{"part.stl", binary_part}}));
    }
}

// Facets whose text is about twice their binary size.
std::string many_facets(int count) {
    // Each facet adds 86 bytes of text against 50 in binary: 4000 facets make 344,025 bytes of
    // text and, bent whole, a 200,084-byte binary. Both are far beyond a 64k folder.
    std::string text = "solid many\n";
    for (int i = 0; i < count; ++i) {
        text += "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n"
                "endloop\nendfacet\n";
    }
    return text + "endsolid many\n";
}

TEST(CommandLineTest, FullScratchFolderIsNamed) {
    ScratchFolder small;
    // mount_small_tmpfs returns why the small folder cannot be had, or "" when it is mounted. On a
    // reason the test is skipped.
    if (const std::string why = mount_small_tmpfs(small, "64k"); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    // 4000 facets: 100 kB in binary, twice that as text.
    const std::string part = many_facets(4000);
    const std::string tool = TUBEWRAP_EXECUTABLE;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string typed;
        std::string reason;
    };
    // The first case fills the folder while copying standard input. The second fills it while
    // holding back the binary output of text input, bent whole.
    const Case cases[] = {
        {"a copy of standard input",
         {"-r", "30", "-", "out.stl"},
         part,
         "a copy of (standard input), which this run reads twice"},
        {"binary from text into a pipe",
         {"-r", "30", "-t", "0", "--binary", "part.stl", "-"},
         "",
         "the binary mesh for (standard output) until its facet count is known"},
    };
    const FolderContents before{{"part.stl", part}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        write_folder(scratch, before);
        std::vector<std::string> command = {"env", "TMPDIR=" + small.path, tool};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = run_program(scratch, command, c.typed);
        EXPECT_EQ(run.exit_status, 1);
        // The message ends with the reason for the full folder, ENOSPC.
        EXPECT_EQ(run.errors, "tubewrap: the scratch folder " + small.path +
                                  " (from TMPDIR) cannot hold " + c.reason + ": " +
                                  std::strerror(ENOSPC) + "\n");
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.folder, before);
        // The tool must leave no partial scratch file in the small folder after failing.
        EXPECT_EQ(read_folder(small), FolderContents{});
    }
}

// An output path that names a folder is refused as such, before anything
// is written, whether it is there or not.
TEST(CommandLineTest, OutputNamingAFolderIsRefused) {
    const std::string binary_part = binary_stl("part", two_facets_records);
    // The "some_dir/" entry stands for the existing folder some_dir, which three of the outputs
    // below name.
    const FolderContents before{{"part.stl", binary_part}, {"some_dir/", ""}};
    // Bent whole, and refined (in one pass where it can be).
    for (const char* tolerance : {"0", "0.01"}) {
        // "out/" names a folder that is not there, and the other three name some_dir in different
        // spellings. All must be refused, and the message repeats each path as given.
        for (const char* output : {"out/", "some_dir/", "some_dir", "./some_dir"}) {
            SCOPED_TRACE(testing::Message() << "-t " << tolerance << " into " << output);
            ScratchFolder scratch;
            write_folder(scratch, before);
            const ToolRun run =
                run_command(scratch, {"-r", "100", "-t", tolerance, "part.stl", output});
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors,
                      "tubewrap: " + std::string(output) + ": names a folder; give a file name\n");
            EXPECT_EQ(run.console, "");
            // Nothing was written, so the folder keeps only part.stl and some_dir.
            EXPECT_EQ(run.folder, before);
        }
    }
}

// A folder the new file cannot be made in: the message says the folder
// must be writable, and where the old file can be written into, how.
TEST(CommandLineTest, OutputInAFolderNotWritableSaysWhy) {
    // unprivileged_run_unavailable returns why the tool cannot be run as another, unprivileged
    // user, or "" when it can. On a reason the test is skipped.
    if (const std::string why = unprivileged_run_unavailable(); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    const std::string box = read_example_box();
    ScratchFolder writable;
    write_folder(writable, {{"part.stl", box}});
    // The expected bent box, made in a folder the tool may write in; the in-place run at the end
    // must reproduce it.
    const ToolRun reference = run_command(writable, {"-q", "-r", "30", "part.stl", "out.stl"});
    ASSERT_EQ(reference.exit_status, 0) << reference.errors;
    const std::string bent = reference.folder.at("out.stl");

    // The common part of every message: EACCES, then why the folder itself must be writable.
    const std::string denied = std::string(std::strerror(EACCES)) +
                               ": its folder must be writable, since the new part is written "
                               "there first and then moved into place";
    struct Case {
        const char* name;
        std::string output;
        mode_t mode; // of an earlier out.stl, or 0 for none
        std::string message;
    };
    // Only when the earlier file is writable by others, and so by the unprivileged user, does the
    // message offer writing into it through standard output. With 0644, or with no file at all, it
    // ends after the reason.
    const Case cases[] = {
        {"an earlier file others may write", "out.stl", 0666,
         "tubewrap: out.stl: " + denied +
             "; 'tubewrap ... INPUT - > out.stl' writes into the file itself, though a failed "
             "run then leaves it incomplete\n"},
        {"an earlier file only its owner may write", "out.stl", 0644,
         "tubewrap: out.stl: " + denied + "\n"},
        {"no earlier file", "new.stl", 0, "tubewrap: new.stl: " + denied + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        FolderContents before{{"part.stl", box}};
        if (c.mode != 0) {
            before["out.stl"] = earlier_output;
        }
        write_folder(scratch, before);
        // 0755 lets only the folder's owner create files in it, so the tool, run as another user,
        // gets EACCES when making its new file.
        ASSERT_EQ(::chmod(scratch.path.c_str(), 0755), 0);
        if (c.mode != 0) {
            ASSERT_EQ(::chmod((scratch.path + "/out.stl").c_str(), c.mode), 0);
        }
        // Both whole and refined bending must refuse the same way with the same message.
        for (const char* tolerance : {"0", "0.01"}) {
            SCOPED_TRACE(testing::Message() << "-t " << tolerance);
            const ToolRun run =
                run_command(scratch, {"-q", "-r", "30", "-t", tolerance, "part.stl", c.output}, {},
                            RunAs::unprivileged_user);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.errors, c.message);
            EXPECT_EQ(run.console, "");
            EXPECT_EQ(run.folder, before);
        }
    }

    // What the message offers works.
    ScratchFolder scratch;
    write_folder(scratch, {{"part.stl", box}, {"out.stl", earlier_output}});
    // The same folder and file modes as the first case, so the message offered its redirect here.
    ASSERT_EQ(::chmod(scratch.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((scratch.path + "/out.stl").c_str(), 0666), 0);
    // bash takes the tool's path as $0. The redirect opens the existing out.stl, which others may
    // write, and truncates it, so no new file is made in the folder.
    const ToolRun in_place = run_program(scratch,
                                         {"bash", "-c", "exec \"$0\" -q -r 30 part.stl - > out.stl",
                                          tool_path(RunAs::unprivileged_user)},
                                         {}, RunAs::unprivileged_user);
    EXPECT_EQ(in_place.exit_status, 0) << in_place.errors;
    EXPECT_EQ(in_place.errors, "");
    // Writing through standard output gives the same bytes as the reference run gave into a file.
    EXPECT_EQ(in_place.folder, (FolderContents{{"part.stl", box}, {"out.stl", bent}}));
}

// Without -q the summary is one line on standard error, wherever -q stands among the options. The
// cases run in order: the first fills `written`, which the third compares with its standard
// output.
TEST(CommandLineTest, SummaryLine) {
    const std::string part = read_example_part(); // 68 facets
    struct Case {
        std::vector<std::string> arguments;
        bool summary;
    };
    const Case cases[] = {
        {{"-r", "30", "part.stl", "out.stl"}, true},
        {{"-q", "-r", "30", "part.stl", "out.stl"}, false},
        {{"-r", "30", "part.stl", "-"}, true},
        {{"-r", "30", "-q", "part.stl", "-"}, false},
    };
    // Empty until the first case has run.
    std::string written; // by the first run, into out.stl
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", part}});
        ToolRun run = run_command(scratch, c.arguments);
        EXPECT_EQ(run.exit_status, 0);
        if (c.summary) {
            EXPECT_TRUE(run.errors.starts_with("tubewrap: ")) << run.errors;
            EXPECT_TRUE(run.errors.ends_with("\n")) << run.errors;
            // Exactly one newline, so the summary is a single line.
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            // The example part holds 68 facets, and the summary must say so.
            EXPECT_NE(run.errors.find("68 facets"), std::string::npos) << run.errors;
        } else {
            EXPECT_EQ(run.errors, "");
        }
        if (c.arguments.back() == "-") {
            EXPECT_EQ(run.folder, (FolderContents{{"part.stl", part}}));
            // Output to standard output must equal the bytes the first run wrote into out.stl.
            EXPECT_EQ(run.console, written);
        } else {
            EXPECT_EQ(run.console, "");
            ASSERT_TRUE(run.folder.contains("out.stl"));
            written = run.folder["out.stl"];
        }
    }
    // Guards against the comparisons above having all been with an empty string.
    EXPECT_FALSE(written.empty());
}

// The summary's words fit its counts: one facet is "1 facet", and a part
// with none, of which nothing can stray from the bend, gives no deviation.
TEST(CommandLineTest, SummaryWordsFitTheCounts) {
    // One flat triangle on z = 0, which a radius of 50 bends without trouble.
    const std::string facet = "  facet normal 0 0 1\n"
                              "    outer loop\n"
                              "      vertex 0 0 0\n"
                              "      vertex 1 0 0\n"
                              "      vertex 0 1 0\n"
                              "    endloop\n"
                              "  endfacet\n";
    const std::string one_facet = "solid one\n" + facet + "endsolid one\n";
    const std::string two_facets = "solid two\n" + facet + facet + "endsolid two\n";
    const std::string empty_text = "solid empty\nendsolid empty\n";
    const std::string empty_binary = binary_stl("empty", {});
    // The refined summary reports how close to the exact bend it stayed; the whole-facet form
    // reports no such figure.
    const std::string refined =
        ", radius 50, within [0-9.e-]+ of the exact bend, \\d+\\.\\d\\d s\n";
    const std::string whole = ", radius 50, \\d+\\.\\d\\d s\n";
    struct Case {
        const char* name;
        const std::string& part;
        const char* tolerance;
        std::string summary; // a pattern
    };
    // The empty text is asked to refine (0.01) but must still give the whole form, since there is
    // nothing to deviate. One facet gives "1 facet", singular; refining it may write any number of
    // facets.
    const Case cases[] = {
        {"one facet", one_facet, "0.01", "tubewrap: 1 facet read, \\d+ written" + refined},
        {"one facet bent whole", one_facet, "0", "tubewrap: 1 facet read, 1 written" + whole},
        {"two facets", two_facets, "0", "tubewrap: 2 facets read, 2 written" + whole},
        {"an empty text", empty_text, "0.01", "tubewrap: 0 facets read, 0 written" + whole},
        {"an empty text bent whole", empty_text, "0", "tubewrap: 0 facets read, 0 written" + whole},
        {"an empty binary", empty_binary, "0.01", "tubewrap: 0 facets read, 0 written" + whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        write_folder(scratch, {{"part.stl", c.part}});
        const ToolRun run = run_command(scratch, {"-r", "50", "-t", c.tolerance, "part.stl", "-"});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        // regex_match must match all of standard error, so nothing but this line was printed.
        EXPECT_TRUE(std::regex_match(run.errors, std::regex(c.summary))) << run.errors;
    }
}

// Files put one after another: every solid of the text is bent, in turn,
// into the one output, and the summary counts the solids.
TEST(CommandLineTest, ConvertsEverySolidOfAText) {
    const std::string part = read_example_part(); // 68 facets
    // The flat facets from a reader of the test's own, against which the written ones are judged.
    const reference::MeshReading flat = reference::read_mesh(part);
    ASSERT_EQ(flat.fault, "");
    ASSERT_EQ(flat.facets.size(), 68u);
    // Two copies of the part one after another make a text of two solids, 136 facets in all.
    const std::string two = part + part;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string typed; // standard input
        bool binary;
        bool refined;
    };
    const Case cases[] = {
        {"-t 0", {"-r", "30", "-t", "0", "two.stl", "out.stl"}, "", false, false},
        {"-t 0, binary",
         {"-r", "30", "-t", "0", "--binary", "two.stl", "out.stl"},
         "",
         true,
         false},
        {"-t 0, standard input", {"-r", "30", "-t", "0", "-", "out.stl"}, two, false, false},
        {"refined", {"-r", "30", "two.stl", "out.stl"}, "", false, true},
        {"refined, binary", {"-r", "30", "--binary", "two.stl", "out.stl"}, "", true, true},
        {"refined, standard input", {"-r", "30", "-", "out.stl"}, two, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        write_folder(scratch, {{"two.stl", two}});
        const ToolRun run = run_command(scratch, c.arguments, c.typed);
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        // Group 1 captures the written facet count, so it can be checked against the file below.
        std::smatch summary;
        ASSERT_TRUE(std::regex_match(
            run.errors, summary,
            std::regex(std::string("tubewrap: 136 facets in 2 solids read, ([0-9]+) written, "
                                   "radius 30, ") +
                       (c.refined ? "within 0\\.01 of the exact bend, " : "") +
                       "[0-9]+\\.[0-9]+ s\n")))
            << run.errors;
        ASSERT_TRUE(run.folder.contains("out.stl"));
        const reference::MeshReading written = reference::read_mesh(run.folder.at("out.stl"));
        ASSERT_EQ(written.fault, "");
        EXPECT_EQ(written.binary, c.binary);
        const reference::Mesh& facets = written.facets;
        // The summary's written count must equal the facets actually in the file.
        EXPECT_EQ(std::to_string(facets.size()), summary[1].str());
        // Both solids must give the same number of facets, so the first half comes from the first
        // solid.
        ASSERT_EQ(facets.size() % 2, 0u);
        const std::size_t half = facets.size() / 2;
        const reference::Mesh first(facets.begin(), facets.begin() + static_cast<long>(half));
        const reference::Mesh second(facets.begin() + static_cast<long>(half), facets.end());
        // Both bodies are bent alike, each a closed surface of its own.
        for (std::size_t f = 0; f < half; ++f) {
            // Exact equality: the second solid is bent just like the first.
            EXPECT_EQ(first[f].vertices, second[f].vertices) << "facet " << f + 1;
        }
        // An empty answer from unmatched_edge means the first half is a closed surface on its own.
        EXPECT_EQ(reference::unmatched_edge(first), "");
        if (c.refined) {
            const std::vector<std::size_t> sources(half, 0); // each found by the search
            // The refined first half may stray at most the default 0.01 from the exact bend of the
            // flat facets at radius 30. The `continue` skips the one-for-one check, which holds
            // only for bending whole.
            EXPECT_LE(reference::largest_deviation(first, sources, flat.facets, 30).distance, 0.01);
            continue;
        }
        // Bent whole, each facet read gives exactly one facet written.
        ASSERT_EQ(facets.size(), 136u);
        for (std::size_t f = 0; f < facets.size(); ++f) {
            for (std::size_t v = 0; v < 3; ++v) {
                // f % 68 maps each facet of the second solid back onto the same flat facet as its
                // twin.
                const reference::Point want = reference::bend(flat.facets[f % 68].vertices[v], 30);
                for (std::size_t i = 0; i < 3; ++i) {
                    // 1e-4 allows for the rounding to float or to written digits.
                    EXPECT_NEAR(facets[f].vertices[v][i], want[i], 1e-4)
                        << "facet " << f + 1 << ", vertex " << v + 1;
                }
            }
        }
    }
}

TEST(CommandLineTest, AFaultInALaterSolidNamesItsLine) {
    const std::string part = read_example_part();
    const std::string bad_second =
        part + "solid bad\nfacet normal 0 0 1\nouter loop\nvertex 1 blah 3\n";
    const auto line = std::count(part.begin(), part.end(), '\n') + 4;
    const std::string message =
        "tubewrap: two.stl:" + std::to_string(line) + ": expected a number, found \"blah\"\n";
    for (const char* tolerance : {"0", "0.01"}) {
        SCOPED_TRACE(testing::Message() << "-t " << tolerance);
        ScratchFolder scratch;
        write_folder(scratch, {{"two.stl", bad_second}});
        const ToolRun run =
            run_command(scratch, {"-r", "30", "-t", tolerance, "two.stl", "out.stl"});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, message);
        // No out.stl appears, even though the first solid was read without fault.
        EXPECT_EQ(run.folder, (FolderContents{{"two.stl", bad_second}}));
    }
}

// A doubled closed part closed into a ring: each solid's end walls are
// dropped and its ends joined, giving two rings on one another.
TEST(CommandLineTest, FitsEachSolidOfADoubledPart) {
    const std::string part = read_example_part();
    const reference::MeshReading flat = reference::read_mesh(part);
    ASSERT_EQ(flat.fault, "");
    // low and high are the smallest and largest x of any vertex in the part.
    double low = flat.facets[0].vertices[0][0], high = low;
    for (const reference::MeshFacet& facet : flat.facets) {
        for (const reference::Point& v : facet.vertices) {
            low = std::min(low, v[0]);
            high = std::max(high, v[0]);
        }
    }
    // A facet belongs to an end wall when all three of its vertices lie exactly at the lowest or
    // exactly at the highest x.
    const auto in_end_wall = [low, high](const reference::MeshFacet& facet) {
        const auto all_at = [&facet](double x) {
            return std::all_of(facet.vertices.begin(), facet.vertices.end(),
                               [x](const reference::Point& v) { return v[0] == x; });
        };
        return all_at(low) || all_at(high);
    };
    const auto kept = static_cast<std::size_t>(
        std::count_if(flat.facets.begin(), flat.facets.end(),
                      [&in_end_wall](const reference::MeshFacet& f) { return !in_end_wall(f); }));
    ASSERT_LT(kept, flat.facets.size()); // it has end walls to drop

    ScratchFolder scratch;
    write_folder(scratch, {{"two.stl", part + part}});
    // --fit with no radius: the tool works the radius out from the part itself.
    const ToolRun run = run_command(scratch, {"--fit", "-t", "0", "two.stl", "out.stl"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    // The radius 6.366197 is 40 / (2 * 3.14159265), the radius at which 40 mm goes once around.
    // Only the kept facets are written: the end walls of both solids are dropped and none are
    // added.
    EXPECT_TRUE(std::regex_match(run.errors,
                                 std::regex("tubewrap: 136 facets in 2 solids read, " +
                                            std::to_string(2 * kept) +
                                            " written, radius 6\\.366197[0-9]* \\(fit: 40 mm once "
                                            "around\\), [0-9]+\\.[0-9]+ s\n")))
        << run.errors;
    const reference::MeshReading written = reference::read_mesh(run.folder.at("out.stl"));
    ASSERT_EQ(written.fault, "");
    ASSERT_EQ(written.facets.size(), 2 * kept);
    const auto half = static_cast<long>(kept);
    const reference::Mesh first(written.facets.begin(), written.facets.begin() + half);
    const reference::Mesh second(written.facets.begin() + half, written.facets.end());
    for (std::size_t f = 0; f < kept; ++f) {
        EXPECT_EQ(first[f].vertices, second[f].vertices) << "facet " << f + 1;
    }
    // A closed ring, like a torus surface, has V - E + F = 0, while a closed tube with caps would
    // give 2.
    EXPECT_EQ(reference::euler_characteristic(first), 0); // a ring
    EXPECT_EQ(reference::unmatched_edge(first), "");
}

TEST(CommandLineTest, AdmeshReadsEverySolidWritten) {
    ScratchFolder scratch;
    // admesh_unavailable returns why admesh cannot be run, or "" when it can. On a reason the test
    // is skipped.
    if (const std::string why = admesh_unavailable(scratch); !why.empty()) {
        GTEST_SKIP() << "Not run: " << why;
    }
    const std::string part = read_example_part();
    write_folder(scratch, {{"two.stl", part + part}});
    for (const char* form : {"--ascii", "--binary"}) {
        SCOPED_TRACE(form);
        const ToolRun run =
            run_command(scratch, {"-q", "-r", "30", "-t", "0", form, "two.stl", "out.stl"});
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const ToolRun report = admesh_report(scratch, "out.stl");
        ASSERT_EQ(report.exit_status, 0) << report.console << report.errors;
        // Both solids must be read: 2 * 68 = 136 facets in each form.
        EXPECT_EQ(admesh_figure(report.console, "Number of facets"), 136) << report.console;
    }
}

TEST(CommandLineTest, VersionAndHelp) {
    ScratchFolder scratch;
    ToolRun version = run_command(scratch, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // The version line begins with "tubewrap", then dotted numbers, and ends with a newline.
    EXPECT_TRUE(std::regex_match(version.console, std::regex("tubewrap [0-9]+(\\.[0-9]+)*.*\n")))
        << version.console;
    EXPECT_EQ(version.errors, "");
    ToolRun help = run_command(scratch, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Each option name is copied from the list into a std::string, ready to go into the pattern.
    for (const std::string option :
         {"-r", "--radius", "--ascii", "--binary", "--keep-normals", "-q", "--help", "--version"}) {
        // As a word of its own: "-r" inside "--radius" does not count.
        EXPECT_TRUE(
            std::regex_search(help.console, std::regex("(^|[^-a-z])" + option + "($|[^-a-z])")))
            << option;
    }
    EXPECT_EQ(help.errors, "");
    // --help and --version create no files in the empty folder.
    EXPECT_EQ(help.folder, FolderContents{});
}

// numpy-stl reads both outputs of the example part and checks them against
// the bend and normals worked out in Python: float vertices exactly for
// binary, to the written digits for text.
const char* const second_reader = R"(
import math, os, sys
import numpy
from stl import Mode, mesh

R = 30.0
flat = mesh.Mesh.from_file("part.stl", calculate_normals=False, mode=Mode.ASCII)

def bend(p):
    x, y, z = (float(c) for c in p)
    s = R + z
    a = 1.5707963267948966 - x / R
    return [s * math.cos(a), y, s * math.sin(a) - R]

want = numpy.array([[bend(p) for p in f] for f in flat.vectors], dtype=numpy.float32)
v = want.astype(numpy.float64)
n = numpy.cross(v[:, 1] - v[:, 0], v[:, 2] - v[:, 0])
n /= numpy.linalg.norm(n, axis=1)[:, None]

faults = []
binary = mesh.Mesh.from_file("bent.stl", calculate_normals=False, mode=Mode.BINARY)
with open("bent.stl", "rb") as f:
    count = int.from_bytes(f.read(84)[80:], "little")
if os.path.getsize("bent.stl") != 84 + 50 * count:
    faults.append("binary size does not fit its count")
text = mesh.Mesh.from_file("bent.txt", calculate_normals=False, mode=Mode.ASCII)
for name, got, exact in (("binary", binary, True), ("text", text, False)):
    if got.vectors.shape != want.shape:
        faults.append("%s: shape %s, wanted %s" % (name, got.vectors.shape, want.shape))
        continue
    if exact:
        same = numpy.array_equal(got.vectors, want)
    else:
        same = numpy.allclose(got.vectors, want, rtol=1e-6, atol=1e-9)
    if not same:
        faults.append("%s: vertices differ" % name)
    if not numpy.allclose(got.normals, n, rtol=0, atol=1e-6):
        faults.append("%s: normals differ" % name)
if not (binary.attr == 0).all():
    faults.append("binary: attribute bytes not 0")
print("\n".join(faults))
sys.exit(1 if faults else 0)
)";

TEST(CommandLineTest, SecondReaderAgrees) {
    ScratchFolder scratch;
    // TUBEWRAP_PYTHON names the interpreter. If it cannot import numpy and stl, the test is
    // skipped rather than failed.
    ToolRun probe = run_program(scratch, {TUBEWRAP_PYTHON, "-c", "import numpy, stl"});
    if (probe.exit_status != 0) {
        GTEST_SKIP() << "Not run: " << TUBEWRAP_PYTHON
                     << " cannot import numpy-stl (set TUBEWRAP_PYTHON to one that can)";
    }
    write_folder(scratch, {{"part.stl", read_example_part()}});
    // bent.stl is the binary form, checked exactly against float vertices.
    ToolRun binary =
        run_command(scratch, {"-r", "30", "-t", "0", "--binary", "part.stl", "bent.stl"});
    ASSERT_EQ(binary.exit_status, 0) << binary.errors;
    // Text input with no form asked for gives text, written as bent.txt; the script checks it to
    // the written digits.
    ToolRun ascii = run_command(scratch, {"-r", "30", "-t", "0", "part.stl", "bent.txt"});
    ASSERT_EQ(ascii.exit_status, 0) << ascii.errors;
    // The script exits 0 only when it found no faults. Otherwise it prints each fault, and the
    // failure shows that output.
    ToolRun check = run_program(scratch, {TUBEWRAP_PYTHON, "-c", second_reader});
    EXPECT_EQ(check.exit_status, 0) << check.console << check.errors;
}

} // namespace

} // namespace tubewrap
