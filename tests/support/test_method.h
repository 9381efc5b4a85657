#ifndef VARNO_TESTS_SUPPORT_TEST_METHOD_H
#define VARNO_TESTS_SUPPORT_TEST_METHOD_H

#include <string>
#include <vector>

#include "framework/OptBaseMethodImpl.h"

// A minimal method for framework tests: records what processBatch reports through the hooks.
class RecordingMethod : public OptBaseMethodImpl {
   public:
    RecordingMethod(OptMethodCaller* caller, OptOptimizationProblem* problem)
        : OptBaseMethodImpl(caller, problem) {}
    void designEvaluated(const int& design,
                         const double& objective,
                         const double& violation) override {
        evaluated.push_back({design, objective, violation});
    }
    void newBestDesign(const int& design) override { bestDesigns.push_back(design); }

    struct Evaluation {
        int design;
        double objective;
        double violation;
    };
    std::vector<Evaluation> evaluated;
    std::vector<int> bestDesigns;

    using OptBaseMethodImpl::bestObjective;
    using OptBaseMethodImpl::bestViolation;
    using OptBaseMethodImpl::hasBest;
    using OptBaseMethodImpl::startTime;
    using OptBaseMethodImpl::timeLimit;
};

// Reads a whole stream written by a test back as a string.
std::string readStream(FILE* stream);

#endif
