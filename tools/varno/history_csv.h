#ifndef VARNO_TOOLS_HISTORY_CSV_H
#define VARNO_TOOLS_HISTORY_CSV_H

#include <string>
#include <vector>

namespace varno::cli {

// The history file: a header, then one line per evaluated design in the order of evaluation,
// numbered from 1. Numbers are written with 17 significant digits, so that they read back
// exactly; a response is followed by its status (0 valid, 1 failed).

// "evaluation", the variable names, then each response's name and "<name>_status".
std::string historyHeader(const std::vector<std::string>& variableNames,
                          const std::vector<std::string>& responseNames);

// One line of the history, built field by field.
class HistoryLine {
   public:
    explicit HistoryLine(long evaluation);
    void addNumber(double value);
    void addText(const std::string& text);  // quoted when it needs to be
    void addResponse(double value, bool valid);
    const std::string& text() const { return line; }

   private:
    std::string line;
};

}  // namespace varno::cli

#endif
