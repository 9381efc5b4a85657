#ifndef VARNO_METHODS_MIP_OPT_METHOD_MIP_IMPL_H
#define VARNO_METHODS_MIP_OPT_METHOD_MIP_IMPL_H

#include <string>

#include "base/varno_status.h"
#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/parameter_rules.h"
#include "methods/mip/OptMethodMIP.h"
#include "methods/mip/SqpBasedMip.h"

// The adapter between the library's method interface and the mixed-integer solver: it maps the
// problem into the solver's terms, passes the parameters on and answers the solver's requests
// for function values with batches handed to the caller.
class OptMethodMIPImpl : public OptMethodMIP, public OptBaseMethodImpl {
   public:
    OptMethodMIPImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodMIPImpl() override;
    OptMethodMIPImpl(const OptMethodMIPImpl&) = delete;
    OptMethodMIPImpl& operator=(const OptMethodMIPImpl&) = delete;

    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override;
    int check() override;
    int run() override;
    int getNumberOfIterations() override { return numberOfBatches; }
    int getNumberOfEvaluations() override;
    OptMethodBatch* getResult() override;

    int setRelaxedStart(const bool& value) override;
    int setQuadraticModel(const bool& value) override;
    int setMaximumNumberOfIterations(const int& value) override;
    int setRelativeImprovement(const double& value) override;
    int setNonRelaxableNeighbours(const bool& value) override;
    int setCacheSubproblems(const bool& value) override;
    int setTolerance(const double& value) override;
    int setMaximumNumberOfSqpIterations(const int& value) override;
    int setGradientMethod(const int& value) override;
    int setMachinePrecision(const double& value) override;
    int setMixedDerivatives(const bool& value) override;
    int setWorkingDirectory(const char* path) override;

    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override;
    void newBestDesign(const int& design) override;

    // The solver of the last run, for inspection; null before the first run.
    const SqpBasedMip* getSolver() const { return solver; }

   private:
    using Rule = varno::ParameterRule<OptMethodMIPImpl>;
    // Indices into kRules, which lists the validated parameters in check order.
    enum RuleIndex {
        kIterationsRule,
        kToleranceRule,
        kSqpIterationsRule,
        kGradientRule,
        kPrecisionRule,
        kNumberOfRules
    };
    static const Rule kRules[kNumberOfRules];

    int validate(RuleIndex rule) const { return varno::applyRule(kRules[rule], *this, logging); }
    // The working directory is checked after the table: its message names the folder and the
    // system's reason.
    int validateWorkingDirectory();
    // run() after its check: the request loop.
    int runSolver();
    // Stores the values of a point, one per problem variable in problem order, into a design.
    void storePoint(int design, const double* problemOrderValues);

    Logging logging;
    OptMethodBatchImpl* batch = nullptr;
    SqpBasedMip* solver = nullptr;
    int numberOfBatches = 0;
    varno::MipParameters parameters;  // defaults in their declaration
    std::string workingDirectory;     // empty: the current directory
};

#endif
