#ifndef VARNO_METHODS_MIP_MIP_MODEL_H
#define VARNO_METHODS_MIP_MIP_MODEL_H

#include <cmath>
#include <vector>

// The mixed-integer solver's view of a problem, in the variables' own units: what the MIP
// method reads from the problem's variables and constraints. Keeping it separate from the
// problem classes lets the solver be set up directly (the method builds it from a problem).
namespace varno {

enum class MipVariableClass {
    kString,      // a string list; its values are the indices 0 .. count - 1 (type 1)
    kList,        // a real value from a list (type 1)
    kGrid,        // an integer or stepped real, lower + k * step (type 2)
    kContinuous,  // a bounded real
};

struct MipVariable {
    MipVariableClass kind = MipVariableClass::kContinuous;
    bool relaxable = false;  // may vary continuously inside a subproblem (never for strings)
    double lower = 0.0;
    double upper = 0.0;
    double start = 0.0;
    double step = 1.0;              // grid variables
    bool wholeNumbers = false;      // an integer: the caller sees whole numbers only
    std::vector<double> values;     // list and string variables: the value set
    bool truncateOnOutput = false;  // non-relaxable integers and strings
};

struct MipConstraint {
    double bound = 0.0;     // the constraint's value
    int sign = 1;           // +1: response >= bound (or = bound); -1: response <= bound
    bool equality = false;  // response = bound; then sign is +1
};

// How well a constraint value c = sign * (r - bound) holds, on one scale for both kinds: c
// itself for an inequality (it holds when c >= 0), -|c| for an equality (it holds when c = 0).
// A value below -margin is a violation beyond the margin; its square is the violation's weight.
inline double constraintSatisfaction(double c, bool equality) {
    return equality ? -std::fabs(c) : c;
}

struct MipModel {
    std::vector<MipVariable> variables;
    std::vector<MipConstraint> constraints;
};

// The MIP method's parameters as the solver takes them. Their defaults are the method's and the
// solver's: the one set of them.
struct MipParameters {
    bool relaxedStart = true;
    bool quadraticModel = false;
    int maximumNumberOfIterations = 10;
    double relativeImprovement = -1.0;
    bool nonRelaxableNeighbours = true;
    bool cacheSubproblems = true;
    double tolerance = 1e-6;
    int maximumNumberOfSqpIterations = 10;
    int gradientMethod = 0;
    double machinePrecision = 1e-8;
    bool mixedDerivatives = false;
};

}  // namespace varno

#endif
