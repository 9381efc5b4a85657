#ifndef VARNO_METHODS_MIP_QP_REPORT_H
#define VARNO_METHODS_MIP_QP_REPORT_H

// The QP solver's two diagnostic lines, written to standard output (unit 6) through libf2c.
namespace varno {

void reportSingularMatrix();
void reportNoFeasiblePoint();

}  // namespace varno

#endif
