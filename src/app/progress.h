// The progress bar a long conversion draws on a terminal's standard error.
#pragma once

#include "io/byte_writer.h"

namespace tubewrap {

// Inputs smaller than this are done before a bar would help.
inline constexpr long long progress_bar_threshold = 4ll << 20;

struct ProgressBar {
    ByteWriter* errors = nullptr;
    long long total = 0; // the input's size
    int shown = -1;      // the percentage drawn last, -1 before any
};

// Draws the bar for `taken` bytes of the total, where the percentage moved.
// Fits a ProgressHook: `context` is the ProgressBar.
void draw_progress(void* context, long long taken);

// Wipes the bar, if one was drawn, so the line is free for what follows.
void clear_progress(ProgressBar& bar);

} // namespace tubewrap
