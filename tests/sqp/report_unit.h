#ifndef VARNO_TESTS_SQP_REPORT_UNIT_H
#define VARNO_TESTS_SQP_REPORT_UNIT_H

// Connects a libf2c output unit to a file in a fresh temporary directory and reads back what
// was written, for tests of the solver's text report.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "framework/f2c_io.h"

namespace sqptest {

class TempDir {
   public:
    TempDir() {
        char pattern[] = "/tmp/varno_sqp_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

   private:
    std::string path_;
};

class ReportUnit {
   public:
    explicit ReportUnit(int unit) : unit_(unit), file_(dir_.path() + "/report.txt") {
        olist control{};
        control.oerr = 1;
        control.ounit = unit_;
        control.ofnm = const_cast<char*>(file_.c_str());
        control.ofnmlen = static_cast<ftnlen>(file_.size());
        control.osta = const_cast<char*>("NEW");
        control.ofm = const_cast<char*>("FORMATTED");
        open_ = f_open(&control) == 0;
    }
    ~ReportUnit() { close(); }
    bool isOpen() const { return open_; }
    void close() {
        if (!open_) return;
        cllist control{};
        control.cerr = 1;
        control.cunit = unit_;
        f_clos(&control);
        open_ = false;
    }
    // Closes the unit and returns what was written.
    std::string text() {
        close();
        std::ifstream in(file_);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

   private:
    TempDir dir_;
    int unit_;
    std::string file_;
    bool open_ = false;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Index of the first line at or after `from` that contains `needle`, or -1.
inline int find(const std::vector<std::string>& ls, const std::string& needle, int from = 0) {
    for (int i = from; i < int(ls.size()); ++i) {
        if (ls[i].find(needle) != std::string::npos) return i;
    }
    return -1;
}

// True when the line is 9 blanks followed by `count` right-justified fields of 16 columns,
// each holding one number.
inline bool isValueLine(const std::string& line, int count) {
    if (int(line.size()) != 9 + 16 * count) return false;
    if (line.compare(0, 9, std::string(9, ' ')) != 0) return false;
    for (int k = 0; k < count; ++k) {
        const std::string field = line.substr(9 + 16 * k, 16);
        char* end = nullptr;
        std::string number = field;
        for (char& ch : number) {
            if (ch == 'D') ch = 'E';
        }
        std::strtod(number.c_str(), &end);
        if (end == number.c_str() || field[0] != ' ') return false;
    }
    return true;
}

}  // namespace sqptest

#endif
