// The run's steps as a front end meets them: every way a part can come in
// gives what the same part gives from a file into a file, and a run that
// fails at any step leaves the output as it was and nothing behind.
#include "run/run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#endif

namespace tubewrap {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string example(const char* name) {
    return file_bytes(fs::path(TUBEWRAP_EXAMPLES) / name);
}

struct Folder {
    fs::path path = fs::temp_directory_path() /
                    ("tubewrap-run-sources-" + std::to_string(std::random_device{}()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(path)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
};

// The process's open files: a new output or scratch file that the system
// names nowhere (made unnamed) shows only here if the run leaves it open.
std::size_t open_files() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Scratch files go where TMPDIR says while it lives.
struct ScratchFolder {
    std::string before;
    bool was_set = false;
    explicit ScratchFolder(const std::string& folder) {
        if (const char* set = std::getenv("TMPDIR"); set != nullptr) {
            before = set;
            was_set = true;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScratchFolder() {
        if (was_set) {
            ::setenv("TMPDIR", before.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Feeds `bytes` into a named pipe from a thread of its own, so that the
// run reads the pipe as it would a shell's. The writer waits a while for
// the run to open the pipe, and gives up rather than hang the test.
struct PipeFeed {
    std::thread writer;
    PipeFeed(const fs::path& fifo, const std::string& bytes) {
        ::signal(SIGPIPE, SIG_IGN); // a run that stops reading early
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo failed";
            return;
        }
        writer = std::thread([path = fifo.string(), bytes] {
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, 0); // blocking writes from here
            }
            for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break; // the run stopped reading
                }
                done += static_cast<std::size_t>(n);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    ~PipeFeed() {
        if (writer.joinable()) {
            writer.join();
        }
    }
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;
};

// The flat ASCII part as binary STL, unbent: its numbers are short
// decimals, which strtof reads to the nearest float as the tool does.
std::string binary_twin(const std::string& ascii) {
    std::istringstream in(ascii);
    std::vector<float> floats; // normal and three vertices, facet by facet
    for (std::string word; in >> word;) {
        const int numbers = word == "normal" ? 3 : word == "vertex" ? 3 : 0;
        for (int i = 0; i < numbers; ++i) {
            in >> word;
            floats.push_back(std::strtof(word.c_str(), nullptr));
        }
    }
    const std::size_t facets = floats.size() / 12;
    std::string bytes(80, ' ');
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((facets >> (8 * i)) & 0xff));
    }
    for (std::size_t f = 0; f < facets; ++f) {
        bytes.append(reinterpret_cast<const char*>(&floats[12 * f]), 12 * sizeof(float));
        bytes.append(2, '\0');
    }
    return bytes;
}

TubeRequest radius(float r) {
    TubeRequest tube;
    tube.value = r;
    return tube;
}

struct Asked {
    const char* what;
    TubeRequest tube;
    float tolerance;
    OutputChoice form;
};

RunRequest request_for(const Asked& asked) {
    RunRequest request;
    request.input_name = "part";
    request.output_name = "bent";
    request.tube = asked.tube;
    request.tolerance = asked.tolerance;
    request.form = asked.form;
    return request;
}

struct Made {
    RunOutcome outcome;
    std::string mesh;
};

Made file_to_file(const Asked& asked, const std::string& part) {
    const Folder folder;
    write_bytes(folder.path / "part", part);
    RunRequest request = request_for(asked);
    const std::string input = (folder.path / "part").string();
    const std::string output = (folder.path / "bent").string();
    request.input = input;
    request.output = output;
    Made made{run_conversion(request), ""};
    made.mesh = file_bytes(folder.path / "bent");
    return made;
}

enum class Source { pipe, memory, front_end_reader };

const char* source_name(Source source) {
    switch (source) {
    case Source::pipe:
        return "a named pipe";
    case Source::memory:
        return "memory";
    case Source::front_end_reader:
        return "the front end's reader";
    }
    return "";
}

// The same request with the part coming from elsewhere, into memory.
Made from_source(const Asked& asked, const std::string& part, Source source) {
    const Folder folder;
    RunRequest request = request_for(asked);
    Made made;
    request.output_bytes = &made.mesh;
    // Named as the file is, since a 3MF output's title is the input's name.
    const std::string fifo = (folder.path / "part").string();
    switch (source) {
    case Source::pipe: {
        const PipeFeed feed(fifo, part);
        request.input = fifo;
        made.outcome = run_conversion(request);
        break;
    }
    case Source::memory:
        request.input_in_memory = true;
        request.input_bytes = part;
        made.outcome = run_conversion(request);
        break;
    case Source::front_end_reader: {
        write_bytes(folder.path / "part", part);
        auto storage = std::make_unique<ReadStorage>();
        ByteReader reader = open_file_reader((folder.path / "part").c_str(), *storage);
        request.input_reader = &reader;
        made.outcome = run_conversion(request);
        close_reader(reader);
        break;
    }
    }
    return made;
}

void expect_same_run(const Made& got, const Made& wanted) {
    ASSERT_EQ(got.outcome.failure, RunFailure::none);
    ASSERT_EQ(wanted.outcome.failure, RunFailure::none);
    EXPECT_GT(wanted.mesh.size(), 84u);
    EXPECT_TRUE(got.mesh == wanted.mesh) << got.mesh.size() << " bytes, not " << wanted.mesh.size();
    EXPECT_EQ(got.outcome.facets_read, wanted.outcome.facets_read);
    EXPECT_EQ(got.outcome.facets_written, wanted.outcome.facets_written);
    EXPECT_EQ(got.outcome.solids, wanted.outcome.solids);
    EXPECT_EQ(got.outcome.input_form, wanted.outcome.input_form);
    EXPECT_EQ(got.outcome.output_form, wanted.outcome.output_form);
    EXPECT_EQ(got.outcome.radius, wanted.outcome.radius);
    EXPECT_EQ(got.outcome.width, wanted.outcome.width);
    EXPECT_EQ(got.outcome.refined, wanted.outcome.refined);
    EXPECT_EQ(got.outcome.deviation, wanted.outcome.deviation);
}

// Every source of a part (a pipe, copied to a scratch file where it is
// read twice; memory; a reader the front end opened; STL or 3MF), under
// requests that read it once, twice (the bet, or the survey and the
// refined pass) and three times (a ring), gives the file run's bytes and
// figures.
TEST(RunSources, EverySourceGivesTheFileRunsBytesAndFigures) {
    TubeRequest fit;
    fit.size = TubeSize::fit;
    TubeRequest placed = radius(12.0f);
    placed.size = TubeSize::angle;
    placed.value = 200.0f;
    placed.center = true;
    placed.on_surface = true;
    const std::vector<Asked> asked = {
        {"each facet whole", radius(30.0f), 0.0f, OutputChoice::as_input},
        {"refined, the bet won", radius(30.0f), 0.01f, OutputChoice::as_input},
        {"refined in two passes", radius(10.0f), 0.0005f, OutputChoice::binary},
        {"a ring", fit, 0.01f, OutputChoice::binary},
        {"sized and placed by the part", placed, 0.01f, OutputChoice::three_mf},
    };
    const std::string label = example("flat_label.stl");
    const std::string binary = binary_twin(label);
    ASSERT_EQ(binary.size(), 84u + 68u * 50u);
    // 3MF made by the tool: a part already bent, which closes into no ring.
    const Made package =
        file_to_file({"to 3MF", radius(30.0f), 0.0f, OutputChoice::three_mf}, label);
    ASSERT_TRUE(package.mesh.starts_with("PK"));
    const struct {
        const char* what;
        std::string bytes;
        bool flat;
    } parts[] = {{"ASCII", label, true}, {"binary", binary, true}, {"3MF", package.mesh, false}};
    for (const auto& part : parts) {
        for (const Asked& a : asked) {
            if (!part.flat && closes_ring(a.tube)) {
                continue;
            }
            const Made wanted = file_to_file(a, part.bytes);
            for (const Source source : {Source::pipe, Source::memory, Source::front_end_reader}) {
                // The front end's reader is read once, as it stands.
                const bool read_once = a.tolerance == 0.0f && !needs_extent(a.tube);
                if (source == Source::front_end_reader && !read_once) {
                    continue;
                }
                SCOPED_TRACE(std::string(part.what) + ", " + a.what + ", from " +
                             source_name(source));
                expect_same_run(from_source(a, part.bytes, source), wanted);
            }
        }
    }
}

struct Failing {
    const char* what;
    std::string part;
    Asked asked;
    RunFailure failure;
    bool from_pipe = false;
    bool scratch_gone = false;
    bool disk_full = false;
};

// A run that fails at any step, from the scratch copy of its input to
// the last write of its output, leaves an earlier output byte for byte,
// and no new file beside it, in the scratch folder, or open.
TEST(RunSources, AFailingStepLeavesTheOutputAndNothingBehind) {
    const std::string label = example("flat_label.stl");
    const std::string box = example("box.stl");
    TubeRequest fit;
    fit.size = TubeSize::fit;
    // Two facets of a flat part, its ends points, not outlines.
    const std::string pointed = "solid p\n"
                                " facet normal 0 0 1\n  outer loop\n"
                                "   vertex 0 0 0\n   vertex 2 -1 0\n   vertex 2 1 0\n"
                                "  endloop\n endfacet\n"
                                " facet normal 0 0 1\n  outer loop\n"
                                "   vertex 2 -1 0\n   vertex 4 0 0\n   vertex 2 1 0\n"
                                "  endloop\n endfacet\n"
                                "endsolid p\n";
    const Made package =
        file_to_file({"to 3MF", radius(30.0f), 0.0f, OutputChoice::three_mf}, label);
    ASSERT_TRUE(package.mesh.starts_with("PK"));
    const std::vector<Failing> cases = {
        {"the scratch copy of a pipe cannot be made",
         label,
         {"refined", radius(30.0f), 0.01f, OutputChoice::as_input},
         RunFailure::input_scratch_failed,
         true,
         true},
        {"a package cut short",
         package.mesh.substr(0, package.mesh.size() - 30),
         {"whole", radius(30.0f), 0.0f, OutputChoice::as_input},
         RunFailure::input_fault},
        {"a package cut short, from a pipe",
         package.mesh.substr(0, package.mesh.size() - 30),
         {"whole", radius(30.0f), 0.0f, OutputChoice::binary},
         RunFailure::input_fault,
         true},
        {"a bad number late in the survey",
         label.substr(0, label.size() - 200) + " vertex 1 x 2\n",
         {"refined", radius(30.0f), 0.01f, OutputChoice::as_input},
         RunFailure::input_fault},
        {"a bad number late in the pass that bets on one",
         label.substr(0, label.size() - 200) + " vertex 1 x 2\n",
         {"refined, no facet cut", radius(1000.0f), 1.0f, OutputChoice::as_input},
         RunFailure::input_fault},
        {"ends that cannot close",
         pointed,
         {"a ring", fit, 0.01f, OutputChoice::as_input},
         RunFailure::ring_refused},
        {"a bend that folds, each facet whole",
         box,
         {"whole", radius(2.0f), 0.0f, OutputChoice::as_input},
         RunFailure::bend_folds},
        {"a bend that folds, refined",
         box,
         {"refined", radius(2.0f), 0.01f, OutputChoice::binary},
         RunFailure::bend_folds},
        {"a refinement refused",
         label,
         {"refined", radius(10.0f), 1e-7f, OutputChoice::as_input},
         RunFailure::refinement_refused},
        {"the disk full",
         label,
         {"refined in two passes", radius(10.0f), 0.0005f, OutputChoice::ascii},
         RunFailure::file_error,
         false,
         false,
         true},
    };
    const std::string earlier = "an earlier result\n";
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.what);
        const Folder folder;
        const Folder scratch;
        const fs::path output = folder.path / "bent";
        write_bytes(output, earlier);
        write_bytes(folder.path / "part", c.part);
        const std::set<std::string> before = folder.names();
        RunRequest request = request_for(c.asked);
        const std::string input = (folder.path / (c.from_pipe ? "pipe" : "part")).string();
        const std::string output_path = output.string();
        request.input = input;
        request.output = output_path;
        RunOutcome outcome;
        const std::size_t files_before = open_files();
        {
            const ScratchFolder scratch_folder(c.scratch_gone ? (scratch.path / "gone").string()
                                                              : scratch.path.string());
            if (c.from_pipe) {
                const PipeFeed feed(folder.path / "pipe", c.part);
                outcome = run_conversion(request);
                ::unlink(input.c_str());
            } else if (c.disk_full) {
                // Writes past 64 KiB fail with EFBIG, as on a full disk.
                struct sigaction ignore {};
                struct sigaction was {};
                ignore.sa_handler = SIG_IGN;
                ::sigaction(SIGXFSZ, &ignore, &was);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                const rlimit small{rlim_t{64} * 1024, limit.rlim_max};
                ::setrlimit(RLIMIT_FSIZE, &small);
                outcome = run_conversion(request);
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::sigaction(SIGXFSZ, &was, nullptr);
            } else {
                outcome = run_conversion(request);
            }
        }
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(open_files(), files_before);
        EXPECT_EQ(file_bytes(output), earlier);
        EXPECT_EQ(folder.names(), before);
        EXPECT_TRUE(scratch.names().empty());
    }
}

#endif

} // namespace
} // namespace tubewrap
