#ifndef VARNO_PROBLEM_OPT_METHOD_VAR_H
#define VARNO_PROBLEM_OPT_METHOD_VAR_H

#include "base/varno_export.h"

// Design-variable interfaces. An application only creates variables through the factories
// below and hands them to a problem (OptOptimizationProblem::setVariable), which then owns them;
// it cannot query them. Invalid descriptions are accepted here and reported by the problem.

class VARNO_API OptMethodVar {
   public:
    virtual ~OptMethodVar() {}
};

class VARNO_API OptMethodVarInt : public OptMethodVar {
   public:
    virtual ~OptMethodVarInt() {}
};

class VARNO_API OptMethodVarDouble : public OptMethodVar {
   public:
    virtual ~OptMethodVarDouble() {}
};

class VARNO_API OptMethodVarDoubleLowHigh : public OptMethodVarDouble {
   public:
    virtual ~OptMethodVarDoubleLowHigh() {}
};

class VARNO_API OptMethodVarDoubleStepped : public OptMethodVarDoubleLowHigh {
   public:
    virtual ~OptMethodVarDoubleStepped() {}
};

class VARNO_API OptMethodVarDoubleList : public OptMethodVarDouble {
   public:
    virtual ~OptMethodVarDoubleList() {}
};

class VARNO_API OptMethodVarString : public OptMethodVar {
   public:
    virtual ~OptMethodVarString() {}
};

// Integer variable in [low, high]; the start defaults to (low + high) / 2 truncated toward zero.
// `relaxable` lets the mixed-integer method treat it as continuous.
VARNO_API OptMethodVarInt* createOptMethodVarInt(const int& low,
                                                 const int& high,
                                                 const bool& relaxable);
VARNO_API OptMethodVarInt* createOptMethodVarInt(const int& low,
                                                 const int& high,
                                                 const int& start,
                                                 const bool& relaxable);

// Real variable in [low, high]; the start defaults to the midpoint.
VARNO_API OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low,
                                                                     const double& high);
VARNO_API OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low,
                                                                     const double& high,
                                                                     const double& start);

// Real variable on the grid low, low + step, ...; the start defaults to the midpoint (not moved
// onto the grid). A relaxable one maps continuously.
VARNO_API OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                                     const double& high,
                                                                     const double& step,
                                                                     const bool& relaxable);
VARNO_API OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                                     const double& high,
                                                                     const double& step,
                                                                     const double& start,
                                                                     const bool& relaxable);

// Real variable taking one of `count` values (copied and sorted); the start defaults to 0.
VARNO_API OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                               double* values,
                                                               const bool& relaxable);
VARNO_API OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                               double* values,
                                                               const double& start,
                                                               const bool& relaxable);

// String variable taking one of `count` strings (copied and sorted byte-wise); the start defaults
// to the first string in sorted order. A null start becomes the empty string.
VARNO_API OptMethodVarString* createOptMethodVarString(const int& count, char** values);
VARNO_API OptMethodVarString* createOptMethodVarString(const int& count,
                                                       char** values,
                                                       char* start);

#endif
