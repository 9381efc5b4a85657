#ifndef VARNO_METHODS_SQP_SQP_STATE_H
#define VARNO_METHODS_SQP_SQP_STATE_H

namespace varno {

// What the SQP iteration keeps outside the caller's work arrays. The constants are derived
// again on every call from the arguments; the BFGS scale factors live from one update to
// the next; the DELTA and reset flags are cleared on every entry. One instance exists per process,
// so the solver runs one optimisation at a time.
struct SqpState {
    double eps = 0.0;     // machine precision, 1e-15 in IEEE double arithmetic
    double accqp = 0.0;   // ACCQP', accuracy of the quadratic subproblems
    double tiny = 0.0;    // ACCQP'^2: a d'Cd below it counts as zero
    double big = 0.0;     // 1 / TINY: "minus infinity" of the merit history
    double stpmin = 0.0;  // STPMIN', the smallest parallel step
    double q = 0.0;       // step factor of the line search (beta)
    int maxfun = 0;       // MAXFUN', trial steps of one line search

    double scaleBs = 0.0;  // BFGS: 1 / sqrt(s'Bs) of the last update, 0 before the first
    double scaleY = 0.0;   // BFGS: 1 / sqrt(s'y) of the last update, 0 before the first

    // The corrected full step of the sequential line search: its stage in the current line
    // search and the merit value of the uncorrected full step, kept while the corrected point
    // is evaluated.
    int correction = 0;
    double fullStepMerit = 0.0;

    bool deltaSolved = false;   // the DELTA subproblem was solved during this call
    bool hessianReset = false;  // C was reset to a multiple of the identity during this call
};

}  // namespace varno

#endif
