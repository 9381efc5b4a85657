#include "methods/sqp/sqp_core.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/fortran_array.h"
#include "methods/sqp/merit.h"
#include "methods/sqp/ql_solver.h"
#include "methods/sqp/sqp_report.h"
#include "methods/sqp/sqp_state.h"
#include "methods/sqp/sqp_work_layout.h"

namespace varno {

namespace {

constexpr double kArmijo = 0.01;               // mu: required fraction of the predicted decrease
constexpr double kInitialPenalty = 0.01;       // R_j at the start
constexpr double kDampingBound = 0.2;          // BFGS: s'y is kept at least 0.2 s'Bs
constexpr double kPenaltyFactor = 10.0;        // growth of R while no descent is found
constexpr double kPenaltyCeiling = 1e9;        // R_j beyond it: no descent direction at all
constexpr double kDeltaPenaltyCeiling = 1e6;   // largest penalty of DELTA (and of fallback R)
constexpr double kDeltaAcceptance = 0.9;       // a DELTA below it gives a usable direction
constexpr double kDeltaPenaltyGrowth = 100.0;  // growth of the DELTA penalty per retry
constexpr double kInitialStep = 1.0;           // first trial step of every line search
constexpr double kSequentialFactor = 0.1;      // smallest step reduction when L = 1
// Ratio of consecutive parallel trial steps, L > 1. Steps 1, 0.3, 0.09, ... cover the lengths
// the sequential search reaches by interpolation in its first few trials; on the benchmark
// set factors from 0.2 to 0.3 solve as many problems as L = 1, 0.15 and 0.35 fewer.
constexpr double kParallelStepFactor = 0.3;
constexpr double kInterpolationWeight = 0.5;   // weight of the quadratic interpolation, L = 1
constexpr int kAcceptanceLimit = 2;            // passes of the weak optimality clause that suffice
constexpr double kFirstEps = 1e-10;            // start of the machine-precision search
constexpr double kQpAccuracyFactor = 10000.0;  // default ACCQP' in units of EPS
constexpr int kMaxHistory = 50;                // largest MAX_NM and MAXFUN
// A pivot of the equality rows' Gram matrix below this fraction of its largest diagonal
// entry: the rows count as dependent and the full step is not corrected.
constexpr double kDependentRows = 1e-10;

// Stages of the second-order correction of a refused full step (sequential search only).
constexpr int kCorrectionNone = 0;     // not tried yet in this line search
constexpr int kCorrectionPending = 1;  // the corrected point is being evaluated
constexpr int kCorrectionDone = 2;     // tried; the search goes on with shorter steps

// Request codes of the reverse communication.
constexpr int kRequestValues = -1;
constexpr int kRequestGradients = -2;

// Termination codes.
constexpr int kConverged = 0;
constexpr int kIterationLimit = 1;
constexpr int kNoDescent = 2;
constexpr int kLineSearchFailure = 4;
constexpr int kWorkSpace = 5;
constexpr int kWrongDimension = 6;
constexpr int kZeroDirectionInfeasible = 7;
constexpr int kStartOutsideBounds = 8;
constexpr int kWrongParameter = 9;
constexpr int kQpDivisionByZero = 10;

// Statuses of the quadratic solver the iteration reacts to.
constexpr int kQpSuccess = 0;
constexpr int kQpDivision = 3;
constexpr int kQpWorkSpace = 5;
constexpr int kQpInconsistent = 100;  // above it: constraint (status - 100) inconsistent

// The process-wide part of the solver's state.
SqpState state;

enum class Next {
    NewIteration,
    Subproblem,
    DeltaSubproblem,
    Fallback,
    Prepare,
    LineSearchStart,
    LineSearch,
    Terminate,
    Return
};

// The arguments of one call, in the solver's own short names.
struct SqpArgs {
    int l, m, me, mmax, n, nmax, mnn2;
    double* X;
    double* F;
    double* G;
    double* DF;
    double* DG;
    double* U;
    const double* XL;
    const double* XU;
    double* C;
    double* D;
    double acc, accqp, stpmin;
    int maxfun, maxit, maxNm;
    double tolNm;
    double tolFeas;
    int iprint, mode, iout;
    int* ifail;
    double* WA;
    int lwa;
    int* KWA;
    int lkwa;
    int* ACTIVE;
    int lactiv;
};

// One call of sqpSolve: named views over the caller's arrays and one member per step of the
// iteration. Each step returns the step that follows it.
class SqpCall {
   public:
    explicit SqpCall(const SqpArgs& args)
        : a(args),
          l(args.l),
          m(args.m),
          me(args.me),
          mmax(args.mmax),
          n(args.n),
          nmax(args.nmax),
          n1(args.n + 1),
          mn2(args.m + 2 * args.n),
          ifail(*args.ifail),
          layout(args.m, args.n, args.mmax),
          x(args.X, args.nmax),
          f(args.F),
          g(args.G, args.mmax),
          df(args.DF),
          dg(args.DG, args.mmax),
          u(args.U),
          xl(args.XL),
          xu(args.XU),
          c(args.C, args.nmax),
          wa(args.WA),
          kw(args.KWA),
          active(args.ACTIVE) {}

    void run();

   private:
    const SqpArgs& a;
    const int l, m, me, mmax, n, nmax;
    const int n1;   // N + 1, the index of DELTA
    const int mn2;  // M + 2N, constraints and bounds
    int& ifail;
    const SqpWorkLayout layout;

    ColMajor<double> x;   // X(NMAX, L); column 1 is the iterate
    Vec1<double> f;       // F(L)
    ColMajor<double> g;   // G(MMAX, L); column 1 belongs to the iterate
    Vec1<double> df;      // DF(NMAX)
    ColMajor<double> dg;  // DG(MMAX, NMAX)
    Vec1<double> u;       // U(MNN2)
    Vec1<const double> xl, xu;
    ColMajor<double> c;  // C(NMAX, NMAX)
    Vec1<double> wa;
    Vec1<int> kw;
    Vec1<int> active;

    bool reportErrors() const { return a.iprint >= 1; }
    bool reportIterations() const { return a.iprint >= 3; }
    bool reportTrials() const { return a.iprint >= 4; }

    // Blocks of WA, and the scalars kept there.
    double* at(int start) const { return a.WA + (start - 1); }
    Vec1<double> block(int start, int count) const { return Vec1<double>(at(start), count); }
    Vec1<double> d() const { return block(layout.direction, n1); }
    Vec1<double> v() const { return block(layout.estimates, mn2); }
    Vec1<double> r() const { return block(layout.penalties, mn2); }
    Vec1<double> x0() const { return block(layout.savedX, n); }
    Vec1<double> v0() const { return block(layout.savedEstimates, mn2); }
    Vec1<double> gl() const { return block(layout.lagrangian, n); }
    Vec1<double> glOld() const { return block(layout.oldLagrangian, n); }
    Vec1<double> cd() const { return block(layout.cd, n); }
    Vec1<double> dphi() const { return block(layout.meritGradient, n + mn2); }
    Vec1<double> lowerDist() const { return block(layout.lowerDistance, n1); }
    Vec1<double> upperDist() const { return block(layout.upperDistance, n1); }
    Vec1<double> linear() const { return block(layout.linearTerm, n1); }
    Vec1<double> history() const { return block(layout.history, kHistoryLength); }
    double& phi() const { return wa(layout.phi); }
    double& dfd() const { return wa(layout.dfd); }
    double& dcd() const { return wa(layout.dcd); }
    double& alpha() const { return wa(layout.alpha); }
    double& dlp() const { return wa(layout.dlp); }
    double& reference() const { return wa(layout.reference); }
    double& delta() const { return wa(layout.direction + n1 - 1); }

    int& stepAccepted() const { return active(SqpActiveLayout::stepAccepted(m)); }
    int& fallbackMode() const { return active(SqpActiveLayout::fallbackMode(m)); }

    bool checkInput();
    void computeConstants();
    bool checkWorkSpace();
    bool checkStart();
    void firstCall();

    void merit() {
        meritFunction(m, me, n, a.X, f(1), a.G, at(layout.estimates), at(layout.penalties), a.XL,
                      a.XU, a.ACTIVE, phi());
    }
    void meritDerivatives() {
        meritGradient(m, n, a.X, a.G, a.DF, a.DG, mmax, at(layout.estimates), at(layout.penalties),
                      a.XL, a.XU, a.ACTIVE, at(layout.meritGradient));
    }
    int solveSubproblem(int mSub, int nSub);
    Next qpFailure(int status);

    Next newIteration();
    Next subproblem();
    Next deltaSubproblem();
    Next fallbackDirection();
    Next prepareStep();
    Next lineSearchStart();
    Next lineSearch();
    Next acceptStep(int steps);
    void storeCurvature();
    bool correctFullStep();
    bool correctedStepAccepted(int steps);
    Next afterAcceptedStep();
    void terminate();

    void resetHessian();
    void lagrangianGradient(Vec1<double> out, const Vec1<double>& gradient, bool withConstraints);
    Next parallelLineSearch();
    Next requestTrialBatch();
    double parallelStep(int index) const;
    void recordHistory(double value);
    double restartReference();
};

bool SqpCall::checkInput() {
    struct IntegerCheck {
        bool bad;
        int code;
        const char* name;
        int value;
    };
    const IntegerCheck integers[] = {
        {l < 1, kWrongDimension, "L", l},
        {n >= nmax || n < 1, kWrongDimension, "N", n},
        {m > mmax || m < 0, kWrongDimension, "M", m},
        {me > m || me > mmax || me < 0, kWrongDimension, "ME", me},
        {a.mnn2 < m + 2 * n + 2, kWrongDimension, "MNN2", a.mnn2},
        {a.iprint < 0 || a.iprint > 4, kWrongParameter, "IPRINT", a.iprint},
        {a.mode < 0 || a.mode > 1, kWrongParameter, "MODE", a.mode},
        {a.maxNm < 0 || a.maxNm > kMaxHistory, kWrongParameter, "MAX_NM", a.maxNm},
        {a.maxfun < 0 || a.maxfun > kMaxHistory, kWrongParameter, "MAXFUN", a.maxfun},
        {a.maxit < 0, kWrongParameter, "MAXIT", a.maxit},
        {a.iout < 1, kWrongParameter, "IOUT", a.iout},
        {ifail < kRequestGradients || ifail > 0, kWrongParameter, "IFAIL", ifail},
    };
    for (const IntegerCheck& check : integers) {
        if (!check.bad) continue;
        if (a.iprint != 0) sqp_report::wrongParameter(a.iout, check.code, check.name, check.value);
        ifail = check.code;
        return false;
    }
    struct RealCheck {
        bool bad;
        const char* name;
        double value;
    };
    const RealCheck reals[] = {
        {a.stpmin < 0.0, "STPMIN", a.stpmin},
        {a.tolNm < 0.0, "TOL_NM", a.tolNm},
        {!(a.tolFeas >= 0.0), "TOL_FEAS", a.tolFeas},
        {a.accqp < 0.0, "ACCQP", a.accqp},
        {a.acc <= 0.0, "ACC", a.acc},
    };
    for (const RealCheck& check : reals) {
        if (!check.bad) continue;
        if (a.iprint != 0)
            sqp_report::wrongParameter(a.iout, kWrongParameter, check.name, check.value);
        ifail = kWrongParameter;
        return false;
    }
    return true;
}

void SqpCall::computeConstants() {
    // The smallest power of ten that still changes 1 when added to it, times 10.
    volatile double eps = kFirstEps;
    while (1.0 + eps > 1.0) eps = eps * 0.1;
    state.eps = eps * 10.0;

    state.accqp = a.accqp <= state.eps ? state.eps * kQpAccuracyFactor : a.accqp;
    state.tiny = state.accqp * state.accqp;
    state.big = 1.0 / state.tiny;
    state.stpmin = a.stpmin <= state.eps ? a.acc : a.stpmin;
    if (l > 1) {
        // The parallel trial steps are the series 1, q, q^2, ..., L of them to a batch. Further
        // batches continue the series while their first step is at least STPMIN', at most
        // MAXFUN batches (at least one). MAXFUN' counts the trial steps of all of them.
        state.q = kParallelStepFactor;
        const double batchFactor = std::pow(state.q, l);
        int batches = 1;
        double nextFirstStep = batchFactor;
        while (batches < std::max(a.maxfun, 1) && nextFirstStep >= state.stpmin) {
            ++batches;
            nextFirstStep *= batchFactor;
        }
        state.maxfun = l * batches;
    } else {
        state.q = kSequentialFactor;
        state.maxfun = a.maxfun;
    }
}

bool SqpCall::checkWorkSpace() {
    const int required = SqpWorkLayout::required(m, n, mmax);
    if (a.lwa < required) {
        if (a.iprint != 0) sqp_report::shortWorkArray(a.iout, required);
        ifail = kWorkSpace;
        return false;
    }
    if (a.lkwa <= kwa::kQpIntegerWork - 1) {
        if (a.iprint != 0) sqp_report::shortIntegerWorkArray(a.iout);
        ifail = kWorkSpace;
        return false;
    }
    if (a.lactiv < SqpActiveLayout::length(m)) {
        if (a.iprint != 0) sqp_report::shortActiveArray(a.iout, SqpActiveLayout::length(m));
        ifail = kWorkSpace;
        return false;
    }
    return true;
}

bool SqpCall::checkStart() {
    for (int i = 1; i <= n; ++i) {
        if (x(i, 1) < xl(i) - state.eps || x(i, 1) > xu(i) + state.eps) {
            if (a.iprint != 0) sqp_report::startViolatesBound(a.iout, i);
            ifail = kStartOutsideBounds;
            return false;
        }
    }
    for (int i = 1; i <= n; ++i) x(i, 1) = std::min(std::max(x(i, 1), xl(i)), xu(i));
    return true;
}

void SqpCall::firstCall() {
    kw(kwa::kFunctionCalls) = 1;
    kw(kwa::kGradientCalls) = 1;
    kw(kwa::kIteration) = 0;
    kw(kwa::kQpCalls) = 0;
    kw(kwa::kLineSearchStep) = 0;
    kw(kwa::kLineSearchState) = kLineSearchStart;
    kw(kwa::kAcceptanceCounter) = 0;
    kw(kwa::kHistoryPosition) = 0;
    kw(kwa::kRestartFlag) = 0;
    kw(kwa::kBestIteration) = 0;
    alpha() = 0.0;
    dfd() = 0.0;
    dcd() = 0.0;
    reference() = -state.big;
    wa(layout.bestKkt) = state.big;
    state.scaleBs = 0.0;
    state.scaleY = 0.0;
    if (a.maxNm > 0) {
        for (int k = 1; k <= kHistoryLength; ++k) history()(k) = -state.big;
        wa(layout.bestF) = 0.0;
        for (int p = layout.bestX; p < layout.bestU + mn2; ++p) wa(p) = 0.0;
    }
    for (int j = 1; j <= m; ++j) active(SqpActiveLayout::subproblemFlag(j)) = 1;
    stepAccepted() = 0;

    linear()(n1) = 0.0;
    df(n1) = 0.0;
    for (int i = 1; i <= n1; ++i) {
        c(i, n1) = 0.0;
        c(n1, i) = 0.0;
    }
    c(n1, n1) = 1.0;
    if (a.mode == 0) {
        for (int i = 1; i <= n; ++i) {
            a.D[i - 1] = 1.0;
            for (int k = 1; k <= n; ++k) c(i, k) = i == k ? 1.0 : 0.0;
        }
    }
    // The distances are reported at the end even when no subproblem was set up.
    for (int i = 1; i <= n; ++i) {
        lowerDist()(i) = xl(i) - x(i, 1);
        upperDist()(i) = xu(i) - x(i, 1);
    }
    for (int j = 1; j <= mn2; ++j) {
        r()(j) = kInitialPenalty;
        v()(j) = a.mode == 1 ? u(j) : 0.0;
    }
    merit();
}

int SqpCall::solveSubproblem(int mSub, int nSub) {
    const int lwar = std::max(SqpWorkLayout::qpWorkLength(a.lwa, m, n, mmax), 0);
    const int liwar = a.lkwa - (kwa::kQpIntegerWork - 1);
    int status = 0;
    const int meSub = mSub == 0 ? 0 : me;
    qlSolve(mSub, meSub, mmax, nSub, nmax, a.mnn2, a.C, at(layout.linearTerm), a.DG, a.G,
            at(layout.lowerDistance), at(layout.upperDistance), at(layout.direction), a.U,
            state.accqp, status, at(layout.qpWork), lwar, a.KWA + (kwa::kQpIntegerWork - 1), liwar);
    return status;
}

// The quadratic solver's division by zero and inconsistency end the run.
Next SqpCall::qpFailure(int status) {
    if (status == kQpDivision) {
        ifail = kQpDivisionByZero;
        if (reportErrors()) sqp_report::qpDivisionByZero(a.iout);
    } else {
        ifail = status;
        if (reportErrors()) sqp_report::qpInternalError(a.iout, status);
    }
    return Next::Terminate;
}

Next SqpCall::newIteration() {
    if (reportIterations()) {
        sqp_report::iteration(a.iout, kw(kwa::kIteration), f(1), a.X, n);
        sqp_report::multipliers(a.iout, at(layout.estimates), mn2);
        if (m > 0) sqp_report::constraints(a.iout, a.G, m);
    }
    stepAccepted() = 0;
    kw(kwa::kIteration) += 1;
    if (kw(kwa::kIteration) >= a.maxit) {
        ifail = kIterationLimit;
        if (reportErrors()) sqp_report::iterationLimit(a.iout);
        return Next::Terminate;
    }
    return Next::Subproblem;
}

Next SqpCall::subproblem() {
    for (int i = 1; i <= n; ++i) {
        linear()(i) = df(i);
        lowerDist()(i) = xl(i) - x(i, 1);
        upperDist()(i) = xu(i) - x(i, 1);
    }
    const int status = solveSubproblem(m, n);
    kw(kwa::kQpCalls) += 1;
    if (status == kQpWorkSpace) {
        ifail = kWorkSpace;
        if (reportErrors()) sqp_report::qpWorkSpace(a.iout);
        return Next::Return;
    }
    delta() = 0.0;
    if (status == kQpSuccess) {
        fallbackMode() = 0;
        return Next::Prepare;
    }

    // The linearized constraints are inconsistent: relax them with DELTA. From the second
    // iteration on, the penalty of DELTA follows the size of the previous step.
    if (kw(kwa::kIteration) > 1) {
        const double q = alpha() * alpha() * dcd();
        // For a vanishing previous step the penalty tends to its floor 1.
        const double rho = q > 0.0 ? 2.0 * std::fabs(q * dfd()) / std::sqrt(q) : 0.0;
        c(n1, n1) = std::min(std::max(rho * rho, 1.0), kDeltaPenaltyCeiling);
    }
    return Next::DeltaSubproblem;
}

Next SqpCall::deltaSubproblem() {
    while (true) {
        for (int i = 1; i <= n; ++i) d()(i) = 0.0;
        delta() = 1.0;
        for (int j = 1; j <= m; ++j)
            dg(j, n1) = active(SqpActiveLayout::subproblemFlag(j)) ? -g(j, 1) : 0.0;
        lowerDist()(n1) = 0.0;
        upperDist()(n1) = 1.0;
        const int status = solveSubproblem(m, n1);
        kw(kwa::kQpCalls) += 1;
        state.deltaSolved = true;
        if (status == kQpWorkSpace) {
            ifail = kWorkSpace;
            if (reportErrors()) sqp_report::qpWorkSpace(a.iout);
            return Next::Return;
        }
        if (status == kQpDivision || status > kQpInconsistent) return qpFailure(status);
        // Drop the multiplier of DELTA's lower bound: the upper-bound multipliers of x follow
        // the lower-bound ones directly.
        for (int k = m + n + 2; k <= m + 2 * n + 1; ++k) u(k - 1) = u(k);
        if (reportIterations()) sqp_report::deltaSubproblem(a.iout, delta(), c(n1, n1));
        if (delta() < kDeltaAcceptance) {
            fallbackMode() = 0;
            return Next::Prepare;
        }
        const double before = c(n1, n1);
        if (before >= kDeltaPenaltyCeiling) return Next::Fallback;
        c(n1, n1) = before * kDeltaPenaltyGrowth;
    }
}

Next SqpCall::fallbackDirection() {
    fallbackMode() = 1;
    if (reportIterations()) sqp_report::fallbackWarning(a.iout);
    meritDerivatives();
    for (int i = 1; i <= n; ++i) linear()(i) = dphi()(i);
    const int status = solveSubproblem(0, n);
    if (status == kQpWorkSpace) {
        ifail = kWorkSpace;
        if (reportErrors()) sqp_report::qpWorkSpace(a.iout);
        return Next::Return;
    }
    if (status == kQpDivision || status > kQpInconsistent) return qpFailure(status);
    if (m > 0) {
        for (int k = 2 * n; k >= 1; --k) u(m + k) = u(k);
        for (int j = 1; j <= m; ++j) u(j) = v()(j) - dphi()(n + j);
    }
    return Next::Prepare;
}

void SqpCall::lagrangianGradient(Vec1<double> out,
                                 const Vec1<double>& gradient,
                                 bool withConstraints) {
    for (int i = 1; i <= n; ++i) {
        double sum = gradient(i) - u(m + i) - u(m + n + i);
        if (withConstraints) {
            for (int j = 1; j <= m; ++j) {
                if (u(j) != 0.0) sum -= u(j) * dg(j, i);
            }
        }
        out(i) = sum;
    }
}

// C becomes a multiple of the identity whose scale is the mean of C's diagonal, so the
// curvature keeps its order of magnitude; 1 where that mean is unusable.
void SqpCall::resetHessian() {
    double trace = 0.0;
    for (int i = 1; i <= n; ++i) trace += c(i, i);
    double scale = trace / n;
    if (!(scale > 0.0 && scale < state.big)) scale = 1.0;
    for (int i = 1; i <= n; ++i) {
        for (int k = 1; k <= n; ++k) c(i, k) = i == k ? scale : 0.0;
    }
    state.hessianReset = true;
    if (reportIterations()) sqp_report::hessianReset(a.iout, scale);
}

Next SqpCall::prepareStep() {
    Vec1<double> dir = d();
    for (int i = 1; i <= n; ++i) {
        if (dir(i) > upperDist()(i)) dir(i) = upperDist()(i);
        if (dir(i) < lowerDist()(i)) dir(i) = lowerDist()(i);
    }
    alpha() = kInitialStep;

    // Direction assessment.
    const bool fallback = fallbackMode() != 0;
    if (fallback) {
        lagrangianGradient(glOld(), dphi(), false);
    } else {
        lagrangianGradient(glOld(), df, true);
    }
    double sum = 0.0;
    double nlg = 0.0;
    for (int i = 1; i <= n; ++i) {
        sum += df(i) * dir(i);
        nlg = std::max(nlg, std::fabs(glOld()(i)));
        x0()(i) = x(i, 1);
    }
    dfd() = sum;
    for (int j = 1; j <= mn2; ++j) v0()(j) = v()(j);
    storeCurvature();

    double scv = 0.0;
    double worstViolation = 0.0;
    int nac = 0;
    for (int j = 1; j <= m; ++j) {
        if (j <= me || g(j, 1) < 0.0) {
            scv += std::fabs(g(j, 1));
            // Written so that a NaN value counts as the worst violation.
            if (!(std::fabs(g(j, 1)) <= worstViolation)) worstViolation = std::fabs(g(j, 1));
        }
        if (active(SqpActiveLayout::subproblemFlag(j))) ++nac;
    }
    if (reportIterations()) sqp_report::violationAndActive(a.iout, scv, nac);
    double kkt = std::fabs(dfd());
    for (int j = 1; j <= m; ++j) kkt += std::fabs(u(j) * g(j, 1));
    for (int i = 1; i <= n; ++i) {
        kkt += std::fabs(u(m + i) * lowerDist()(i)) + std::fabs(u(m + n + i) * upperDist()(i));
    }

    if (a.maxNm > 0 && kkt < wa(layout.bestKkt)) {
        wa(layout.bestKkt) = kkt;
        kw(kwa::kBestIteration) = kw(kwa::kIteration);
        wa(layout.bestF) = f(1);
        for (int i = 1; i <= n; ++i) {
            wa(layout.bestX + i - 1) = x(i, 1);
            wa(layout.bestLower + i - 1) = lowerDist()(i);
            wa(layout.bestUpper + i - 1) = upperDist()(i);
        }
        for (int j = 1; j <= m; ++j) wa(layout.bestG + j - 1) = g(j, 1);
        for (int j = 1; j <= mn2; ++j) wa(layout.bestU + j - 1) = u(j);
    }
    if (reportIterations()) sqp_report::optimality(a.iout, kkt, nlg);

    // A negative d'Cd is rounding in a matrix that has lost its positive definiteness, not a
    // vanishing direction: the matrix starts afresh and the subproblem is solved again. After
    // the reset d'Cd is a sum of squares, so this happens at most once per iteration.
    if (!(dcd() >= 0.0) && !state.hessianReset) {
        resetHessian();
        return Next::Subproblem;
    }

    // Convergence test. Besides the sum of the violations, the largest one must lie within the
    // caller's feasibility tolerance, so that a converged iterate is feasible in its terms.
    const double sa = std::sqrt(a.acc);
    const bool feasible = worstViolation <= a.tolFeas;
    if (dcd() < state.tiny) {
        if (scv < sa && feasible && dcd() >= 0.0) {
            ifail = kConverged;
            return Next::Terminate;
        }
        if (!(dcd() > 0.0)) {
            if (fallback) {
                ifail = kZeroDirectionInfeasible;
                if (reportErrors()) sqp_report::zeroDirectionInfeasible(a.iout);
                return Next::Terminate;
            }
            return Next::Fallback;
        }
    } else if (kkt < a.acc && scv <= sa && feasible) {
        bool converged = nlg <= std::sqrt(sa) || dcd() <= a.acc;
        if (!converged) {
            kw(kwa::kAcceptanceCounter) += 1;
            converged = kw(kwa::kAcceptanceCounter) > kAcceptanceLimit;
        }
        if (converged) {
            ifail = kConverged;
            return Next::Terminate;
        }
    }

    // Penalties.
    if (!fallback) {
        updatePenalties(m, n, dcd(), delta(), kPenaltyCeiling, kw(kwa::kIteration), state.tiny, a.U,
                        at(layout.estimates), at(layout.penalties));
    } else {
        double t = 0.0;
        for (int i = 1; i <= n; ++i) {
            t = t + dphi()(i) * dir(i) + std::fabs(u(m + i) * lowerDist()(i)) +
                std::fabs(u(m + n + i) * upperDist()(i));
        }
        if (t <= std::sqrt(sa)) {
            for (int j = 1; j <= mn2; ++j) {
                r()(j) = std::min(kPenaltyFactor * r()(j), kDeltaPenaltyCeiling);
            }
            meritDerivatives();
        }
    }
    if (reportIterations()) sqp_report::penalties(a.iout, dcd(), at(layout.penalties), mn2);

    // Raise the penalties until the direction descends on the merit function.
    while (true) {
        merit();
        if (!fallback) meritDerivatives();
        double slope = 0.0;
        for (int i = 1; i <= n; ++i) slope += dphi()(i) * dir(i);
        for (int j = 1; j <= mn2; ++j) slope += dphi()(n + j) * (u(j) - v()(j));
        dlp() = slope;
        if (dlp() < 0.0) {
            if (reportIterations()) sqp_report::descent(a.iout, dlp());
            return Next::LineSearchStart;
        }
        bool allBelow = true;
        for (int j = 1; j <= mn2; ++j) {
            r()(j) = r()(j) * kPenaltyFactor;
            // A NaN penalty counts as reaching the ceiling, so the loop always ends.
            if (!(r()(j) < kPenaltyCeiling)) allBelow = false;
        }
        if (!allBelow) break;
    }

    // No descent direction.
    if (fallback) {
        ifail = kNoDescent;
        if (reportErrors()) sqp_report::notProfitable(a.iout, dlp());
        return Next::Terminate;
    }
    if (state.deltaSolved && dcd() >= state.tiny && c(n1, n1) < kDeltaPenaltyCeiling) {
        c(n1, n1) = c(n1, n1) * kDeltaPenaltyGrowth;
        return Next::DeltaSubproblem;
    }
    return Next::Fallback;
}

Next SqpCall::lineSearchStart() {
    kw(kwa::kLineSearchState) = kLineSearchStart;
    state.correction = kCorrectionNone;
    return Next::LineSearch;
}

// The non-monotone reference value: in the first iteration the first history entry with the
// relative tolerance TOL_NM, later the largest of the last MAX_NM merit values.
double SqpCall::restartReference() {
    if (kw(kwa::kIteration) == 1) {
        const double h = history()(1);
        if (h > a.acc) return h * (1.0 + a.tolNm);
        if (h < -a.acc) return h * (1.0 - a.tolNm);
        return a.tolNm;
    }
    double largest = history()(1);
    for (int k = 2; k <= a.maxNm; ++k) largest = std::max(largest, history()(k));
    return largest;
}

Next SqpCall::lineSearch() {
    int& k = kw(kwa::kLineSearchStep);
    int& lsState = kw(kwa::kLineSearchState);
    int& restart = kw(kwa::kRestartFlag);
    if (l > 1) return parallelLineSearch();
    // The full step's trial was reported before its correction was evaluated.
    bool reported = false;
    if (state.correction == kCorrectionPending) {
        if (correctedStepAccepted(k)) return acceptStep(k);
        reported = true;
    }
    while (true) {
        if (reportTrials() && lsState == kLineSearchWaiting && !reported) {
            sqp_report::lineSearchTrial(a.iout, k, alpha(), phi());
        }
        reported = false;
        // A full step refused near curved equalities is usually refused for the second-order
        // violation its tangential part causes (the Maratos effect), not for a poor direction:
        // shortening it slows the iteration to a creep. The full step corrected back onto the
        // equalities' linearization is tried once before the step is shortened.
        if (lsState == kLineSearchWaiting && k == 1 && me > 0 &&
            state.correction == kCorrectionNone && phi() - wa(layout.phi0) > kArmijo * dlp()) {
            state.correction = kCorrectionDone;
            if (correctFullStep()) {
                state.correction = kCorrectionPending;
                state.fullStepMerit = phi();
                kw(kwa::kFunctionCalls) += 1;
                ifail = kRequestValues;
                return Next::Return;
            }
        }
        while (true) {
            lineSearchStep(alpha(), kInitialStep, phi(), dlp(), kArmijo, state.q, k, state.maxfun,
                           lsState, wa(layout.phi0), wa(layout.factor), kInterpolationWeight);
            if (a.maxNm > 0) {
                if (k == 1 && restart == 0) recordHistory(phi());
                if (lsState == kLineSearchFailed && restart == 0) {
                    // Accept against the non-monotone reference instead of the current value.
                    lsState = kLineSearchStart;
                    restart = 1;
                    reference() = restartReference();
                    phi() = reference();
                    continue;
                }
            }
            break;
        }
        if (lsState == kLineSearchFailed) {
            ifail = kLineSearchFailure;
            if (reportErrors()) sqp_report::lineSearchError(a.iout);
            return Next::Terminate;
        }

        for (int i = 1; i <= n; ++i) x(i, 1) = x0()(i) + alpha() * d()(i);
        for (int j = 1; j <= mn2; ++j) v()(j) = v0()(j) + alpha() * (u(j) - v0()(j));

        if (lsState == kLineSearchStart) return acceptStep(k);
        kw(kwa::kFunctionCalls) += 1;
        ifail = kRequestValues;
        return Next::Return;
    }
}

Next SqpCall::acceptStep(int steps) {
    stepAccepted() = 1;
    if (reportIterations()) sqp_report::lineSearchSuccess(a.iout, steps, alpha());
    selectActiveConstraints(m, me, at(layout.estimates), a.G, a.acc, a.ACTIVE);
    ifail = kRequestGradients;
    return Next::Return;
}

// C d and d'C d of the current direction, for the penalties and the quasi-Newton update.
void SqpCall::storeCurvature() {
    double dbd = 0.0;
    for (int i = 1; i <= n; ++i) {
        double row = 0.0;
        for (int k = 1; k <= n; ++k) row += c(i, k) * d()(k);
        cd()(i) = row;
        dbd += d()(i) * row;
    }
    dcd() = dbd;
}

// X becomes the full step x0 + d corrected by the least-norm e with A e = -h(x0 + d), A the
// equality rows' gradients at x0 and h their values at the full step, within the bounds. False
// (X unchanged) when the rows are dependent, or when the full step meets the equalities within
// the feasibility tolerance already: then its refusal has another cause than their curvature.
bool SqpCall::correctFullStep() {
    double worst = 0.0;
    for (int j = 1; j <= me; ++j) {
        // A NaN or infinite value at the full step leaves nothing to correct by.
        if (!std::isfinite(g(j, 1))) return false;
        worst = std::max(worst, std::fabs(g(j, 1)));
    }
    if (!(worst > a.tolFeas)) return false;
    std::vector<double> gram(me * me);
    std::vector<double> w(me);
    double largest = 0.0;
    for (int j = 1; j <= me; ++j) {
        for (int k = 1; k <= me; ++k) {
            double sum = 0.0;
            for (int i = 1; i <= n; ++i) sum += dg(j, i) * dg(k, i);
            gram[(j - 1) + (k - 1) * me] = sum;
        }
        largest = std::max(largest, gram[(j - 1) * (me + 1)]);
        w[j - 1] = -g(j, 1);
    }
    // Cholesky factor of the symmetric Gram matrix in its lower triangle, then two solves.
    for (int k = 0; k < me; ++k) {
        double pivot = gram[k * (me + 1)];
        for (int p = 0; p < k; ++p) pivot -= gram[k + p * me] * gram[k + p * me];
        if (!(pivot > kDependentRows * largest)) return false;
        pivot = std::sqrt(pivot);
        gram[k * (me + 1)] = pivot;
        for (int j = k + 1; j < me; ++j) {
            double sum = gram[j + k * me];
            for (int p = 0; p < k; ++p) sum -= gram[j + p * me] * gram[k + p * me];
            gram[j + k * me] = sum / pivot;
        }
    }
    for (int j = 0; j < me; ++j) {
        for (int p = 0; p < j; ++p) w[j] -= gram[j + p * me] * w[p];
        w[j] /= gram[j * (me + 1)];
    }
    for (int j = me - 1; j >= 0; --j) {
        for (int p = j + 1; p < me; ++p) w[j] -= gram[p + j * me] * w[p];
        w[j] /= gram[j * (me + 1)];
    }
    for (int i = 1; i <= n; ++i) {
        double e = 0.0;
        for (int j = 1; j <= me; ++j) e += dg(j, i) * w[j - 1];
        x(i, 1) = std::min(std::max(x0()(i) + d()(i) + e, xl(i)), xu(i));
    }
    return true;
}

// The corrected full step is accepted by the Armijo rule of the full step; then it becomes the
// direction, so that the quasi-Newton update sees the step actually taken. Otherwise the search
// goes on from the full step's merit value with shorter, uncorrected steps.
bool SqpCall::correctedStepAccepted(int steps) {
    if (reportTrials()) sqp_report::lineSearchTrial(a.iout, steps, alpha(), phi());
    state.correction = kCorrectionDone;
    if (phi() - wa(layout.phi0) <= kArmijo * dlp()) {
        for (int i = 1; i <= n; ++i) d()(i) = x(i, 1) - x0()(i);
        storeCurvature();
        kw(kwa::kLineSearchState) = kLineSearchStart;
        return true;
    }
    phi() = state.fullStepMerit;
    return false;
}

void SqpCall::recordHistory(double value) {
    int& position = kw(kwa::kHistoryPosition);
    position = position % a.maxNm + 1;
    history()(position) = value;
}

// Trial step number index + 1 of the parallel series, computed the same way wherever used.
double SqpCall::parallelStep(int index) const {
    double step = kInitialStep;
    for (int t = 0; t < index; ++t) step *= state.q;
    return step;
}

// Columns 1 .. L of X become the next L points x0 + a d of the series, to be evaluated together.
Next SqpCall::requestTrialBatch() {
    int& evaluated = kw(kwa::kLineSearchStep);
    for (int k = 1; k <= l; ++k) {
        const double step = parallelStep(evaluated + k - 1);
        for (int i = 1; i <= n; ++i) x(i, k) = x0()(i) + step * d()(i);
    }
    evaluated += l;
    kw(kwa::kLineSearchState) = kLineSearchWaiting;
    kw(kwa::kFunctionCalls) += 1;
    ifail = kRequestValues;
    return Next::Return;
}

// The line search with L points per evaluation. Every point of a batch is tested, in order of
// decreasing step, and the first that satisfies the Armijo rule is accepted. When none of a
// batch does, the next batch continues the series; when the series is exhausted, the search
// starts once more against the non-monotone reference, as the sequential search does.
Next SqpCall::parallelLineSearch() {
    int& evaluated = kw(kwa::kLineSearchStep);
    int& restart = kw(kwa::kRestartFlag);
    if (kw(kwa::kLineSearchState) != kLineSearchWaiting) {
        wa(layout.phi0) = phi();
        evaluated = 0;
        if (a.maxNm > 0 && restart == 0) recordHistory(phi());
        return requestTrialBatch();
    }
    const int first = evaluated - l;
    for (int k = 1; k <= l; ++k) {
        const double step = parallelStep(first + k - 1);
        if (k > 1) {
            for (int i = 1; i <= n; ++i) x(i, 1) = x(i, k);
            f(1) = f(k);
            for (int j = 1; j <= m; ++j) g(j, 1) = g(j, k);
        }
        for (int j = 1; j <= mn2; ++j) v()(j) = v0()(j) + step * (u(j) - v0()(j));
        merit();
        if (reportTrials()) sqp_report::lineSearchTrial(a.iout, first + k, step, phi());
        if (a.maxNm > 0 && first + k == 1 && restart == 0) recordHistory(phi());
        if (phi() - wa(layout.phi0) <= kArmijo * step * dlp()) {
            alpha() = step;
            kw(kwa::kLineSearchState) = kLineSearchStart;
            return acceptStep(first + k);
        }
    }
    if (evaluated < state.maxfun) return requestTrialBatch();
    if (a.maxNm > 0 && restart == 0) {
        restart = 1;
        reference() = restartReference();
        wa(layout.phi0) = reference();
        evaluated = 0;
        return requestTrialBatch();
    }
    kw(kwa::kLineSearchState) = kLineSearchFailed;
    ifail = kLineSearchFailure;
    if (reportErrors()) sqp_report::lineSearchError(a.iout);
    return Next::Terminate;
}

Next SqpCall::afterAcceptedStep() {
    kw(kwa::kGradientCalls) += 1;
    kw(kwa::kRestartFlag) = 0;
    lagrangianGradient(gl(), df, true);

    // Damped BFGS update of C with s = ALPHA d and y the change of the Lagrangian gradient.
    const double step = alpha();
    const double sbs = step * step * dcd();
    Vec1<double> bs = cd();
    Vec1<double> y = glOld();
    double dy = 0.0;
    for (int i = 1; i <= n; ++i) {
        bs(i) = step * bs(i);
        y(i) = gl()(i) - y(i);
        dy += d()(i) * y(i);
    }
    double sy = step * dy;
    if (sy < kDampingBound * sbs) {
        // Powell's damping keeps the update positive definite.
        const double theta = (sbs - kDampingBound * sbs) / (sbs - sy);
        for (int i = 1; i <= n; ++i) y(i) = theta * y(i) + (1.0 - theta) * bs(i);
        sy = kDampingBound * sbs;
    }
    if (sbs > 0.0) state.scaleBs = 1.0 / std::sqrt(sbs);
    if (sy > 0.0) state.scaleY = 1.0 / std::sqrt(sy);
    for (int i = 1; i <= n; ++i) {
        bs(i) = bs(i) * state.scaleBs;
        y(i) = y(i) * state.scaleY;
    }
    for (int i = 1; i <= n; ++i) {
        for (int k = i; k <= n; ++k) {
            c(i, k) = c(i, k) + y(i) * y(k) - bs(i) * bs(k);
            c(k, i) = c(i, k);
        }
    }
    return Next::NewIteration;
}

void SqpCall::terminate() {
    const bool report = reportErrors();
    if (ifail > 0 && a.maxNm > 0) {
        if (report) {
            sqp_report::lastIterateHeading(a.iout);
            sqp_report::finalBlocks(a.iout, f(1), a.X, n, a.U, mn2, a.G, m,
                                    at(layout.lowerDistance), at(layout.upperDistance));
        }
        // Only a recorded best iterate replaces the last one.
        if (kw(kwa::kBestIteration) > 0) {
            f(1) = wa(layout.bestF);
            for (int i = 1; i <= n; ++i) {
                x(i, 1) = wa(layout.bestX + i - 1);
                lowerDist()(i) = wa(layout.bestLower + i - 1);
                upperDist()(i) = wa(layout.bestUpper + i - 1);
            }
            for (int j = 1; j <= m; ++j) g(j, 1) = wa(layout.bestG + j - 1);
            for (int j = 1; j <= mn2; ++j) u(j) = wa(layout.bestU + j - 1);
        }
    }
    if (report) {
        if (a.maxNm > 0) {
            sqp_report::bestIterateHeading(a.iout, kw(kwa::kBestIteration));
        } else {
            sqp_report::lastIterateHeading(a.iout);
        }
        sqp_report::finalBlocks(a.iout, f(1), a.X, n, a.U, mn2, a.G, m, at(layout.lowerDistance),
                                at(layout.upperDistance));
        sqp_report::counters(a.iout, kw(kwa::kFunctionCalls), kw(kwa::kGradientCalls),
                             kw(kwa::kQpCalls));
    }
}

void SqpCall::run() {
    if (!checkInput()) return;
    computeConstants();
    if (reportErrors() && ifail >= 0) {
        sqp_report::header(a.iout, n, m, me, a.mode, a.acc, state.accqp, state.stpmin, state.maxfun,
                           a.maxNm, a.maxit, a.iprint);
    }
    if (!checkWorkSpace()) return;
    state.deltaSolved = false;
    state.hessianReset = false;

    Next next = Next::Return;
    if (ifail == 0) {
        if (!checkStart()) return;
        fallbackMode() = 0;
        firstCall();
        next = Next::NewIteration;
    } else if (ifail == kRequestValues) {
        fallbackMode() = 0;
        merit();
        next = Next::LineSearch;
    } else {
        fallbackMode() = 0;
        next = afterAcceptedStep();
    }

    while (true) {
        switch (next) {
            case Next::NewIteration:
                next = newIteration();
                break;
            case Next::Subproblem:
                next = subproblem();
                break;
            case Next::DeltaSubproblem:
                next = deltaSubproblem();
                break;
            case Next::Fallback:
                next = fallbackDirection();
                break;
            case Next::Prepare:
                next = prepareStep();
                break;
            case Next::LineSearchStart:
                next = lineSearchStart();
                break;
            case Next::LineSearch:
                next = lineSearch();
                break;
            case Next::Terminate:
                terminate();
                return;
            case Next::Return:
                return;
        }
    }
}

}  // namespace

void sqpSolve(const int& L,
              const int& M,
              const int& ME,
              const int& MMAX,
              const int& N,
              const int& NMAX,
              const int& MNN2,
              double* X,
              double* F,
              double* G,
              double* DF,
              double* DG,
              double* U,
              const double* XL,
              const double* XU,
              double* C,
              double* D,
              const double& ACC,
              const double& ACCQP,
              const double& STPMIN,
              const int& MAXFUN,
              const int& MAXIT,
              const int& MAX_NM,
              const double& TOL_NM,
              const double& TOL_FEAS,
              const int& IPRINT,
              const int& MODE,
              const int& IOUT,
              int& IFAIL,
              double* WA,
              const int& LWA,
              int* KWA,
              const int& LKWA,
              int* ACTIVE,
              const int& LACTIV) {
    const SqpArgs args{L,     M,      ME,     MMAX,  N,      NMAX,   MNN2,     X,      F,
                       G,     DF,     DG,     U,     XL,     XU,     C,        D,      ACC,
                       ACCQP, STPMIN, MAXFUN, MAXIT, MAX_NM, TOL_NM, TOL_FEAS, IPRINT, MODE,
                       IOUT,  &IFAIL, WA,     LWA,   KWA,    LKWA,   ACTIVE,   LACTIV};
    SqpCall call(args);
    call.run();
}

}  // namespace varno
