/*
 * Shared checks for end-to-end tests of refused runs and of the meshes the tool writes.
 * expect_refused seeds a scratch folder, runs the tool and confirms nothing changed. advice_of
 * parses the alternatives a refusal message suggests into Way values, and with_advice rewrites an
 * argument list to follow one of them, so a test can retry with each suggestion.
 */
#include "end_to_end/refusal_checks.h"

#include "reference/bent_mesh_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>

namespace tubewrap {

ToolRun expect_refused(const ScratchFolder& scratch, const std::string& part,
                       const std::vector<std::string>& options) {
    // The stale out.stl lets the folder comparison show that a refusal leaves an existing result
    // untouched.
    const FolderContents before{{"part.stl", part}, {"out.stl", "an earlier result\n"}};
    write_folder(scratch, before);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"part.stl", "out.stl"});
    ToolRun refused = run_command(scratch, arguments);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.folder, before);
    return refused;
}

void expect_sound(const std::string& written) {
    // A mesh is sound when it reads without fault, every edge is matched, and its signed volume is
    // positive.
    const reference::MeshReading bent = reference::read_mesh(written);
    ASSERT_EQ(bent.fault, "");
    EXPECT_EQ(reference::unmatched_edge(bent.facets), "");
    EXPECT_GT(reference::signed_volume(bent.facets), 0.0);
}

std::vector<Way> advice_of(const std::string& message) {
    std::vector<Way> advice;
    // Advice follows the first "; ". A message without it yields no advice.
    const std::size_t start = message.find("; ");
    if (start == std::string::npos) {
        return advice;
    }
    std::string rest = message.substr(start + 2);
    // Trailing newlines are trimmed so the last alternative still matches its pattern.
    rest.erase(rest.find_last_not_of('\n') + 1);
    const std::regex valued("(--?[a-z-]+) (\\S+) (fits|cuts .*|bends .*)");
    const std::regex limited("(-t) (\\S+) with (--max-facets) (\\d+) cuts .*");
    const std::regex flag("(--[a-z-]+) [a-z].*");
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = rest.find(", or ", from);
        // Alternatives are split on ", or ", and from then steps past that five-character
        // separator.
        const std::string way = rest.substr(from, end == std::string::npos ? end : end - from);
        std::smatch match;
        if (std::regex_match(way, match, limited)) {
            advice.push_back({match[1], match[2], match[3], match[4]});
        } else if (std::regex_match(way, match, valued)) {
            advice.push_back({match[1], match[2]});
        } else if (std::regex_match(way, match, flag)) {
            advice.push_back({match[1]});
        } else {
            // Unparsed text is kept as a one-word Way, so the test shows it rather than dropping
            // it.
            advice.push_back({"unknown advice: " + way});
        }
        if (end == std::string::npos) {
            return advice;
        }
        from = end + 5;
    }
}

namespace {

// Sizing options replace one another, so a suggested one removes any given one.
bool sizes_the_tube(const std::string& option) {
    return option == "-r" || option == "-d" || option == "--angle" || option == "--fit";
}

bool takes_value(const std::string& option) {
    return option == "-r" || option == "-d" || option == "--angle" || option == "-t" ||
           option == "--max-facets" || option == "--axis";
}

} // namespace

std::vector<std::string> with_advice(std::vector<std::string> arguments, const Way& way) {
    for (std::size_t w = 0; w < way.size();
         w += takes_value(way[w]) ? std::size_t{2} : std::size_t{1}) {
        const std::string& option = way[w];
        for (std::size_t i = 0; i < arguments.size();) {
            const std::string& given = arguments[i];
            // Every copy of the option is erased, with its value when it takes one. For example,
            // {-r,2,--axis,z} with way {-d,4} becomes {-d,4,--axis,z}.
            if (given == option || (sizes_the_tube(option) && sizes_the_tube(given))) {
                const std::size_t words = takes_value(given) ? 2 : 1;
                arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                                arguments.begin() + static_cast<std::ptrdiff_t>(i + words));
            } else {
                ++i;
            }
        }
    }
    arguments.insert(arguments.begin(), way.begin(), way.end());
    return arguments;
}

} // namespace tubewrap
