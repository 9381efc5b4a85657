#ifndef VARNO_METHODS_MIP_CONTINUOUSSUBPROBLEM_H
#define VARNO_METHODS_MIP_CONTINUOUSSUBPROBLEM_H

#include <vector>

#include "methods/mip/mip_files.h"

// A continuous subproblem of the mixed-integer solver: the leading n - nf positions are held
// at given values and the last nf positions (the free ones) are optimised by the SQP engine
// under the problem's constraints c_j >= 0 and the free variables' bounds. Derivatives come
// from finite differences; every function value comes from the owner by reverse
// communication through a SubproblemRequest. A point whose objective or some constraint value
// is not a finite number is a failed response: the subproblem never takes its values for a
// result.
namespace varno {

// Results of solveSubproblemStep.
constexpr int kSubproblemSolved = 0;             // solved, the final point is feasible
constexpr int kSubproblemEvaluate = 1;           // evaluate the requested points
constexpr int kSubproblemGradients = 2;          // supply gradients (never issued)
constexpr int kSubproblemInfeasible = 100;       // the engine ended at an infeasible point
constexpr int kSubproblemFixedInfeasible = 200;  // no free variable and the point is infeasible
constexpr int kSubproblemEngineFailed = 300;     // the engine was in no state to go on
constexpr int kSubproblemNoMemory = 400;         // an array could not be allocated
constexpr int kSubproblemFileFailed = 500;       // the engine's state file could not be written
                                                 // or read (recorded in the working directory)
constexpr int kSubproblemFailedResponse = 600;   // a point it had to take had a failed response

// Phases of a subproblem.
constexpr int kPhaseNew = -1;
constexpr int kPhaseValues = 1;       // function values at one point pending
constexpr int kPhaseGradients = 2;    // difference points pending
constexpr int kPhaseFirstValues = 3;  // the first point with its difference points pending

enum class SubproblemKind { Fixed, Relaxed };

// Points asked for by a subproblem and the values that come back. The owner evaluates the
// requestedPoints rows of requestMatrix (full n-vectors, row-major) and fills
// requestObjectives and requestConstraints (rows of the m values c_j, row-major) before the
// next solveSubproblemStep.
struct SubproblemRequest {
    int numberOfVariables = 0;    // n
    int numberOfConstraints = 0;  // m
    int requestedPoints = 0;
    std::vector<double> requestMatrix;       // requestedPoints x n
    std::vector<double> requestObjectives;   // requestedPoints
    std::vector<double> requestConstraints;  // requestedPoints x m

    // Sizes the three buffers for points rows; non-zero when they cannot be allocated.
    int resize(int points);
    double* row(int d) { return requestMatrix.data() + static_cast<long>(d) * numberOfVariables; }
    const double* constraintsOf(int d) const {
        return requestConstraints.data() + static_cast<long>(d) * numberOfConstraints;
    }
};

// Settings a subproblem takes from its solver.
struct SubproblemSettings {
    int gradientMethod = 0;                 // 0 forward, 1 central differences
    double machinePrecision = 1.0e-14;      // base of the difference step
    double tolerance = 1.0e-5;              // engine tolerance
    int maximumNumberOfSqpIterations = 30;  // engine iteration limit
    double feasibilityMargin = 0.001;       // c_j >= -margin counts as satisfied
};

class ContinuousSubproblem {
   public:
    // Smallest finite-difference step: also the step of a variable at 0.
    static constexpr double kMinimumDifferenceStep = 1.0e-7;
    // Values below this in magnitude are not used as scale factors.
    static constexpr double kScaleThreshold = 1.0e-12;
    // Objective of a subproblem that has not been solved.
    static constexpr double kUnsolvedObjective = 1.0e100;
    // Constraint values of a subproblem whose response failed: missing, and as violated as a
    // finite number can say (the feasibility phase sees the largest penalty).
    static constexpr double kFailedConstraintValue = -1.0e100;

    // The problem's dimensions, its constraint bounds (m values, used to scale c_j) and which
    // constraints are equalities (m flags, 1 for an equality; null when none is).
    // Non-zero when an array cannot be allocated.
    int initialize(int n, int m, const double* constraintBound, const char* equality = nullptr);

    // nf for a subproblem of the given kind.
    static int freeCountFor(SubproblemKind kind,
                            int n,
                            int numberOfDiscrete,
                            int numberOfRelaxable);

    // Poses a new subproblem with nf free variables: heldValues (n - nf) for the leading
    // positions, freeStart (nf) for the free ones, lower and upper the bounds of all n
    // positions (the free ones are the last nf). Positive when an array cannot be allocated.
    int setUpSubproblem(int nf,
                        const double* heldValues,
                        const double* freeStart,
                        const double* lower,
                        const double* upper);

    // Advances the subproblem by one step; request holds the values of the points asked for
    // before and receives the next points. Returns one of the results above.
    int solveSubproblemStep(SubproblemRequest& request);

    SubproblemSettings settings;
    bool checkFixedFeasibility = true;  // a subproblem without free variables must be feasible
    // Where the engine keeps its state and the report goes, and where a failed file operation
    // is recorded; null: the current directory, recorded in the subproblem's own record.
    MipWorkingDirectory* files = nullptr;
    // Per position (n entries, or empty for none): the position takes whole numbers only, so
    // the caller sees its value change only by whole steps (a relaxable integer). Such a free
    // variable is differenced with a whole step; a smaller one would give a zero quotient.
    std::vector<bool> wholeNumber;

    int subproblemPhase = kPhaseNew;
    int freeCount = 0;                // nf
    int subproblemConstraints = 0;    // m
    int subproblemEqualities = 0;     // equalities among the m
    std::vector<double> fixedValues;  // n - nf
    std::vector<double> freeValues;   // nf: the SQP iterate
    std::vector<double> freeLower, freeUpper;
    double subproblemObjective = kUnsolvedObjective;
    std::vector<double> subproblemConstraintValues;  // m, at the last evaluated point
    std::vector<double> objectiveGradient;           // nf
    std::vector<double> constraintJacobian;          // m x nf, row j = gradient of c_j
    std::vector<double> multipliers;                 // m
    double objectiveScale = 1.0;

   private:
    void requestPoint(SubproblemRequest& request);
    void requestDifferencePoints(SubproblemRequest& request, bool withBase);
    void differentiate(const SubproblemRequest& request, bool withBase);
    int callEngine(SubproblemRequest& request, bool start);
    // The engine has ended at the current iterate: reports it and judges it.
    int finish();
    // The subproblem's result after a failed response: unsolved, every constraint missing.
    void markFailedResponse();
    bool violatesConstraints() const;
    MipWorkingDirectory& folder() { return files != nullptr ? *files : ownFolder_; }
    bool wholeNumberAt(int position) const {
        return position < static_cast<int>(wholeNumber.size()) && wholeNumber[position];
    }

    int numberOfVariables_ = 0;
    std::vector<double> constraintBound_;
    std::vector<char> equality_;  // m flags
    // engineRow_[j]: the engine's row of problem constraint j; the engine takes its
    // equalities first, so they lead, each kind in the problem's order.
    std::vector<int> engineRow_;
    double lastObjective_ = 0.0;       // unscaled f at the last evaluated point
    bool lastResponseFailed_ = false;  // the last evaluated point had a failed response
    MipWorkingDirectory ownFolder_;
    std::vector<double> differenceValues_;  // perturbed free value of each difference row
};

}  // namespace varno

#endif
