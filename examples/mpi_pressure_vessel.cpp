// The pressure vessel solved with differential evolution, its designs evaluated on the ranks of
// an MPI job:
//
//   mpirun -n 4 ./example_mpi_pressure_vessel
//
// Every rank runs this program. Rank 0 builds the problem and runs the method; the caller hands
// each design of a batch to a free worker rank, which evaluates it in evaluateDesign and sends
// the responses back. Any number of ranks (also one) gives the same result.
#include <mpi.h>

#include <cmath>
#include <cstdio>

#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "mpi/OptMethodMpiCaller.h"
#include "problem/OptOptimizationProblem.h"

namespace {

constexpr int kVariables = 4;    // shell and head thickness, radius, length (inches)
constexpr int kConstraints = 3;  // the two thicknesses and the volume
constexpr double kPi = 3.14159265358979323846;
constexpr double kVolume = 1296000.0;  // cubic inches

// The cost of material, forming and welding.
double cost(double shell, double head, double radius, double length) {
    return 0.6224 * shell * radius * length + 1.7781 * head * radius * radius +
           3.1661 * shell * shell * length + 19.84 * shell * shell * radius;
}

class PressureVessel : public OptMethodMpiCaller {
   public:
    PressureVessel() : OptMethodMpiCaller(kVariables, kConstraints, 1) {}

   protected:
    // Runs on a worker rank (on rank 0 when it is alone). A real application would start its
    // simulation here.
    int evaluateDesign(OptMethodBatch* batch, const int& d, const int&) override {
        const double shell = *batch->doubleValue(0, d), head = *batch->doubleValue(1, d);
        const double radius = *batch->doubleValue(2, d), length = *batch->doubleValue(3, d);
        *batch->responseValue(0, d) = cost(shell, head, radius, length);
        *batch->responseValue(1, d) = 0.0193 * radius - shell;  // <= 0
        *batch->responseValue(2, d) = 0.00954 * radius - head;  // <= 0
        *batch->responseValue(3, d) =                           // >= kVolume
            kPi * radius * radius * length + 4.0 / 3.0 * kPi * std::pow(radius, 3);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int exitStatus = 0;
    {
        PressureVessel caller;  // on every rank, at the same point: the constructor is collective
        if (caller.getRank() == 0) {
            OptOptimizationProblem* problem = createOptimizationProblem(kVariables, kConstraints);
            problem->setVariable(0, createOptMethodVarDoubleLowHigh(0.0625, 6.1875));
            problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0625, 6.1875));
            problem->setVariable(2, createOptMethodVarDoubleLowHigh(10.0, 200.0));
            problem->setVariable(3, createOptMethodVarDoubleLowHigh(10.0, 240.0));
            problem->setConstraint(0, createOptMethodHighConstraint(0.0));
            problem->setConstraint(1, createOptMethodHighConstraint(0.0));
            problem->setConstraint(2, createOptMethodLowConstraint(kVolume));

            OptMethodDifferentialEvolution* method =
                createOptMethodDifferentialEvolution(&caller, problem);
            method->setRandomSeed(5);
            method->setPopulationSize(40);
            method->setStoppingStepwidth(1e-7);
            method->setMaximumNumberOfIterations(2000);
            const int status = method->run();
            OptMethodBatch* best = method->getResult();
            std::printf("status %d after %d evaluations on %d worker ranks\n", status,
                        method->getNumberOfEvaluations(), caller.getNumberOfWorkers());
            const double shell = *best->doubleValue(0, 0), head = *best->doubleValue(1, 0);
            const double radius = *best->doubleValue(2, 0), length = *best->doubleValue(3, 0);
            std::printf("cost %.3f: shell %.4f head %.4f radius %.4f length %.4f\n",
                        cost(shell, head, radius, length), shell, head, radius, length);
            exitStatus = status == 23 || status == 24 ? 0 : 1;  // the method's regular ends
            delete method;
            delete problem;
            caller.finish();  // the workers return from serve
        } else {
            exitStatus = caller.serve();
        }
    }
    MPI_Finalize();
    return exitStatus;
}
