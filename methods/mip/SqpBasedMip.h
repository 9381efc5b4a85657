#ifndef VARNO_METHODS_MIP_SQPBASEDMIP_H
#define VARNO_METHODS_MIP_SQPBASEDMIP_H

#include <string>
#include <vector>

#include "methods/mip/ContinuousSubproblem.h"
#include "methods/mip/mip_cache.h"
#include "methods/mip/mip_model.h"
#include "methods/mip/mip_rounding.h"
#include "methods/mip/mip_value_grid.h"

class OptMethodBatch;
class OptOptimizationProblemImpl;

// The mixed-integer solver behind the MIP method. It minimises an objective over continuous
// and discrete variables under constraints c_j >= 0 with function values only, which it asks
// for by reverse communication: every call of iterate() advances the search until it needs
// values (request() == 1), has finished (request() == 0, previousRequest() == 0: the owner
// evaluates the best point once more) or has failed (a non-zero result, kept in state()).
//
// The discrete variables are held fixed while an SQP solver optimises the continuous ones (a
// continuous subproblem); the search over the discrete values is a state machine of strategies:
// a relaxed start with rounding, a neighbourhood search, a line search toward the far ends and
// a quadratic model built from second differences.
//
// Positions: the solver orders the variables into six blocks, 1 strings, 2 non-relaxable lists,
// 3 non-relaxable integers and stepped reals, 4 relaxable lists, 5 relaxable integers and
// stepped reals, 6 continuous reals; blocks 1 to 5 are the discrete positions
// 0 .. numberOfDiscrete - 1, and the free variables of every subproblem are the last positions.
class SqpBasedMip {
   public:
    // The solver keeps its files in workingDirectory (null or empty: the current directory).
    explicit SqpBasedMip(const char* workingDirectory = nullptr);
    // Advances the SQP solver of the current continuous subproblem by one reverse-communication
    // step: 0 solved, 1 values of the requested points wanted, anything else failed.
    virtual int solveSubproblemStep();
    // Minimises the quadratic model of the non-relaxable discrete variables into modelStep;
    // 0 on success.
    virtual int solveQuadraticModel();
    virtual ~SqpBasedMip();

    SqpBasedMip(const SqpBasedMip&) = delete;
    SqpBasedMip& operator=(const SqpBasedMip&) = delete;

    // Reads the problem's variables and constraints; 0 on success, non-zero when an array cannot
    // be allocated.
    int initialize(const OptOptimizationProblemImpl* problem);
    int initialize(const varno::MipModel& model);
    void setParameters(const varno::MipParameters& parameters);
    int iterate();
    // Takes objective and constraint responses of every requested point (response 0 the
    // objective, response j + 1 constraint j); non-zero when its arrays cannot be allocated.
    int storeResponses(OptMethodBatch* batch);
    // The same for one point d, with the raw responses of the m constraints.
    void storeResponse(int d, double objective, const double* responses);

    int request() const { return request_; }
    int previousRequest() const { return previousRequest_; }
    int requestedPoints() const { return pending.requestedPoints; }
    int state() const { return state_; }
    // Coordinate at position i of requested point d (for request 0: of the best point).
    double requestPoint(int d, int i) const;
    // Writes the best point in problem order; 1 when there is no point yet.
    int getBestPoint(double* out) const;
    static const char* messageFor(int code);
    void removeTemporaryFiles() const;
    // A file operation failed and ended the search (the error kErrorFileOperation); the text
    // names the file and the reason.
    bool fileOperationFailed() const { return files.failed(); }
    const std::string& fileFailure() const { return files.failure(); }

    // ---- problem in the solver's terms ----------------------------------------------------
    int numberOfVariables = 0;
    int numberOfConstraints = 0;
    int numberOfDiscrete = 0;
    int numberOfRelaxable = 0;
    int numberOfType1 = 0;
    int numberOfRelaxableType1 = 0;
    int numberOfType2 = 0;
    int numberOfRelaxableType2 = 0;
    int numberOfStrings = 0;
    int numberOfValueSets = 0;
    int numberOfNonRelaxableType1 = 0;  // blocks 1 and 2

    std::vector<double> lower, upper, start, step;  // per position
    std::vector<int> valueSetOf;                    // per position; -1 for type 2 and continuous
    std::vector<int> positionOf;                    // per problem variable
    std::vector<bool> truncateOnOutput;             // per problem variable
    std::vector<int> stringOffset;                  // per problem variable (0)
    std::vector<bool> isStringVariable;             // per problem variable
    std::vector<bool> wholeNumber;                  // per position: a relaxable integer
    std::vector<int> valueSetSize;
    std::vector<std::vector<double>> valueSets;

    std::vector<double> constraintBound;
    std::vector<int> constraintSign;
    std::vector<char> constraintEquality;  // 1 for an equality
    std::vector<int> responseConstraint;   // m + 1 entries: response -> constraint, -1 objective

    // ---- best point and history ------------------------------------------------------------
    std::vector<double> point;
    double bestObjective = 1e100;
    std::vector<double> bestResponses;
    double firstObjective = 1e100;
    int acceptedCount = -1;
    std::vector<double> historyPage;  // historyPageSize rows of numberOfDiscrete values

    // ---- requests --------------------------------------------------------------------------
    int request_ = 1;
    int previousRequest_ = -1;
    int state_ = -1000;
    // The points of the pending request (requestedPoints rows of n values, row-major) and the
    // objectives and constraint values c_j that come back for them.
    varno::SubproblemRequest pending;

    // ---- parameters ------------------------------------------------------------------------
    bool relaxedStart = true;
    bool neighbourhoodOnly = false;
    int maximumNumberOfIterations = -1;
    double relativeImprovement = -1.0;
    bool nonRelaxableNeighbours = false;
    bool cacheSubproblems = true;
    double tolerance = 1e-5;
    int maximumNumberOfSqpIterations = 30;
    int gradientMethod = 0;
    double machinePrecision = 1e-14;
    bool mixedDerivatives = false;
    double feasibilityMargin = 0.001;
    int cacheRows = 1000;
    int historyPageSize = 1000;

    // ---- subproblem caches -----------------------------------------------------------------
    varno::SubproblemCache fixedCache;
    varno::SubproblemCache relaxedCache;

    // ---- search (state machine) ------------------------------------------------------------
    bool prepared = false;
    std::vector<double> directions;
    std::vector<int> neighbourKind;
    int scanPosition = -1;
    std::vector<std::int64_t> stepCounts;  // grid steps toward the far end, 64-bit as the indices
    int roundingMode = 0;
    std::vector<std::vector<double>> candidates;  // varno::kCandidateRows rows of numberOfRelaxable
    int candidateCount = 0;
    int candidateIndex = 0;
    bool candidatesExhausted = false;
    // The feasibility phase has run. Until a point is accepted it always starts from the same
    // values, so running it again would only repeat it.
    bool feasibilityPhaseRun = false;
    struct RelaxedSolution {
        bool held = false;
        double objective = 0.0;
        std::vector<double> constraints, solution, gradient, jacobian, multipliers;
    } relaxedSolution;
    int modelSize = 0;
    std::vector<double> modelGradient, modelHessian, modelStep;
    int stencilKind = 0;  // kNoStencil, kDiagonalStencil, kMixedStencil, kFeasibilityStencil
    int stencilPoint = 0;
    int stencilFirst = 0;
    int stencilSecond = 1;
    double stencilValues[4] = {0, 0, 0, 0};
    double stencilCoordinates[4] = {0, 0, 0, 0};
    double feasibilityFactor = 1.0;
    int feasibilityTenths = 10;  // feasibilityFactor in tenths, free of rounding drift
    std::vector<double> feasibilityBase;

    // ---- files -----------------------------------------------------------------------------
    varno::MipWorkingDirectory files;

    // ---- continuous subproblem of the current step -----------------------------------------
    varno::ContinuousSubproblem subproblem;
    bool subproblemRelaxed = false;  // kind of the subproblem set up last

    // ---- shared by the strategy files -----------------------------------------------------
    // Outcomes of advancing the current subproblem.
    static constexpr int kOutcomePending = 0;  // a request is pending
    static constexpr int kOutcomeSolved = 1;
    static constexpr int kOutcomeFailed = 2;
    // Stencils in progress (stencilKind).
    static constexpr int kNoStencil = 0;
    static constexpr int kDiagonalStencil = 1;
    static constexpr int kMixedStencil = 2;
    static constexpr int kFeasibilityStencil = 3;
    // Forms of a diagonal stencil (stencilForm).
    static constexpr int kStencilCentral = 0;
    static constexpr int kStencilForward = 1;
    static constexpr int kStencilBackward = 2;
    // Rounding modes (roundingMode).
    static constexpr int kRoundNearest = 0;
    static constexpr int kRoundCandidates = 2;

    bool failed = false;            // an error ended the search; state_ holds its code
    bool subproblemNew = false;     // set up and not yet advanced
    bool subproblemCached = false;  // looked up in (and to be stored into) a cache
    int stencilForm = kStencilCentral;

    varno::DiscreteAxis axis(int position) const;
    bool isType1(int position) const { return valueSetOf[position] >= 0; }
    double snap(int position, double x, int direction) const;
    // Next value above / below the value x of a discrete position (x itself at the ends).
    double nextUpper(int position, double x) const;
    double nextLower(int position, double x) const;
    bool atLastValue(int position, double x) const;
    bool atFirstValue(int position, double x) const;

    int prepare();
    int beginSearch();
    int fail(int code);
    int runStates();
    // Acceptance of an improved point: 0, or 1/2 allocation, 3 history file, 4 cycle.
    int accept(const double* discrete, const double* continuous, double f, const double* c);
    bool terminationReached() const;

    // Subproblems: set-ups return 0, or positive when an array cannot be allocated (and -1
    // where they move nothing).
    int setUpSubproblem(bool relaxed,
                        const double* held,
                        const double* freeStart,
                        bool checkFeasibility);
    int setUpFixed(const double* discrete, const double* continuous, bool checkFeasibility);
    int setUpRelaxed(const double* held, const double* freeStart, bool checkFeasibility);
    int advanceSubproblem();
    bool improved(int outcome) const;
    int acceptSubproblem();
    int acceptAndContinue(int errorBase, int following);
    int nextSearch();
    bool cacheApplies() const;
    varno::SubproblemCache& cacheFor(bool relaxed);
    bool judgedOnHit() const;
    // The outcome of a cache hit, or kOutcomePending when the cache holds no such subproblem.
    int lookUpSubproblem();
    int hitOutcome() const;
    // Stores the subproblem that ended with the given status of solveSubproblemStep.
    void storeSubproblem(int status);

    int setUpRounded();
    int roundingFailed();
    int roundingExhausted();
    int buildCandidates();

    int classifyNeighbours();
    int setUpNeighbour();
    int setUpFarEnd();
    // Copies the first `count` coordinates of the current point into `held`; false when the
    // copy cannot be allocated.
    bool copyPointHead(std::vector<double>& held, int count) const;
    int setUpHalve();

    int allocateModel();
    int setUpStencil(int i, double xi, int j, double xj);
    int modelDiagonal();
    int modelMixed();
    void modelStepSetUp();

    double penalty() const;
    int feasibilityGradient();
    int feasibilityStep();
    int feasibilityStepFailed();

   private:
    int initializeFromModel(const varno::MipModel& model);
};

#endif
