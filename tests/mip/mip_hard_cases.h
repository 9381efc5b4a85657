#ifndef VARNO_TESTS_MIP_MIP_HARD_CASES_H
#define VARNO_TESTS_MIP_MIP_HARD_CASES_H

// Harder mixed-integer problems for the MIP method: classic engineering problems with discrete
// sizes and small synthesis and allocation problems, each with its optimum found by enumerating
// every discrete combination (the continuous part of a combination has a closed form or is a
// one-dimensional minimisation). The method searches locally; `reachesOptimum` records whether
// it reaches the enumerated optimum from the given start, and `whyShort` why not.
#include <cmath>
#include <ostream>
#include <vector>

#include "mip_proof_cases.h"

namespace mip_hard {

using mip_proof::Enumerated;
using mip_proof::forEachCombination;
using mip_proof::keepBest;
using mip_proof::ProofCase;
using mip_proof::range;
using mip_proof::sq;

struct HardCase {
    friend void PrintTo(const HardCase& c, std::ostream* out) { *out << c.problem.name; }
    ProofCase problem;
    long combinations;     // discrete combinations the enumeration walks
    bool reachesOptimum;   // the method ends at the enumerated optimum
    const char* whyShort;  // null when it does
};

// Objectives agree when they differ by at most this fraction of the optimum's magnitude (the
// continuous parts end within the SQP tolerance of their optimum).
constexpr double kObjectiveAgreement = 1e-5;

inline bool sameObjective(double f, double optimum) {
    return std::fabs(f - optimum) <= kObjectiveAgreement * std::fabs(optimum);
}

// Minimum of f over [lo, hi] for the enumerations: dense sampling, then golden-section search
// around the best sample (f is smooth there).
template <typename F>
double minimiseOnInterval(F f, double lo, double hi, double& at) {
    constexpr int kSamples = 400;
    constexpr int kGoldenSteps = 100;
    double best = f(lo);
    at = lo;
    for (int s = 1; s <= kSamples; ++s) {
        const double x = lo + (hi - lo) * s / kSamples;
        const double v = f(x);
        if (v < best) {
            best = v;
            at = x;
        }
    }
    const double width = (hi - lo) / kSamples;
    double a = std::max(lo, at - width), b = std::min(hi, at + width);
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < kGoldenSteps; ++k) {
        const double c = b - ratio * (b - a), d = a + ratio * (b - a);
        if (f(c) < f(d)) {
            b = d;
        } else {
            a = c;
        }
    }
    const double x = 0.5 * (a + b);
    if (f(x) < best) {
        best = f(x);
        at = x;
    }
    return best;
}

// ---- gear train: four tooth counts whose ratio approaches 1 / 6.931 ------------------------
inline double gearError(const MipDesign& t) {
    return sq(1.0 / 6.931 - (t[0] * t[1]) / (t[2] * t[3]));
}

// ---- coil spring of least volume: coils, coil diameter in steps of 0.01, standard wires -----
constexpr double kSpringLoad = 1000.0;    // largest working load (lb)
constexpr double kSpringPreload = 300.0;  // preload (lb)
constexpr double kShearModulus = 11.5e6;  // (psi)
const std::vector<double> kWireDiameters = {0.207, 0.225, 0.244, 0.263,  0.283, 0.307,
                                            0.331, 0.362, 0.394, 0.4375, 0.5};

// Volume, stress, free length, spring index, preload deflection, working deflection.
inline MipResponses spring(const MipDesign& v) {
    const double coils = v[0], D = v[1], d = v[2];
    const double index = D / d;
    const double wahl = (4 * index - 1) / (4 * index - 4) + 0.615 / index;
    const double stiffness = kShearModulus * std::pow(d, 4) / (8 * coils * std::pow(D, 3));
    const double pi = std::acos(-1.0);
    return MipResponses{pi * pi * D * d * d * (coils + 2) / 4,
                        8 * wahl * kSpringLoad * D / (pi * d * d * d),
                        kSpringLoad / stiffness + 1.05 * (coils + 2) * d,
                        index,
                        kSpringPreload / stiffness,
                        (kSpringLoad - kSpringPreload) / stiffness};
}
constexpr double kStressLimit = 189000.0, kLengthLimit = 14.0, kIndexLimit = 3.0,
                 kPreloadDeflection = 6.0, kWorkingDeflection = 1.25;

inline bool springFeasible(const MipResponses& r) {
    return r[1] <= kStressLimit && r[2] <= kLengthLimit && r[3] >= kIndexLimit &&
           r[4] <= kPreloadDeflection && r[5] >= kWorkingDeflection;
}

// ---- process synthesis: three units chosen by binaries, two flows ---------------------------
inline MipResponses process(const MipDesign& v) {
    const double x1 = v[0], x2 = v[1], y1 = v[2], y2 = v[3], y3 = v[4];
    return MipResponses{2 * x1 + 3 * x2 + 1.5 * y1 + 2 * y2 - 0.5 * y3,
                        x1 * x1 + y1,
                        std::pow(x2, 1.5) + 1.5 * y2,
                        x1 + y1,
                        1.333 * x2 + y2,
                        -y1 - y2 + y3};
}

// ---- knapsack of six item kinds with diminishing value and a handling cost -------------------
const double kItemValue[] = {8, 11, 6, 14, 5, 9};
const double kItemWeight[] = {3, 4, 2, 5, 2, 3};
const double kItemVolume[] = {2, 3, 2, 4, 1, 3};
constexpr double kWeightLimit = 25, kVolumeLimit = 18;
inline MipResponses knapsack(const MipDesign& k) {
    double value = 0, weight = 0, volume = 0, count = 0;
    for (int i = 0; i < 6; ++i) {
        value += kItemValue[i] * std::sqrt(k[i]);
        weight += kItemWeight[i] * k[i];
        volume += kItemVolume[i] * k[i];
        count += k[i];
    }
    return MipResponses{-value + 0.05 * count * count, weight, volume};
}

// ---- pressure vessel with plate thicknesses in steps of 1/16 --------------------------------
constexpr double kVesselVolume = 1296000.0;
inline MipResponses vessel(const MipDesign& v) {
    const double ts = v[0], th = v[1], r = v[2], l = v[3];
    const double pi = std::acos(-1.0);
    return MipResponses{
        0.6224 * ts * r * l + 1.7781 * th * r * r + 3.1661 * ts * ts * l + 19.84 * ts * ts * r,
        ts - 0.0193 * r, th - 0.00954 * r, pi * r * r * l + 4.0 / 3.0 * pi * r * r * r};
}

// ---- five correlated integers: a lattice point closest to a target in a skewed metric --------
const double kTarget[] = {1.6, -2.3, 0.7, 3.4, -1.2};
constexpr double kCoupling = 0.95;
// f = |L^T (z - c)|^2 with L lower bidiagonal (1 on the diagonal, -kCoupling below): a long
// diagonal valley that single moves leave only uphill.
inline double lattice(const MipDesign& z) {
    double f = 0;
    for (int i = 0; i < 5; ++i) {
        const double next = i + 1 < 5 ? z[i + 1] - kTarget[i + 1] : 0.0;
        f += sq((z[i] - kTarget[i]) - kCoupling * next);
    }
    return f;
}

inline std::vector<HardCase> hardCases() {
    std::vector<HardCase> cases;

    cases.push_back({{"GearTrain", 4, 0,
                      [](OptOptimizationProblem* p) {
                          for (int i = 0; i < 4; ++i)
                              p->setVariable(i, createOptMethodVarInt(12, 60, 30, false));
                      },
                      [](const MipDesign& t) { return MipResponses{gearError(t)}; },
                      [] {
                          Enumerated best;
                          const std::vector<double> teeth = range(12, 60, 1);
                          forEachCombination({teeth, teeth, teeth, teeth}, [&](const auto& t) {
                              keepBest(best, gearError(t), t);
                          });
                          return best;
                      },
                      nullptr},
                     49L * 49 * 49 * 49,
                     false,
                     "the error is a ratio of products with many local minima: at (20, 20, 53, "
                     "52) no single tooth more or less improves it"});

    cases.push_back(
        {{"DiscreteSpring", 3, 5,
          [](OptOptimizationProblem* p) {
              p->setVariable(0, createOptMethodVarInt(3, 30, 10, false));
              p->setVariable(1, createOptMethodVarDoubleStepped(0.6, 3.0, 0.01, 1.5, false));
              std::vector<double> wires = kWireDiameters;
              p->setVariable(2, createOptMethodVarDoubleList(static_cast<int>(wires.size()),
                                                             wires.data(), 0.307, false));
              p->setConstraint(0, createOptMethodHighConstraint(kStressLimit));
              p->setConstraint(1, createOptMethodHighConstraint(kLengthLimit));
              p->setConstraint(2, createOptMethodLowConstraint(kIndexLimit));
              p->setConstraint(3, createOptMethodHighConstraint(kPreloadDeflection));
              p->setConstraint(4, createOptMethodLowConstraint(kWorkingDeflection));
          },
          spring,
          [] {
              Enumerated best;
              forEachCombination({range(3, 30, 1), range(0.6, 3.0, 0.01), kWireDiameters},
                                 [&](const auto& v) {
                                     const MipResponses r = spring(v);
                                     if (springFeasible(r)) keepBest(best, r[0], v);
                                 });
              return best;
          },
          nullptr},
         28L * 241 * 11,
         false,
         "the stress and the working deflection limit the design together: a thinner wire "
         "needs a smaller coil at the same time, a move of two variables that the neighbourhood "
         "search does not make; it ends at (9, 1.37, 0.307)"});

    cases.push_back({{"ProcessSynthesis", 5, 5,
                      [](OptOptimizationProblem* p) {
                          p->setVariable(0, createOptMethodVarDoubleLowHigh(0.0, 1.6, 1.2));
                          p->setVariable(1, createOptMethodVarDoubleLowHigh(0.0, 2.5, 2.2));
                          for (int i = 2; i < 5; ++i)
                              p->setVariable(i, createOptMethodVarInt(0, 1, 0, false));
                          p->setConstraint(0, createOptMethodLowConstraint(1.25));
                          p->setConstraint(1, createOptMethodLowConstraint(3.0));
                          p->setConstraint(2, createOptMethodHighConstraint(1.6));
                          p->setConstraint(3, createOptMethodHighConstraint(3.0));
                          p->setConstraint(4, createOptMethodHighConstraint(0.0));
                      },
                      process,
                      [] {
                          // The objective grows with both flows: each takes the least value its
                          // demand allows, and the capacities hold there for every choice of units.
                          Enumerated best;
                          forEachCombination({{0, 1}, {0, 1}, {0, 1}}, [&](const auto& y) {
                              if (y[2] > y[0] + y[1]) return;
                              const double x1 = std::sqrt(1.25 - y[0]);
                              const double x2 = std::pow(3.0 - 1.5 * y[1], 2.0 / 3.0);
                              const MipDesign v = {x1, x2, y[0], y[1], y[2]};
                              keepBest(best, process(v)[0], v);
                          });
                          return best;
                      },
                      nullptr},
                     8,
                     true,
                     nullptr});

    cases.push_back({{"NonlinearKnapsack", 6, 2,
                      [](OptOptimizationProblem* p) {
                          for (int i = 0; i < 6; ++i)
                              p->setVariable(i, createOptMethodVarInt(0, 4, 0, false));
                          p->setConstraint(0, createOptMethodHighConstraint(kWeightLimit));
                          p->setConstraint(1, createOptMethodHighConstraint(kVolumeLimit));
                      },
                      knapsack,
                      [] {
                          Enumerated best;
                          const std::vector<double> counts = range(0, 4, 1);
                          forEachCombination({counts, counts, counts, counts, counts, counts},
                                             [&](const auto& k) {
                                                 const MipResponses r = knapsack(k);
                                                 if (r[1] <= kWeightLimit && r[2] <= kVolumeLimit)
                                                     keepBest(best, r[0], k);
                                             });
                          return best;
                      },
                      nullptr},
                     15625,
                     true,
                     nullptr});

    cases.push_back(
        {{"DiscretePressureVessel", 4, 3,
          [](OptOptimizationProblem* p) {
              p->setVariable(0,
                             createOptMethodVarDoubleStepped(0.0625, 6.1875, 0.0625, 1.125, false));
              p->setVariable(1,
                             createOptMethodVarDoubleStepped(0.0625, 6.1875, 0.0625, 0.625, false));
              p->setVariable(2, createOptMethodVarDoubleLowHigh(10.0, 200.0, 50.0));
              p->setVariable(3, createOptMethodVarDoubleLowHigh(10.0, 240.0, 120.0));
              p->setConstraint(0, createOptMethodLowConstraint(0.0));
              p->setConstraint(1, createOptMethodLowConstraint(0.0));
              p->setConstraint(2, createOptMethodLowConstraint(kVesselVolume));
          },
          vessel,
          [] {
              // For given plates the radius is bounded by both thickness rules, and the length
              // is the least that gives the volume (the cost grows with it).
              Enumerated best;
              const double pi = std::acos(-1.0);
              const std::vector<double> plates = range(0.0625, 6.1875, 0.0625);
              forEachCombination({plates, plates}, [&](const auto& t) {
                  const double rMax = std::min({t[0] / 0.0193, t[1] / 0.00954, 200.0});
                  if (rMax < 10.0) return;
                  auto length = [&](double r) {
                      return std::max(10.0,
                                      (kVesselVolume - 4.0 / 3.0 * pi * r * r * r) / (pi * r * r));
                  };
                  auto cost = [&](double r) {
                      const double l = length(r);
                      return l > 240.0 ? 1e300 : vessel({t[0], t[1], r, l})[0];
                  };
                  double r = 0;
                  const double f = minimiseOnInterval(cost, 10.0, rMax, r);
                  if (f < 1e300) keepBest(best, f, {t[0], t[1], r, length(r)});
              });
              return best;
          },
          nullptr},
         99L * 99,
         true,
         nullptr});

    cases.push_back({{"CorrelatedLattice", 5, 0,
                      [](OptOptimizationProblem* p) {
                          for (int i = 0; i < 5; ++i)
                              p->setVariable(i, createOptMethodVarInt(-5, 5, 0, false));
                      },
                      [](const MipDesign& z) { return MipResponses{lattice(z)}; },
                      [] {
                          Enumerated best;
                          const std::vector<double> values = range(-5, 5, 1);
                          forEachCombination({values, values, values, values, values},
                                             [&](const auto& z) { keepBest(best, lattice(z), z); });
                          return best;
                      },
                      nullptr},
                     161051,
                     true,
                     nullptr});
    return cases;
}

}  // namespace mip_hard

#endif
