// A program that uses OptMethodMpiCaller directly, run under mpirun by the tests: differential
// evolution on a problem of an integer, a real and a string variable and one constraint. Rank 0
// prints every evaluated design with its responses and statuses, then the run's status, so
// that runs on different numbers of ranks can be compared line by line.
//
// Options (each followed by a number): --threads J (designs at once per rank), --throw-at D and
// --nan-at D (the evaluation of design D throws, or gives a NaN objective), --stop-at D (the
// evaluation of design D asks the method to stop), --die-on-rank R (that rank ends its process
// in its first evaluation, with exit status --die-status S), --leave-on-rank R (that rank never
// serves), --mismatch-on-rank R (that rank declares one constraint more), --sleep-ms M
// (design d sleeps (d % 3) * M milliseconds, so that results come back out of order),
// --print-seconds 1 (after each batch a line "seconds" with each design's evaluation time).
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "mpi/OptMethodMpiCaller.h"
#include "problem/OptOptimizationProblem.h"

namespace {

constexpr int kVariables = 3;  // integer, real, string
constexpr int kConstraints = 1;
constexpr int kSeed = 7;
constexpr int kPopulation = 16;
constexpr int kIterations = 12;
const char* const kStrings[] = {"a", "bb", "ccc"};

std::map<std::string, int> readOptions(int argc, char** argv) {
    std::map<std::string, int> options = {{"--threads", 1},        {"--throw-at", -1},
                                          {"--nan-at", -1},        {"--stop-at", -1},
                                          {"--die-on-rank", -1},   {"--die-status", 3},
                                          {"--leave-on-rank", -1}, {"--mismatch-on-rank", -1},
                                          {"--sleep-ms", 0},       {"--print-seconds", 0}};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (options.count(argv[i]) == 0) throw std::invalid_argument(argv[i]);
        options[argv[i]] = std::atoi(argv[i + 1]);
    }
    return options;
}

int rankInWorld() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

class RecordingCaller : public OptMethodMpiCaller {
   public:
    RecordingCaller(std::map<std::string, int> options, int constraints)
        : OptMethodMpiCaller(kVariables, constraints, options["--threads"]), options(options) {
        setIntegerVariable(0);
        setStringVariable(2);
    }

    int evaluate(OptMethodBatch* batch) override {
        const int status = OptMethodMpiCaller::evaluate(batch);
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d)
            std::printf("%d %d %.17g %s | %.17g %d %.17g %d\n", d, *batch->intValue(0, d),
                        *batch->doubleValue(1, d), batch->stringValue(2, d),
                        *batch->responseValue(0, d), *batch->responseStatus(0, d),
                        *batch->responseValue(1, d), *batch->responseStatus(1, d));
        if (options["--print-seconds"] != 0) {
            std::printf("seconds");
            for (int d = 0; d < batch->getNumberOfDesigns(); ++d)
                std::printf(" %.9f", getEvaluationSeconds(d));
            std::printf("\n");
        }
        return status;
    }

   protected:
    int evaluateDesign(OptMethodBatch* batch, const int& design, const int&) override {
        if (rankInWorld() == options["--die-on-rank"]) std::_Exit(options["--die-status"]);
        if (design == options["--throw-at"]) throw std::runtime_error("simulation crashed");
        std::this_thread::sleep_for(std::chrono::milliseconds(design % 3 * options["--sleep-ms"]));
        const int i = *batch->intValue(0, design);
        const double x = *batch->doubleValue(1, design);
        const double length = static_cast<double>(std::strlen(batch->stringValue(2, design)));
        *batch->responseValue(0, design) =
            design == options["--nan-at"] ? NAN : (x - 0.3) * (x - 0.3) + 0.1 * i + length;
        *batch->responseValue(1, design) = x + 0.05 * i;
        return design == options["--stop-at"] ? 1 : 0;
    }

   private:
    std::map<std::string, int> options;
};

}  // namespace

int main(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int exitStatus = 0;
    {
        const std::map<std::string, int> options = readOptions(argc, argv);
        const bool mismatched = rankInWorld() == options.at("--mismatch-on-rank");
        RecordingCaller caller(options, kConstraints + (mismatched ? 1 : 0));
        if (caller.getRank() == 0) {
            OptOptimizationProblem* problem = createOptimizationProblem(kVariables, kConstraints);
            problem->setVariable(0, createOptMethodVarInt(0, 10, false));
            problem->setVariable(1, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
            problem->setVariable(2, createOptMethodVarString(3, const_cast<char**>(kStrings)));
            problem->setConstraint(0, createOptMethodHighConstraint(1.0));
            OptMethodDifferentialEvolution* method =
                createOptMethodDifferentialEvolution(&caller, problem);
            method->setRandomSeed(kSeed);
            method->setPopulationSize(kPopulation);
            method->setMaximumNumberOfIterations(kIterations);
            const int status = method->run();
            std::printf("status %d evaluations %d\n", status, method->getNumberOfEvaluations());
            delete method;
            delete problem;
            caller.finish();
        } else if (caller.getRank() != options.at("--leave-on-rank")) {
            exitStatus = caller.serve();
        }
    }
    MPI_Finalize();
    return exitStatus;
}
