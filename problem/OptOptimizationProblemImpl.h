#ifndef VARNO_PROBLEM_OPT_OPTIMIZATION_PROBLEM_IMPL_H
#define VARNO_PROBLEM_OPT_OPTIMIZATION_PROBLEM_IMPL_H

#include "base/varno_status.h"
#include "problem/OptMethodConstrImpl.h"
#include "problem/OptMethodVarImpl.h"
#include "problem/OptOptimizationProblem.h"

// A container of variable and constraint descriptions; the methods read it while they run.
class OptOptimizationProblemImpl : public OptOptimizationProblem {
   public:
    OptOptimizationProblemImpl(int numberOfVariables, int numberOfConstraints);
    ~OptOptimizationProblemImpl() override;
    OptOptimizationProblemImpl(const OptOptimizationProblemImpl&) = delete;
    OptOptimizationProblemImpl& operator=(const OptOptimizationProblemImpl&) = delete;

    int setVariable(const int& index, OptMethodVar* variable) override;
    int setConstraint(const int& index, OptMethodConstr* constraint) override;

    int getNumberOfVariables() const { return numberOfVariables; }
    int getNumberOfConstraints() const { return numberOfConstraints; }
    // Null when i is out of range or nothing is installed.
    OptMethodVarImpl* getVariable(const int& i) const;
    // No range check: 0 <= j < m.
    OptMethodConstrImpl* getConstraint(const int& j) const { return constraints[j]; }
    // 0 when every variable and constraint is installed and every variable is valid.
    int checkProblem() const;
    // Changes whenever a variable is installed, so that whoever keeps pointers to the
    // variables (a method's batch lives across runs) can tell that they must be read again.
    unsigned getVariablesRevision() const { return variablesRevision; }

   private:
    int numberOfVariables;
    int numberOfConstraints;
    OptMethodVarImpl** variables;       // owned; null array when n is 0
    OptMethodConstrImpl** constraints;  // owned; null array when m is 0
    unsigned variablesRevision;
};

#endif
