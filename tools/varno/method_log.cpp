#include "varno/method_log.h"

#include <algorithm>

namespace varno::cli {

namespace {

// Method tags are short upper-case words (DEVOL, NLPQL, ARM, MIP ...).
constexpr std::size_t kLongestTag = 5;

}  // namespace

std::string lastMethodMessage(FILE* log, long from) {
    std::fflush(log);
    std::fseek(log, from, SEEK_SET);
    std::string line, last;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, log) != nullptr) {
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A message broken inside a parenthesis goes on in the next line.
        if (std::count(last.begin(), last.end(), '(') > std::count(last.begin(), last.end(), ')')) {
            last += " " + line;
            continue;
        }
        // Method lines are "TAG: message"; report blocks appended to the log are not.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos && colon > 0 && colon <= kLongestTag &&
            std::all_of(line.begin(), line.begin() + colon,
                        [](char c) { return c >= 'A' && c <= 'Z'; }) &&
            line.find("Details of NLPQL calculation:") == std::string::npos)
            last = line.substr(colon + 2);
    }
    std::fseek(log, 0, SEEK_END);
    return last;
}

}  // namespace varno::cli
