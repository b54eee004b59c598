// The built tool disturbed from outside while it converts: killed by a
// signal, its console closed under it, its file size or memory limited.
// Whatever happens the folder ends up holding the input and either the
// earlier result or the whole new one, and the next run converts the part.
#include "end_to_end/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <sys/resource.h>

namespace tubewrap {

namespace {

const std::string typed_radius = "30\n";
const std::string earlier_output = "an earlier result\r\n";
const std::string finish = "FINISH!\n";

// A flat sheet (z = 0) written the way exporters write it, two facets to a
// grid cell, 1000 cells to a row. x runs from 1 to 51, so at radius 30 every
// bent x is positive and every bent z negative: every facet's output then
// has the same length.
std::string flat_sheet(int facets) {
    std::string text = "solid flat_sheet\n";
    char line[80];
    auto add_vertex = [&](int i, int j) {
        const int n = std::snprintf(line, sizeof line, "      vertex %e %e %e\n", 1 + 0.05 * i,
                                    0.05 * j + 0.01 * (i % 7), 0.0);
        text.append(line, static_cast<std::size_t>(n));
    };
    for (int k = 0; k < facets; ++k) {
        const int i = k / 2 % 1000, j = k / 2 / 1000;
        text += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
        add_vertex(i, j);
        add_vertex(i + 1, k % 2 == 0 ? j : j + 1);
        add_vertex(k % 2 == 0 ? i + 1 : i, j + 1);
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid flat_sheet\n";
}

// Lines of the bent sheet at radius 30, worked out apart from the tool from
// the bend and the rounding rule.
const std::string first_facet = "  facet normal 0.0000000E+000 0.0000000E+000 1.0000000E+000\r\n"
                                "    outer loop \r\n"
                                "      vertex   9.9981481E-001 0.0000000E+000 -1.6665124E-002\r\n"
                                "      vertex   1.0497856E+000 9.9999998E-003 -1.8373123E-002\r\n"
                                "      vertex   1.0497856E+000 5.9999999E-002 -1.8373123E-002\r\n"
                                "    endloop \r\n"
                                "  endfacet \r\n";
const std::string second_facet_vertices =
    "      vertex   9.9981481E-001 0.0000000E+000 -1.6665124E-002\r\n"
    "      vertex   1.0497856E+000 5.9999999E-002 -1.8373123E-002\r\n"
    "      vertex   9.9981481E-001 5.0000001E-002 -1.6665124E-002\r\n";
const std::string end_lines = "    endloop \r\n  endfacet \r\nendsolid\r\n";

// A sheet in a folder with an earlier result, and that folder after one
// undisturbed run, with the time the run took.
struct Part {
    FolderContents before;
    FolderContents after;
    std::chrono::nanoseconds run_time{};
    std::string problem; // why the output is not the expected one, or ""
};

Part undisturbed_run(int facets, const std::string& last_facet_vertices) {
    Part part{{{"test.stl", flat_sheet(facets)}, {"test3.stl", earlier_output}}, {}, {}, ""};
    ScratchFolder scratch;
    write_folder(scratch, part.before);
    ToolRun run = run_tool(scratch, typed_radius);
    part.after = std::move(run.folder);
    part.run_time = run.elapsed;
    const std::string& output = part.after["test3.stl"];
    const std::string start = "solid\r\n" + first_facet +
                              first_facet.substr(0, first_facet.find("      vertex")) +
                              second_facet_vertices;
    const std::size_t size = 7 + first_facet.size() * static_cast<std::size_t>(facets) + 10;
    if (run.exit_status != 0 || part.after.size() != 2) {
        part.problem = "the undisturbed run exited " + std::to_string(run.exit_status) +
                       " leaving " + std::to_string(part.after.size()) + " files";
    } else if (!run.console.ends_with("endsolidflat_sheet" + finish)) {
        part.problem = "the undisturbed run's console ends otherwise";
    } else if (output.size() != size) {
        part.problem = "the output has " + std::to_string(output.size()) + " bytes, not " +
                       std::to_string(size);
    } else if (!output.starts_with(start) ||
               !output.ends_with(last_facet_vertices + end_lines)) {
        part.problem = "the output's first or last lines differ";
    }
    return part;
}

// Big enough that a run takes a few tenths of a second.
const Part& large_part() {
    static const Part part = undisturbed_run(
        400000, "      vertex   2.9756346E+001 1.0000000E+001 -3.3815747E+001\r\n"
                "      vertex   2.9749945E+001 1.0060000E+001 -3.3865335E+001\r\n"
                "      vertex   2.9756346E+001 1.0050000E+001 -3.3815747E+001\r\n");
    return part;
}

// Small enough that the whole console fits in the tool's buffer.
const Part& small_part() {
    static const Part part =
        undisturbed_run(40, "      vertex   1.9486272E+000 5.0000001E-002 -6.3352693E-002\r\n"
                            "      vertex   1.9985188E+000 1.1000000E-001 -6.6641979E-002\r\n"
                            "      vertex   1.9486272E+000 1.0000000E-001 -6.3352693E-002\r\n");
    return part;
}

// No core file of a signal's default action may land in the folder.
constexpr ResourceLimit no_core{RLIMIT_CORE, 0};

// Whatever a disturbed run left, the next one in the folder converts.
void expect_next_run_converts(const ScratchFolder& scratch, const Part& part) {
    SCOPED_TRACE("the next undisturbed run");
    ToolRun run = run_tool(scratch, typed_radius);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(folder_difference(run.folder, part.after), "");
}

std::string last_bytes(const std::string& text) {
    return text.substr(text.size() > 300 ? text.size() - 300 : 0);
}

// A new seed each run; TUBEWRAP_SEED repeats one.
unsigned test_seed() {
    if (const char* fixed = std::getenv("TUBEWRAP_SEED")) {
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    }
    return std::random_device{}();
}

TEST(ToolFaultTest, KilledRunKeepsTheEarlierResult) {
    const Part& part = large_part();
    ASSERT_EQ(part.problem, "");
    const unsigned seed = test_seed();
    SCOPED_TRACE("TUBEWRAP_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> moment(
        0, part.run_time.count() - 1);
    const struct {
        int number;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"},
                   {SIGTERM, "SIGTERM"},
                   {SIGHUP, "SIGHUP"},
                   {SIGQUIT, "SIGQUIT"},
                   {SIGKILL, "SIGKILL"}};
    constexpr int trials_per_signal = 5;
    int trials = 0, mid_conversion = 0;
    for (const auto& signal : signals) {
        for (int trial = 0; trial < trials_per_signal; ++trial) {
            const std::chrono::nanoseconds after(moment(random));
            SCOPED_TRACE(std::string(signal.name) + " after " +
                         std::to_string(after.count() / 1000) + " us");
            ScratchFolder scratch;
            write_folder(scratch, part.before);
            ToolRun run = run_tool(scratch, typed_radius, {{no_core}, signal.number, after, {}});
            ++trials;
            if (run.exit_status == 128 + signal.number) {
                // Buffered, the console shows this once the output is open.
                mid_conversion += run.console.find("File detected and open!\n") !=
                                  std::string::npos;
                EXPECT_EQ(folder_difference(run.folder, part.before), "");
            } else {
                EXPECT_EQ(run.exit_status, 0) << "neither killed nor finished";
                EXPECT_EQ(folder_difference(run.folder, part.after), "");
            }
            expect_next_run_converts(scratch, part);
        }
    }
    // Signals that all came after the end would prove nothing.
    EXPECT_GT(2 * mid_conversion, trials)
        << "only " << mid_conversion << " of " << trials << " signals came mid-conversion";
}

TEST(ToolFaultTest, ClosedConsoleDoesNotStopTheConversion) {
    const struct {
        const char* name;
        const Part& part;
        std::size_t read_before_closing;
    } cases[] = {
        {"small part, closed at once", small_part(), 0},
        {"small part, closed after 100 bytes", small_part(), 100},
        {"large part, closed at once", large_part(), 0},
        {"large part, closed after 100 bytes", large_part(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.part.problem, "");
        ScratchFolder scratch;
        write_folder(scratch, c.part.before);
        ToolRun run = run_tool(scratch, typed_radius, {{no_core}, 0, {}, c.read_before_closing});
        EXPECT_NE(run.exit_status, 128 + SIGPIPE) << "killed by SIGPIPE";
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console.size(), c.read_before_closing);
        EXPECT_EQ(folder_difference(run.folder, c.part.after), "");
        expect_next_run_converts(scratch, c.part);
    }
}

TEST(ToolFaultTest, FileSizeLimitIsReported) {
    const Part& part = large_part();
    ASSERT_EQ(part.problem, "");
    ScratchFolder scratch;
    write_folder(scratch, part.before);
    // As `ulimit -f 500` sets it.
    ToolRun run =
        run_tool(scratch, typed_radius, {{no_core, {RLIMIT_FSIZE, 500 * 1024}}, 0, {}, {}});
    EXPECT_NE(run.exit_status, 128 + SIGXFSZ) << "killed by SIGXFSZ";
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.console.ends_with(
        "\nOutput error: could not write \"test3.stl\": File too large\n" + finish))
        << last_bytes(run.console);
    EXPECT_EQ(folder_difference(run.folder, part.before), "");
    expect_next_run_converts(scratch, part);
}

// Whether the console ends in a line "Memory error: ..." and the closing text.
bool ends_in_memory_error(std::string_view console) {
    if (!console.ends_with("\n" + finish)) {
        return false;
    }
    console.remove_suffix(finish.size() + 1);
    const std::string_view line = console.substr(console.rfind('\n') + 1);
    return line.starts_with("Memory error: ") && line.size() > 14;
}

TEST(ToolFaultTest, MemoryLimitsFailCleanly) {
    const Part& part = large_part();
    ASSERT_EQ(part.problem, "");
    const unsigned long long limits_kib[] = {1024, 2048, 3072, 4096,  5120,  5632,  6144,
                                             6656, 7168, 8192, 12288, 16384, 32768, 65536};
    int completed = 0, stopped = 0;
    for (unsigned long long kib : limits_kib) {
        SCOPED_TRACE("address space limit " + std::to_string(kib) + " KiB");
        ScratchFolder scratch;
        write_folder(scratch, part.before);
        ToolRun run =
            run_tool(scratch, typed_radius, {{no_core, {RLIMIT_AS, kib * 1024}}, 0, {}, {}});
        EXPECT_LT(run.exit_status, 128) << "killed by signal " << run.exit_status - 128;
        EXPECT_EQ(run.errors.find("terminate called"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("bad_alloc"), std::string::npos) << run.errors;
        if (run.exit_status == 0) {
            ++completed;
            EXPECT_EQ(folder_difference(run.folder, part.after), "");
        } else {
            ++stopped;
            if (run.exit_status == 127) { // the exec or the loader failed
                EXPECT_EQ(run.console, "");
            } else {
                EXPECT_EQ(run.exit_status, 1);
                EXPECT_TRUE(ends_in_memory_error(run.console)) << last_bytes(run.console);
            }
            EXPECT_EQ(folder_difference(run.folder, part.before), "");
        }
        expect_next_run_converts(scratch, part);
    }
    // The sweep must cross the line between too little memory and enough.
    EXPECT_GT(completed, 0);
    EXPECT_GT(stopped, 0);
}

} // namespace

} // namespace tubewrap
