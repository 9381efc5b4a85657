// The MIP method must reach the enumerated optimum of every problem of the proof set through
// the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "methods/mip/OptMethodMIP.h"
#include "mip_hard_cases.h"
#include "mip_proof_cases.h"
#include "mip_temp_dir.h"
#include "mip_test_caller.h"

namespace {

using mip_proof::Enumerated;
using mip_proof::ProofCase;

class MipProofSet : public MipTempDirTest, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(MipProofSet, ReachesTheEnumeratedOptimum) {
    const ProofCase& c = GetParam();
    const mip_proof::ProofRun run = mip_proof::runProofCase(c);
    EXPECT_EQ(run.status, 80);
    const Enumerated best = c.enumerate();
    EXPECT_NEAR(run.objective, best.objective, 1e-4 * std::max(1.0, std::fabs(best.objective)));
    for (int i = 0; i < c.n; ++i) {
        EXPECT_NEAR(run.design[i], best.design[i], 1e-3) << "variable " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Problems,
                         MipProofSet,
                         ::testing::ValuesIn(mip_proof::proofCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using mip_hard::HardCase;

// Largest violation of the problem's constraints at a design, in the constraints' own units.
double largestViolation(const ProofCase& c, const MipDesign& x) {
    OptOptimizationProblem* problem = createOptimizationProblem(c.n, c.m);
    c.build(problem);
    auto* impl = dynamic_cast<OptOptimizationProblemImpl*>(problem);
    const MipResponses r = c.function(x);
    double violation = 0;
    for (int j = 0; j < c.m; ++j) {
        const OptMethodConstrImpl* constraint = impl->getConstraint(j);
        const double excess = constraint->getKind() == kConstraintKindLow
                                  ? constraint->getValue() - r[j + 1]
                                  : r[j + 1] - constraint->getValue();
        violation = std::max(violation, excess / std::max(1.0, std::fabs(constraint->getValue())));
    }
    delete problem;
    return violation;
}

class MipHardSet : public MipTempDirTest, public ::testing::WithParamInterface<HardCase> {};

// The enumeration walks every combination it claims to, its optimum is feasible, and the
// method's result is feasible and never better than it; whether the method reaches it is
// recorded per problem.
TEST_P(MipHardSet, EndsFeasibleAndNoBetterThanTheEnumeratedOptimum) {
    const HardCase& c = GetParam();
    const Enumerated best = c.problem.enumerate();
    ASSERT_EQ(best.design.size(), static_cast<size_t>(c.problem.n));
    EXPECT_LE(largestViolation(c.problem, best.design), 1e-9);

    const mip_proof::ProofRun run = mip_proof::runProofCase(c.problem);
    EXPECT_EQ(run.status, 80);
    EXPECT_LE(largestViolation(c.problem, run.design), 1e-4);
    EXPECT_GE(run.objective,
              best.objective - mip_hard::kObjectiveAgreement * std::fabs(best.objective));
    EXPECT_EQ(mip_hard::sameObjective(run.objective, best.objective), c.reachesOptimum)
        << "result " << run.objective << ", optimum " << best.objective;
}

INSTANTIATE_TEST_SUITE_P(Problems,
                         MipHardSet,
                         ::testing::ValuesIn(mip_hard::hardCases()),
                         [](const auto& info) { return std::string(info.param.problem.name); });

}  // namespace
