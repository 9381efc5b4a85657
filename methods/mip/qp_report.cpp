/*
 * Writes each diagnostic as one Fortran record: the report functions pick format and texts, and
 * writeRecord sends them through libf2c and flushes.
 */
#include "methods/mip/qp_report.h"

#include <cstdio>

#include "framework/f2c_io.h"

namespace varno {

namespace {

constexpr ftnint kStandardOutputUnit = 6;

// Writes the given texts as one formatted record on standard output.
void writeRecord(const char* format, const char* const* texts, int count) {
    // Held from s_wsfe to the flush, because libf2c keeps the record in progress in global state.
    const std::lock_guard<std::mutex> hold(f2cOutputLock());
    cilist io = {};
    io.ciunit = kStandardOutputUnit;
    io.cifmt = const_cast<char*>(format);
    s_wsfe(&io);
    ftnint one = 1;
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i];
        // Fortran texts carry a length, not a terminator.
        ftnlen length = 0;
        while (text[length] != '\0') ++length;
        do_fio(&one, const_cast<char*>(text), length);
    }
    e_wsfe();
    std::fflush(stdout);
}

}  // namespace

void reportSingularMatrix() {
    const char* texts[] = {" ******  SINGULAR MATRIX FOUND IN", " QUADRATIC PROGRAMMING PROBLEM"};
    writeRecord("(1x,a,a)", texts, 2);
}

void reportNoFeasiblePoint() {
    // The leading 0 is Fortran carriage control for double spacing.
    const char* texts[] = {"0NO FEASIBLE POINT"};
    writeRecord("(a)", texts, 1);
}

}  // namespace varno
