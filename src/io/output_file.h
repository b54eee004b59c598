// The output file written safely: the text goes to a new file that
// replaces the output path only once wholly written, so a failed or killed
// run leaves an earlier result as it was.
#pragma once

#include "io/byte_writer.h"
#include "platform/os.h"

namespace tubewrap {

struct OutputFile {
    ByteWriter writer;
    ReplacementFile file;
};

// Creates the new file, writing through `storage`. Returns 0, or the errno
// of why it cannot be made (nothing is created then).
int create_output_file(OutputFile& output, const char* path, WriteStorage& storage,
                       TemporaryKind kind = TemporaryKind::unnamed_where_possible);

// Flushes the text and puts the file in place of the output path. On
// failure nothing of it is left; returns the errno of the first fault.
int commit_output_file(OutputFile& output);

// Drops the new file; the output path stays as it was.
void discard_output_file(OutputFile& output);

} // namespace tubewrap
