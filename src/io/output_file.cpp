/*
 * Ties a writer to a replacement file. Create points the writer at the new file's descriptor.
 * Commit flushes it, abandons the file if any write failed and returns that errno, and otherwise
 * finishes the replacement.
 */
#include "io/output_file.h"

namespace tubewrap {

int create_output_file(OutputFile& output, const char* path, WriteStorage& storage,
                       TemporaryKind kind) {
    const int error = begin_replacement(output.file, path, kind);
    if (error == 0) {
        output.writer = make_fd_writer(output.file.fd, storage);
    }
    return error;
}

int commit_output_file(OutputFile& output) {
    flush_writer(output.writer);
    if (output.writer.error != 0) {
        discard_output_file(output);
        return output.writer.error;
    }
    return finish_replacement(output.file);
}

void discard_output_file(OutputFile& output) {
    abandon_replacement(output.file);
}

} // namespace tubewrap
