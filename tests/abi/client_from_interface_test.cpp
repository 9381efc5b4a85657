// Declares the library's public classes from their documented shape only, never including a
// library header, and uses them through the shared library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// These declarations meet the library's classes only through symbol names and the order of virtual
// functions. Swapping or inserting a virtual function would still compile and link, but calls
// would land in another function's slot.
class OptMethodVar {
   public:
    virtual ~OptMethodVar() {}
};
// The variable classes add no members, but their inheritance matters: it lets each factory's
// result convert to the OptMethodVar pointer that setVariable takes.
class OptMethodVarInt : public OptMethodVar {};
class OptMethodVarDouble : public OptMethodVar {};
class OptMethodVarDoubleLowHigh : public OptMethodVarDouble {};
class OptMethodVarDoubleStepped : public OptMethodVarDoubleLowHigh {};
class OptMethodVarDoubleList : public OptMethodVarDouble {};
class OptMethodVarString : public OptMethodVar {};
// Not abstract, so a test can create an object of it that no library factory made.
class OptMethodConstr {
   public:
    virtual ~OptMethodConstr() {}
};
class OptOptimizationProblem {
   public:
    virtual ~OptOptimizationProblem() {}
    virtual int setVariable(const int& index, OptMethodVar* variable) = 0;
    virtual int setConstraint(const int& index, OptMethodConstr* constraint) = 0;
};

// Free functions link by name and parameter types, so const int& and int would be different
// symbols. On the usual Linux ABI the return type is not part of the symbol, so a wrong one here
// would link unnoticed.
OptOptimizationProblem* createOptimizationProblem(const int& numberOfVariables,
                                                  const int& numberOfConstraints);
OptMethodVarInt* createOptMethodVarInt(const int& low, const int& high, const bool& relaxable);
// The overloads differ in whether a start value is given; where there is a relaxable flag, the
// start stands just before it.
OptMethodVarInt* createOptMethodVarInt(const int& low,
                                       const int& high,
                                       const int& start,
                                       const bool& relaxable);
OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low, const double& high);
OptMethodVarDoubleLowHigh* createOptMethodVarDoubleLowHigh(const double& low,
                                                           const double& high,
                                                           const double& start);
OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                           const double& high,
                                                           const double& step,
                                                           const bool& relaxable);
OptMethodVarDoubleStepped* createOptMethodVarDoubleStepped(const double& low,
                                                           const double& high,
                                                           const double& step,
                                                           const double& start,
                                                           const bool& relaxable);
OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                     double* values,
                                                     const bool& relaxable);
OptMethodVarDoubleList* createOptMethodVarDoubleList(const int& count,
                                                     double* values,
                                                     const double& start,
                                                     const bool& relaxable);
// The strings are passed as plain char pointers, which is why the tests build them in writable
// arrays and not from literals.
OptMethodVarString* createOptMethodVarString(const int& count, char** values);
OptMethodVarString* createOptMethodVarString(const int& count, char** values, char* start);
OptMethodConstr* createOptMethodLowConstraint(const double& value);
OptMethodConstr* createOptMethodHighConstraint(const double& value);
OptMethodConstr* createOptMethodEqualConstraint(const double& value);
// Takes no problem or constraint, so it is a setting shared by the whole process; a test that
// changes it has to put it back.
int setConstraintTolerance(const double& tolerance);

// The accessors return addresses, not values: a caller reads variables and writes responses
// through the same kind of pointer.
class OptMethodBatch {
   public:
    virtual ~OptMethodBatch() {}
    virtual int getNumberOfDesigns() = 0;
    virtual int* intValue(const int& variable, const int& design) = 0;
    virtual double* doubleValue(const int& variable, const int& design) = 0;
    virtual char* stringValue(const int& variable, const int& design) = 0;
    virtual double* responseValue(const int& response, const int& design) = 0;
    virtual char* responseStatus(const int& response, const int& design) = 0;
    // A virtual call goes by position, so the names of this slot and the next are free.
    // ClientCaller checks that they give the same addresses as the two slots before them.
    virtual double* responseValueAgain(const int& response, const int& design) = 0;
    virtual char* responseStatusAgain(const int& response, const int& design) = 0;
};
// Here the calls run the other way: the library calls through a table built in this program, so
// the order of these functions matters just as much.
class OptMethodCaller {
   public:
    virtual ~OptMethodCaller() {}
    virtual int evaluate(OptMethodBatch* batch) = 0;
    virtual int evaluateGradients(OptMethodBatch* batch) = 0;
};
class OptBaseMethod {
   public:
    virtual ~OptBaseMethod() {}
    virtual void setLogFile(FILE* file) = 0;
    virtual int setTimeLimit(const int& limit) = 0;
    virtual int check() = 0;
    virtual int run() = 0;
    virtual int getNumberOfIterations() = 0;
    virtual int getNumberOfEvaluations() = 0;
    // The tests read the batch while the method still exists and never delete it.
    virtual OptMethodBatch* getResult() = 0;
};
// These slots follow those of OptBaseMethod, so one more virtual function in the base would shift
// all of them, and those of OptMethodMIP too.
class OptMethodDifferentialEvolution : public OptBaseMethod {
   public:
    virtual int setRandomSeed(const int& seed) = 0;
    virtual int setPopulationSize(const int& size) = 0;
    virtual int setWeightingFactor(const double& factor) = 0;
    virtual int setCrossoverProbability(const double& probability) = 0;
    virtual int setStoppingStepwidth(const double& stepwidth) = 0;
    virtual int setMaximumNumberOfIterations(const int& iterations) = 0;
    virtual int setIncludeStartDesign(const bool& include) = 0;
};
OptMethodDifferentialEvolution* createOptMethodDifferentialEvolution(
    OptMethodCaller* caller, OptOptimizationProblem* problem);
class OptMethodMIP : public OptBaseMethod {
   public:
    virtual int setRelaxedStart(const bool& relaxedStart) = 0;
    virtual int setQuadraticModel(const bool& quadraticModel) = 0;
    virtual int setMaximumNumberOfIterations(const int& iterations) = 0;
    virtual int setRelativeImprovement(const double& improvement) = 0;
    virtual int setNonRelaxableNeighbours(const bool& nonRelaxable) = 0;
    virtual int setCacheSubproblems(const bool& cache) = 0;
    virtual int setTolerance(const double& tolerance) = 0;
    virtual int setMaximumNumberOfSqpIterations(const int& iterations) = 0;
    virtual int setGradientMethod(const int& method) = 0;
    virtual int setMachinePrecision(const double& precision) = 0;
    virtual int setMixedDerivatives(const bool& mixed) = 0;
    // The last slot of the longest table: a call that arrives here correctly shows that no slot
    // before it is missing or extra.
    virtual int setWorkingDirectory(const char* path) = 0;
};
OptMethodMIP* createOptMethodMIP(OptMethodCaller* caller, OptOptimizationProblem* problem);

namespace {

// Fills seven variables and two constraints, and mixes in refused calls. After a refusal for a
// variable, the same index is set again with a valid one, so all seven end up filled.
TEST(ClientFromInterface, BuildsAProblemOfEveryKind) {
    OptOptimizationProblem* problem = createOptimizationProblem(7, 2);
    ASSERT_NE(problem, nullptr);
    // The values, like the names below, are deliberately unsorted, and the factories' results must
    // still be accepted.
    double values[] = {3.0, 1.0, 2.0};
    char a[] = "a", b[] = "b";
    char* names[] = {b, a};
    EXPECT_EQ(problem->setVariable(0, createOptMethodVarInt(0, 5, false)), 0);
    // The start 9 lies outside 0 to 5. The factory call itself is not checked; the refusal is
    // expected from setVariable.
    EXPECT_EQ(problem->setVariable(1, createOptMethodVarInt(0, 5, 9, true)), 12);
    EXPECT_EQ(problem->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 1.0)), 0);
    EXPECT_EQ(problem->setVariable(2, createOptMethodVarDoubleLowHigh(0.0, 1.0, 0.5)), 0);
    // A step of 2 is wider than the range from 0 to 1, which is answered with 13.
    EXPECT_EQ(problem->setVariable(3, createOptMethodVarDoubleStepped(0.0, 1.0, 2.0, false)), 13);
    EXPECT_EQ(problem->setVariable(3, createOptMethodVarDoubleStepped(0, 1, 0.5, 0.5, true)), 0);
    EXPECT_EQ(problem->setVariable(4, createOptMethodVarDoubleList(3, values, false)), 0);
    EXPECT_EQ(problem->setVariable(5, createOptMethodVarDoubleList(3, values, 2.0, true)), 0);
    EXPECT_EQ(problem->setVariable(6, createOptMethodVarString(2, names, a)), 0);
    // Index 6 already holds a variable, so this also shows that setting it again is accepted.
    EXPECT_EQ(problem->setVariable(6, createOptMethodVarString(2, names)), 0);
    EXPECT_EQ(problem->setConstraint(0, createOptMethodLowConstraint(1.0)), 0);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodHighConstraint(2.0)), 0);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodEqualConstraint(2.0)), 0);
    // A bound that is not a number is refused by the factory; the null is answered with 7.
    EXPECT_EQ(createOptMethodEqualConstraint(std::nan("")), nullptr);
    EXPECT_EQ(problem->setConstraint(1, createOptMethodEqualConstraint(std::nan(""))), 7);
    // Both arguments are bad: with two constraints the valid indexes are 0 and 1, and the pointer
    // is null. The answer 3 instead of 7 shows that the index is judged first.
    EXPECT_EQ(problem->setConstraint(2, nullptr), 3);
    // An object of a class the library does not know is refused through the run-time type test.
    OptMethodConstr foreign;
    EXPECT_EQ(problem->setConstraint(0, &foreign), 8);
    EXPECT_EQ(setConstraintTolerance(-1.0), 2);
    delete problem;
}

// min (x - 1)^2 + (k - 3)^2 + [colour == "green"] subject to x + k <= 3.5; the optimum is
// x = 0.5, k = 3 (or x = 1.5, k = 2), colour "red": objective 0.25.
class ClientCaller : public OptMethodCaller {
   public:
    // Variables are numbered across all kinds, so x, k and the colour are 0, 1 and 2. Response 0
    // is the objective and response 1 the constrained sum: x = 0.5, k = 3 and "red" give 0.25 and
    // 3.5.
    int evaluate(OptMethodBatch* batch) override {
        ++batches;
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            const double x = *batch->doubleValue(0, d);
            const int k = *batch->intValue(1, d);
            const char* colour = batch->stringValue(2, d);
            *batch->responseValue(0, d) = (x - 1) * (x - 1) + (k - 3) * (k - 3) +
                                          (std::strcmp(colour, "green") == 0 ? 1.0 : 0.0);
            *batch->responseValueAgain(1, d) = x + k;
            // Addresses are compared, not values. The sum was written through the second slot, so
            // the two must share storage for the first to show it. A single difference in any
            // design keeps the flag set.
            if (batch->responseValue(1, d) != batch->responseValueAgain(1, d)) mismatch = true;
            if (batch->responseStatus(1, d) != batch->responseStatusAgain(1, d)) mismatch = true;
        }
        return 0;
    }
    // Leaves the batch untouched and answers 1, where evaluate answers 0, so methods run with this
    // caller have only function values to work from.
    int evaluateGradients(OptMethodBatch*) override { return 1; }
    // Counts calls of evaluate, not designs.
    int batches = 0;
    bool mismatch = false;
};

// The client's problem: x, k and the colour, with one constraint on x + k.
OptOptimizationProblem* createClientProblem(OptMethodConstr* constraint) {
    OptOptimizationProblem* problem = createOptimizationProblem(3, 1);
    // These arrays end with the function while the problem lives on, so the tests rely on the
    // library needing the pointers no longer than that.
    char red[] = "red", green[] = "green";
    char* colours[] = {green, red};
    problem->setVariable(0, createOptMethodVarDoubleLowHigh(-2.0, 2.0));
    problem->setVariable(1, createOptMethodVarInt(0, 5, false));
    // The start is the colour that costs 1 more, so a result of "red" shows that the method really
    // changed the string variable.
    problem->setVariable(2, createOptMethodVarString(2, colours, green));
    // The constraint comes from the caller, which lets a test choose its kind and the tolerance in
    // force when it is created.
    problem->setConstraint(0, constraint);
    return problem;
}

TEST(ClientFromInterface, RunsAMethodThroughItsCallback) {
    OptOptimizationProblem* problem = createClientProblem(createOptMethodHighConstraint(3.5));
    ClientCaller caller;
    OptMethodDifferentialEvolution* method = createOptMethodDifferentialEvolution(&caller, problem);
    ASSERT_NE(method, nullptr);
    FILE* log = std::tmpfile();
    // Set before the bad population size below, so that its message becomes the first line of the
    // log.
    method->setLogFile(log);
    EXPECT_EQ(method->setTimeLimit(0), 0);
    EXPECT_EQ(method->setRandomSeed(17), 0);
    EXPECT_EQ(method->setPopulationSize(4), 18);  // below the minimum: stored and reported
    // The check repeats the complaint because the size 4 was kept; it answers 0 only after 20 has
    // replaced it.
    EXPECT_EQ(method->check(), 18);
    EXPECT_EQ(method->setPopulationSize(20), 0);
    EXPECT_EQ(method->setStoppingStepwidth(1e-6), 0);
    EXPECT_EQ(method->setMaximumNumberOfIterations(200), 0);
    EXPECT_EQ(method->check(), 0);
    const int status = method->run();
    EXPECT_TRUE(status == 23 || status == 24) << status;
    EXPECT_FALSE(caller.mismatch);
    EXPECT_GT(caller.batches, 1);
    EXPECT_GE(method->getNumberOfIterations(), 1);
    // Each iteration must count one evaluation per member of the population: 50 iterations would
    // mean 1000 evaluations.
    EXPECT_EQ(method->getNumberOfEvaluations(), 20 * method->getNumberOfIterations());

    OptMethodBatch* best = method->getResult();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->getNumberOfDesigns(), 1);
    EXPECT_STREQ(best->stringValue(2, 0), "red");
    const double x = *best->doubleValue(0, 0);
    const int k = *best->intValue(1, 0);
    EXPECT_LE(x + k, 3.5 + 1e-6);
    // The colour term is left out because "red" was checked above. Only k = 3 can come this close:
    // x = 0.5 gives 0.25, while k = 2 gives at least 1 and k = 4 at least 3.25.
    EXPECT_NEAR((x - 1) * (x - 1) + (k - 3) * (k - 3), 0.25, 1e-4);

    // The log carries the method's tagged lines.
    std::rewind(log);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    // fgets keeps the line end, so the expected text has one too.
    EXPECT_STREQ(line, "DEVOL: Invalid population size\n");
    std::fclose(log);
    // The method was created on the problem, so it is deleted first; the result batch is not used
    // after this.
    delete method;
    delete problem;
}

// The same problem with x + k = 3.5 stated as an equality (under a looser tolerance, which a
// population method can meet): the optimum is x = 0.5, k = 3 again.
TEST(ClientFromInterface, StatesAnEquality) {
    // The looser tolerance is in force only while the constraint is created and is replaced before
    // the run, so the test depends on the constraint taking it at creation.
    ASSERT_EQ(setConstraintTolerance(1e-4), 0);
    OptOptimizationProblem* problem = createClientProblem(createOptMethodEqualConstraint(3.5));
    ASSERT_EQ(setConstraintTolerance(1e-7), 0);
    ClientCaller caller;
    OptMethodDifferentialEvolution* method = createOptMethodDifferentialEvolution(&caller, problem);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->setRandomSeed(17), 0);
    EXPECT_EQ(method->setPopulationSize(20), 0);
    EXPECT_EQ(method->setStoppingStepwidth(1e-9), 0);
    EXPECT_EQ(method->setMaximumNumberOfIterations(400), 0);
    const int status = method->run();
    EXPECT_TRUE(status == 23 || status == 24) << status;
    OptMethodBatch* best = method->getResult();
    ASSERT_NE(best, nullptr);
    const double x = *best->doubleValue(0, 0);
    const int k = *best->intValue(1, 0);
    // The equality fixes x once k is chosen: k = 3 gives x = 0.5 and 0.25, k = 2 gives x = 1.5 and
    // 1.25, k = 4 gives x = -0.5 and 3.25. Only 3 is optimal.
    EXPECT_EQ(k, 3);
    // The permitted deviation scales with the bound: 1e-4 times 3.5 is 3.5e-4.
    EXPECT_LE(std::fabs(x + k - 3.5), 3.5e-4);
    delete method;
    delete problem;
}

// The mixed-integer method through its slots, the working directory last: its files go to the
// folder given, an unusable folder is refused with 87.
TEST(ClientFromInterface, RunsTheMixedIntegerMethodInAFolderOfItsOwn) {
    // mkdtemp replaces the six X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/varno_abi_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    OptOptimizationProblem* problem = createClientProblem(createOptMethodHighConstraint(3.5));
    ClientCaller caller;
    OptMethodMIP* method = createOptMethodMIP(&caller, problem);
    ASSERT_NE(method, nullptr);
    FILE* log = std::tmpfile();
    method->setLogFile(log);
    EXPECT_EQ(method->setMixedDerivatives(false), 0);
    // The subfolder was never created, and the method is expected to refuse it, not to make it.
    // The next call supplies the folder that does exist.
    EXPECT_EQ(method->setWorkingDirectory((folder + "/missing").c_str()), 87);
    EXPECT_EQ(method->setWorkingDirectory(folder.c_str()), 0);
    EXPECT_EQ(method->run(), 80);
    OptMethodBatch* best = method->getResult();
    EXPECT_STREQ(best->stringValue(2, 0), "red");
    // A local search: it ends feasible and below the objective 1 of x = 1, k = 2.
    const double x = *best->doubleValue(0, 0);
    const int k = *best->intValue(1, 0);
    EXPECT_LE(x + k, 3.5 + 1e-6);
    EXPECT_LE((x - 1) * (x - 1) + (k - 3) * (k - 3), 1.0 + 1e-6);
    struct stat info;
    // stat answers 0 only when it finds the file, which shows that the run wrote into the given
    // folder; the details in info are not used.
    EXPECT_EQ(stat((folder + "/IterateOut.out").c_str(), &info), 0);
    std::fclose(log);
    delete method;
    delete problem;
    // The run leaves files behind, so the folder has to be removed with its contents, after the
    // method that wrote them is gone.
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
