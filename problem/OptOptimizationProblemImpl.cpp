/*
 * Keeps the variables and constraints of one problem in two arrays of owned pointers, whose slots
 * start null and are filled by index in any order. A setter tests the index, null and the object's
 * type before it touches a slot, so a rejected object stays with the caller, while an accepted one
 * replaces and deletes the old occupant. checkProblem then looks for gaps and asks the variables
 * to validate themselves again.
 */
#include "problem/OptOptimizationProblemImpl.h"

#include "base/array_utils.h"

OptOptimizationProblemImpl::OptOptimizationProblemImpl(int numberOfVariables,
                                                       int numberOfConstraints)
    : numberOfVariables(numberOfVariables > 0 ? numberOfVariables : 0),
      numberOfConstraints(numberOfConstraints > 0 ? numberOfConstraints : 0),
      variables(nullptr),
      constraints(nullptr),
      variablesRevision(0) {
    // The trailing () zeroes the slots: the destructor, the setters and checkProblem all rely on
    // null meaning "nothing installed".
    if (this->numberOfVariables > 0) variables = new OptMethodVarImpl*[this->numberOfVariables]();
    // A constructor that throws runs no destructor: the first array is freed here.
    try {
        if (this->numberOfConstraints > 0)
            constraints = new OptMethodConstrImpl*[this->numberOfConstraints]();
    } catch (...) {
        delete[] variables;
        throw;
    }
}

OptOptimizationProblemImpl::~OptOptimizationProblemImpl() {
    for (int i = 0; i < numberOfVariables; ++i) delete variables[i];
    for (int j = 0; j < numberOfConstraints; ++j) delete constraints[j];
    delete[] variables;
    delete[] constraints;
}

int OptOptimizationProblemImpl::setVariable(const int& index, OptMethodVar* variable) {
    if (index < 0 || index >= numberOfVariables) return kStatusIndexOutOfRange;
    if (variable == nullptr) return kStatusNoVariable;
    // OptMethodVarImpl does not derive from OptMethodVar; the concrete classes inherit both. Only
    // a dynamic_cast can cross between the two bases, and it gives null for an object of another
    // implementation.
    OptMethodVarImpl* impl = dynamic_cast<OptMethodVarImpl*>(variable);
    if (impl == nullptr) return kStatusForeignVariable;
    // Installing the object that is already there again must not destroy it.
    if (variables[index] != impl) {
        delete variables[index];
        variables[index] = impl;
        ++variablesRevision;
    }
    // The variable stays installed (and owned) whatever its check says.
    return impl->checkVariable();
}

int OptOptimizationProblemImpl::setConstraint(const int& index, OptMethodConstr* constraint) {
    if (index < 0 || index >= numberOfConstraints) return kStatusIndexOutOfRange;
    if (constraint == nullptr) return kStatusNoConstraint;
    OptMethodConstrImpl* impl = dynamic_cast<OptMethodConstrImpl*>(constraint);
    if (impl == nullptr) return kStatusForeignConstraint;
    // The same guard against deleting the object being installed; constraints have no revision
    // counter to advance.
    if (constraints[index] != impl) {
        delete constraints[index];
        constraints[index] = impl;
    }
    return 0;
}

OptMethodVarImpl* OptOptimizationProblemImpl::getVariable(const int& i) const {
    if (i < 0 || i >= numberOfVariables) return nullptr;
    return variables[i];
}

// The first failure found is returned, variables before constraints. A problem with no constraints
// passes, one with no variables does not.
int OptOptimizationProblemImpl::checkProblem() const {
    if (numberOfVariables == 0) return kStatusNoVariables;
    for (int i = 0; i < numberOfVariables; ++i) {
        if (variables[i] == nullptr) return kStatusNoVariable;
        const int code = variables[i]->checkVariable();
        if (code != 0) return code;
    }
    for (int j = 0; j < numberOfConstraints; ++j)
        if (constraints[j] == nullptr) return kStatusNoConstraint;
    return 0;
}

OptOptimizationProblem* createOptimizationProblem(const int& numberOfVariables,
                                                  const int& numberOfConstraints) {
    return varno::createNoThrow<OptOptimizationProblemImpl>(numberOfVariables, numberOfConstraints);
}
