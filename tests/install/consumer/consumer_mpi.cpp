// Without MPI initialised the caller works as the only rank: it evaluates the batch itself.
#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "mpi/OptMethodMpiCaller.h"
#include "problem/OptOptimizationProblem.h"

// The response is x * x on [-1, 1], so the bounds keep the minimum inside. evaluateDesign writes
// its result straight into the batch for design d and returns 0.
class Square : public OptMethodMpiCaller {
   public:
    Square() : OptMethodMpiCaller(1, 0, 2) {}

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& d, const int&) override {
        const double x = *batch->doubleValue(0, d);
        *batch->responseValue(0, d) = x * x;
        return 0;
    }
};

int main() {
    OptOptimizationProblem* problem = createOptimizationProblem(1, 0);
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-1.0, 1.0));
    Square caller;
    OptMethodDifferentialEvolution* method = createOptMethodDifferentialEvolution(&caller, problem);
    method->setMaximumNumberOfIterations(5);
    const int status = method->run();
    const int evaluations = method->getNumberOfEvaluations();
    // The method was built from the problem and the caller, so it is deleted first; caller is a
    // local and lives until main returns.
    delete method;
    delete problem;
    return caller.getNumberOfRanks() == 1 && evaluations > 0 && (status == 23 || status == 24) ? 0
                                                                                               : 1;
}
