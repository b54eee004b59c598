// The progress bar a long run draws on a terminal's standard error: the
// share of the run's work done, drawn once the run has taken about a
// second, as wide as the terminal leaves room for. It never goes back,
// and shows 100% only once the run is done.
#pragma once

#include "io/byte_writer.h"
#include "run/run.h"

#include <chrono>
#include <cstddef>

namespace tubewrap {

struct ProgressBar {
    using Clock = std::chrono::steady_clock;
    ByteWriter* errors = nullptr; // null: never drawn
    int columns = 80;             // the terminal's width
    Clock::time_point (*clock)() = Clock::now;
    Clock::time_point start{};                       // when the run began
    Clock::duration delay = std::chrono::seconds(1); // nothing drawn before
    // The pass under way: the share of the run done before it, its own
    // share, and its work, in facets written or in bytes read.
    double before = 0.0;
    double share = 0.0;
    double work = 0.0; // 0: nothing to show
    bool counts_facets = false;
    int shown = -1;        // the highest percentage drawn, -1 before any
    std::size_t drawn = 0; // the line's length on the terminal, 0 when there is none
};

// What the pass weighs in the run.
void start_progress_pass(ProgressBar& bar, const PassStart& pass);

// The work done in the pass so far: redraws the bar where its percentage
// moved on (or it was wiped), once the delay has passed.
void report_progress(ProgressBar& bar, long long bytes_taken, unsigned long long facets_written);

// The run is done: a bar on the terminal shows 100%.
void finish_progress(ProgressBar& bar);

// Wipes the bar, if one is drawn, so the line is free for what follows;
// a later report draws it again where it was.
void clear_progress(ProgressBar& bar);

} // namespace tubewrap
