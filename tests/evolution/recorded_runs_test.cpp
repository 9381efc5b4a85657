// Whole runs of both evolutionary methods, recorded once and pinned bit for bit: every design
// of every batch, the result, the counters and the log of a fixed-seed run must never change,
// whatever is done to make the methods faster. A failure prints the record the run now gives.
#include <gtest/gtest.h>

#include <vector>

#include "methods/evolution/OptMethodDifferentialEvolution.h"
#include "methods/evolution/OptMethodSelfAdaptiveEvolutionImpl.h"
#include "support/run_fingerprint.h"

namespace {

using fingerprint::Kind;
using fingerprint::Record;

// Runs of both methods share this list and kDiscrete, so changing either one changes the problem
// behind every case built on it, and the recorded numbers of those cases no longer apply.
const std::vector<Kind> kMixed = fingerprint::mixedKinds();
// No entry is of Kind::kReal, so different designs often coincide and their responses tie. That
// brings the order among equals into the records.
const std::vector<Kind> kDiscrete = {Kind::kInteger, Kind::kList,   Kind::kStepped,
                                     Kind::kInteger, Kind::kString, Kind::kInteger};

std::vector<Kind> reals(int n) { return std::vector<Kind>(n, Kind::kReal); }

TEST(RecordedRuns, DifferentialEvolutionRepeatsItsRecordedRuns) {
    // Each row holds a name, the variable kinds, the problem's settings, the setters to apply and
    // the record. The record starts with the status and the iterations: 23 goes with runs that use
    // up their limit (15 of 15), 24 with the one that stops early (13 of 1000). In the first row
    // 15 iterations of 35 designs give the 525 that appears twice.
    const std::vector<fingerprint::RunCase<OptMethodDifferentialEvolution>> cases = {
        {"mixed kinds, constrained, failures",
         kMixed,
         {1, false, 7, 11},
         [](OptMethodDifferentialEvolution& m) {
             m.setRandomSeed(7);
             m.setMaximumNumberOfIterations(15);
         },
         {23, 15, 525, 0x7dc1c203323765cdULL, 525, 0x111d290e7cbf91b1ULL, 0xeef0396f19d5620dULL}},
        {"discrete ties without the start design",
         kDiscrete,
         {2, true, 5, 0},
         [](OptMethodDifferentialEvolution& m) {
             // The negative seed belongs to the record: it must stay accepted and keep giving the
             // same sequence.
             m.setRandomSeed(-3);
             m.setIncludeStartDesign(false);
             m.setCrossoverProbability(1.0);
             m.setMaximumNumberOfIterations(12);
         },
         {23, 12, 360, 0x90c3184eea2d84b8ULL, 360, 0x4beef3ac14185967ULL, 0x3ad0951123fefd25ULL}},
        {"sphere n = 30",
         reals(30),
         {},
         [](OptMethodDifferentialEvolution& m) {
             m.setRandomSeed(12345);
             // So small a threshold keeps convergence from ending the run before its limit: 20
             // iterations of 150 designs make the 3000 of the record.
             m.setStoppingStepwidth(1e-300);
             m.setMaximumNumberOfIterations(20);
         },
         {23, 20, 3000, 0x53173f22d83ed7a2ULL, 3000, 0xae0e34f993475013ULL, 0x62019521e8e0a30eULL}},
        // NP far below n: nearly every build leaves the cube, is rebuilt NP times and clamped.
        {"n = 150, NP = 8: rebuilt and clamped trials",
         reals(150),
         {},
         [](OptMethodDifferentialEvolution& m) {
             m.setRandomSeed(99);
             m.setPopulationSize(8);
             m.setMaximumNumberOfIterations(6);
         },
         {23, 6, 48, 0x5ff5c7c138345828ULL, 48, 0x5c1912c76ed76c9fULL, 0x68d95a2497b6cc89ULL}},
        {"converges on a small sphere",
         reals(2),
         {},
         [](OptMethodDifferentialEvolution& m) {
             m.setRandomSeed(5);
             // The limit lies far above the 13 iterations the run needs, so convergence and not
             // the limit ends it, with status 24.
             m.setMaximumNumberOfIterations(1000);
         },
         {24, 13, 130, 0x2282e629d189e502ULL, 130, 0xcff0d725291d1cc6ULL, 0x4a8bf06d192224e1ULL}},
    };
    // The factory is passed instead of a method because a method is bound to its caller and
    // problem when it is created, and the cases differ in their problems.
    fingerprint::expectRecordedRuns(cases, createOptMethodDifferentialEvolution);
}

// Declared ahead of its definition because both tests below use it. It returns the cases by value,
// so the portable test can change its own copy without touching the other test's cases.
std::vector<fingerprint::RunCase<OptMethodSelfAdaptiveEvolutionImpl>> selfAdaptiveCases();

TEST(RecordedRuns, SelfAdaptiveEvolutionRepeatsItsRecordedRuns) {
    fingerprint::expectRecordedRuns(selfAdaptiveCases(), createOptMethodSelfAdaptiveEvolution);
}

// The same records without the AVX-512 kernels: where the processor has them the test above ran
// them, so here the portable path must give every run bit for bit as well.
TEST(RecordedRuns, SelfAdaptiveEvolutionRepeatsThemWithThePortableKernels) {
    std::vector<fingerprint::RunCase<OptMethodSelfAdaptiveEvolutionImpl>> cases =
        selfAdaptiveCases();
    for (auto& c : cases) {
        // The old setter is copied before c.set is replaced, and the new lambda holds that copy by
        // value. A reference would refer to a local variable that is gone when the case runs.
        auto set = c.set;
        c.set = [set](OptMethodSelfAdaptiveEvolutionImpl& m) {
            set(m);
            // Applied after the case's own setters, so that nothing they do can come after the
            // switch. The records stay untouched, which makes them the common reference for both
            // kernel paths.
            m.setWideKernels(false);
        };
    }
    fingerprint::expectRecordedRuns(cases, createOptMethodSelfAdaptiveEvolution);
}

// The setters take the Impl type, which gives them access to setOffspringBuildLimit and
// setWideKernels as well as the ordinary parameters.
std::vector<fingerprint::RunCase<OptMethodSelfAdaptiveEvolutionImpl>> selfAdaptiveCases() {
    return {
        {"comma, mixed kinds, default sizes",
         kMixed,
         {1, false, 9, 13},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             // The two counts of a record differ for this method. Its evaluation counter holds the
             // latest batch size, here 35, while all 25 batches together hold 25 * 35 = 875
             // designs.
             m.setRandomSeed(21);
             m.setMaximumNumberOfIterations(25);
         },
         {33, 25, 35, 0x32212b8149439251ULL, 875, 0x03278a7cd1894bbdULL, 0x9094b960a1b786c6ULL}},
        {"plus, mixed kinds, rho = 2",
         kMixed,
         {1, false, 0, 0},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(22);
             m.setStrategy(1);
             m.setSexuality(2);
             m.setMaximumNumberOfIterations(25);
         },
         {33, 25, 35, 0x6923e647131cfd40ULL, 875, 0x01d9e01ad030fc0dULL, 0xb8c0f6d6d568b25cULL}},
        // Most rows tie: the selection's order among equals is pinned.
        {"comma, discrete ties, odd lambda",
         kDiscrete,
         {2, true, 4, 0},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(23);
             // Eleven offspring with five parents, three of them drawn per offspring; 30 batches
             // of 11 make the 330 of the record.
             m.setPopulationSize(11);
             m.setNumberOfParents(5);
             m.setSexuality(3);
             m.setMaximumNumberOfIterations(30);
         },
         {33, 30, 11, 0x1feba19e050c6af2ULL, 330, 0x719e7920e76ff127ULL, 0x60f787a8de96bc6cULL}},
        {"plus, discrete ties, failures",
         kDiscrete,
         {1, true, 3, 0},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(24);
             m.setStrategy(1);
             m.setPopulationSize(14);
             m.setNumberOfParents(6);
             // Sexuality equals the number of parents, the largest value the rules allow.
             m.setSexuality(6);
             m.setIncludeStartDesign(false);
             m.setMaximumNumberOfIterations(30);
         },
         {33, 30, 14, 0xdaa620f484ddf488ULL, 420, 0x0f50cc05c2fe6e57ULL, 0xb16cb2f2b5721048ULL}},
        {"comma, sphere n = 30",
         reals(30),
         {},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(12345);
             m.setAverageStoppingStepwidth(1e-300);
             m.setMaximumNumberOfIterations(12);
         },
         {33, 12, 150, 0x9a75b1eb95fad719ULL, 1800, 0xaa69df474cff023fULL, 0x2130f4a32e5e423aULL}},
        {"plus, sphere n = 30",
         reals(30),
         {},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(12346);
             m.setStrategy(1);
             m.setAverageStoppingStepwidth(1e-300);
             m.setMaximumNumberOfIterations(12);
         },
         {33, 12, 150, 0x35b234426a0d0f5dULL, 1800, 0x2bc606db45547908ULL, 0x197da790b423c2e7ULL}},
        // Wide steps in many variables: builds leave the cube and the third one is clamped.
        {"n = 60, clamped offspring",
         reals(60),
         {},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(25);
             m.setInitialStepwidth(1.0);
             // Only three builds are allowed per offspring, so clamping is reached quickly and its
             // result becomes part of the record.
             m.setOffspringBuildLimit(3);
             m.setMaximumNumberOfIterations(5);
         },
         {33, 5, 300, 0x0ad2702fec014124ULL, 1500, 0xe95ecf57ddcd0c34ULL, 0x26fc07a094e4b8fbULL}},
        {"converges on a small sphere",
         reals(3),
         {},
         [](OptMethodSelfAdaptiveEvolutionImpl& m) {
             m.setRandomSeed(26);
             // The record counts 15 iterations but only 210 designs, which is 14 batches of 15:
             // the last iteration is counted before the convergence test ends the run, so it
             // evaluates nothing.
             m.setMaximumNumberOfIterations(1000);
         },
         {34, 15, 15, 0x573df2cb573cfdd2ULL, 210, 0xcd0397c813222920ULL, 0xfaf4b64fbf81e489ULL}},
    };
}

}  // namespace
