#include "app/progress.h"

#include <algorithm>

namespace tubewrap {

namespace {

constexpr int bar_width = 40;

} // namespace

void draw_progress(void* context, long long taken) {
    ProgressBar& bar = *static_cast<ProgressBar*>(context);
    if (bar.total <= 0) {
        return;
    }
    const int percent = static_cast<int>(std::min(taken, bar.total) * 100 / bar.total);
    if (percent == bar.shown) {
        return;
    }
    bar.shown = percent;
    // "\rtubewrap: [#####...]  42%"
    char line[16 + bar_width + 8];
    char* p = line;
    for (const char c : std::string_view{"\rtubewrap: ["}) {
        *p++ = c;
    }
    const int filled = percent * bar_width / 100;
    for (int i = 0; i < bar_width; ++i) {
        *p++ = i < filled ? '#' : '.';
    }
    *p++ = ']';
    *p++ = ' ';
    *p++ = percent >= 100 ? '1' : ' ';
    *p++ = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
    *p++ = static_cast<char>('0' + percent % 10);
    *p++ = '%';
    write_bytes(*bar.errors, line, static_cast<std::size_t>(p - line));
    flush_writer(*bar.errors);
}

void clear_progress(ProgressBar& bar) {
    if (bar.shown < 0) {
        return;
    }
    char line[16 + bar_width + 8];
    const std::size_t width = sizeof line - 2;
    line[0] = '\r';
    std::fill(line + 1, line + 1 + width, ' ');
    line[width + 1] = '\r';
    write_bytes(*bar.errors, line, sizeof line);
    flush_writer(*bar.errors);
    bar.shown = -1;
}

} // namespace tubewrap
