#include "run/run_input.h"

#include "platform/os.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

namespace tubewrap::detail {

namespace {

// Whether the input is read more than once: to measure it, or to survey
// it before the conversion.
bool reads_twice(const RunRequest& request) {
    return request.tolerance > 0.0f || needs_extent(request.tube);
}

// Copies `buffered` bytes, then the rest of `from`, to a new scratch file,
// rewound; returns it, or -1 with the failure set: the scratch file's own
// (a full scratch folder), or the input's where reading it failed.
int copy_to_scratch(Run& run, int from, std::string_view buffered) {
    const int scratch = create_scratch_file();
    int error = scratch < 0 ? -scratch : 0;
    bool failed_reading = false;
    if (error == 0 && !buffered.empty()) {
        error = write_all_at(scratch, 0, buffered.data(), buffered.size());
        if (error == 0) {
            error = seek_file(scratch, static_cast<long long>(buffered.size()));
        }
    }
    if (error == 0) {
        error = copy_stream(from, scratch, run.storage.input.bytes, sizeof run.storage.input.bytes,
                            &failed_reading);
    }
    if (error == 0) {
        error = rewind_file(scratch);
    }
    if (error == 0) {
        return scratch;
    }
    if (scratch >= 0) {
        close_file(scratch);
    }
    fail_file(run, run.request.input_name, error);
    if (!failed_reading) {
        run.outcome.failure = RunFailure::input_scratch_failed;
    }
    return -1;
}

// The file by its path, or standard input as it is; a stream the run
// reads twice (standard input, a named pipe, a device) as its scratch
// copy. Returns the descriptor, or -1 with the failure set.
int open_input_file(Run& run) {
    const RunRequest& request = run.request;
    int fd = standard_input;
    if (request.input != standard_stream) {
        fd = open_for_reading(std::string(request.input).c_str());
        if (fd < 0) {
            fail_file(run, request.input_name, -fd);
            return -1;
        }
        if (file_size(fd) >= 0) { // a regular file: read again from its start
            return fd;
        }
    }
    if (!reads_twice(request)) {
        return fd;
    }
    const int scratch = copy_to_scratch(run, fd, {});
    if (fd != standard_input) {
        close_file(fd);
    }
    return scratch;
}

// The reader over the input, and its size, negative where unknown.
bool start_reading(Run& run, long long& size) {
    const RunRequest& request = run.request;
    if (request.input_reader != nullptr) { // the front end's, read once as it stands
        run.input = request.input_reader;
        size = file_size(run.input->fd);
        return true;
    }
    if (request.input_in_memory) { // read again from its start as a file is
        run.own_reader = make_memory_reader(request.input_bytes, run.storage.input);
        run.input = &run.own_reader;
        size = static_cast<long long>(request.input_bytes.size());
        return true;
    }
    const int fd = open_input_file(run);
    if (fd < 0) {
        return false;
    }
    run.own_input = fd != standard_input;
    run.own_reader = make_fd_reader(fd, run.storage.input);
    run.input = &run.own_reader;
    size = file_size(fd);
    if (run.own_input && size >= 0) { // opened here, so at its start
        read_through_views(run.own_reader, size);
    }
    return true;
}

// A package is read at offsets, so one from a stream is first copied to a
// scratch file: the bytes already buffered, then the rest.
bool keep_package_in_file(Run& run) {
    const ByteReader& in = *run.input;
    const int scratch = copy_to_scratch(run, in.fd, {in.buffer + in.pos, in.end - in.pos});
    close_run_input(run);
    if (scratch < 0) {
        return false;
    }
    run.own_reader = make_fd_reader(scratch, run.storage.input);
    run.input = &run.own_reader;
    run.own_input = true;
    run.shape.size = file_size(scratch);
    return true;
}

bool fail_package(Run& run, PackageFault&& fault) {
    return fail_input(run, package_input_fault(std::move(fault)));
}

// A 3MF input: its package opened, its model's structure read.
bool open_package_input(Run& run) {
    const RunRequest& request = run.request;
    if (request.rules == RunRules::dialogue) {
        return fail_run(run, RunFailure::package_not_read);
    }
    if (!request.input_in_memory && run.shape.size < 0 && !keep_package_in_file(run)) {
        return false;
    }
    run.package.reset(new (std::nothrow) PackageInput);
    if (run.package == nullptr) {
        return no_memory(run);
    }
    PackageFault fault;
    if (!(request.input_in_memory ? open_package_memory(*run.package, request.input_bytes, fault)
                                  : open_package(*run.package, run.input->fd, fault))) {
        close_package(*run.package);
        run.package.reset();
        return fail_package(run, std::move(fault));
    }
    run.shape.package = run.package.get();
    run.outcome.input_unit = run.package->model.structure.unit;
    return true;
}

} // namespace

bool open_run_input(Run& run) {
    long long size = -1;
    if (!start_reading(run, size)) {
        return false;
    }
    run.shape = detect_input_form(*run.input, size);
    switch (run.shape.form) {
    case InputForm::three_mf:
        return open_package_input(run);
    case InputForm::damaged_binary: {
        InputFault fault;
        const ByteReader& in = *run.input;
        describe_damaged_binary({in.buffer + in.pos, in.end - in.pos}, size, fault);
        return fail_input(run, fault);
    }
    case InputForm::ascii:
        // The dialogue reads its file as STL, whatever it is, as it always has.
        if (InputFault fault;
            run.request.rules == RunRules::command && !tell_foreign_text(*run.input, fault)) {
            return fail_input(run, fault);
        }
        break;
    case InputForm::binary:
        break;
    }
    return true;
}

bool restart_run_input(Run& run) {
    if (run.package != nullptr) {
        PackageFault fault;
        return restart_package(*run.package, fault) || fail_package(run, std::move(fault));
    }
    if (const int error = rewind_reader(*run.input); error != 0) {
        return fail_file(run, run.request.input_name, error);
    }
    run.shape = detect_input_form(*run.input, run.shape.size);
    return true;
}

void close_run_input(Run& run) {
    if (run.package != nullptr) {
        close_package(*run.package);
        run.package.reset();
    }
    if (run.own_input) {
        close_reader(run.own_reader);
        run.own_input = false;
    }
}

} // namespace tubewrap::detail
