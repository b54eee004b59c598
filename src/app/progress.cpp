#include "app/progress.h"

#include <algorithm>
#include <string_view>

namespace tubewrap {

namespace {

constexpr std::string_view bar_head = "tubewrap: ";
constexpr int widest_bar = 40;
constexpr int narrowest_bar = 10;
// "[", "] " and " 42%" around the bar's cells.
constexpr int bar_frame = 1 + 2 + 4;

char* put(char* p, std::string_view text) {
    return std::copy(text.begin(), text.end(), p);
}

// " 42%", "100%".
char* put_percent(char* p, int percent) {
    *p++ = percent >= 100 ? '1' : ' ';
    *p++ = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
    *p++ = static_cast<char>('0' + percent % 10);
    *p++ = '%';
    return p;
}

// The line stays within one column less than the terminal's width, since
// a terminal may wrap a line that fills it: "tubewrap: [####....]  42%",
// or where that leaves too few cells "tubewrap:  42%", or " 42%" alone.
void draw(ProgressBar& bar, int percent) {
    const int room = bar.columns - 1;
    const int head = static_cast<int>(bar_head.size());
    const int cells = std::min(widest_bar, room - head - bar_frame);
    char line[1 + bar_head.size() + widest_bar + bar_frame];
    char* p = line;
    *p++ = '\r';
    if (cells >= narrowest_bar) {
        p = put(p, bar_head);
        *p++ = '[';
        const int filled = percent * cells / 100;
        p = std::fill_n(p, filled, '#');
        p = std::fill_n(p, cells - filled, '.');
        p = put(p, "] ");
    } else if (room >= head + 4) {
        p = put(p, bar_head);
    } else if (room < 4) {
        return; // no room even for the figure
    }
    p = put_percent(p, percent);
    const auto length = static_cast<std::size_t>(p - line);
    write_bytes(*bar.errors, line, length);
    flush_writer(*bar.errors);
    bar.shown = percent;
    bar.drawn = length - 1;
}

} // namespace

void start_progress_pass(ProgressBar& bar, const PassStart& pass) {
    const double input = pass.input_size > 0 ? static_cast<double>(pass.input_size) : 0.0;
    bar.counts_facets = false;
    bar.work = input;
    switch (pass.kind) {
    case PassKind::conversion:
        bar.before = 0.0;
        bar.share = 1.0;
        break;
    case PassKind::survey:
        // What follows reads the input again and writes, until the plan
        // says otherwise, about as much: the survey is a third of the
        // bytes the run moves.
        bar.before = 0.0;
        bar.share = 1.0 / 3.0;
        break;
    case PassKind::refined_conversion: {
        // The survey read the input; this pass reads it again and writes
        // what the plan expects.
        const double total = 2.0 * input + pass.expected_bytes;
        bar.before = total > 0.0 ? input / total : 0.0;
        bar.share = 1.0 - bar.before;
        bar.counts_facets = true;
        bar.work = static_cast<double>(pass.expected_facets);
        break;
    }
    }
}

void report_progress(ProgressBar& bar, long long bytes_taken, unsigned long long facets_written) {
    if (bar.errors == nullptr || !(bar.work > 0.0)) {
        return;
    }
    // Not yet drawn: only a run that has taken a while needs a bar.
    if (bar.shown < 0 && bar.clock() - bar.start < bar.delay) {
        return;
    }
    const double done =
        bar.counts_facets ? static_cast<double>(facets_written) : static_cast<double>(bytes_taken);
    const double part = std::clamp(done / bar.work, 0.0, 1.0);
    // The expected count may fall short of what is written: 100% waits
    // for the end.
    const int percent = std::max(
        bar.shown, std::min(99, static_cast<int>(100.0 * (bar.before + bar.share * part))));
    if (percent > bar.shown || bar.drawn == 0) {
        draw(bar, percent);
    }
}

void finish_progress(ProgressBar& bar) {
    if (bar.drawn > 0) {
        draw(bar, 100);
    }
}

void clear_progress(ProgressBar& bar) {
    if (bar.drawn == 0) {
        return;
    }
    char line[1 + bar_head.size() + widest_bar + bar_frame + 1];
    line[0] = '\r';
    std::fill_n(line + 1, bar.drawn, ' ');
    line[bar.drawn + 1] = '\r';
    write_bytes(*bar.errors, line, bar.drawn + 2);
    flush_writer(*bar.errors);
    bar.drawn = 0;
}

} // namespace tubewrap
