#ifndef VARNO_TOOLS_OUTPUT_FILE_H
#define VARNO_TOOLS_OUTPUT_FILE_H

#include <cstdio>
#include <stdexcept>
#include <string>

namespace varno::cli {

// A result, history or log file that could not be written; the message names the file.
class OutputError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// A file the runner writes. It is opened before the run, so that a path that cannot be written
// is reported before any time is spent; every write is checked when the file is closed, so that
// a full disk is reported instead of a silently shortened file.
class OutputFile {
   public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates or truncates `path`; `what` ("history", "log", ...) names it in errors.
    void open(const std::string& path, const char* what);
    bool isOpen() const { return file != nullptr; }
    FILE* stream() const { return file; }
    void write(const std::string& text);
    // Flushes and closes, throwing an OutputError when any write since open failed.
    void close();

   private:
    [[noreturn]] void fail(const char* doing, int error);

    FILE* file = nullptr;
    std::string path;
    const char* what = "";
};

// /dev/null opened for writing for as long as it lives, when wanted; fd() is -1 otherwise.
class DiscardedOutput {
   public:
    explicit DiscardedOutput(bool wanted);
    DiscardedOutput(const DiscardedOutput&) = delete;
    DiscardedOutput& operator=(const DiscardedOutput&) = delete;
    ~DiscardedOutput();
    int fd() const { return descriptor; }

   private:
    int descriptor = -1;
};

// Keeps standard output for the result alone: from construction until `restore`, whatever is
// written to descriptor 1 (the mixed-integer engine's diagnostics, for one) goes to
// `divertedTo` instead, and the result is written to the descriptor saved at construction.
class ResultChannel {
   public:
    explicit ResultChannel(int divertedTo);
    ResultChannel(const ResultChannel&) = delete;
    ResultChannel& operator=(const ResultChannel&) = delete;
    ~ResultChannel();

    void restore();
    // Writes the whole text to the saved standard output; throws an OutputError on failure.
    void writeResult(const std::string& text);

   private:
    int saved = -1;
};

}  // namespace varno::cli

#endif
