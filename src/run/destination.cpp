#include "run/destination.h"

#include "platform/os.h"
#include "stl/binary/binary_writer.h"

#include <cerrno>
#include <string>

namespace tubewrap {

namespace {

int put_count(int fd, long long at, unsigned long long count) {
    char bytes[4];
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((count >> (8 * i)) & 0xff);
    }
    return write_all_at(fd, at, bytes, sizeof bytes);
}

void put_count_in_memory(std::string& mesh, long long at, unsigned long long count) {
    for (std::size_t i = 0; at >= 0 && i < 4; ++i) {
        mesh[static_cast<std::size_t>(at) + i] = static_cast<char>((count >> (8 * i)) & 0xff);
    }
}

// Copies the scratch file to the stream through `buffer`; a fault in the
// scratch file itself is marked as such.
int copy_scratch(Destination& d, char* buffer, std::size_t capacity) {
    int error = rewind_file(d.scratch);
    bool failed_reading = error != 0;
    if (error == 0) {
        error = copy_stream(d.scratch, d.stream_fd, buffer, capacity, &failed_reading);
    }
    d.scratch_failed = failed_reading;
    return error;
}

} // namespace

// Whether the output is a file put in place once complete, which can be
// given up unseen; else it is a stream (standard output, /dev/null, a
// named pipe), written as it goes.
bool output_is_replaced(std::string_view output) {
    return output != standard_stream && !names_a_stream(std::string(output).c_str());
}

int open_destination(Destination& d, std::string_view output, bool count_unknown,
                     WriteStorage& storage) {
    const std::string path(output);
    if (output_is_replaced(output)) {
        // Found before anything is written; else only the final rename,
        // or the folder the path ends in, would fail.
        if (names_a_folder(path.c_str())) {
            return EISDIR;
        }
        const int error = create_output_file(d.file, path.c_str(), storage);
        d.count_at = count_unknown ? binary_count_offset : -1;
        return error;
    }
    d.streamed = true;
    if (output == standard_stream) {
        d.stream_fd = standard_output;
    } else {
        // A device or pipe is written, never replaced: putting a new file
        // in the place of /dev/null would break what else uses it.
        d.stream_fd = open_stream_for_writing(path.c_str());
        if (d.stream_fd < 0) {
            return -d.stream_fd;
        }
    }
    int fd = d.stream_fd;
    if (count_unknown) {
        const long long position = rewritable_position(d.stream_fd);
        if (position >= 0) {
            d.count_at = position + binary_count_offset;
        } else {
            // A pipe cannot be rewound: the mesh waits in a scratch file
            // until its count is known.
            d.scratch = create_scratch_file();
            if (d.scratch < 0) {
                d.scratch_failed = true;
                return -d.scratch;
            }
            fd = d.scratch;
            d.count_at = binary_count_offset;
        }
    }
    d.stream = make_fd_writer(fd, storage);
    return 0;
}

void open_memory_destination(Destination& d, std::string& bytes, bool count_unknown,
                             WriteStorage& storage) {
    bytes.clear();
    d.memory = &bytes;
    d.streamed = true;
    d.count_at = count_unknown ? binary_count_offset : -1;
    d.stream = make_capture_writer(bytes, storage.bytes, default_write_capacity);
}

void open_caller_destination(Destination& d, ByteWriter& writer, bool count_unknown) {
    d.caller = &writer;
    d.count_at = count_unknown ? binary_count_offset : -1;
}

void abandon_destination(Destination& d) {
    if (d.caller != nullptr) { // the caller's to give up
        return;
    }
    if (d.memory != nullptr) {
        d.memory->clear();
        return;
    }
    if (!d.streamed) {
        discard_output_file(d.file);
        return;
    }
    if (d.scratch >= 0) {
        close_file(d.scratch);
    }
    if (d.stream_fd != standard_output) {
        close_file(d.stream_fd);
    }
}

int copy_stream(int from, int to, char* buffer, std::size_t capacity, bool* failed_reading) {
    for (;;) {
        const long n = read_some(from, buffer, capacity);
        if (n < 0) {
            if (failed_reading != nullptr) {
                *failed_reading = true;
            }
            return static_cast<int>(-n);
        }
        if (n == 0) {
            return 0;
        }
        for (long done = 0; done < n;) {
            const long w = write_some(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                return static_cast<int>(-w);
            }
            done += w;
        }
    }
}

// Puts the complete mesh in place; returns 0 or the errno.
int finish_destination(Destination& d, unsigned long long count, char* buffer,
                       std::size_t capacity) {
    ByteWriter& writer = destination_writer(d);
    // Until the copy, a stream's writes go to its scratch file, if any.
    if (!flush_writer(writer)) {
        d.scratch_failed = d.scratch >= 0;
        abandon_destination(d);
        return writer.error;
    }
    if (d.memory != nullptr) {
        put_count_in_memory(*d.memory, d.count_at, count);
        return 0;
    }
    if (d.count_at >= 0) { // in the caller's file, or the run's own
        if (const int error = put_count(writer.fd, d.count_at, count); error != 0) {
            d.scratch_failed = d.scratch >= 0;
            abandon_destination(d);
            return error;
        }
    }
    if (d.caller != nullptr) {
        return 0;
    }
    if (!d.streamed) {
        return commit_output_file(d.file);
    }
    int error = 0;
    if (d.scratch >= 0) {
        error = copy_scratch(d, buffer, capacity);
        close_file(d.scratch);
    }
    if (d.stream_fd != standard_output) {
        const int closed = close_file(d.stream_fd);
        error = error != 0 ? error : closed;
    }
    return error;
}

} // namespace tubewrap
