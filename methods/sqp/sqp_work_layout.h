#ifndef VARNO_METHODS_SQP_SQP_WORK_LAYOUT_H
#define VARNO_METHODS_SQP_SQP_WORK_LAYOUT_H

#include <cstdint>

#include "methods/sqp/ql_state.h"

namespace varno {

// Fixed positions of the integer work array KWA (1-based).
namespace kwa {
constexpr int kFunctionCalls = 1;      // NFUNC, counting the start as 1
constexpr int kGradientCalls = 2;      // NGRAD, counting the start as 1
constexpr int kIteration = 3;          // ITER
constexpr int kQpCalls = 4;            // NQL
constexpr int kLineSearchStep = 5;     // trial steps of the current line search
constexpr int kLineSearchState = 6;    // state of the line-search rule
constexpr int kAcceptanceCounter = 7;  // passes of the third clause of the convergence test
constexpr int kHistoryPosition = 8;    // last written entry of the merit history
constexpr int kRestartFlag = 9;        // the non-monotone restart was used in this line search
constexpr int kBestIteration = 10;     // iteration of the best iterate
constexpr int kQpIntegerWork = 11;     // start of the quadratic solver's integer work array
}  // namespace kwa

// The slots of the integer array ACTIVE (1-based) for m constraints:
//   ACTIVE(1 .. m)       constraint j enters the next quadratic subproblem
//   ACTIVE(m + 1 .. 2m)  constraint j is in the merit function's active set
//   ACTIVE(2m + 1)       not used
//   ACTIVE(2m + 2)       the line search accepted a step
//   ACTIVE(2m + 3)       the fallback mode after a failed line search
//   ACTIVE(2m + 4 .. 2m + 10) not used; the entry check asks for them all the same
struct SqpActiveLayout {
    static constexpr int kTail = 10;  // entries after the two flag blocks
    static int subproblemFlag(int j) { return j; }
    static int meritFlag(int m, int j) { return m + j; }
    static int stepAccepted(int m) { return 2 * m + 2; }
    static int fallbackMode(int m) { return 2 * m + 3; }
    // Smallest accepted LACTIV, and the length the method allocates.
    static int length(int m) { return 2 * m + kTail; }
};

// Entries of the merit history of the non-monotone line search.
constexpr int kHistoryLength = 50;

// Start positions (1-based) of the blocks of the real work array WA, and every length of the
// three work arrays. WA holds, in this order:
//   1 .. required() - 1     the blocks below (they end at `end`, at most required())
//   qpArea = required()     kQpReserve(mmax) entries that nothing writes, kept from the array's
//                           classic layout so that the positions after them stay as they were
//   qpWork                  the quadratic solver's real work array, qpWorkLength() entries
//   the last kUnusedTail    entries after it, not used
// The quadratic solver's length is derived from LWA, so a longer WA only lengthens it.
struct SqpWorkLayout {
    int direction;       // d, N + 1 entries; d(N + 1) is DELTA
    int estimates;       // V, M + 2N
    int penalties;       // R, M + 2N
    int savedX;          // x at the start of the line search, N
    int savedEstimates;  // V at the start of the line search, M + 2N
    int lagrangian;      // gradient of the Lagrangian at the new iterate, N; then y of BFGS
    int oldLagrangian;   // gradient of the Lagrangian at the current iterate, N
    int cd;              // C d, N; then B s of BFGS
    int meritGradient;   // DPHI, N + M + 2N
    int lowerDistance;   // XL - x, N + 1 (the subproblem's lower bounds)
    int upperDistance;   // XU - x, N + 1
    int linearTerm;      // the subproblem's linear term, N + 1
    int history;         // merit history, kHistoryLength
    int bestKkt;         // best-iterate record: KKT value, F, x, XL - x, XU - x, g, U
    int bestF;
    int bestX;
    int bestLower;
    int bestUpper;
    int bestG;
    int bestU;      // M + 2N
    int phi;        // merit value
    int dfd;        // DF'd
    int dcd;        // d'Cd
    int alpha;      // accepted step (the current trial step during a line search)
    int dlp;        // derivative of the merit function along the direction
    int reference;  // non-monotone reference value
    int phi0;       // merit value the line search compares with
    int factor;     // last step factor of the line search
    int end;        // first position after the blocks above
    int qpArea;     // start of the quadratic solver's area
    int qpWork;     // start of the quadratic solver's real work array

    SqpWorkLayout(int m, int n, int mmax) {
        const int n1 = n + 1;
        const int mn2 = m + 2 * n;
        int next = 1;
        auto take = [&next](int count) {
            const int start = next;
            next += count;
            return start;
        };
        direction = take(n1);
        estimates = take(mn2);
        penalties = take(mn2);
        savedX = take(n);
        savedEstimates = take(mn2);
        lagrangian = take(n);
        oldLagrangian = take(n);
        cd = take(n);
        meritGradient = take(n + mn2);
        lowerDistance = take(n1);
        upperDistance = take(n1);
        linearTerm = take(n1);
        history = take(kHistoryLength);
        bestKkt = take(1);
        bestF = take(1);
        bestX = take(n);
        bestLower = take(n);
        bestUpper = take(n);
        bestG = take(m);
        bestU = take(mn2);
        phi = take(1);
        dfd = take(1);
        dcd = take(1);
        alpha = take(1);
        dlp = take(1);
        reference = take(1);
        phi0 = take(1);
        factor = take(1);
        end = next;
        qpArea = required(m, n, mmax);
        qpWork = static_cast<int>(qpArea + qpReserve(mmax));
    }

    // Entries at the end of WA after the quadratic solver's array.
    static constexpr int kUnusedTail = 11;
    // Entries the method's WA gives the quadratic solver beyond what it asks for with mmax
    // constraints: room that has always been there, so its length check never decides a run.
    static constexpr int kQpSpare = 33;

    // Smallest accepted LWA, in 64 bits for sizes that may exceed an int.
    static std::int64_t requiredWide(std::int64_t m, std::int64_t n, std::int64_t mmax) {
        return 5 * m + 23 * n + mmax + 67;
    }
    static int required(int m, int n, int mmax) {
        return static_cast<int>(requiredWide(m, n, mmax));
    }
    // The unwritten entries between the blocks and the quadratic solver's array.
    static std::int64_t qpReserve(std::int64_t mmax) { return mmax + 40; }
    // Length of the quadratic solver's real work array for a given LWA: everything from qpWork
    // on, less the tail.
    static int qpWorkLength(int lwa, int m, int n, int mmax) {
        const std::int64_t qpWork = requiredWide(m, n, mmax) + qpReserve(mmax);
        return static_cast<int>(lwa - (qpWork - 1) - kUnusedTail);
    }
    // The LWA the method allocates: the blocks, the reserve, the quadratic solver's array sized
    // for mmax constraints and nmax variables with kQpSpare to spare, and the tail. In 64 bits:
    // the method refuses a problem whose WA would not fit an int.
    static std::int64_t realWorkLength(int m, int n, int mmax, int nmax) {
        const std::int64_t qp = QlWorkLayout::requiredLength(mmax, mmax, nmax) + kQpSpare;
        const std::int64_t qpWork = requiredWide(m, n, mmax) + qpReserve(mmax);
        return (qpWork - 1) + qp + kUnusedTail;
    }
    // LKWA: the fixed KWA positions, then the quadratic solver's integer array with one entry per
    // subproblem variable (the n variables and DELTA). The entry check accepts any LKWA above
    // the fixed positions.
    static int integerWorkLength(int n) { return (kwa::kQpIntegerWork - 1) + (n + 1); }
};

}  // namespace varno

#endif
