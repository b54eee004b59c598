// The run's output: its form and what the conversion makes (settings,
// memos, a 3MF package's record), where it goes (a file put in place once
// complete, a stream, the caller's memory or writer), and the checks and
// the count before it is put in place.
#pragma once

#include "run/run_state.h"

namespace tubewrap::detail {

// The conversion's settings and the passes' context for the bend.
bool prepare_conversion(Run& run);

// Whether a new output can be given up unseen: a file put in place once
// complete, or memory.
bool output_given_up_unseen(const RunRequest& request);

// Opens the output for a pass; returns 0 or the errno.
int open_run_output(Run& run);

// Why the output cannot be opened (`creating`) or put in place; false.
bool fail_output(Run& run, int error, bool creating);

// The checks on what the conversion wrote, then the output put in place
// with its count; on failure the output is given up, unseen where it can
// be.
bool finish_run_output(Run& run);

} // namespace tubewrap::detail
