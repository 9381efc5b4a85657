// The MIP method must reach the enumerated optimum of every problem of the proof set through
// the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "methods/mip/OptMethodMIP.h"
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

INSTANTIATE_TEST_SUITE_P(Problems, MipProofSet, ::testing::ValuesIn(mip_proof::proofCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
