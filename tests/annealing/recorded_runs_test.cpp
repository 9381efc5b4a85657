// Whole annealing runs, recorded once and pinned bit for bit: every evaluated design, the
// result, the counters and the log of a fixed-seed run must never change, whatever is done to
// make the method faster. A failure prints the record the run now gives.
#include <gtest/gtest.h>

#include <vector>

#include "methods/annealing/OptMethodSimulatedAnnealing.h"
#include "support/run_fingerprint.h"

namespace {

using fingerprint::Kind;
using fingerprint::Record;

TEST(RecordedRuns, SimulatedAnnealingRepeatsItsRecordedRuns) {
    const std::vector<Kind> mixed = fingerprint::mixedKinds();
    const std::vector<fingerprint::RunCase<OptMethodSimulatedAnnealing>> cases = {
        {"mixed kinds, constrained, failures",
         mixed,
         {1, false, 7, 11, 0},
         [](OptMethodSimulatedAnnealing& m) {
             m.setRandomSeed(31);
             m.setMaximumOfEvaluations(3000);
         },
         {41, 48, 3000, 0xbac87ff43d00ad37ULL, 3000, 0xb5530167cff83b8dULL, 0x2fc9e1b08d30dab3ULL}},
        {"mixed kinds, result read from the callback",
         mixed,
         {2, false, 0, 0, 13},
         [](OptMethodSimulatedAnnealing& m) {
             m.setRandomSeed(32);
             m.setInitialTemperature(5.0);
             m.setNumberOfCycles(2);
             m.setMaximumOfEvaluations(2500);
         },
         {41, 60, 2500, 0x8dd8b46101aac5e6ULL, 2500, 0xdfed0cbd8c4162f5ULL, 0x9c6783dee4207b13ULL}},
        {"sphere n = 30, many levels",
         std::vector<Kind>(30, Kind::kReal),
         {0, false, 0, 0, 0},
         [](OptMethodSimulatedAnnealing& m) {
             m.setRandomSeed(1);
             m.setAverageStoppingStepwidth(1e-300);
             m.setMaximumOfEvaluations(20000);
         },
         {41, 75, 20000, 0x9c203748c0d3ed5eULL, 20000, 0x94e3fde1616c6e58ULL,
          0x6b333619ac49b31fULL}},
        {"converges on a small sphere",
         std::vector<Kind>(2, Kind::kReal),
         {0, false, 0, 0, 0},
         [](OptMethodSimulatedAnnealing& m) {
             m.setRandomSeed(33);
             m.setMaximumOfEvaluations(100000);
         },
         {43, 72, 1279, 0x3c9c30ae3cd3dd76ULL, 1279, 0xd81f2f97fb5176d5ULL, 0xba81f5f504cc16eeULL}},
        // Up to 20 accepted moves per variable between two adjustments: counts beyond those
        // whose step-width factors are worked out in advance.
        {"many sweeps per step-width adjustment",
         std::vector<Kind>(5, Kind::kReal),
         {0, false, 0, 0, 0},
         [](OptMethodSimulatedAnnealing& m) {
             m.setRandomSeed(34);
             m.setNumberOfCycles(20);
             m.setNumberOfIterationsAtConstantTemperature(2);
             m.setMaximumOfEvaluations(6000);
         },
         {41, 30, 6000, 0x89d6779570186a9fULL, 6000, 0xa24b57a37b449a43ULL, 0xd399ce945cf567a6ULL}},
    };
    fingerprint::expectRecordedRuns(cases, createOptMethodSimulatedAnnealing);
}

}  // namespace
