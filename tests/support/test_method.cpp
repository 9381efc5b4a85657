/*
 * Flushes and rewinds a stream, then collects its bytes in chunks until nothing is left.
 */
#include "support/test_method.h"

std::string readStream(FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, count);
    return text;
}
