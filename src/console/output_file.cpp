#include "console/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tubewrap {

namespace {

// A few names are tried, in case a killed run left one behind.
constexpr int temporary_name_attempts = 100;

} // namespace

bool create_output_file(OutputFile& file, const std::string& path) {
    file.path = path;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        std::string candidate = path + ".partial";
        if (attempt > 0) {
            candidate += '.';
            candidate += std::to_string(attempt);
        }
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            file.temporary_path = candidate;
            file.writer = make_fd_writer(fd);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

int commit_output_file(OutputFile& file) {
    flush_writer(file.writer);
    int error = file.writer.error;
    if (::close(file.writer.fd) != 0 && error == 0) {
        error = errno;
    }
    file.writer.fd = -1;
    if (error == 0 && std::rename(file.temporary_path.c_str(), file.path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(file.temporary_path.c_str());
    }
    return error;
}

void discard_output_file(OutputFile& file) {
    if (file.writer.fd >= 0) {
        ::close(file.writer.fd);
        file.writer.fd = -1;
    }
    ::unlink(file.temporary_path.c_str());
}

} // namespace tubewrap
