#ifndef VARNO_METHODS_SQP_OPTMETHODNLPQLIMPL_H
#define VARNO_METHODS_SQP_OPTMETHODNLPQLIMPL_H

#include <cstdio>
#include <vector>

#include "base/varno_status.h"
#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/parameter_rules.h"
#include "methods/sqp/OptMethodNLPQL.h"

// The adapter between the library's problem and the reverse-communication SQP solver. The
// solver works on x in [-1, 1]^n (each variable's normalized coordinate), minimises the
// objective divided by a scale fixed at the first evaluation, and requires every scaled
// constraint residual G_j to be non-negative.
class OptMethodNLPQLImpl : public OptMethodNLPQL, public OptBaseMethodImpl {
   public:
    OptMethodNLPQLImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodNLPQLImpl() override;
    OptMethodNLPQLImpl(const OptMethodNLPQLImpl&) = delete;
    OptMethodNLPQLImpl& operator=(const OptMethodNLPQLImpl&) = delete;

    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override {
        timeLimit = limit;
        return 0;
    }
    int check() override;
    int run() override;
    int getNumberOfIterations() override { return iteration; }
    int getNumberOfEvaluations() override { return numberOfEvaluations; }
    OptMethodBatch* getResult() override;

    int setGradientMethod(const int& method) override;
    int setNumberOfParallelCalculations(const int& count) override;
    int setAccuracy(const double& accuracy) override;
    int setMaximumNumberOfLineSearches(const int& count) override;
    int setMaximumNumberOfIterations(const int& count) override;
    int setDelta(const int& index, const double& delta) override;

    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override;
    void newBestDesign(const int& design) override;

   private:
    using Rule = varno::ParameterRule<OptMethodNLPQLImpl>;
    // Indices into kRules, which lists the validated parameters in check order.
    enum RuleIndex {
        kGradientMethodRule,
        kParallelRule,
        kAccuracyRule,
        kLineSearchesRule,
        kIterationsRule,
        kNumberOfRules
    };
    static const Rule kRules[kNumberOfRules];

    int validate(RuleIndex rule) const { return varno::applyRule(kRules[rule], *this, logging); }
    bool parallelArraysTooLarge() const;
    int validateDelta(int index) const;
    int checkVariables() const;

    // The run with its calculation details; run() guards it against allocation failures.
    int runReporting();
    int optimise(bool report);
    void releaseArrays();
    void allocateArrays();
    // Each evaluation step answers true when the caller asked the run to stop.
    bool evaluatePoints(int count);
    bool computeDerivatives();
    // False when an entry of DF or DG could not be computed (a failed or non-finite response
    // at a difference point or of the caller's derivatives, or a non-finite quotient).
    bool derivativesComplete() const;
    bool forwardDifferences();
    bool centralDifferences();
    bool callerDerivatives();
    // The scaled residual of constraint j (0-based) for response value r.
    double residual(int j, double r) const;
    // True when response r of the design holds a usable value.
    bool valid(int response, int design) const;
    // The failure flags (objective, then each constraint) of the point in column 1 of X.
    const char* currentPointFailures() const;
    int terminationStatus(int ifail) const;
    // The largest scaled residual shortfall of a constraint that still lies within its
    // tolerance, for every constraint of the problem (infinite without constraints).
    double feasibilityTolerance() const;
    // The solver takes its equality constraints as its leading rows. Finds the rows (stable:
    // equalities first, each group in the problem's order) and returns the number of
    // equalities; the exchange is needed only when some constraint moves.
    int orderConstraintRows();
    // Moves the constraint rows of G, DG and U between the problem's order, which the adapter
    // keeps between calls, and the solver's, which they hold during a call.
    void exchangeConstraintRows(bool toSolver);
    int reportFileOpen(char* path);

    Logging logging;
    int numberOfParallelCalculations;
    int numberOfConstraints;
    int numberOfVariables;
    int NMAX;
    int MMAX;
    int MNN2;
    int columnsOfX;  // Lx: L, or more when the finite-difference points need the columns
    double* X;
    double* savedPoint;
    double* F;
    double* G;
    double* DF;
    double* DG;
    double* U;
    double* XL;
    double* XU;
    double* C;
    double* D;
    double accuracy;
    int maximumNumberOfLineSearches;
    int maximumNumberOfIterations;
    int LWA;
    double* WA;
    int LKWA;
    int* KWA;
    int LACTIV;
    int* ACTIVE;
    double* bestDesign;
    int iteration;
    int numberOfEvaluations;
    int gradientMethod;
    double* deltas;
    double objectiveScale;
    char* responseFailed;
    int responseFailedLength;
    // The derivatives of the last computation are incomplete (see derivativesComplete).
    bool derivativeMissing;
    // The failure flags (objective, then each constraint) of the point whose derivatives were
    // computed last: the solver's iterate.
    std::vector<char> iterateFailed;
    // The failure flags of every design of the last function evaluation, design after design,
    // and the number of those designs.
    std::vector<char> trialFailed;
    int trialCount;
    // solverRow[j]: the solver's row (0-based) of problem constraint j; empty when every
    // constraint keeps its own index.
    std::vector<int> solverRow;
    OptMethodBatchImpl* batch;
};

#endif
