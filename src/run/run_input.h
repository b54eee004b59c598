// The run's first step: the input opened, whatever it is (a file, a
// stream, bytes in memory, or a reader the front end opened), its form
// found, and a 3MF package opened. What cannot be read twice is copied to
// a scratch file first where the run reads it twice, so memory stays flat
// whatever the part's size.
#pragma once

#include "run/run_state.h"

namespace tubewrap::detail {

// false with the outcome's failure set.
bool open_run_input(Run& run);

// From its first byte again, its form found again; a package from its
// first facet.
bool restart_run_input(Run& run);

// Lets the input go before the output is put in place: the output may
// replace it, and a system may refuse to replace a file still open.
void close_run_input(Run& run);

} // namespace tubewrap::detail
