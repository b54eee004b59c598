#include "run/run.h"
#include "run/run_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;

// While it lives, scratch files cannot be made: TMPDIR names a folder
// that is not there. (Windows finds its scratch folder otherwise.)
struct ScratchFolderGone {
    std::string before;
    bool was_set = false;
    ScratchFolderGone() {
#ifndef _WIN32
        if (const char* set = std::getenv("TMPDIR"); set != nullptr) {
            before = set;
            was_set = true;
        }
        ::setenv("TMPDIR", "/nonexistent/tubewrap-no-scratch", 1);
#endif
    }
    ~ScratchFolderGone() {
#ifndef _WIN32
        if (was_set) {
            ::setenv("TMPDIR", before.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
#endif
    }
    ScratchFolderGone(const ScratchFolderGone&) = delete;
    ScratchFolderGone& operator=(const ScratchFolderGone&) = delete;
};

struct RunCase {
    const char* what;
    std::string input;
    TubeRequest tube;
    float tolerance = 0.01f;
    OutputChoice form = OutputChoice::as_input;
    unsigned long long max_facets = default_max_facets;
};

struct BothRuns {
    RunOutcome from_files, in_memory;
    std::string file_output, memory_output;
    bool file_written = false;
};

// The same request twice: between files, and between memory buffers.
BothRuns run_both(const RunCase& c) {
    const Folder folder;
    const fs::path input = folder.path / "part.stl";
    const fs::path output = folder.path / "bent.stl";
    write_bytes(input, c.input);
    const std::string input_path = input.string();
    const std::string output_path = output.string();
    RunRequest request;
    request.input_name = "part.stl";
    request.output_name = "bent.stl";
    request.tube = c.tube;
    request.tolerance = c.tolerance;
    request.form = c.form;
    request.max_facets = c.max_facets;

    BothRuns runs;
    RunRequest from_files = request;
    from_files.input = input_path;
    from_files.output = output_path;
    runs.from_files = run_conversion(from_files);
    runs.file_written = fs::exists(output);
    runs.file_output = runs.file_written ? file_bytes(output) : "";

    RunRequest in_memory = request;
    in_memory.input_in_memory = true;
    in_memory.input_bytes = c.input;
    runs.memory_output = "bytes of an earlier run";
    in_memory.output_bytes = &runs.memory_output;
    {
        // A run in memory makes no file, not even a scratch one.
        const ScratchFolderGone gone;
        runs.in_memory = run_conversion(in_memory);
    }
    return runs;
}

TubeRequest radius(float r) {
    TubeRequest tube;
    tube.value = r;
    return tube;
}

std::uint32_t binary_count(const std::string& mesh) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) {
        count = count << 8 | static_cast<unsigned char>(mesh.at(80 + static_cast<std::size_t>(i)));
    }
    return count;
}

// What a run in memory writes is what the same run writes into a file,
// with the same figures, in every way a run can go: one pass or two,
// text or binary either way, the count put right at the end, a ring
// read three times, 3MF in and out.
TEST(RunConversion, InMemoryWritesTheBytesOfTheFileRun) {
    const std::string label = example("flat_label.stl");
    const std::string box = example("box.stl");
    TubeRequest fit;
    fit.size = TubeSize::fit;
    TubeRequest placed = radius(12.0f);
    placed.size = TubeSize::angle;
    placed.value = 200.0f;
    placed.inside = true;
    placed.axis = TubeAxis::x;
    placed.center = true;
    placed.on_surface = true;

    std::vector<RunCase> cases = {
        {"text as read, refined in one pass", label, radius(30.0f)},
        {"text to binary, the count put right", label, radius(30.0f), 0.01f, OutputChoice::binary},
        {"refined in two passes", label, radius(10.0f), 0.0005f},
        {"each facet whole", label, radius(30.0f), 0.0f},
        {"a ring", box, fit, 0.01f, OutputChoice::binary},
        {"sized by the part, inside, across x", label, placed, 0.01f},
    };
    BothRuns binary_label = run_both(cases[1]);
    ASSERT_EQ(binary_label.in_memory.failure, RunFailure::none);
    cases.push_back(
        {"binary to text", binary_label.memory_output, radius(25.0f), 0.01f, OutputChoice::ascii});
    cases.push_back({"binary as read", binary_label.memory_output, radius(25.0f), 0.0f});
    // 3MF out, its triangles held in memory, not in a scratch file; and in,
    // opened where it lies.
    const RunCase to_package{"to 3MF", label, radius(30.0f), 0.01f, OutputChoice::three_mf};
    cases.push_back(to_package);
    const BothRuns package = run_both(to_package);
    ASSERT_EQ(package.in_memory.failure, RunFailure::none);
    cases.push_back(
        {"3MF to binary", package.memory_output, radius(40.0f), 0.01f, OutputChoice::binary});
    cases.push_back({"3MF as read, each facet whole", package.memory_output, radius(40.0f), 0.0f});

    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BothRuns runs = run_both(c);
        ASSERT_EQ(runs.from_files.failure, RunFailure::none);
        ASSERT_EQ(runs.in_memory.failure, RunFailure::none);
        EXPECT_GT(runs.memory_output.size(), 84u);
        EXPECT_TRUE(runs.memory_output == runs.file_output);
        EXPECT_EQ(runs.in_memory.facets_read, runs.from_files.facets_read);
        EXPECT_EQ(runs.in_memory.facets_written, runs.from_files.facets_written);
        EXPECT_EQ(runs.in_memory.radius, runs.from_files.radius);
        EXPECT_EQ(runs.in_memory.refined, runs.from_files.refined);
        EXPECT_EQ(runs.in_memory.deviation, runs.from_files.deviation);
        if (!runs.memory_output.starts_with("solid") && !runs.memory_output.starts_with("PK")) {
            // binary: 50 bytes a facet after the head
            EXPECT_EQ(binary_count(runs.memory_output), (runs.memory_output.size() - 84) / 50);
            EXPECT_EQ(binary_count(runs.memory_output), runs.in_memory.facets_written);
        }
    }
    // The refined case that cuts wrote more facets than it read.
    const BothRuns cut = run_both(cases[2]);
    EXPECT_GT(cut.in_memory.facets_written, cut.in_memory.facets_read);
    EXPECT_EQ(cut.in_memory.facets_read, 68u);
}

// A run that fails in memory fails as the file run does, with the same
// fault or refusal, and leaves the buffer empty, as the file run leaves
// no file.
TEST(RunConversion, InMemoryFailsAsTheFileRunDoes) {
    TubeRequest fit;
    fit.size = TubeSize::fit;
    // A tetrahedron whose least and greatest x are corners, not walls.
    const std::string pointed_ends = "solid t\n"
                                     " facet normal 0 0 0\n  outer loop\n"
                                     "   vertex 0 0 0\n   vertex 1 1 0\n   vertex 2 0 0\n"
                                     "  endloop\n endfacet\n"
                                     " facet normal 0 0 0\n  outer loop\n"
                                     "   vertex 0 0 0\n   vertex 2 0 0\n   vertex 1 0.5 1\n"
                                     "  endloop\n endfacet\n"
                                     " facet normal 0 0 0\n  outer loop\n"
                                     "   vertex 2 0 0\n   vertex 1 1 0\n   vertex 1 0.5 1\n"
                                     "  endloop\n endfacet\n"
                                     " facet normal 0 0 0\n  outer loop\n"
                                     "   vertex 1 1 0\n   vertex 0 0 0\n   vertex 1 0.5 1\n"
                                     "  endloop\n endfacet\n"
                                     "endsolid t\n";
    struct FailingCase {
        RunCase run;
        RunFailure failure;
    };
    const std::vector<FailingCase> cases = {
        {{"a bad number", "solid s\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 x3\n",
          radius(30.0f)},
         RunFailure::input_fault},
        {{"cut short in the conversion", example("flat_label.stl").substr(0, 2000), radius(30.0f),
          0.0f},
         RunFailure::input_fault},
        {{"too many facets", example("flat_label.stl"), radius(10.0f), 0.0001f,
          OutputChoice::as_input, 100},
         RunFailure::refinement_refused},
        {{"a bend that folds", example("box.stl"), radius(1.0f), 0.0f}, RunFailure::bend_folds},
        {{"no ends to close", pointed_ends, fit}, RunFailure::ring_refused},
        {{"no width to fit", "solid s\nendsolid s\n", fit}, RunFailure::no_width},
    };
    for (const auto& [c, failure] : cases) {
        SCOPED_TRACE(c.what);
        const BothRuns runs = run_both(c);
        EXPECT_EQ(runs.in_memory.failure, failure);
        EXPECT_EQ(runs.in_memory.failure, runs.from_files.failure);
        EXPECT_EQ(runs.in_memory.fault.kind, runs.from_files.fault.kind);
        EXPECT_EQ(runs.in_memory.fault.where, runs.from_files.fault.where);
        EXPECT_EQ(runs.in_memory.refusal.most_facets, runs.from_files.refusal.most_facets);
        EXPECT_EQ(runs.in_memory.name, "part.stl");
        EXPECT_FALSE(runs.file_written);
        EXPECT_EQ(runs.memory_output, "");
    }
}

// The passes a run told its front end of, declining the one of `stop`.
struct PassLog {
    std::vector<PassKind> told;
    std::optional<PassKind> stop;
};

bool note_pass(void* context, const PassStart& pass) {
    PassLog& log = *static_cast<PassLog*>(context);
    log.told.push_back(pass.kind);
    return pass.kind != log.stop;
}

// A front end that declines a pass stops the run there, before the pass
// writes anything, with nothing left behind, in memory or in a file; the
// passes before it ran as ever.
TEST(RunConversion, APassDeclinedStopsTheRunBeforeIt) {
    const std::string label = example("flat_label.stl");
    struct DeclineCase {
        const char* what;
        float tolerance;
        PassKind stop;
        std::vector<PassKind> told;
    };
    // At radius 10 within 0.0005 the plan cuts facets: the bet on one pass
    // is lost, and the survey and the refined pass follow.
    const std::vector<DeclineCase> cases = {
        {"the refined pass",
         0.0005f,
         PassKind::refined_conversion,
         {PassKind::conversion, PassKind::survey, PassKind::refined_conversion}},
        {"the survey", 0.0005f, PassKind::survey, {PassKind::conversion, PassKind::survey}},
        {"the one pass of a bend unrefined", 0.0f, PassKind::conversion, {PassKind::conversion}},
    };
    for (const DeclineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Folder folder;
        write_bytes(folder.path / "part.stl", label);
        const std::string input = (folder.path / "part.stl").string();
        const std::string output = (folder.path / "bent.stl").string();
        for (const bool in_memory : {false, true}) {
            SCOPED_TRACE(in_memory ? "in memory" : "between files");
            PassLog log;
            log.stop = c.stop;
            std::string mesh = "bytes of an earlier run";
            RunRequest request;
            request.input_name = "part.stl";
            request.output_name = "bent.stl";
            request.tube = radius(10.0f);
            request.tolerance = c.tolerance;
            request.progress.context = &log;
            request.pass_started = note_pass;
            if (in_memory) {
                request.input_in_memory = true;
                request.input_bytes = label;
                request.output_bytes = &mesh;
            } else {
                request.input = input;
                request.output = output;
            }
            const RunOutcome outcome = run_conversion(request);
            EXPECT_EQ(outcome.failure, RunFailure::pass_declined);
            EXPECT_EQ(outcome.name, "part.stl");
            EXPECT_EQ(log.told, c.told);
            EXPECT_EQ(mesh, in_memory ? "" : "bytes of an earlier run");
            EXPECT_FALSE(fs::exists(output));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()),
                      1);
        }
    }
    // Let through, the same passes give the bent part.
    PassLog log;
    std::string mesh;
    RunRequest request;
    request.input_name = "part.stl";
    request.tube = radius(10.0f);
    request.tolerance = 0.0005f;
    request.progress.context = &log;
    request.pass_started = note_pass;
    request.input_in_memory = true;
    request.input_bytes = label;
    request.output_bytes = &mesh;
    const RunOutcome outcome = run_conversion(request);
    EXPECT_EQ(outcome.failure, RunFailure::none);
    EXPECT_GT(outcome.facets_written, outcome.facets_read);
    EXPECT_EQ(log.told, (std::vector<PassKind>{PassKind::conversion, PassKind::survey,
                                               PassKind::refined_conversion}));
}

} // namespace
} // namespace tubewrap
