/*
 * Writes the runner's files with every failure turned into an OutputError that names the file, and
 * keeps standard output free for the result. An OutputFile is opened, written and then closed
 * explicitly, since its destructor closes without reporting anything. A ResultChannel swaps
 * descriptor 1 for another one and swaps it back.
 */
#include "varno/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varno::cli {

OutputFile::~OutputFile() {
    if (file != nullptr) std::fclose(file);
}

void OutputFile::open(const std::string& target, const char* kind) {
    path = target;
    what = kind;
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) fail("cannot write", errno);
}

void OutputFile::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) fail("cannot write", errno);
}

void OutputFile::close() {
    if (file == nullptr) return;
    // The stream's error flag may stem from an earlier write whose errno is long gone. With errno
    // at 0, fail then says "write error" instead of an unrelated reason.
    errno = 0;
    const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    const int flushError = errno;
    const bool closeFailed = std::fclose(file) != 0;
    const int closeError = errno;
    // Cleared before anything is thrown, so that the destructor does not close the stream again.
    file = nullptr;
    if (failed) fail("cannot write", flushError);
    if (closeFailed) fail("cannot close", closeError);
}

void OutputFile::fail(const char* doing, int error) {
    throw OutputError(std::string(doing) + " the " + what + " file " + path + ": " +
                      (error != 0 ? std::strerror(error) : "write error"));
}

DiscardedOutput::DiscardedOutput(bool wanted) {
    if (wanted) descriptor = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

DiscardedOutput::~DiscardedOutput() {
    if (descriptor >= 0) ::close(descriptor);
}

ResultChannel::ResultChannel(int divertedTo) {
    std::fflush(stdout);
    // The copy is closed on exec, so started programs do not inherit it. If duplicating fails,
    // nothing is diverted.
    saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0) dup2(divertedTo, STDOUT_FILENO);
}

ResultChannel::~ResultChannel() { restore(); }

void ResultChannel::restore() {
    if (saved < 0) return;
    // What the library buffered in stdout belongs to the diverted stream.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    saved = -1;
}

void ResultChannel::writeResult(const std::string& text) {
    const int fd = saved >= 0 ? saved : STDOUT_FILENO;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A signal before any byte was written is no failure; a partial write continues at
        // `written`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw OutputError(std::string("cannot write the result to standard output: ") +
                              std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace varno::cli
