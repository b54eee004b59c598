// The output file written safely: the text goes to a new temporary file
// beside the output path and replaces it only once wholly written, so a
// failed run leaves an earlier result as it was.
#pragma once

#include "stl/byte_writer.h"

#include <string>

namespace tubewrap {

struct OutputFile {
    ByteWriter writer;
    std::string path;           // where the result goes
    std::string temporary_path; // where it is written first
};

// Creates the temporary file. Returns false (with nothing created) if it
// cannot be made.
bool create_output_file(OutputFile& file, const std::string& path);

// Flushes and closes the temporary file and renames it over the output
// path. On failure removes it and returns the errno of the first fault.
int commit_output_file(OutputFile& file);

// Closes and removes the temporary file.
void discard_output_file(OutputFile& file);

} // namespace tubewrap
