#ifndef VARNO_FRAMEWORK_LOGGING_H
#define VARNO_FRAMEWORK_LOGGING_H

#include <cstdarg>
#include <cstdio>

// A method's log writer: one line per message, "TAG: message", flushed at once so that a
// crash never loses what was logged. Silent while no stream is set.
class Logging {
   public:
    explicit Logging(const char* tag) : tag(tag), file(nullptr) {}
    virtual ~Logging() {}
    void setFile(FILE* stream) { file = stream; }
    FILE* getFile() const { return file; }
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Logs the message and returns `code`, so a validator can `return report(...)`.
    int report(const int& code, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));
    // Logs the code's own message (varnoStatusMessage) and returns `code`.
    int reportStatus(const int& code) const;
    // Copies the bytes of the file at `path` into the log unchanged; a file that does not open
    // is skipped.
    void appendFile(const char* path) const;

   private:
    void write(const char* format, va_list arguments) const;

    const char* tag;  // not owned
    FILE* file;       // not owned
};

#endif
