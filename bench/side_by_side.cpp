// Runs tubewrap beside its baselines on the same generated parts, in
// alternating rounds, and prints each one's median wall time and the
// ratios: the dialogue against the stdio baseline, the command line against
// numpy-stl and cat, the command line against the dialogue, refined runs
// against unrefined ones (binary and ASCII in, a fine part and a coarse
// one) and --fit against the same radius given with -r.
// Then tubewrap's peak memory (max RSS) in every form at two mesh sizes.
// With --previous, instead, the tool against an earlier build of itself on
// every row it has: wall time, instructions and peak memory of each.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <linux/perf_event.h>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Run {
    double seconds;
    long max_rss_kb;
    double instructions; // user-space instructions retired; negative when not counted
};

// The ASCII part is test.stl, where the dialogue reads it; its binary twin
// is part.stl. The dialogue writes test3.stl, everything else out.stl.
// closed.stl is the closed slab --fit needs; coarse.stl an ASCII part of
// wide facets; help.txt the tool's --help.
const std::string ascii_part = "test.stl", binary_part = "part.stl";
const std::string dialogue_output = "test3.stl", out_file = "out.stl";
const std::string closed_part = "closed.stl", coarse_part = "coarse.stl";
const std::string help_file = "help.txt";
// The 3MF runs: the unbent part as a package (prusa-slicer's export of
// part.stl, where it is installed), the tool's package, the slicer's, and
// a count of the tool's points.
const std::string flat_package = "flat.3mf", out_package = "out.3mf", slicer_package = "slicer.3mf",
                  points_file = "points.txt";

std::string scratch; // the scratch folder, once made

// Whether each run's instructions are counted: only against a previous
// build, where a change of 2% must show through the machine's noise.
bool count_instructions = false;

// The parts and outputs reach gigabytes at the memory size: never leave
// them behind, not even after a failure.
void clean_up() {
    if (scratch.empty()) {
        return;
    }
    for (const std::string& name :
         {ascii_part, binary_part, dialogue_output, out_file, closed_part, coarse_part, help_file,
          flat_package, out_package, slicer_package, points_file}) {
        std::remove((scratch + "/" + name).c_str());
    }
    ::rmdir(scratch.c_str());
    scratch.clear();
}

[[noreturn]] void fail(const std::string& what) {
    std::fflush(stdout);
    clean_up();
    std::fprintf(stderr, "side_by_side: %s\n", what.c_str());
    std::exit(1);
}

// One program run in the scratch folder; file names are relative to it.
// Each field defaults, so a command names only the fields it uses.
struct Command {
    std::vector<std::string> words{};
    // The file the program writes: deleted before the run, required after.
    std::string output{};
    // Standard input comes from input_file, else typed through a pipe,
    // else /dev/null; standard output goes to output_file, else /dev/null.
    std::string input_file{};
    std::string typed{};
    std::string output_file{};
};

std::string shown(const Command& command) {
    std::string text;
    for (const std::string& word : command.words) {
        text += (text.empty() ? "" : " ") + word;
    }
    if (!command.input_file.empty()) {
        text += " < " + command.input_file;
    }
    if (!command.output_file.empty()) {
        text += " > " + command.output_file;
    }
    return text;
}

long file_size(const std::string& path) {
    struct stat about {};
    return ::stat(path.c_str(), &about) == 0 ? static_cast<long>(about.st_size) : -1;
}

// User-space instructions retired by the process and whatever it starts,
// counted from its next exec on; -1 where the kernel refuses (errno says
// why).
int open_counter(pid_t process) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    attr.disabled = 1;
    attr.inherit = 1;
    attr.enable_on_exec = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(
        ::syscall(SYS_perf_event_open, &attr, process, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// The count, scaled up where the kernel shared the counter with other
// events for part of the run; negative if it never ran.
double read_counter(int counter) {
    std::uint64_t values[3] = {}; // the count, time enabled, time running
    if (::read(counter, values, sizeof values) != static_cast<ssize_t>(sizeof values) ||
        values[2] == 0) {
        return -1;
    }
    return static_cast<double>(values[0]) *
           (static_cast<double>(values[1]) / static_cast<double>(values[2]));
}

// Whether this machine lets the benchmark count instructions; says why
// not, once.
bool instructions_countable() {
    const int counter = open_counter(0);
    if (counter >= 0) {
        ::close(counter);
        return true;
    }
    const int error = errno;
    std::printf("instructions not counted: perf_event_open %s (%s); wall time and peak RSS only\n",
                error == EACCES || error == EPERM ? "is not permitted (kernel.perf_event_paranoid)"
                                                  : "finds no instruction counter",
                std::strerror(error));
    return false;
}

// Runs command in folder and waits for it; any failure ends the benchmark,
// since a figure from a run that did not convert would mislead.
Run run_in(const std::string& folder, const Command& command) {
    // Each run starts without an output file: replacing the last run's
    // 290 MB result makes ext4 flush the new one at once (its guard for
    // programs that replace files without syncing), which would measure the
    // file system's policy instead of the conversion.
    if (!command.output.empty()) {
        std::remove((folder + "/" + command.output).c_str());
    }
    int typed[2] = {-1, -1};
    if (!command.typed.empty()) {
        if (::pipe(typed) != 0) {
            fail("pipe failed");
        }
        const std::string& text = command.typed;
        if (::write(typed[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            fail("could not type the input of " + shown(command));
        }
        ::close(typed[1]);
    }
    // The counter is opened on the child before it execs, so the child
    // waits on this pipe until then.
    int go[2] = {-1, -1};
    if (count_instructions && ::pipe2(go, O_CLOEXEC) != 0) {
        fail("pipe failed");
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        if ((go[0] >= 0 && ::read(go[0], &byte, 1) != 1) || ::chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        int in = !command.input_file.empty() ? ::open(command.input_file.c_str(), O_RDONLY)
                 : typed[0] >= 0             ? typed[0]
                                             : ::open("/dev/null", O_RDONLY);
        int out = !command.output_file.empty()
                      ? ::open(command.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                      : ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        argv.reserve(command.words.size() + 1);
        for (const std::string& word : command.words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    if (typed[0] >= 0) {
        ::close(typed[0]);
    }
    int counter = -1;
    if (go[1] >= 0) {
        // Counted or not, the child goes ahead.
        counter = child > 0 ? open_counter(child) : -1;
        if (::write(go[1], "x", 1) != 1) {
            fail("could not start " + shown(command));
        }
        ::close(go[0]);
        ::close(go[1]);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        fail("could not run " + shown(command));
    }
    auto stop = std::chrono::steady_clock::now();
    double instructions = -1;
    if (counter >= 0) {
        instructions = read_counter(counter);
        ::close(counter);
    }
    if (WIFSIGNALED(status)) {
        fail(shown(command) + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail(shown(command) + " failed with status " + std::to_string(WEXITSTATUS(status)));
    }
    // A program that ignores its arguments can still exit 0.
    if (!command.output.empty() && file_size(folder + "/" + command.output) <= 0) {
        fail(shown(command) + " exited 0 but wrote no " + command.output);
    }
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss, instructions};
}

void generate(const std::string& generator, long facets, const std::string& folder) {
    run_in(folder,
           {.words = {generator, std::to_string(facets), ascii_part}, .output = ascii_part});
    run_in(folder, {.words = {generator, std::to_string(facets), binary_part, "--binary"},
                    .output = binary_part});
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Contender {
    std::string name;
    Command command;
};

struct Outcome {
    std::vector<double> medians;
    std::vector<long> max_rss_kb;
    std::vector<double> instructions; // medians; negative where a run was not counted
};

// Every contender once per round, each round starting one further along,
// so that none always runs first or always follows the same program (whose
// output may still be on its way to the disk).
Outcome compare(const std::string& folder, const std::vector<Contender>& contenders, long rounds,
                bool show_rounds = true) {
    const std::size_t n = contenders.size();
    std::vector<std::vector<double>> seconds(n), instructions(n);
    Outcome outcome{std::vector<double>(n), std::vector<long>(n), std::vector<double>(n)};
    for (long round = 0; round < rounds; ++round) {
        std::vector<double> these(n);
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t which = (static_cast<std::size_t>(round) + k) % n;
            Run run = run_in(folder, contenders[which].command);
            these[which] = run.seconds;
            seconds[which].push_back(run.seconds);
            instructions[which].push_back(run.instructions);
            outcome.max_rss_kb[which] = std::max(outcome.max_rss_kb[which], run.max_rss_kb);
        }
        if (show_rounds) {
            std::printf("  round %ld:", round + 1);
            for (std::size_t k = 0; k < n; ++k) {
                std::printf("%s %s %.3f s", k == 0 ? "" : ",", contenders[k].name.c_str(),
                            these[k]);
            }
            std::printf("\n");
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        outcome.medians[k] = median(seconds[k]);
        outcome.instructions[k] =
            *std::min_element(instructions[k].begin(), instructions[k].end()) < 0
                ? -1
                : median(instructions[k]);
    }
    return outcome;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

struct Options {
    long facets = 1000000;
    long rounds = 5;
    long memory_facets = 4000000;
    std::string python = "python3";
    std::string numpy_bend;   // none: the numpy-stl comparisons are skipped
    std::string prusa_slicer; // none: the 3MF runs are measured against the tool's STL alone
    std::string previous;     // an earlier build of the tool: then only the two are compared
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: side_by_side TUBEWRAP BASELINE GENERATOR [--facets N] "
                         "[--rounds R] [--memory-facets M] [--python PYTHON] "
                         "[--numpy-bend SCRIPT] [--prusa-slicer PRUSA_SLICER] "
                         "[--previous PREVIOUS_TUBEWRAP]\n");
    std::exit(2);
}

long count(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) {
        usage();
    }
    return value;
}

// The runs chdir into the scratch folder, so files named here need full
// paths; a bare program name is left to the PATH search.
std::string full_path(const std::string& name) {
    if (name.find('/') == std::string::npos) {
        return name;
    }
    char* full = ::realpath(name.c_str(), nullptr);
    if (full == nullptr) {
        fail("no file " + name);
    }
    std::string path = full;
    std::free(full);
    return path;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 4; i < argc; i += 2) {
        if (i + 1 >= argc) {
            usage();
        }
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--facets") {
            options.facets = count(value);
        } else if (name == "--rounds") {
            options.rounds = count(value);
        } else if (name == "--memory-facets") {
            options.memory_facets = count(value);
        } else if (name == "--python") {
            options.python = full_path(value);
        } else if (name == "--numpy-bend") {
            options.numpy_bend = full_path(value);
        } else if (name == "--prusa-slicer") {
            options.prusa_slicer = full_path(value);
        } else if (name == "--previous") {
            options.previous = full_path(value);
        } else {
            usage();
        }
    }
    return options;
}

// The tool, quiet, with every refinement let through: a few million
// facets refined are bounded above the default limit of 10 million.
std::vector<std::string> quiet_tool(const std::string& tubewrap,
                                    std::initializer_list<std::string> arguments) {
    std::vector<std::string> words = {tubewrap, "-q", "--max-facets", "1000000000"};
    words.insert(words.end(), arguments);
    return words;
}

// The command line's forms, each measured for its peak memory.
struct Form {
    const char* name;
    std::vector<std::string> arguments;
    std::string input_file; // for the standard input forms
};

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {"binary->binary", {"-t", "0", binary_part, out_file}, ""},
        {"binary->ASCII", {"-t", "0", "--ascii", binary_part, out_file}, ""},
        {"ASCII->ASCII", {"-t", "0", ascii_part, out_file}, ""},
        {"ASCII->binary", {"-t", "0", "--binary", ascii_part, out_file}, ""},
        {"stdin->stdout binary", {"-t", "0", "-", "-"}, binary_part},
        {"stdin->stdout ASCII", {"-t", "0", "-", "-"}, ascii_part},
        {"refined binary->binary", {binary_part, out_file}, ""},
        {"refined ASCII->ASCII", {ascii_part, out_file}, ""},
        {"refined stdin->stdout", {"-", "-"}, binary_part},
    };
    return all;
}

// The count in a binary STL's header.
long binary_facet_count(const std::string& path) {
    unsigned char head[84] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    const bool read = file != nullptr && std::fread(head, 1, sizeof head, file) == sizeof head;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!read) {
        fail("no binary STL at " + path);
    }
    unsigned long value = 0;
    for (int i = 83; i >= 80; --i) {
        value = value << 8 | head[i];
    }
    return static_cast<long>(value);
}

// The facets a binary output holds, from its size: what was written,
// whatever the header says.
long written_facets(const std::string& path) {
    const long size = file_size(path);
    if (size < 84 || (size - 84) % 50 != 0) {
        fail("no binary STL at " + path);
    }
    return (size - 84) / 50;
}

// Whether the tool's --help lists an option, so that the comparison of an
// option still to come is skipped rather than failing the whole run.
bool lists_option(const std::string& folder, const std::string& tubewrap,
                  const std::string& option) {
    run_in(folder, {.words = {tubewrap, "--help"}, .output_file = help_file});
    std::string text;
    if (FILE* file = std::fopen((folder + "/" + help_file).c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            text.append(chunk, got);
        }
        std::fclose(file);
    }
    // A whole word only: not a longer option that starts the same.
    auto part_of_name = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    };
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !part_of_name(text[at - 1])) &&
            (end == text.size() || !part_of_name(text[end]))) {
            return true;
        }
    }
    return false;
}

float little_endian_float(const unsigned char* at) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = bits << 8 | at[i];
    }
    return std::bit_cast<float>(bits);
}

// The radius --fit makes: the part's width in x as one turn of the tube,
// as the shortest text that reads back as that float.
std::string fit_radius(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::fseek(file, 84, SEEK_SET) != 0) {
        fail("no binary STL at " + path);
    }
    float least = std::numeric_limits<float>::infinity(), greatest = -least;
    std::vector<unsigned char> records(std::size_t{50} * 4096);
    for (std::size_t got; (got = std::fread(records.data(), 1, records.size(), file)) > 0;) {
        for (std::size_t record = 0; record + 50 <= got; record += 50) {
            for (std::size_t vertex = 0; vertex < 3; ++vertex) {
                const float x = little_endian_float(&records[record + 12 + 12 * vertex]);
                least = std::min(least, x);
                greatest = std::max(greatest, x);
            }
        }
    }
    std::fclose(file);
    if (!(least < greatest)) {
        fail("no width to fit in " + path);
    }
    const auto radius = static_cast<float>(
        (static_cast<double>(greatest) - static_cast<double>(least)) / (2 * std::numbers::pi));
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, radius);
    return {digits, written.ptr};
}

// The coarse ASCII part: cells 10 wide across the bend, so that at the
// radius of these runs each facet is cut into a dozen or so. Returns its
// facet count.
long generate_coarse(const std::string& generator, long facets, const std::string& folder) {
    facets = std::max(facets, 2L);
    run_in(folder, {.words = {generator, std::to_string(facets), coarse_part, "--cell", "10"},
                    .output = coarse_part});
    return facets;
}

void generate_closed(const std::string& generator, long facets, const std::string& folder) {
    run_in(folder,
           {.words = {generator, std::to_string(facets), closed_part, "--binary", "--closed"},
            .output = closed_part});
}

Command fit_command(const std::string& tubewrap) {
    return {.words = quiet_tool(tubewrap, {"--fit", "--binary", closed_part, out_file}),
            .output = out_file};
}

// The dialogue: the radius typed, test.stl in, test3.stl out.
Command dialogue_command(const std::string& tubewrap) {
    return {.words = {tubewrap}, .output = dialogue_output, .typed = "50\n"};
}

// The closed part refined at the radius --fit finds, given with -r.
Command at_radius_command(const std::string& tubewrap, const std::string& radius) {
    return {.words = quiet_tool(tubewrap, {"-r", radius, "--binary", closed_part, out_file}),
            .output = out_file};
}

// The command line at R = 50 into out.stl, unrefined unless asked (-t),
// like the programs it is set against; the refinement has comparisons of
// its own.
Command cli_command(const std::string& tubewrap, const std::vector<std::string>& arguments) {
    Command command{.words = quiet_tool(tubewrap, {"-r", "50"}), .output = out_file};
    if (std::find(arguments.begin(), arguments.end(), "-t") == arguments.end()) {
        command.words.insert(command.words.end(), {"-t", "0"});
    }
    command.words.insert(command.words.end(), arguments.begin(), arguments.end());
    return command;
}

// The command line writing part as a 3MF package.
Command package_command(const std::string& tubewrap, const std::string& part,
                        const std::string& package) {
    Command command = cli_command(tubewrap, {part, package});
    command.output = package;
    return command;
}

// The unbent part as a package for the 3MF in runs: prusa-slicer's export
// where it is installed, else the tool's own.
Command flat_package_command(const Options& options, const std::string& tubewrap) {
    if (options.prusa_slicer.empty()) {
        return package_command(tubewrap, binary_part, flat_package);
    }
    return {.words = {options.prusa_slicer, "--export-3mf", binary_part, "-o", flat_package},
            .output = flat_package};
}

// The points of the tool's package: one vertex element each.
long package_points(const std::string& folder, const std::string& python,
                    const std::string& package) {
    run_in(folder, {.words = {python, "-c",
                              "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1])"
                              ".read('3D/3dmodel.model').count(b'<vertex '))",
                              package},
                    .output_file = points_file});
    FILE* file = std::fopen((folder + "/" + points_file).c_str(), "rb");
    long points = 0;
    if (file == nullptr || std::fscanf(file, "%ld", &points) != 1) {
        fail("no count of the points in " + package);
    }
    std::fclose(file);
    return points;
}

// A form as run for its peak memory; the standard output forms write to
// /dev/null.
Command form_command(const std::string& tubewrap, const Form& form) {
    Command command{.words = quiet_tool(tubewrap, {"-r", "50"}), .input_file = form.input_file};
    command.words.insert(command.words.end(), form.arguments.begin(), form.arguments.end());
    if (form.input_file.empty()) {
        command.output = out_file;
    }
    return command;
}

std::vector<long> form_peaks(const std::string& folder, const std::string& tubewrap) {
    std::vector<long> peaks;
    for (const Form& form : forms()) {
        peaks.push_back(run_in(folder, form_command(tubewrap, form)).max_rss_kb);
    }
    return peaks;
}

// Every path of the tool that the comparisons with other programs measure,
// each command naming the tool as its first word: the dialogue, the forms,
// refined runs in one pass and in two, --fit and -r at its radius where
// radius is given, and 3MF out and in where packages.
std::vector<Contender> tool_rows(const std::string& tubewrap, const std::string& radius,
                                 bool packages) {
    std::vector<Contender> rows = {
        {"dialogue ASCII->ASCII", dialogue_command(tubewrap)},
        {"ASCII->ASCII --keep-normals",
         cli_command(tubewrap, {"--keep-normals", ascii_part, out_file})}};
    for (const Form& form : forms()) {
        rows.push_back({form.name, form_command(tubewrap, form)});
    }
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"binary", binary_part}, {"ASCII", ascii_part}, {"coarse ASCII", coarse_part}};
    for (const auto& [in, part] : parts) {
        for (const char* form : {"--binary", "--ascii"}) {
            const std::string name = in + "->" + (form[2] == 'a' ? "ASCII" : "binary");
            if (part == coarse_part) {
                rows.push_back({name, cli_command(tubewrap, {form, part, out_file})});
            }
            rows.push_back(
                {"-t 0.01 " + name, cli_command(tubewrap, {"-t", "0.01", form, part, out_file})});
            Command two_passes = cli_command(tubewrap, {"-t", "0.01", form, part, "-"});
            two_passes.output_file = out_file;
            rows.push_back({"-t 0.01 " + name + ", two passes", two_passes});
        }
    }
    if (!radius.empty()) {
        rows.push_back({"--fit closed binary->binary", fit_command(tubewrap)});
        rows.push_back(
            {"-r " + radius + " closed binary->binary", at_radius_command(tubewrap, radius)});
    }
    if (packages) {
        rows.push_back({"3MF out, binary in", package_command(tubewrap, binary_part, out_package)});
        rows.push_back({"3MF in, binary out", cli_command(tubewrap, {flat_package, out_file})});
    }
    return rows;
}

// The tool against an earlier build of itself on every row, both in each
// round (which goes first alternating), and per row each one's median wall
// time, median instructions and peak RSS, current over previous. A row
// whose instructions grew by over 2% is SLOWER; one whose peak RSS moved by
// over 5% either way is MEMORY.
void against_previous(const std::string& folder, const std::string& tubewrap,
                      const std::string& previous, const std::string& generator,
                      const Options& options) {
    count_instructions = instructions_countable();
    const bool counted = count_instructions;
    generate_coarse(generator, options.facets / 12, folder);
    auto both_list = [&](const std::string& option) {
        const bool listed =
            lists_option(folder, tubewrap, option) && lists_option(folder, previous, option);
        if (!listed) {
            std::printf("%s rows skipped: not both builds list %s\n", option.c_str(),
                        option.c_str());
        }
        return listed;
    };
    std::string radius;
    if (both_list("--fit")) {
        generate_closed(generator, options.facets, folder);
        radius = fit_radius(folder + "/" + closed_part);
    }
    const bool packages = both_list("--3mf");
    if (packages) {
        run_in(folder, flat_package_command(options, tubewrap));
    }

    std::printf("current %s against previous %s, current/previous:\n", tubewrap.c_str(),
                previous.c_str());
    std::printf("  %-40s %9s %9s %6s", "row", "wall", "prev wall", "ratio");
    if (counted) {
        std::printf(" %11s %11s %6s", "instr", "prev instr", "ratio");
    }
    std::printf(" %10s %10s\n", "peak RSS", "prev RSS");
    long rows = 0, counted_rows = 0, slower = 0, memory = 0;
    double log_seconds = 0, log_instructions = 0;
    for (const Contender& row : tool_rows(tubewrap, radius, packages)) {
        Command before = row.command;
        before.words[0] = previous;
        const Outcome o = compare(folder, {{"current", row.command}, {"previous", before}},
                                  options.rounds, false);
        const double seconds = o.medians[0] / o.medians[1];
        std::printf("  %-40s %7.3f s %7.3f s %6.3f", row.name.c_str(), o.medians[0], o.medians[1],
                    seconds);
        ++rows;
        log_seconds += std::log(seconds);
        std::string marks;
        if (counted && o.instructions[0] >= 0 && o.instructions[1] > 0) {
            const double instructions = o.instructions[0] / o.instructions[1];
            std::printf(" %10.1fM %10.1fM %6.3f", o.instructions[0] / 1e6, o.instructions[1] / 1e6,
                        instructions);
            ++counted_rows;
            log_instructions += std::log(instructions);
            if (instructions > 1.02) {
                marks += " SLOWER";
                ++slower;
            }
        } else if (counted) {
            std::printf(" %11s %11s %6s", "n/a", "n/a", "");
        }
        const long rss = o.max_rss_kb[0], previous_rss = o.max_rss_kb[1];
        if (std::labs(rss - previous_rss) * 20 > previous_rss) {
            marks += " MEMORY";
            ++memory;
        }
        std::printf(" %7ld KB %7ld KB%s\n", rss, previous_rss, marks.c_str());
    }
    std::printf("over %ld rows, geometric mean of the ratios: wall time %.3f", rows,
                std::exp(log_seconds / static_cast<double>(rows)));
    if (counted_rows > 0) {
        std::printf(", instructions %.3f; %ld SLOWER (instructions over 1.02x)",
                    std::exp(log_instructions / static_cast<double>(counted_rows)), slower);
    } else {
        std::printf("; SLOWER not judged without instructions");
    }
    std::printf(", %ld MEMORY (peak RSS off by over 5%%)\n", memory);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        usage();
    }
    const std::string tubewrap = full_path(argv[1]), baseline = full_path(argv[2]),
                      generator = full_path(argv[3]);
    const Options options = parse(argc, argv);
    // Each figure as soon as it is measured, also into a pipe or a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long facets = options.facets, rounds = options.rounds;
    const bool numpy = !options.numpy_bend.empty();

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tubewrap-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("no scratch folder");
    }
    const std::string folder = pattern;
    scratch = folder;

    generate(generator, facets, folder);
    std::printf("%ld facets, %ld rounds, alternating\n", facets, rounds);
    std::printf("parts: %s %ld bytes (ASCII), %s %ld bytes (binary)\n", ascii_part.c_str(),
                file_size(folder + "/" + ascii_part), binary_part.c_str(),
                file_size(folder + "/" + binary_part));
    if (!options.previous.empty()) {
        against_previous(folder, tubewrap, options.previous, generator, options);
        clean_up();
        return 0;
    }

    const Command dialogue = dialogue_command(tubewrap);
    std::printf("dialogue against the stdio baseline (ASCII in, ASCII out):\n");
    Outcome plain = compare(
        folder,
        {{"tubewrap", dialogue},
         {"stdio baseline", {.words = {baseline}, .output = dialogue_output, .typed = "50\n"}}},
        rounds);
    const long rss_small = plain.max_rss_kb[0];
    std::printf("median: tubewrap %.3f s, stdio baseline %.3f s, ratio %.1fx\n", plain.medians[0],
                plain.medians[1], plain.medians[1] / plain.medians[0]);

    auto cli = [&](const std::vector<std::string>& arguments) {
        return cli_command(tubewrap, arguments);
    };
    auto numpy_bend = [&](const std::string& input, const char* form) {
        return Command{.words = {options.python, options.numpy_bend, "50", input, out_file, form},
                       .output = out_file};
    };
    if (!numpy) {
        std::printf("numpy-stl comparisons skipped (no --numpy-bend)\n");
    }

    std::printf("binary->binary:\n");
    std::vector<Contender> binary = {
        {"tubewrap", cli({binary_part, out_file})},
        {"cat", {.words = {"cat", binary_part}, .output = out_file, .output_file = out_file}},
        // GNU cat copies in the kernel (copy_file_range); dd copies through
        // a 128 KiB buffer in user space, as the tool does.
        {"dd",
         {.words = {"dd", "if=" + binary_part, "of=" + out_file, "bs=128K", "status=none"},
          .output = out_file}}};
    if (numpy) {
        binary.push_back({"numpy-stl", numpy_bend(binary_part, "--binary")});
    }
    Outcome b2b = compare(folder, binary, rounds);
    if (numpy) {
        double ratio = b2b.medians[3] / b2b.medians[0];
        std::printf("binary->binary: tubewrap %.3f s, numpy-stl %.3f s, ratio %.1fx (goal >= 8x, "
                    "%s)\n",
                    b2b.medians[0], b2b.medians[3], ratio, verdict(ratio >= 8));
    }
    double over_cat = b2b.medians[0] / b2b.medians[1];
    std::printf(
        "binary->binary: tubewrap %.3f s, cat %.3f s, tubewrap/cat %.2fx (goal <= 3x, %s)\n",
        b2b.medians[0], b2b.medians[1], over_cat, verdict(over_cat <= 3));
    std::printf("binary->binary: tubewrap %.3f s, dd bs=128K %.3f s, tubewrap/dd %.2fx\n",
                b2b.medians[0], b2b.medians[2], b2b.medians[0] / b2b.medians[2]);

    if (numpy) {
        std::printf("binary->ASCII:\n");
        Outcome b2a = compare(folder,
                              {{"tubewrap", cli({"--ascii", binary_part, out_file})},
                               {"numpy-stl", numpy_bend(binary_part, "--ascii")}},
                              rounds);
        double ratio = b2a.medians[1] / b2a.medians[0];
        std::printf("binary->ASCII: tubewrap %.3f s, numpy-stl %.3f s, ratio %.1fx (goal >= 8x, "
                    "%s)\n",
                    b2a.medians[0], b2a.medians[1], ratio, verdict(ratio >= 8));
    }

    // The command line recomputes the normals, the dialogue keeps them:
    // --keep-normals shows what that costs.
    std::printf("ASCII->ASCII, command line against the dialogue:\n");
    Outcome a2a = compare(folder,
                          {{"command line", cli({ascii_part, out_file})},
                           {"dialogue", dialogue},
                           {"--keep-normals", cli({"--keep-normals", ascii_part, out_file})}},
                          rounds);
    double over_dialogue = a2a.medians[0] / a2a.medians[1];
    std::printf("ASCII->ASCII: command line %.3f s, dialogue %.3f s, ratio %.3f (goal within 5%%, "
                "%s); with --keep-normals %.3f s, ratio %.3f\n",
                a2a.medians[0], a2a.medians[1], over_dialogue, verdict(over_dialogue <= 1.05),
                a2a.medians[2], a2a.medians[2] / a2a.medians[1]);

    // Refinement costs what it writes: time per written facet, against the
    // unrefined run's time per facet. Into a file, a part the plan does not
    // cut takes one pass; to standard output (here a file too) it takes
    // the two, survey and conversion, that any other part takes. Binary
    // in, then ASCII in (what most exporters write): the fine part, which
    // the plan does not cut, and a coarse one of about a twelfth of the
    // facets, which it cuts into more than ten times as many.
    auto compare_refined = [&](const char* in, const std::string& part, long read) {
        for (const char* form : {"--binary", "--ascii"}) {
            std::printf("refined (-t 0.01) against unrefined, %s in, %s out:\n", in, form + 2);
            const Command refined = cli({"-t", "0.01", form, part, out_file});
            Command two_passes = cli({"-t", "0.01", form, part, "-"});
            two_passes.output_file = out_file;
            Outcome r = compare(folder,
                                {{"refined", refined},
                                 {"unrefined", cli({form, part, out_file})},
                                 {"refined in two passes", two_passes}},
                                rounds);
            run_in(folder, cli({"-t", "0.01", "--binary", part, out_file}));
            const long written = binary_facet_count(folder + "/" + out_file);
            const double ratio = (r.medians[0] / static_cast<double>(written)) /
                                 (r.medians[1] / static_cast<double>(read));
            std::printf("refined %s in, %s out: %ld facets read, %ld written; %.3f s against "
                        "%.3f s, per written facet %.2fx (goal <= 1.2x, %s); in two passes "
                        "%.3f s, %.2fx\n",
                        in, form + 2, read, written, r.medians[0], r.medians[1], ratio,
                        verdict(ratio <= 1.2), r.medians[2], ratio * r.medians[2] / r.medians[0]);
        }
    };
    compare_refined("binary", binary_part, facets);
    compare_refined("ASCII", ascii_part, facets);
    const long coarse_facets = generate_coarse(generator, facets / 12, folder);
    compare_refined("coarse ASCII", coarse_part, coarse_facets);
    std::remove((folder + "/" + coarse_part).c_str());

    // --fit closes the part into a ring, at the radius that makes its width
    // one turn; the same part refined at that radius with -r is the
    // reference, per written facet, since --fit drops the end walls.
    const bool fit = lists_option(folder, tubewrap, "--fit");
    long fit_rss_small = 0, fit_facets_small = 0;
    if (!fit) {
        std::printf("--fit comparison skipped: tubewrap --help does not list --fit\n");
    } else {
        generate_closed(generator, facets, folder);
        fit_facets_small = binary_facet_count(folder + "/" + closed_part);
        const std::string radius = fit_radius(folder + "/" + closed_part);
        std::printf("--fit against -r %s (its radius), default tolerance, closed part, binary "
                    "in, binary out:\n",
                    radius.c_str());
        const Command fitted = fit_command(tubewrap);
        const Command at_radius = at_radius_command(tubewrap, radius);
        Outcome f = compare(folder, {{"--fit", fitted}, {"-r " + radius, at_radius}}, rounds);
        run_in(folder, fitted);
        const long written_fit = written_facets(folder + "/" + out_file);
        run_in(folder, at_radius);
        const long written_radius = written_facets(folder + "/" + out_file);
        const double ratio = (f.medians[0] / static_cast<double>(written_fit)) /
                             (f.medians[1] / static_cast<double>(written_radius));
        std::printf("--fit: %ld facets read; %ld written with --fit, %ld with -r %s; %.3f s "
                    "against %.3f s, per written facet %.2fx\n",
                    fit_facets_small, written_fit, written_radius, radius.c_str(), f.medians[0],
                    f.medians[1], ratio);
        fit_rss_small = f.max_rss_kb[0];
        std::printf("peak RSS: --fit %ld KB, -r %s %ld KB\n", fit_rss_small, radius.c_str(),
                    f.max_rss_kb[1]);
    }

    // 3MF: writing it against the ASCII output of the same run (goal at
    // most 2x) and against prusa-slicer exporting the unbent part (goal
    // faster); reading it into binary STL against prusa-slicer loading it
    // (--info; goal at least as fast).
    const bool slicer = !options.prusa_slicer.empty();
    if (!lists_option(folder, tubewrap, "--3mf")) {
        std::printf("3MF comparisons skipped: tubewrap --help does not list --3mf\n");
    } else {
        const Command slicer_export{
            .words = {options.prusa_slicer, "--export-3mf", binary_part, "-o", slicer_package},
            .output = slicer_package};
        std::vector<Contender> writers = {
            {"3MF", package_command(tubewrap, binary_part, out_package)},
            {"ASCII STL", cli({"--ascii", binary_part, out_file})}};
        if (slicer) {
            writers.push_back({"prusa-slicer --export-3mf", slicer_export});
        }
        std::printf("3MF out, binary in:\n");
        Outcome w = compare(folder, writers, rounds);
        const double over_ascii = w.medians[0] / w.medians[1];
        std::printf("3MF out: %.3f s, ASCII STL %.3f s, ratio %.2fx (goal <= 2x, %s)\n",
                    w.medians[0], w.medians[1], over_ascii, verdict(over_ascii <= 2));
        if (slicer) {
            const double against = w.medians[2] / w.medians[0];
            std::printf("3MF out: %.3f s, prusa-slicer --export-3mf of the unbent part %.3f s, "
                        "ratio %.2fx (goal > 1x, %s)\n",
                        w.medians[0], w.medians[2], against, verdict(against > 1));
        }
        run_in(folder, flat_package_command(options, tubewrap));
        std::vector<Contender> readers = {{"3MF in", cli({flat_package, out_file})},
                                          {"binary STL in", cli({binary_part, out_file})}};
        if (slicer) {
            readers.push_back(
                {"prusa-slicer --info", {.words = {options.prusa_slicer, "--info", flat_package}}});
        }
        std::printf("3MF in (%s), binary STL out:\n",
                    slicer ? "prusa-slicer's export" : "the tool's own package");
        Outcome r = compare(folder, readers, rounds);
        std::printf("3MF in: %.3f s, binary STL in %.3f s, ratio %.2fx\n", r.medians[0],
                    r.medians[1], r.medians[0] / r.medians[1]);
        if (slicer) {
            const double against = r.medians[2] / r.medians[0];
            std::printf("3MF in: %.3f s, prusa-slicer --info %.3f s, ratio %.2fx (goal >= 1x, "
                        "%s)\n",
                        r.medians[0], r.medians[2], against, verdict(against >= 1));
        }
        // Memory grows with the points alone: per point, over the binary
        // STL run's fixed memory.
        const long points = package_points(folder, options.python, out_package);
        const long stl_kb = run_in(folder, cli({binary_part, out_file})).max_rss_kb;
        const long write_kb =
            run_in(folder, package_command(tubewrap, binary_part, out_package)).max_rss_kb;
        const long read_kb = run_in(folder, cli({flat_package, out_file})).max_rss_kb;
        std::printf("peak RSS: 3MF out %ld KB, 3MF in %ld KB, binary STL %ld KB; %ld points "
                    "written: %.1f bytes a point out, %.1f in, over the STL run\n",
                    write_kb, read_kb, stl_kb, points,
                    1024.0 * static_cast<double>(write_kb - stl_kb) / static_cast<double>(points),
                    1024.0 * static_cast<double>(read_kb - stl_kb) / static_cast<double>(points));
    }

    std::vector<long> peaks_small = form_peaks(folder, tubewrap);
    generate(generator, options.memory_facets, folder);
    long rss_large = run_in(folder, dialogue).max_rss_kb;
    std::printf("peak RSS of tubewrap: %ld KB at %ld facets, %ld KB at %ld facets (difference "
                "%ld KB)\n",
                rss_small, facets, rss_large, options.memory_facets, rss_large - rss_small);
    std::vector<long> peaks_large = form_peaks(folder, tubewrap);
    std::printf("peak RSS of the command line (goal <= 8192 KB and flat):\n");
    std::printf("  %-24s %10ld facets %10ld facets %12s\n", "form", facets, options.memory_facets,
                "difference");
    for (std::size_t k = 0; k < forms().size(); ++k) {
        std::printf("  %-24s %13ld KB %13ld KB %9ld KB  %s\n", forms()[k].name, peaks_small[k],
                    peaks_large[k], peaks_large[k] - peaks_small[k],
                    verdict(std::max(peaks_small[k], peaks_large[k]) <= 8192));
    }
    if (fit) {
        generate_closed(generator, options.memory_facets, folder);
        const long fit_facets_large = binary_facet_count(folder + "/" + closed_part);
        const long fit_rss_large = run_in(folder, fit_command(tubewrap)).max_rss_kb;
        std::printf("  %-24s %13ld KB %13ld KB %9ld KB  %s (closed parts of %ld and %ld "
                    "facets)\n",
                    "--fit binary->binary", fit_rss_small, fit_rss_large,
                    fit_rss_large - fit_rss_small,
                    verdict(std::max(fit_rss_small, fit_rss_large) <= 8192), fit_facets_small,
                    fit_facets_large);
    }

    clean_up();
    return 0;
}
