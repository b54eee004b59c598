#include "app/progress.h"

#include "io/byte_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

using Clock = std::chrono::steady_clock;

// The clock the bars under test read: set by each test.
Clock::time_point now_for_test;

Clock::time_point test_clock() {
    return now_for_test;
}

// A bar on a terminal `columns` wide whose run began a minute ago, so
// that it draws from the first report.
struct DrawnBar {
    std::string screen; // every byte written to the terminal
    ByteWriter errors = make_capture_writer(screen, 256);
    ProgressBar bar;

    explicit DrawnBar(int columns) {
        bar.errors = &errors;
        bar.columns = columns;
        bar.clock = test_clock;
        now_for_test = Clock::time_point{} + std::chrono::minutes(5);
        bar.start = now_for_test - std::chrono::minutes(1);
    }
};

// The lines drawn, each after its carriage return; the wipe's blanks
// count as a line.
std::vector<std::string> drawn_lines(const std::string& screen) {
    std::vector<std::string> lines;
    for (std::size_t at = screen.find('\r'); at != std::string::npos;) {
        const std::size_t next = screen.find('\r', at + 1);
        lines.push_back(screen.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    return lines;
}

// The percentage a drawn line ends with, or -1 for a line without one.
int percent_of(const std::string& line) {
    if (line.size() < 4 || line.back() != '%') {
        return -1;
    }
    return std::stoi(line.substr(line.size() - 4, 3));
}

PassStart conversion_of(long long bytes) {
    return {PassKind::conversion, bytes, 0, 0.0};
}

TEST(ProgressBar, NothingIsDrawnBeforeTheRunHasTakenASecond) {
    DrawnBar drawn(80);
    drawn.bar.start = now_for_test;
    start_progress_pass(drawn.bar, conversion_of(1000));
    now_for_test += std::chrono::milliseconds(600);
    report_progress(drawn.bar, 500, 500);
    clear_progress(drawn.bar);
    EXPECT_EQ(drawn.screen, "");
    now_for_test += std::chrono::milliseconds(400);
    report_progress(drawn.bar, 600, 600);
    EXPECT_EQ(drawn.screen, "\rtubewrap: [########################................]  60%");
}

// The whole line within one column less than the terminal's width (a line
// that fills it may wrap), ending at 100% once the run is done.
TEST(ProgressBar, FitsTheTerminal) {
    struct Case {
        int columns;
        std::string last; // the line at 100%, "" where none fits
    };
    const Case cases[] = {
        {120, "tubewrap: [" + std::string(40, '#') + "] 100%"},
        {80, "tubewrap: [" + std::string(40, '#') + "] 100%"},
        {40, "tubewrap: [" + std::string(22, '#') + "] 100%"},
        {28, "tubewrap: [" + std::string(10, '#') + "] 100%"},
        {27, "tubewrap: 100%"},
        {20, "tubewrap: 100%"},
        {15, "tubewrap: 100%"},
        {14, "100%"},
        {5, "100%"},
        {4, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("columns " + std::to_string(c.columns));
        DrawnBar drawn(c.columns);
        start_progress_pass(drawn.bar, conversion_of(1000));
        for (long long bytes = 0; bytes <= 1000; bytes += 7) {
            report_progress(drawn.bar, bytes, 0);
        }
        finish_progress(drawn.bar);
        const std::vector<std::string> lines = drawn_lines(drawn.screen);
        if (c.last.empty()) {
            EXPECT_EQ(drawn.screen, "");
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last);
        for (const std::string& line : lines) {
            EXPECT_LT(static_cast<int>(line.size()), c.columns) << line;
            EXPECT_EQ(line.size(), c.last.size()) << line;
        }
        EXPECT_GT(lines.size(), 90u); // a line for each percentage it moved to
    }
}

// A refined run told as the command's passes come: a one-pass conversion
// given up part way, the survey, then a conversion writing more than the
// plan expected. The bar never goes back and shows 100% only at the end.
TEST(ProgressBar, NeverGoesBackAndEndsAtTheEnd) {
    DrawnBar drawn(60);
    start_progress_pass(drawn.bar, conversion_of(3000));
    for (long long bytes = 0; bytes <= 1500; bytes += 100) {
        report_progress(drawn.bar, bytes, static_cast<unsigned long long>(bytes / 50));
    }
    const std::vector<std::string> given_up = drawn_lines(drawn.screen);
    ASSERT_FALSE(given_up.empty());
    EXPECT_EQ(percent_of(given_up.back()), 50);
    // The survey, a third of the run, stays below what was shown.
    start_progress_pass(drawn.bar, {PassKind::survey, 3000, 0, 0.0});
    for (long long bytes = 0; bytes <= 3000; bytes += 100) {
        report_progress(drawn.bar, bytes, 0);
    }
    EXPECT_EQ(drawn_lines(drawn.screen), given_up);
    start_progress_pass(drawn.bar, {PassKind::refined_conversion, 3000, 5000, 1.46e6});
    for (unsigned long long facets = 0; facets <= 6000; facets += 50) {
        report_progress(drawn.bar, static_cast<long long>(facets / 2), facets);
    }
    const std::vector<std::string> before_the_end = drawn_lines(drawn.screen);
    finish_progress(drawn.bar);
    const std::vector<std::string> lines = drawn_lines(drawn.screen);
    ASSERT_EQ(lines.size(), before_the_end.size() + 1);
    EXPECT_EQ(percent_of(before_the_end.back()), 99);
    EXPECT_EQ(percent_of(lines.back()), 100);
    int last = -1;
    for (const std::string& line : lines) {
        const int percent = percent_of(line);
        EXPECT_GT(percent, last) << line; // drawn only where it moved on
        last = percent;
    }
}

// A refined conversion's share: the survey's bytes, then this pass's own
// read and what it is expected to write, by the facets it writes.
TEST(ProgressBar, ARefinedConversionCountsItsFacets) {
    struct Case {
        unsigned long long written;
        int percent;
    };
    // 1000 bytes surveyed, read again, and 8000 to write: 10% done before,
    // then 90% over the 100 facets expected.
    const Case cases[] = {{0, 10}, {1, 10}, {50, 55}, {99, 99}, {100, 99}, {250, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE("written " + std::to_string(c.written));
        DrawnBar drawn(80);
        start_progress_pass(drawn.bar, {PassKind::refined_conversion, 1000, 100, 8000.0});
        report_progress(drawn.bar, 999, c.written);
        const std::vector<std::string> lines = drawn_lines(drawn.screen);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(percent_of(lines[0]), c.percent) << lines[0];
    }
}

TEST(ProgressBar, AWipedBarIsDrawnAgainWhereItWas) {
    DrawnBar drawn(40);
    start_progress_pass(drawn.bar, conversion_of(1000));
    report_progress(drawn.bar, 420, 0);
    const std::string line = "tubewrap: [#########.............]  42%";
    ASSERT_EQ(drawn.screen, "\r" + line);
    clear_progress(drawn.bar);
    EXPECT_EQ(drawn.screen, "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
    drawn.screen.clear();
    clear_progress(drawn.bar); // nothing left to wipe
    report_progress(drawn.bar, 300, 0);
    EXPECT_EQ(drawn.screen, "\r" + line);
}

TEST(ProgressBar, AnInputOfUnknownSizeDrawsNothing) {
    DrawnBar drawn(80);
    start_progress_pass(drawn.bar, conversion_of(-1));
    report_progress(drawn.bar, 5000, 100);
    finish_progress(drawn.bar);
    clear_progress(drawn.bar);
    EXPECT_EQ(drawn.screen, "");
}

} // namespace
} // namespace tubewrap
