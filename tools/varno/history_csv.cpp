/*
 * Builds the header and the rows of the history CSV as strings without line ends, which the caller
 * adds. A row starts with the evaluation number and grows by one add call per column, so the calls
 * must follow the header's order.
 */
#include "varno/history_csv.h"

#include <cstdio>

namespace varno::cli {

namespace {

// 17 significant digits bring back the exact double when read: 0.1 becomes 0.10000000000000001.
// The longest results take 24 characters, which fit the buffer.
std::string csvNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string historyHeader(const std::vector<std::string>& variableNames,
                          const std::vector<std::string>& responseNames) {
    std::string header = "evaluation";
    for (const std::string& name : variableNames) header += "," + csvField(name);
    // Each response takes two columns: variable x and response f give "evaluation,x,f,f_status".
    // The suffix is added before quoting, so it stays inside the quotes.
    for (const std::string& name : responseNames)
        header += "," + csvField(name) + "," + csvField(name + "_status");
    return header;
}

HistoryLine::HistoryLine(long evaluation) : line(std::to_string(evaluation)) {}

void HistoryLine::addNumber(double value) { line += "," + csvNumber(value); }

void HistoryLine::addText(const std::string& text) { line += "," + csvField(text); }

void HistoryLine::addResponse(double value, bool valid) {
    addNumber(value);
    line += valid ? ",0" : ",1";
}

}  // namespace varno::cli
