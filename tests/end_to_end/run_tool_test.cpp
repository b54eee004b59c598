// The built tool run in scratch folders: console dialogue, output bytes,
// exit status and what is left in the folder, for success and every way a
// run can fail.
#include "app/banner.h"
#include "end_to_end/tool_run.h"
#include "end_to_end/worked_example.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tubewrap {

namespace {

// Everything the tool shows before it reads the radius.
const std::string prompt = std::string(banner_text()) + "Enter Tube Radius:\n";
// What follows an accepted radius when both files open.
const std::string opened = "Output File oK!\nFile detected and open!\n";
// Printed after the solid header is read; the echo holds the header's first word but not the
// part's name. facet_echo is printed once for each facet, with the header's two words joined and
// no space between them.
const std::string solid_echo = "solid\nprinted..\n";
const std::string facet_echo = "facetnormal\nprinted..\n";
const std::string finish = "FINISH!\n";
// An ASCII part named r with one facet whose three vertices are the same point. The normal is 0 0
// 1, so the expected normal line never changes. Only the vertex line of the result depends on the
// radius.
std::string one_facet_input(const std::string& vertex) {
    return "solid r\nfacet normal 0 0 1\nouter loop\nvertex " + vertex + "\nvertex " + vertex +
           "\nvertex " + vertex + "\nendloop\nendfacet\nendsolid r\n";
}

// Expected bytes of test3.stl for one_facet_input. The caller passes the whole written vertex
// line, because its numbers depend on the typed radius. The normal is always written as 0, 0, 1 in
// seven-decimal E notation with a three-digit exponent, and the loop lines keep their trailing
// space.
std::string one_facet_output(std::string_view vertex_line) {
    return crlf_lines({"solid", "  facet normal 0.0000000E+000 0.0000000E+000 1.0000000E+000",
                       "    outer loop ", vertex_line, vertex_line, vertex_line, "    endloop ",
                       "  endfacet ", "endsolid"});
}

// Full console of a successful two-facet run. The endsolid echo "endsolidPart1" has no newline of
// its own, so FINISH! follows it directly.
const std::string two_facets_console =
    prompt + opened + solid_echo + facet_echo + facet_echo + "endsolidPart1" + finish;

// The same text with tabs for spaces and CR LF line ends.
std::string with_tabs_and_crlf(const std::string& text) {
    std::string out;
    // Each space becomes one tab and each LF becomes CR LF, so the reader must accept either
    // whitespace and either line end. For example, "vertex 1 2\n" becomes "vertex\t1\t2\r\n".
    for (char c : text) {
        if (c == ' ') {
            out += '\t';
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// One refused run. It holds a trace name, the folder as written before the run, the text typed at
// the prompt, and the console between the prompt and FINISH!.
struct Refusal {
    const char* name;
    FolderContents folder;
    std::string typed;
    std::string console_after_prompt; // up to the closing "FINISH!\n"
};

using Preparation = void (*)(const ScratchFolder&);

// A refused run exits 1, says why and leaves the folder as it was.
void expect_refused(const Refusal& refusal, RunAs user = RunAs::current_user,
                    Preparation prepare = nullptr) {
    // A fresh scratch folder for each call, so that no two cases share files.
    ScratchFolder scratch;
    write_folder(scratch, refusal.folder);
    // Runs after the files are written, so a preparation can change the permissions of the folder
    // and of test.stl.
    if (prepare != nullptr) {
        prepare(scratch);
    }
    ToolRun run = run_tool(scratch, refusal.typed, user);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.console, prompt + refusal.console_after_prompt + finish);
    EXPECT_EQ(run.errors, "");
    // The folder must match what was written. This means no output or temporary file is left
    // behind and any earlier test3.stl keeps its bytes.
    EXPECT_EQ(run.folder, refusal.folder);
}

// As expect_refused, once without an earlier result and once with one,
// which must keep its bytes.
void expect_refused_either_way(const Refusal& refusal, RunAs user = RunAs::current_user,
                               Preparation prepare = nullptr) {
    // With earlier set, test3.stl holding earlier_output is added to both the written and the
    // expected folder. The refusal must therefore leave an earlier result exactly as it was.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(refusal.name) + (earlier ? ", earlier test3.stl" : ""));
        Refusal variant = refusal;
        if (earlier) {
            variant.folder["test3.stl"] = earlier_output;
        }
        expect_refused(variant, user, prepare);
    }
}

// A successful run must produce byte-exact output and console. The folder must end holding only
// the input and the new test3.stl.
TEST(ToolRunTest, ConvertsTwoFacetsExactly) {
    struct Case {
        const char* name;
        std::string input;
        FolderContents earlier;
    };
    const Case cases[] = {
        {"fresh folder", two_facets_input, {}},
        {"tabs and CR LF", with_tabs_and_crlf(two_facets_input), {}},
        {"earlier result replaced", two_facets_input, {{"test3.stl", earlier_output}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        // Any earlier result is written together with the input, so the third case checks that the
        // new output replaces it.
        FolderContents before = c.earlier;
        before["test.stl"] = c.input;
        write_folder(scratch, before);
        ToolRun run = run_tool(scratch, "50\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, two_facets_console);
        EXPECT_EQ(run.errors, "");
        // An exact comparison of the whole folder: any temporary file left behind, or an earlier
        // result not replaced, fails it.
        EXPECT_EQ(run.folder,
                  (FolderContents{{"test.stl", c.input}, {"test3.stl", two_facets_output}}));
    }
}

// How typed text becomes the radius R, checked through the bent vertex (R + z)·sin(x/R), y, (R +
// z)·cos(x/R) − R. Both "abc" and empty input give R = 100: x = 157.07964 is an angle of about
// π/2, so the vertex goes to (100, 0, −100). Blank lines are skipped, and for "10" R = 10 and (10,
// 0, 1) goes to 11·sin 1 = 9.2562 and 11·cos 1 − 10 = −4.0567. "25.5mm" reads 25.5 and ignores the
// suffix. "-10" bends the other way: −9·sin(−1) = 7.5732.
TEST(ToolRunTest, TypedRadius) {
    struct Case {
        const char* typed;
        const char* vertex;
        const char* bent; // the written vertex line
    };
    const Case cases[] = {
        {"abc\n", "157.07964 0 0", "      vertex   1.0000000E+002 0.0000000E+000 -1.0000000E+002"},
        {"", "157.07964 0 0", "      vertex   1.0000000E+002 0.0000000E+000 -1.0000000E+002"},
        {"\n\n \t\n10\n", "10 0 1", "      vertex   9.2561808E+000 0.0000000E+000 -4.0566746E+000"},
        {"25.5mm\n", "10 0 1", "      vertex   1.0127834E+001 0.0000000E+000 -1.0116973E+000"},
        {"  5e1\n", "25 2 -3", "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000"},
        {"-10\n", "10 0 1", "      vertex   7.5732388E+000 0.0000000E+000 5.1372792E+000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        ScratchFolder scratch;
        write_folder(scratch, {{"test.stl", one_facet_input(c.vertex)}});
        // run_tool runs the tool inside the scratch folder with the typed text as its input; the
        // same call shape is used by every dialogue test.
        ToolRun run = run_tool(scratch, c.typed);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.folder["test3.stl"], one_facet_output(c.bent));
    }
}

// Each case must be refused before any file is opened, so the console holds only the error line
// after the prompt. Zero, negative zero (with a suffix) and 1e-46 all count as zero; 1e-46 is
// below the smallest single-precision value and rounds to zero. Values of ±1e39 are past the
// single-precision maximum of about 3.4e38.
TEST(ToolRunTest, RefusedRadiusTouchesNoFile) {
    const std::string zero = "Radius error: a tube radius of 0 cannot bend the part\n";
    const std::string huge = "Radius error: the tube radius is beyond single precision range\n";
    const FolderContents input{{"test.stl", two_facets_input}};
    const Refusal refusals[] = {
        {"zero", input, "0\n", zero},
        {"negative zero", input, "-0.0mm\n", zero},
        {"rounds to zero", input, "1e-46\n", zero},
        {"too big", input, "1e39\n", huge},
        {"too big negative", input, "-1e39\n", huge},
    };
    for (const Refusal& refusal : refusals) {
        expect_refused_either_way(refusal);
    }
}

// The console echo keeps the input's case ("SOLID", "FACETNORMAL"), while the written keywords are
// always lower case. R = 10 gives the same vertex as the "10" case of TypedRadius.
TEST(ToolRunTest, UpperCaseInputGivesLowerCaseOutput) {
    ScratchFolder scratch;
    write_folder(scratch, {{"test.stl", "SOLID PART1\nFACET NORMAL 0 0 1\nOUTER LOOP\n"
                                        "VERTEX 10 0 1\nVERTEX 10 0 1\nVERTEX 10 0 1\n"
                                        "ENDLOOP\nENDFACET\nENDSOLID PART1\n"}});
    ToolRun run = run_tool(scratch, "10\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console,
              prompt + opened + "SOLID\nprinted..\nFACETNORMAL\nprinted..\nENDSOLIDPART1" + finish);
    EXPECT_EQ(run.folder["test3.stl"],
              one_facet_output("      vertex   9.2561808E+000 0.0000000E+000 -4.0566746E+000"));
}

// The end marker may carry a name, stand at the very end of the file without a newline, be upper
// case, or be followed by blank lines.
TEST(ToolRunTest, EndMarker) {
    const std::string facet = one_facet_input("10 0 1");
    // Cuts the text just before the last "endsolid", so each case supplies its own end marker.
    const std::string body = facet.substr(0, facet.rfind("endsolid"));
    const std::string output =
        one_facet_output("      vertex   9.2561808E+000 0.0000000E+000 -4.0566746E+000");
    struct Case {
        const char* end;
        const char* echo; // without a name the previous header's word is repeated
    };
    const Case cases[] = {
        {"endsolid r\n", "endsolidr"},
        {"endsolid", "endsolidnormal"},
        {"ENDSOLID\n\n", "ENDSOLIDnormal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        ScratchFolder scratch;
        write_folder(scratch, {{"test.stl", body + c.end}});
        ToolRun run = run_tool(scratch, "10\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, prompt + opened + solid_echo + facet_echo + c.echo + finish);
        EXPECT_EQ(run.folder["test3.stl"], output);
    }
    // Mixed case is no marker: it is read as the next facet's header.
    expect_refused_either_way(
        {"mixed case",
         {{"test.stl", body + "EndSolid r\n"}},
         "10\n",
         opened + solid_echo + facet_echo +
             "Input error at line 10: the input ends before the end marker \"endsolid\"\n"});
}

// In each case the conversion has started, so the console shows how far it got before the error
// line.
TEST(ToolRunTest, BadInputStopsTheConversion) {
    const std::string ends = "the input ends before the end marker \"endsolid\"\n";
    const std::string header = "solid x\nfacet normal 0 0 1\nouter loop\n";
    const std::string started = opened + solid_echo + facet_echo;
    const Refusal refusals[] = {
        {"missing file",
         {},
         "50\n",
         "Output File oK!\nFile not found\ntest.stl: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"empty file", {{"test.stl", ""}}, "50\n", opened + "Input error at line 1: " + ends},
        {"only solid",
         {{"test.stl", "solid\n"}},
         "50\n",
         opened + solid_echo + "Input error at line 2: " + ends},
        {"facet cut short",
         {{"test.stl", header + "vertex 1 2 3\n"}},
         "50\n",
         started + "Input error at line 5: " + ends},
        {"word for a number",
         {{"test.stl", header + "vertex 1 blah 3\n"}},
         "50\n",
         started + "Input error at line 4: expected a number, found \"blah\"\n"},
        {"vertex beyond range",
         {{"test.stl", header + "vertex 1 1e39 3\n"}},
         "50\n",
         started + "Input error at line 4: a number is beyond single precision range\n"},
        {"normal beyond range",
         {{"test.stl", "solid\nfacet normal 0 -1e39 0\n"}},
         "50\n",
         opened + solid_echo +
             "Input error at line 2: a number is beyond single precision range\n"},
        // Radius and height 3e38 put the bent x near 5e38.
        {"bent beyond range",
         {{"test.stl", header + "vertex 3e38 0 3e38\n"}},
         "3e38\n",
         started + "Input error at line 4: the vertex bends to a point beyond single precision "
                   "range\n"},
        {"input is a folder",
         {{"test.stl/", ""}},
         "50\n",
         opened + "Input error at line 1: the input file could not be read (" +
             std::strerror(EISDIR) + ")\n"},
    };
    // Each bad input is also tried with an earlier test3.stl, which must survive the failed
    // conversion.
    for (const Refusal& refusal : refusals) {
        expect_refused_either_way(refusal);
    }
}

// Test that temporary-looking files already in the folder are neither removed nor an obstacle.
TEST(ToolRunTest, StaleTemporaryFiles) {
    // Leftovers of some other run under the temporary names are not the
    // tool's to remove or to be stopped by: they stay, and the run works.
    ScratchFolder scratch;
    FolderContents before{{"test.stl", two_facets_input}, {"test3.stl.partial", "stale"}};
    // Fills test3.stl.partial.1 to .partial.99, in addition to test3.stl.partial itself, all
    // holding "stale".
    for (int i = 1; i < 100; ++i) {
        before["test3.stl.partial." + std::to_string(i)] = "stale";
    }
    write_folder(scratch, before);
    // Both runs use the same folder. The second run starts with the first run's test3.stl present,
    // so it checks replacement with the stale files still there.
    for (const char* earlier : {"absent", "present"}) {
        SCOPED_TRACE(std::string("earlier test3.stl ") + earlier);
        ToolRun run = run_tool(scratch, "50\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, two_facets_console);
        // Adds the expected result to the expected folder, so the second pass expects the same
        // contents as the first.
        before["test3.stl"] = two_facets_output;
        EXPECT_EQ(run.folder, before);
    }
}

// Mode 0755 lets only the owner create files in the folder. A run as the unprivileged user
// therefore cannot create test3.stl, and it stops at the output with EACCES.
void make_folder_read_only_to_others(const ScratchFolder& scratch) {
    ASSERT_EQ(::chmod(scratch.path.c_str(), 0755), 0);
}

void make_input_unreadable_to_others(const ScratchFolder& scratch) {
    // The folder is made writable by everyone, so the output opens ("Output File oK!"). The input,
    // at mode 0600, is then unreadable to the unprivileged user, and the folder must still end as
    // it was.
    ASSERT_EQ(::chmod(scratch.path.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((scratch.path + "/test.stl").c_str(), 0600), 0);
}

TEST(ToolRunTest, UnprivilegedUser) {
    // A non-empty reason means no run as another user is possible here, so the test is skipped
    // rather than failed.
    std::string unavailable = unprivileged_run_unavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << "Not run: " << unavailable;
    }
    const FolderContents input{{"test.stl", two_facets_input}};
    const std::string denied = std::string(std::strerror(EACCES)) + "\n";
    expect_refused_either_way(
        {"folder not writable", input, "50\n", "Output File not found\ntest3.stl: " + denied},
        RunAs::unprivileged_user, make_folder_read_only_to_others);
    expect_refused_either_way({"input not readable", input, "50\n",
                               "Output File oK!\nFile not found\ntest.stl: " + denied},
                              RunAs::unprivileged_user, make_input_unreadable_to_others);
}

TEST(ToolRunTest, OutputPathIsAFolder) {
    // test3.stl is a folder, so the whole conversion runs and fails only when the result is put in
    // its place. The error follows the endsolid echo on a new line, and the exit status is 1.
    expect_refused({"rename fails",
                    {{"test.stl", two_facets_input}, {"test3.stl/", ""}},
                    "50\n",
                    // The error starts on a line of its own, after the echo.
                    opened + solid_echo + facet_echo + facet_echo + "endsolidPart1\n" +
                        "Output error: could not write \"test3.stl\": " + std::strerror(EISDIR) +
                        "\n"});
}

// Facets whose output is about three times the size of their text.
std::string many_facets(int count) {
    // Each facet adds 86 bytes of text. For example, 250 facets make about 21.5 kB of input and
    // about 64 kB of output.
    std::string text = "solid big\n";
    for (int i = 0; i < count; ++i) {
        text += "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n"
                "endloop\nendfacet\n";
    }
    return text + "endsolid big\n";
}

// Runs in a small filesystem, so writing test3.stl runs out of space and the tool must report
// ENOSPC and leave the folder as it was. At 64k, 21.5 kB of input plus about 64 kB of output does
// not fit, and the failure shows when the file is closed. At 512k, 4200 facets (about 361 kB of
// input, about 1 MB of output) fail part way through the conversion.
TEST(ToolRunTest, DiskFull) {
    struct Case {
        const char* name;
        const char* size;
        int facets;
        bool earlier;
    };
    const Case cases[] = {
        {"fails when closing", "64k", 250, false},
        {"fails when closing, earlier result", "64k", 250, true},
        {"fails while converting", "512k", 4200, true}, // more than the write buffer
    };
    const std::string failure = std::string("Output error: could not write \"test3.stl\": ") +
                                std::strerror(ENOSPC) + "\n" + finish;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        // An empty string means the small filesystem was mounted on the scratch folder; otherwise
        // the string is the reason to skip.
        std::string unavailable = mount_small_tmpfs(scratch, c.size);
        if (!unavailable.empty()) {
            GTEST_SKIP() << "Not run: " << unavailable;
        }
        FolderContents before{{"test.stl", many_facets(c.facets)}};
        if (c.earlier) {
            before["test3.stl"] = earlier_output;
        }
        write_folder(scratch, before);
        ToolRun run = run_tool(scratch, "50\n");
        EXPECT_EQ(run.exit_status, 1);
        // Only the start and end of the console are checked, because the number of facet echoes
        // before the failure depends on where the space runs out.
        EXPECT_TRUE(run.console.starts_with(prompt + opened + "solid"));
        EXPECT_TRUE(run.console.ends_with(failure))
            << run.console.substr(run.console.size() > 200 ? run.console.size() - 200 : 0);
        // The partial output must be gone and any earlier result must be intact.
        EXPECT_EQ(run.folder, before);
    }
}

// Splits text on CR LF and returns the lines without their ends. For example, "a\r\nb\r\n" gives
// {"a", "b"}. Text after the last CR LF is not returned and fails the test.
std::vector<std::string> split_crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

struct Point {
    double x, y, z;
};

// Collects the three numbers after each word "vertex", in file order. All other words are skipped,
// including the normal's numbers, and an upper-case VERTEX is not matched.
std::vector<Point> input_vertices(const std::string& text) {
    std::istringstream in(text);
    std::vector<Point> points;
    for (std::string word; in >> word;) {
        if (word == "vertex") {
            Point p{};
            in >> p.x >> p.y >> p.z;
            points.push_back(p);
        }
    }
    return points;
}

// Bends the example part at the default radius. Each written vertex is checked against the
// geometry, not against stored bytes.
TEST(ToolRunTest, ConvertsTheExamplePart) {
    constexpr int facets = 68;
    constexpr double radius = 100; // nothing typed
    const std::string input = read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl");
    ScratchFolder scratch;
    write_folder(scratch, {{"test.stl", input}});
    ToolRun run = run_tool(scratch, "");
    ASSERT_EQ(run.exit_status, 0);
    std::string echo = prompt + opened + solid_echo;
    for (int i = 0; i < facets; ++i) {
        echo += facet_echo;
    }
    EXPECT_EQ(run.console, echo + "endsolidflat_label" + finish);

    const std::vector<std::string> lines = split_crlf_lines(run.folder["test3.stl"]);
    // One "solid" line, seven lines for each facet, and one "endsolid" line.
    ASSERT_EQ(lines.size(), 2u + 7u * facets);
    EXPECT_EQ(lines.front(), "solid");
    EXPECT_EQ(lines.back(), "endsolid");
    // One non-zero digit, seven decimals and a three-digit exponent. Zero may only be written as
    // positive 0.0000000E+000, so a negative zero fails the match.
    const std::string number = "(-?[1-9]\\.[0-9]{7}E[+-][0-9]{3}|0\\.0000000E\\+000)";
    const std::regex normal_line("  facet normal " + number + " " + number + " " + number);
    const std::regex vertex_line("      vertex   " + number + " " + number + " " + number);
    const std::vector<Point> flat = input_vertices(input);
    ASSERT_EQ(flat.size(), 3u * facets);
    for (int f = 0; f < facets; ++f) {
        SCOPED_TRACE("facet " + std::to_string(f));
        const std::size_t at = 1 + 7 * static_cast<std::size_t>(f);
        EXPECT_TRUE(std::regex_match(lines[at], normal_line)) << lines[at];
        EXPECT_EQ(lines[at + 1], "    outer loop ");
        for (std::size_t v = 0; v < 3; ++v) {
            const std::string& line = lines[at + 2 + v];
            ASSERT_TRUE(std::regex_match(line, vertex_line)) << line;
            // The bent point keeps y, lies at radius + z from the tube axis
            // and at the angle x / radius around it.
            const Point& before = flat[3 * static_cast<std::size_t>(f) + v];
            Point after{};
            // Skips "      vertex   ", which is 15 characters long.
            std::istringstream(line.substr(15)) >> after.x >> after.y >> after.z;
            EXPECT_FLOAT_EQ(static_cast<float>(after.y), static_cast<float>(before.y));
            // The tolerances allow for the single-precision rounding of written coordinates around
            // 100.
            EXPECT_NEAR(std::hypot(after.x, after.z + radius), radius + before.z, 1e-4);
            EXPECT_NEAR(std::atan2(after.x, after.z + radius), before.x / radius, 1e-6);
        }
        EXPECT_EQ(lines[at + 5], "    endloop ");
        EXPECT_EQ(lines[at + 6], "  endfacet ");
    }
}

// Two solids in test.stl, as files put together give them: the dialogue
// converts the first and stops at its end marker.
TEST(ToolRunTest, TheDialogueStopsAtTheFirstSolid) {
    // The part is converted once alone and once written twice into one file. The second conversion
    // must stop at the first endsolid and give the same bytes as the first.
    const std::string part = read_file(std::string(TUBEWRAP_EXAMPLES) + "/flat_label.stl");
    ScratchFolder one;
    write_folder(one, {{"test.stl", part}});
    const ToolRun alone = run_tool(one, "30\n");
    ASSERT_EQ(alone.exit_status, 0);
    ScratchFolder two;
    write_folder(two, {{"test.stl", part + part}});
    const ToolRun doubled = run_tool(two, "30\n");
    ASSERT_EQ(doubled.exit_status, 0);
    std::string echo = prompt + opened + solid_echo;
    for (int i = 0; i < 68; ++i) {
        echo += facet_echo;
    }
    EXPECT_EQ(doubled.console, echo + "endsolidflat_label" + finish);
    // 68 facets, as in the example part: 2 + 7·68 = 478 lines.
    EXPECT_EQ(split_crlf_lines(doubled.folder.at("test3.stl")).size(), 2u + 7u * 68);
    EXPECT_EQ(doubled.folder.at("test3.stl"), alone.folder.at("test3.stl"));
}

// A binary STL: an 80-byte header, the count, and per facet the normal,
// three vertices (little-endian floats) and two attribute bytes.
std::string binary_stl(const std::string& header, const std::vector<std::vector<float>>& facets,
                       std::size_t count) {
    // resize pads a short header with spaces, or cuts a long one, to exactly 80 bytes.
    std::string bytes = header;
    bytes.resize(80, ' ');
    // The count is written as four little-endian bytes, whatever the number of facets passed. This
    // lets a test give a count that does not match the facets.
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((count >> (8 * i)) & 0xff);
    }
    for (const std::vector<float>& facet : facets) {
        for (float value : facet) {
            char raw[4];
            // Each float's four bytes are appended as they lie in memory.
            std::memcpy(raw, &value, 4);
            bytes.append(raw, 4);
        }
        // Two non-zero attribute bytes, which the conversion must ignore.
        bytes += "\x01\x02";
    }
    return bytes;
}

// A binary input must convert to exactly the bytes of its ASCII twin. The echo's "endsolid"
// carries no name.
TEST(ToolRunTest, BinaryInputConvertsAsItsAsciiTwin) {
    // two_facets_input's facets as floats (-0 normal included).
    const std::vector<std::vector<float>> facets = {
        {-0.0f, 0, 1, 25, 2, -3, 0, 0, 0, 50, 10, 5},
        {0, -1, 0, -20, 3, 2, 25, 2, -3, 7, 0, -50},
    };
    const std::string echo = prompt + opened + solid_echo + facet_echo + facet_echo + "endsolid";
    // The second header begins with "solid", yet the file must still be read as binary.
    for (const std::string header : {"binary part", "solid part, as many exporters write"}) {
        SCOPED_TRACE(header);
        ScratchFolder scratch;
        const std::string input = binary_stl(header, facets, 2);
        write_folder(scratch, {{"test.stl", input}, {"test3.stl", earlier_output}});
        ToolRun run = run_tool(scratch, "50\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, echo + finish);
        EXPECT_EQ(run.folder,
                  (FolderContents{{"test.stl", input}, {"test3.stl", two_facets_output}}));
    }
    // No facets: exactly the 84 bytes of header and count.
    ScratchFolder scratch;
    write_folder(scratch, {{"test.stl", binary_stl("empty", {}, 0)}});
    ToolRun run = run_tool(scratch, "50\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.console, prompt + opened + solid_echo + "endsolid" + finish);
    // With a count of 0 and no facets, the output is just the solid and endsolid lines.
    EXPECT_EQ(run.folder["test3.stl"], "solid\r\nendsolid\r\n");
}

TEST(ToolRunTest, BadBinaryInputWritesNothing) {
    // A facet holds twelve floats: the normal at 0–2, then three vertices at 3–5, 6–8 and 9–11.
    // Index 7 is therefore the y of the second vertex.
    const std::vector<float> facet = {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> nan_facet = facet;
    nan_facet[7] = std::nanf("");
    // Three facets of 50 bytes each, after the 84 bytes of header and count.
    const std::string whole = binary_stl("part", {facet, facet, facet}, 3);
    const std::string started = opened + solid_echo + facet_echo + facet_echo;
    // A size that does not match the count is refused before any facet is echoed. A NaN is only
    // found at its facet: facet 2, numbered from 1, is echoed before the error.
    const Refusal refusals[] = {
        {"truncated",
         {{"test.stl", whole.substr(0, whole.size() - 1)}},
         "50\n",
         opened + "Input error: the binary STL holds 2 of its 3 facets\n"},
        {"too long",
         {{"test.stl", whole + "xx"}},
         "50\n",
         opened + "Input error: the binary STL goes on after its 3 facets\n"},
        {"not a number",
         {{"test.stl", binary_stl("part", {facet, nan_facet, facet}, 3)}},
         "50\n",
         started + "Input error at facet 2: a coordinate is not a finite number\n"},
    };
    for (const Refusal& refusal : refusals) {
        expect_refused_either_way(refusal);
    }
}

// Reads from fd until `wanted` has arrived, or gives up after a silence of
// `seconds`; returns what arrived.
std::string read_until(int fd, const std::string& wanted, int seconds) {
    // Keeps reading until `wanted` appears anywhere in what has arrived. Bytes after it in the
    // same chunk are returned too.
    std::string arrived;
    while (arrived.find(wanted) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        // The wait is for one read, so each new chunk restarts the wait. A timeout or a poll error
        // ends the loop.
        if (::poll(&ready, 1, seconds * 1000) <= 0) {
            break;
        }
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // End of file, such as the tool having exited, or a read error ends the loop with what has
        // arrived so far.
        if (n <= 0) {
            break;
        }
        arrived.append(chunk, static_cast<std::size_t>(n));
    }
    return arrived;
}

// With the console on a pipe the texts are buffered, yet the prompt must
// reach the user before the tool waits for the radius, and the typed line
// must be enough to go on.
TEST(ToolRunTest, PromptArrivesBeforeTheWait) {
    ScratchFolder folder;
    write_folder(folder, {{"test.stl", two_facets_input}});
    // typed carries text to the tool's standard input and shown carries its standard output. The
    // tool's standard error is not redirected.
    int typed[2], shown[2];
    ASSERT_EQ(::pipe(typed), 0);
    ASSERT_EQ(::pipe(shown), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, the pipe ends are wired to standard input and output. The unused ends are
    // closed so that end-of-file is seen only when the parent closes its ends.
    if (child == 0) {
        ::dup2(typed[0], STDIN_FILENO);
        ::dup2(shown[1], STDOUT_FILENO);
        ::close(typed[1]);
        ::close(shown[0]);
        if (::chdir(folder.path.c_str()) == 0) {
            ::execl(TUBEWRAP_EXECUTABLE, TUBEWRAP_EXECUTABLE, static_cast<char*>(nullptr));
        }
        // _exit leaves the child without running the test process's exit handlers. Status 127
        // marks a failed chdir or exec.
        _exit(127);
    }
    ::close(typed[0]);
    ::close(shown[1]);
    // Nothing has been typed yet, so the prompt can only arrive if the tool flushed it before
    // reading.
    std::string before = read_until(shown[0], "Enter Tube Radius:\n", 10);
    EXPECT_EQ(before, prompt);
    // Only now is the radius typed, and the input stays open as at a
    // terminal: the run must go on to the end without waiting for more.
    ASSERT_EQ(::write(typed[1], "50\n", 3), 3);
    // FINISH! must arrive within 10 seconds, while the tool's input is still open.
    std::string after = read_until(shown[0], finish, 10);
    ::close(typed[1]);
    ::close(shown[0]);
    // The child is reaped only after both pipe ends are closed, so a tool still waiting on input
    // would see end-of-file and could not hang the test.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(before + after, two_facets_console);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

} // namespace tubewrap
