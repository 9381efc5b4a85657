/*
 * Formats printf-style messages onto a stream the object does not own. Both variadic entry points
 * test for a null stream before handing their argument list to write, and report returns its code
 * even when silent.
 */
#include "framework/Logging.h"

#include <cstdarg>

#include "base/varno_status.h"

void Logging::write(const char* format, va_list arguments) const {
    std::fprintf(file, "%s: ", tag);
    std::vfprintf(file, format, arguments);
    std::fputs("\n", file);
    std::fflush(file);
}

void Logging::log(const char* format, ...) const {
    if (file == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    write(format, arguments);
    va_end(arguments);
}

int Logging::report(const int& code, const char* format, ...) const {
    if (file != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        write(format, arguments);
        va_end(arguments);
    }
    return code;
}

int Logging::reportStatus(const int& code) const {
    // The text is passed as an argument of "%s", so a percent sign in it is printed and not
    // interpreted.
    return report(code, "%s", varnoStatusMessage(code));
}

void Logging::appendFile(const char* path) const {
    FILE* source = std::fopen(path, "rb");
    if (source == nullptr) return;
    char buffer[8192];
    std::size_t count;
    // A file of 10000 bytes goes through as 8192 and then 1808 bytes.
    while ((count = std::fread(buffer, 1, sizeof buffer, source)) > 0)
        std::fwrite(buffer, 1, count, file);
    std::fclose(source);
    std::fflush(file);
}
