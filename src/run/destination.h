// Where a run's mesh goes: a file put in place once complete (and given
// up unseen on failure), a stream (standard output, a device or named
// pipe by its path) written as it goes, memory the caller owns (the
// page's run, which has no files), or a writer the caller opened and puts
// in place itself (the dialogue's); and how a binary count unknown until
// the end is put right afterwards, through a scratch file where the
// stream cannot be rewound.
#pragma once

#include "io/byte_writer.h"
#include "io/output_file.h"
#include "run/run.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tubewrap {

struct Destination {
    std::string_view name;
    bool streamed = false;   // standard output, or a device or pipe by its path
    int stream_fd = -1;      // that stream
    OutputFile file;         // a path replaced
    ByteWriter stream;       // the stream, or its scratch file
    int scratch = -1;        // binary text-to-pipe: the mesh waits here
    long long count_at = -1; // where the count is rewritten, -1 if never
    // The failure was the scratch file's, not the stream's.
    bool scratch_failed = false;
    std::string* memory = nullptr; // the caller's buffer, written through `stream`
    ByteWriter* caller = nullptr;  // the caller's writer, which the caller puts in place
};

inline ByteWriter& destination_writer(Destination& d) {
    return d.caller != nullptr ? *d.caller : d.streamed ? d.stream : d.file.writer;
}

// Whether the output is a file put in place once complete, which can be
// given up unseen; else it is a stream, written as it goes.
bool output_is_replaced(std::string_view output);

// Opens the output by its name ("-": standard output); `count_unknown`
// where the binary count is to be put right at the end. Returns 0 or the
// errno: EISDIR for a path that names a folder.
int open_destination(Destination& d, std::string_view output, bool count_unknown,
                     WriteStorage& storage);

// Into the caller's buffer, emptied first; grows as the mesh is written,
// and is emptied again if the run gives it up.
void open_memory_destination(Destination& d, std::string& bytes, bool count_unknown,
                             WriteStorage& storage);

// Into the caller's writer, flushed when finished (and the count put
// right in its file), put in place or given up by the caller.
void open_caller_destination(Destination& d, ByteWriter& writer, bool count_unknown);

void abandon_destination(Destination& d);

// Puts the complete mesh in place with its count; `buffer` carries a
// scratch file's bytes to the stream. Returns 0 or the errno.
int finish_destination(Destination& d, unsigned long long count, char* buffer,
                       std::size_t capacity);

// Copies what is left of `from` to `to` through `buffer`; 0 or the errno,
// with `failed_reading` (where given) set when reading `from` failed.
int copy_stream(int from, int to, char* buffer, std::size_t capacity,
                bool* failed_reading = nullptr);

} // namespace tubewrap
