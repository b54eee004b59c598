// The built tool disturbed from outside while it converts: killed by a
// signal, its console closed under it, its file size or memory limited.
// Whatever happens the folder ends up holding the input and either the
// earlier result or the whole new one, and the next run converts the sheet.
#include "end_to_end/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace tubewrap {

namespace {

const std::string typed_radius = "30\n";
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

// Lines of the bent sheet at radius 30, worked out independently of the
// tool from the bend and the rounding rule.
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
struct Sheet {
    FolderContents before;
    FolderContents after;
    std::chrono::nanoseconds run_time{};
    std::string problem; // why the output is not the expected one, or ""
};

// Why the undisturbed run's outcome is not the expected one, or "".
std::string outcome_problem(const ToolRun& run, const FolderContents& before, int facets,
                            const std::string& last_facet_vertices) {
    if (run.exit_status != 0 || run.folder.size() != 2 || !run.folder.contains("test.stl") ||
        !run.folder.contains("test3.stl")) {
        return "the undisturbed run exited " + std::to_string(run.exit_status) + " leaving " +
               std::to_string(run.folder.size()) + " files";
    }
    if (run.folder.at("test.stl") != before.at("test.stl")) {
        return "the undisturbed run changed the input";
    }
    if (!run.console.ends_with("endsolidflat_sheet" + finish)) {
        return "the undisturbed run's console ends otherwise";
    }
    const std::string& output = run.folder.at("test3.stl");
    const std::size_t size = 7 + first_facet.size() * static_cast<std::size_t>(facets) + 10;
    if (output.size() != size) {
        return "the output has " + std::to_string(output.size()) + " bytes, not " +
               std::to_string(size);
    }
    const std::string start = "solid\r\n" + first_facet +
                              first_facet.substr(0, first_facet.find("      vertex")) +
                              second_facet_vertices;
    if (!output.starts_with(start) || !output.ends_with(last_facet_vertices + end_lines)) {
        return "the output's first or last lines differ";
    }
    return "";
}

Sheet undisturbed_run(int facets, const std::string& last_facet_vertices) {
    Sheet sheet{{{"test.stl", flat_sheet(facets)}, {"test3.stl", earlier_output}}, {}, {}, ""};
    ScratchFolder scratch;
    write_folder(scratch, sheet.before);
    ToolRun run = run_tool(scratch, typed_radius);
    sheet.problem = outcome_problem(run, sheet.before, facets, last_facet_vertices);
    sheet.after = std::move(run.folder);
    sheet.run_time = run.elapsed;
    return sheet;
}

// Big enough that a run lasts a few tenths of a second, so that signals at
// random moments mostly land mid-conversion.
const Sheet& large_sheet() {
    static const Sheet sheet =
        undisturbed_run(300000, "      vertex   2.9756346E+001 7.5000000E+000 -3.3815747E+001\r\n"
                                "      vertex   2.9749945E+001 7.5599999E+000 -3.3865335E+001\r\n"
                                "      vertex   2.9756346E+001 7.5500002E+000 -3.3815747E+001\r\n");
    return sheet;
}

// Its console fits in the tool's buffer, so the tool writes it at the end in
// one go, yet takes more than the one page the closing reader's pipe holds.
const Sheet& small_sheet() {
    static const Sheet sheet =
        undisturbed_run(400, "      vertex   1.0708479E+001 2.9999999E-002 -1.9762871E+000\r\n"
                             "      vertex   1.0755170E+001 9.0000004E-002 -1.9941735E+000\r\n"
                             "      vertex   1.0708479E+001 7.9999998E-002 -1.9762871E+000\r\n");
    return sheet;
}

// As `ulimit -f 500` sets it.
constexpr unsigned long long file_size_limit = 500ULL * 1024;

// Its output (517997 bytes) is over the file size limit by less than the
// tool's 128 KiB write buffer, so the limit may be met only by the last
// write, once the console has shown the end marker.
const Sheet& sheet_just_over_the_file_size_limit() {
    static const Sheet sheet =
        undisturbed_run(1780, "      vertex   2.9953314E+001 0.0000000E+000 -2.8326979E+001\r\n"
                              "      vertex   2.9956060E+001 5.9999999E-002 -2.8376903E+001\r\n"
                              "      vertex   2.9953314E+001 5.0000001E-002 -2.8326979E+001\r\n");
    return sheet;
}

// No core file of a signal's default action may land in the folder.
constexpr ResourceLimit no_core{RLIMIT_CORE, 0};

// Whatever a disturbed run left, the next one in the folder converts.
// Returns the time it took.
std::chrono::nanoseconds expect_next_run_converts(const ScratchFolder& scratch,
                                                  const Sheet& sheet) {
    SCOPED_TRACE("the next undisturbed run");
    ToolRun run = run_tool(scratch, typed_radius);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(folder_difference(run.folder, sheet.after), "");
    return run.elapsed;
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
    const Sheet& sheet = large_sheet();
    ASSERT_EQ(sheet.problem, "");
    const unsigned seed = test_seed();
    SCOPED_TRACE("TUBEWRAP_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // The shortest undisturbed run so far, so that a slow one cannot push
    // most signals past the end.
    std::chrono::nanoseconds run_time = sheet.run_time;
    const struct {
        int number;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"},
                   {SIGTERM, "SIGTERM"},
                   {SIGHUP, "SIGHUP"},
                   {SIGQUIT, "SIGQUIT"},
                   {SIGKILL, "SIGKILL"}};
    constexpr int trials_per_signal = 4;
    int trials = 0, killed = 0, mid_conversion = 0;
    for (const auto& signal : signals) {
        for (int trial = 0; trial < trials_per_signal; ++trial) {
            using Moment = std::uniform_int_distribution<std::chrono::nanoseconds::rep>;
            const std::chrono::nanoseconds after(Moment(0, run_time.count() - 1)(random));
            SCOPED_TRACE(std::string(signal.name) + " after " +
                         std::to_string(after.count() / 1000) + " us");
            ScratchFolder scratch;
            write_folder(scratch, sheet.before);
            ToolRun run = run_tool(scratch, typed_radius, {{no_core}, signal.number, after, {}});
            ++trials;
            if (run.exit_status == 128 + signal.number) {
                ++killed;
                // The console says so only once the output file is made.
                mid_conversion +=
                    run.console.find("File detected and open!\n") != std::string::npos;
                // Killed once the new output was in place, the folder holds that.
                const std::string changed = folder_difference(run.folder, sheet.before);
                EXPECT_TRUE(changed.empty() || folder_difference(run.folder, sheet.after).empty())
                    << changed;
            } else {
                EXPECT_EQ(run.exit_status, 0) << "neither killed nor finished";
                EXPECT_EQ(folder_difference(run.folder, sheet.after), "");
            }
            run_time = std::min(run_time, expect_next_run_converts(scratch, sheet));
        }
    }
    // Signals that all came after the end would prove nothing: most must
    // stop the run, and some once its output is made. On a loaded machine
    // the start takes longer, so more come before the output than after.
    EXPECT_GT(2 * killed, trials) << "only " << killed << " of " << trials
                                  << " signals came before the end";
    EXPECT_GT(4 * mid_conversion, trials)
        << "only " << mid_conversion << " of " << trials << " signals came mid-conversion";
}

TEST(ToolFaultTest, ClosedConsoleDoesNotStopTheConversion) {
    const struct {
        const char* name;
        const Sheet& sheet;
        std::size_t read_before_closing;
    } cases[] = {
        {"small sheet, closed at once", small_sheet(), 0},
        {"small sheet, closed after 100 bytes", small_sheet(), 100},
        {"large sheet, closed at once", large_sheet(), 0},
        {"large sheet, closed after 100 bytes", large_sheet(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.sheet.problem, "");
        ScratchFolder scratch;
        write_folder(scratch, c.sheet.before);
        ToolRun run = run_tool(scratch, typed_radius, {{no_core}, 0, {}, c.read_before_closing});
        EXPECT_NE(run.exit_status, 128 + SIGPIPE) << "killed by SIGPIPE";
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console.size(), c.read_before_closing);
        EXPECT_EQ(folder_difference(run.folder, c.sheet.after), "");
        expect_next_run_converts(scratch, c.sheet);
    }
}

TEST(ToolFaultTest, FileSizeLimitIsReported) {
    const struct {
        const char* name;
        const Sheet& sheet;
    } cases[] = {
        {"limit met mid-conversion", large_sheet()},
        {"limit met at the last write", sheet_just_over_the_file_size_limit()},
    };
    const std::string failure =
        "\nOutput error: could not write \"test3.stl\": File too large\n" + finish;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.sheet.problem, "");
        ScratchFolder scratch;
        write_folder(scratch, c.sheet.before);
        ToolRun run = run_tool(scratch, typed_radius,
                               {{no_core, {RLIMIT_FSIZE, file_size_limit}}, 0, {}, {}});
        EXPECT_NE(run.exit_status, 128 + SIGXFSZ) << "killed by SIGXFSZ";
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_TRUE(run.console.ends_with(failure)) << last_bytes(run.console);
        EXPECT_EQ(folder_difference(run.folder, c.sheet.before), "");
        expect_next_run_converts(scratch, c.sheet);
    }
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

// AddressSanitizer reserves terabytes of address space at start, so a tool
// built with it cannot run under any address-space limit at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool built_with_address_sanitizer = true;
#else
constexpr bool built_with_address_sanitizer = false;
#endif
#else
constexpr bool built_with_address_sanitizer = false;
#endif

TEST(ToolFaultTest, MemoryLimitsFailCleanly) {
    if (built_with_address_sanitizer) {
        GTEST_SKIP() << "Not run: the tool is built with AddressSanitizer";
    }
    const Sheet& sheet = large_sheet();
    ASSERT_EQ(sheet.problem, "");
    // From 1.5 MiB: at about 1 MiB the executable, its loader and its
    // stack no longer fit at all, and the kernel ends the exec past its
    // point of no return, which nothing in the program can mend.
    // Between the loader's failing and the run's, steps finer than the
    // heap's first growth (about 200 KiB), so that a start-up that cannot
    // grow it is met wherever the executable's size puts it.
    std::vector<unsigned long long> limits_kib = {1536, 2048, 3072, 4096};
    for (unsigned long long kib = 5120; kib <= 8192; kib += 128) {
        limits_kib.push_back(kib);
    }
    limits_kib.insert(limits_kib.end(), {16384, 65536});
    int completed = 0, stopped = 0;
    for (unsigned long long kib : limits_kib) {
        SCOPED_TRACE("address space limit " + std::to_string(kib) + " KiB");
        ScratchFolder scratch;
        write_folder(scratch, sheet.before);
        ToolRun run =
            run_tool(scratch, typed_radius, {{no_core, {RLIMIT_AS, kib * 1024}}, 0, {}, {}});
        // With nothing on either stream this is likely the kernel: an
        // executable image bigger than the limit (large static buffers)
        // fails the exec past the point of no return.
        EXPECT_LT(run.exit_status, 128)
            << "killed by signal " << run.exit_status - 128
            << (run.console.empty() && run.errors.empty() ? " before it wrote anything" : "");
        EXPECT_EQ(run.errors.find("terminate called"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("bad_alloc"), std::string::npos) << run.errors;
        if (run.exit_status == 0) {
            ++completed;
            EXPECT_EQ(folder_difference(run.folder, sheet.after), "");
        } else {
            ++stopped;
            if (run.exit_status == 127) { // the exec or the loader failed
                EXPECT_EQ(run.console, "");
            } else {
                EXPECT_EQ(run.exit_status, 1);
                EXPECT_TRUE(ends_in_memory_error(run.console)) << last_bytes(run.console);
            }
            EXPECT_EQ(folder_difference(run.folder, sheet.before), "");
        }
        expect_next_run_converts(scratch, sheet);
    }
    // The sweep must cross the line between too little memory and enough.
    EXPECT_GT(completed, 0);
    EXPECT_GT(stopped, 0);
}

} // namespace

} // namespace tubewrap
