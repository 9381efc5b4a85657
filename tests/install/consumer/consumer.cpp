#include "problem/OptOptimizationProblem.h"

int main() {
    OptOptimizationProblem* problem = createOptimizationProblem(1, 0);
    const int code = problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    delete problem;
    return code;
}
