// Runs tubewrap and the stdio baseline on the same generated part, in
// alternating rounds, and prints each one's median wall time, the ratio,
// and tubewrap's peak memory (max RSS) at two mesh sizes.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double seconds;
    long max_rss_kb;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "side_by_side: %s\n", what.c_str());
    std::exit(1);
}

// Runs program in folder with "50\n" on standard input and the console
// going to /dev/null.
Run run_in(const std::string& folder, const std::vector<std::string>& command) {
    // Each run starts without an output file: replacing the last run's
    // 290 MB result makes ext4 flush the new one at once (its guard for
    // programs that replace files without syncing), which would measure the
    // file system's policy instead of the conversion.
    std::remove((folder + "/test3.stl").c_str());
    int typed[2];
    if (::pipe(typed) != 0) {
        fail("pipe failed");
    }
    if (::write(typed[1], "50\n", 3) != 3) {
        fail("could not type the radius");
    }
    ::close(typed[1]);
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(folder.c_str()) != 0 || null < 0) {
            _exit(127);
        }
        ::dup2(typed[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(typed[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        fail("could not run " + command[0]);
    }
    auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail(command[0] + " failed");
    }
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

void generate(const std::string& generator, long facets, const std::string& folder) {
    std::string path = folder + "/test.stl";
    std::vector<std::string> command = {generator, std::to_string(facets), path};
    run_in(folder, command);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long option(int argc, char** argv, const char* name, long fallback) {
    for (int i = 4; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atol(argv[i + 1]);
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: side_by_side TUBEWRAP BASELINE GENERATOR [--facets N] "
                             "[--rounds R] [--memory-facets M]\n");
        return 2;
    }
    // The runs chdir into the scratch folder, so the programs need full paths.
    std::string programs[3];
    for (int i = 0; i < 3; ++i) {
        char* full = ::realpath(argv[i + 1], nullptr);
        if (full == nullptr) {
            fail(std::string("no program ") + argv[i + 1]);
        }
        programs[i] = full;
        std::free(full);
    }
    const std::string &tubewrap = programs[0], &baseline = programs[1], &generator = programs[2];
    const long facets = option(argc, argv, "--facets", 1000000);
    const long rounds = option(argc, argv, "--rounds", 5);
    const long memory_facets = option(argc, argv, "--memory-facets", 4000000);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tubewrap-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("no scratch folder");
    }
    const std::string folder = pattern;

    generate(generator, facets, folder);
    std::printf("%ld facets, %ld rounds, alternating\n", facets, rounds);
    std::vector<double> ours, theirs;
    long rss_small = 0;
    for (long round = 0; round < rounds; ++round) {
        Run a{}, b{};
        if (round % 2 == 0) {
            a = run_in(folder, {tubewrap});
            b = run_in(folder, {baseline});
        } else {
            b = run_in(folder, {baseline});
            a = run_in(folder, {tubewrap});
        }
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        rss_small = std::max(rss_small, a.max_rss_kb);
        std::printf("  round %ld: tubewrap %.3f s, stdio baseline %.3f s\n", round + 1, a.seconds,
                    b.seconds);
    }
    double m_ours = median(ours), m_theirs = median(theirs);
    std::printf("median: tubewrap %.3f s, stdio baseline %.3f s, ratio %.1fx\n", m_ours, m_theirs,
                m_theirs / m_ours);

    generate(generator, memory_facets, folder);
    long rss_large = run_in(folder, {tubewrap}).max_rss_kb;
    std::printf("peak RSS of tubewrap: %ld KB at %ld facets, %ld KB at %ld facets (difference "
                "%ld KB)\n",
                rss_small, facets, rss_large, memory_facets, rss_large - rss_small);

    for (const char* name : {"/test.stl", "/test3.stl"}) {
        std::remove((folder + name).c_str());
    }
    ::rmdir(folder.c_str());
    return 0;
}
