#ifndef VARNO_METHODS_MIP_SQPBASEDMIP_H
#define VARNO_METHODS_MIP_SQPBASEDMIP_H

#include <string>
#include <vector>

#include "methods/mip/ContinuousSubproblem.h"
#include "methods/mip/mip_cache.h"
#include "methods/mip/mip_feasibility.h"
#include "methods/mip/mip_model.h"
#include "methods/mip/mip_neighbourhood.h"
#include "methods/mip/mip_quadratic_model.h"
#include "methods/mip/mip_rounding.h"
#include "methods/mip/mip_search_states.h"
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
// continuous subproblem); the search over the discrete values is a state machine (SearchState)
// whose states belong to the core (the start, the relaxed start) or to one of its phase objects,
// each keeping its own state: the rounding, the quadratic model built from second differences,
// the neighbourhood search with the line search toward the far ends, the feasibility phase. The
// core keeps what the phases share: the problem in the solver's terms, the best point, the
// current subproblem with its caches.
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
    // Minimises the quadratic model of the non-relaxable discrete variables into model.step();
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
    // The code that ended the search; 0 while it runs and after a normal end.
    int state() const { return error_; }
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
    varno::mip::SearchState state_ = varno::mip::SearchState::kStartSolve;
    int error_ = 0;  // the code that ended the search
    // The points of the pending request (requestedPoints rows of n values, row-major) and the
    // objectives and constraint values c_j that come back for them.
    varno::SubproblemRequest pending;

    // ---- settings of the search --------------------------------------------------------
    // Set by setParameters from varno::MipParameters, whose defaults are the only ones (the
    // constructor applies them); the preparation adjusts the first four to the problem.
    struct Settings {
        bool relaxedStart;
        bool neighbourhoodOnly;  // no quadratic model
        bool nonRelaxableNeighbours;
        bool cacheSubproblems;
        int maximumNumberOfIterations;
        double relativeImprovement;
        double tolerance;
        int maximumNumberOfSqpIterations;
        int gradientMethod;
        double machinePrecision;
        bool mixedDerivatives;
        double feasibilityMargin;  // 10 m tolerance: how far a constraint may be violated
        int cacheRows;             // rows of each subproblem cache kept in memory
        int historyPageSize;       // rows of the history page kept in memory
    } settings;

    // ---- subproblem caches -----------------------------------------------------------------
    varno::SubproblemCache fixedCache;
    varno::SubproblemCache relaxedCache;

    // ---- search ----------------------------------------------------------------------------
    bool prepared = false;
    int modelSize = 0;  // the non-relaxable discrete positions 0 .. modelSize - 1
    // The phases of the search, each with its own state; the state machine hands each state to
    // its phase (runStates).
    varno::mip::RoundingPhase rounding;
    varno::mip::QuadraticModel model;
    varno::mip::NeighbourhoodSearch neighbourhood;
    varno::mip::FeasibilityPhase feasibility;

    // ---- files -----------------------------------------------------------------------------
    varno::MipWorkingDirectory files;

    // ---- continuous subproblem of the current step -----------------------------------------
    varno::ContinuousSubproblem subproblem;
    bool subproblemRelaxed = false;  // kind of the subproblem set up last
    bool subproblemNew = false;      // set up and not yet advanced
    bool subproblemCached = false;   // looked up in (and to be stored into) a cache

    bool failed = false;  // an error ended the search; error_ holds its code

    // ---- services of the core to the phases ------------------------------------------------
    varno::DiscreteAxis axis(int position) const;
    bool isType1(int position) const { return valueSetOf[position] >= 0; }
    double snap(int position, double x, int direction) const;
    // Next value above / below the value x of a discrete position (x itself at the ends).
    double nextUpper(int position, double x) const;
    double nextLower(int position, double x) const;
    bool atLastValue(int position, double x) const;
    bool atFirstValue(int position, double x) const;
    // Copies the first `count` coordinates of the current point into `held`; false when the
    // copy cannot be allocated.
    bool copyPointHead(std::vector<double>& held, int count) const;

    int prepare();
    int beginSearch();
    int fail(int code);
    int runStates();
    // One handler per state: onStep for the states that set up or decide, onSubproblemEnd for
    // those that wait for a subproblem; both hand the phases' states to their phase. Each
    // returns 0 or the error that ends the search.
    int onStep();
    int onSubproblemEnd(varno::mip::SubproblemOutcome outcome);
    int afterStart(varno::mip::SubproblemOutcome outcome);
    int startRelaxed();
    int afterRelaxedStart(varno::mip::SubproblemOutcome outcome);
    // Poses the rounding of the relaxed solution just found (kRoundingSolve).
    int roundRelaxedSolution();
    int afterRounding(varno::mip::SubproblemOutcome outcome);
    // Acceptance of an improved point: 0, or 1/2 allocation, 3 history file, 4 cycle.
    int accept(const double* discrete, const double* continuous, double f, const double* c);
    bool terminationReached() const;
    // Accepts the subproblem just solved; the next state is `following` unless the termination
    // test ends the search. 0, or errorBase plus the acceptance's result.
    int acceptAndContinue(int errorBase, varno::mip::SearchState following);
    varno::mip::SearchState nextSearch();

    // Subproblems: set-ups return 0, or positive when an array cannot be allocated.
    int setUpSubproblem(bool relaxed,
                        const double* held,
                        const double* freeStart,
                        bool checkFeasibility);
    int setUpFixed(const double* discrete, const double* continuous, bool checkFeasibility);
    int setUpRelaxed(const double* held, const double* freeStart, bool checkFeasibility);
    varno::mip::SubproblemOutcome advanceSubproblem();
    bool improved(varno::mip::SubproblemOutcome outcome) const;
    int acceptSubproblem();
    bool cacheApplies() const;
    varno::SubproblemCache& cacheFor(bool relaxed);
    bool judgedOnHit() const;
    // The outcome of a cache hit, or kPending when the cache holds no such subproblem.
    varno::mip::SubproblemOutcome lookUpSubproblem();
    varno::mip::SubproblemOutcome hitOutcome() const;
    // Stores the subproblem that ended with the given status of solveSubproblemStep.
    void storeSubproblem(int status);

   private:
    int initializeFromModel(const varno::MipModel& model);
};

#endif
