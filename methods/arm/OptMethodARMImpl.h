#ifndef VARNO_METHODS_ARM_OPTMETHODARMIMPL_H
#define VARNO_METHODS_ARM_OPTMETHODARMIMPL_H

#include "base/varno_status.h"
#include "framework/Logging.h"
#include "framework/OptBaseMethodImpl.h"
#include "framework/OptMethodBatchImpl.h"
#include "framework/OptMethodCaller.h"
#include "framework/Rand48.h"
#include "framework/parameter_rules.h"
#include "methods/arm/ModelTaylor.h"
#include "methods/arm/OptMethodARM.h"

// The ARM method. Besides the method base it is the evaluation callback of its own inner NLPQL
// runs: those evaluate the response model of the current iteration, never the user's caller.
class OptMethodARMImpl : public OptMethodARM, public OptBaseMethodImpl, public OptMethodCaller {
   public:
    OptMethodARMImpl(OptMethodCaller* caller, OptOptimizationProblem* problem);
    ~OptMethodARMImpl() override;
    OptMethodARMImpl(const OptMethodARMImpl&) = delete;
    OptMethodARMImpl& operator=(const OptMethodARMImpl&) = delete;

    // OptBaseMethod
    void setLogFile(FILE* file) override { logging.setFile(file); }
    int setTimeLimit(const int& limit) override;
    int check() override;
    int run() override;
    int getNumberOfIterations() override { return iteration; }
    int getNumberOfEvaluations() override { return numberOfEvaluations; }
    // Null before the first run that passed its check.
    OptMethodBatch* getResult() override;

    // OptMethodARM
    int setRandomSeed(const int& seed) override;
    int setMaximumNumberOfIterations(const int& count) override;
    int setMinimumImprovement(const double& improvement) override;
    int setNumberOfIterationsForImprovementCheck(const int& count) override;
    int setBatchSize(const int& size) override;
    int setModelOrder(const int& order) override;
    int setContraction(const double& factor) override;
    int setOscillation(const double& factor) override;
    int setPanning(const double& factor) override;
    int setWindow(const int& variable, const double& window) override;

    // OptBaseMethodImpl hooks
    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override;
    void newBestDesign(const int& design) override;

    // OptMethodCaller, for the inner runs: predicts every response of every design of the
    // batch from the current model. No derivatives are supplied.
    int evaluate(OptMethodBatch* batch) override;
    int evaluateGradients(OptMethodBatch* batch) override;

   private:
    using Rule = varno::ParameterRule<OptMethodARMImpl>;
    // Indices into kRules, which lists the validated parameters in check order.
    enum RuleIndex {
        kMaximumIterationsRule,
        kMinimumImprovementRule,
        kImprovementSpanRule,
        kBatchSizeRule,
        kModelOrderRule,
        kContractionRule,
        kOscillationRule,
        kPanningRule,
        kNumberOfRules
    };
    static const Rule kRules[kNumberOfRules];

    int validate(RuleIndex rule) const { return varno::applyRule(kRules[rule], *this, logging); }
    int validateWindow(int variable);
    void releaseRunData();
    // The run itself; run() guards it against allocation failures.
    int search();
    void allocateRunData();
    // Evaluates one batch of the real responses around points[0]; true on a stop request.
    bool evaluateSamples();
    bool improvementTestFails();
    // Searches the model by NLPQL runs from random starts; leaves the best result in points[0].
    void searchModel();
    void updateRegion();

    Logging logging{"ARM"};
    double contraction = 0.9;
    double panning = 1.0;
    double oscillation = 0.6;
    int maximumNumberOfIterations = 30;
    double minimumImprovement = 0.01;
    int numberOfIterationsForImprovementCheck = 5;
    int batchSize = 10;
    int modelOrder = 2;
    int randomSeed = 0;
    double* windows = nullptr;  // owned; null when created without a problem
    int numberOfVariables = 0;
    int numberOfResponses = 0;
    int iteration = 0;
    int numberOfEvaluations = 0;
    int improvementHistoryLength = 0;
    double* improvementHistory = nullptr;
    Rand48* random = nullptr;
    double* previousMove = nullptr;
    double* move = nullptr;
    double* previousCenter = nullptr;
    double* center = nullptr;
    double* bestDesign = nullptr;
    double* regionSize = nullptr;
    double** points = nullptr;  // batchSize rows; row 0 is the region's reference point
    double* regionLow = nullptr;
    double* regionHigh = nullptr;
    double** responseValues = nullptr;           // batchSize rows of numberOfResponses
    unsigned char** responseStatuses = nullptr;  // batchSize rows of numberOfResponses
    OptMethodBatchImpl* batch = nullptr;
    ModelTaylor* model = nullptr;
    double* modelInput = nullptr;
    double* modelOutput = nullptr;
    // Rows of points and of the response arrays: the batch size of the current run, fixed
    // when it starts.
    int allocatedRows = 0;
};

#endif
