#ifndef VARNO_TESTS_SQP_HOCK_SCHITTKOWSKI_H
#define VARNO_TESTS_SQP_HOCK_SCHITTKOWSKI_H

// Classic smooth constrained test problems of the Hock-Schittkowski collection with their
// standard starting points and known solutions. Constraints are written g_j(x) >= 0, the
// first `me` of them as equalities g_j(x) = 0. Variables without bounds in the collection get
// a box that holds the start and the solution, since the library's real variables are always
// bounded; where the collection's start lies outside the box of a bound, the note says which
// start is used instead.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace hs {

using Objective = std::function<double(const double* x)>;
using Constraints = std::function<void(const double* x, double* g)>;

struct Problem {
    const char* name;
    int n;
    int m;   // constraint functions
    int me;  // the first me are equalities
    std::vector<double> low, high, start, solution;
    double optimum;
    Objective f;
    Constraints g;
};

inline std::vector<Problem> problems() {
    const double s3 = std::sqrt(3.0);
    const double s7 = std::sqrt(7.0);
    const double pi = std::acos(-1.0);
    std::vector<Problem> p;
    auto none = [](const double*, double*) {};
    auto rosenbrock = [](const double* x) {
        return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
    };

    p.push_back({"hs001", 2, 0, 0, {-10, -1.5}, {10, 10}, {-2, 1}, {1, 1}, 0.0, rosenbrock, none});
    p.push_back({"hs003",
                 2,
                 0,
                 0,
                 {-20, 0},
                 {20, 20},
                 {10, 1},
                 {0, 0},
                 0.0,
                 [](const double* x) { return x[1] + 1e-5 * std::pow(x[1] - x[0], 2); },
                 none});
    p.push_back({"hs004",
                 2,
                 0,
                 0,
                 {1, 0},
                 {10, 10},
                 {1.125, 0.125},
                 {1, 0},
                 8.0 / 3.0,
                 [](const double* x) { return std::pow(x[0] + 1.0, 3) / 3.0 + x[1]; },
                 none});
    p.push_back({"hs005",
                 2,
                 0,
                 0,
                 {-1.5, -3},
                 {4, 3},
                 {0, 0},
                 {-pi / 3.0 + 0.5, -pi / 3.0 - 0.5},
                 -s3 / 2.0 - pi / 3.0,
                 [](const double* x) {
                     return std::sin(x[0] + x[1]) + std::pow(x[0] - x[1], 2) - 1.5 * x[0] +
                            2.5 * x[1] + 1.0;
                 },
                 none});
    p.push_back({"hs006",
                 2,
                 1,
                 1,
                 {-10, -10},
                 {10, 10},
                 {-1.2, 1},
                 {1, 1},
                 0.0,
                 [](const double* x) { return std::pow(1.0 - x[0], 2); },
                 [](const double* x, double* g) { g[0] = 10.0 * (x[1] - x[0] * x[0]); }});
    p.push_back({"hs007",
                 2,
                 1,
                 1,
                 {-10, -10},
                 {10, 10},
                 {2, 2},
                 {0, s3},
                 -s3,
                 [](const double* x) { return std::log(1.0 + x[0] * x[0]) - x[1]; },
                 [](const double* x, double* g) {
                     g[0] = std::pow(1.0 + x[0] * x[0], 2) + x[1] * x[1] - 4.0;
                 }});
    p.push_back({"hs010",
                 2,
                 1,
                 0,
                 {-20, -20},
                 {20, 20},
                 {-10, 10},
                 {0, 1},
                 -1.0,
                 [](const double* x) { return x[0] - x[1]; },
                 [](const double* x, double* g) {
                     g[0] = -3.0 * x[0] * x[0] + 2.0 * x[0] * x[1] - x[1] * x[1] + 1.0;
                 }});
    p.push_back(
        {"hs012",
         2,
         1,
         0,
         {-10, -10},
         {10, 10},
         {0, 0},
         {2, 3},
         -30.0,
         [](const double* x) {
             return 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7.0 * x[0] - 7.0 * x[1];
         },
         [](const double* x, double* g) { g[0] = 25.0 - 4.0 * x[0] * x[0] - x[1] * x[1]; }});
    p.push_back({"hs014",
                 2,
                 2,
                 1,
                 {-10, -10},
                 {10, 10},
                 {2, 2},
                 {0.5 * (s7 - 1.0), 0.25 * (s7 + 1.0)},
                 9.0 - 2.875 * s7,
                 [](const double* x) { return std::pow(x[0] - 2.0, 2) + std::pow(x[1] - 1.0, 2); },
                 [](const double* x, double* g) {
                     g[0] = x[0] - 2.0 * x[1] + 1.0;
                     g[1] = -x[0] * x[0] / 4.0 - x[1] * x[1] + 1.0;
                 }});
    p.push_back({"hs015",
                 2,
                 2,
                 0,
                 {-10, -10},
                 {0.5, 10},
                 {-2, 1},
                 {0.5, 2},
                 306.5,
                 rosenbrock,
                 [](const double* x, double* g) {
                     g[0] = x[0] * x[1] - 1.0;
                     g[1] = x[0] + x[1] * x[1];
                 }});
    p.push_back({"hs018",
                 2,
                 2,
                 0,
                 {2, 0},
                 {50, 50},
                 {2, 2},
                 {std::sqrt(250.0), std::sqrt(2.5)},
                 5.0,
                 [](const double* x) { return 0.01 * x[0] * x[0] + x[1] * x[1]; },
                 [](const double* x, double* g) {
                     g[0] = x[0] * x[1] - 25.0;
                     g[1] = x[0] * x[0] + x[1] * x[1] - 25.0;
                 }});
    // The collection starts at (-1, -1), outside the bound x1 >= 2.
    p.push_back({"hs021",
                 2,
                 1,
                 0,
                 {2, -50},
                 {50, 50},
                 {2, -1},
                 {2, 0},
                 -99.96,
                 [](const double* x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100.0; },
                 [](const double* x, double* g) { g[0] = 10.0 * x[0] - x[1] - 10.0; }});
    p.push_back({"hs022",
                 2,
                 2,
                 0,
                 {-10, -10},
                 {10, 10},
                 {2, 2},
                 {1, 1},
                 1.0,
                 [](const double* x) { return std::pow(x[0] - 2.0, 2) + std::pow(x[1] - 1.0, 2); },
                 [](const double* x, double* g) {
                     g[0] = 2.0 - x[0] - x[1];
                     g[1] = x[1] - x[0] * x[0];
                 }});
    p.push_back({"hs023",
                 2,
                 5,
                 0,
                 {-50, -50},
                 {50, 50},
                 {3, 1},
                 {1, 1},
                 2.0,
                 [](const double* x) { return x[0] * x[0] + x[1] * x[1]; },
                 [](const double* x, double* g) {
                     g[0] = x[0] + x[1] - 1.0;
                     g[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
                     g[2] = 9.0 * x[0] * x[0] + x[1] * x[1] - 9.0;
                     g[3] = x[0] * x[0] - x[1];
                     g[4] = x[1] * x[1] - x[0];
                 }});
    p.push_back({"hs024",
                 2,
                 3,
                 0,
                 {0, 0},
                 {10, 10},
                 {1, 0.5},
                 {3, s3},
                 -1.0,
                 [s3](const double* x) {
                     return (std::pow(x[0] - 3.0, 2) - 9.0) * std::pow(x[1], 3) / (27.0 * s3);
                 },
                 [s3](const double* x, double* g) {
                     g[0] = x[0] / s3 - x[1];
                     g[1] = x[0] + s3 * x[1];
                     g[2] = -x[0] - s3 * x[1] + 6.0;
                 }});
    p.push_back({"hs027",
                 3,
                 1,
                 1,
                 {-10, -10, -10},
                 {10, 10, 10},
                 {2, 2, 2},
                 {-1, 1, 0},
                 0.04,
                 [](const double* x) {
                     return 0.01 * std::pow(x[0] - 1.0, 2) + std::pow(x[1] - x[0] * x[0], 2);
                 },
                 [](const double* x, double* g) { g[0] = x[0] + x[2] * x[2] + 1.0; }});
    p.push_back(
        {"hs028",
         3,
         1,
         1,
         {-10, -10, -10},
         {10, 10, 10},
         {-4, 1, 1},
         {0.5, -0.5, 0.5},
         0.0,
         [](const double* x) { return std::pow(x[0] + x[1], 2) + std::pow(x[1] + x[2], 2); },
         [](const double* x, double* g) { g[0] = x[0] + 2.0 * x[1] + 3.0 * x[2] - 1.0; }});
    p.push_back({"hs029",
                 3,
                 1,
                 0,
                 {-10, -10, -10},
                 {10, 10, 10},
                 {1, 1, 1},
                 {4, 2 * std::sqrt(2.0), 2},
                 -16.0 * std::sqrt(2.0),
                 [](const double* x) { return -x[0] * x[1] * x[2]; },
                 [](const double* x, double* g) {
                     g[0] = -x[0] * x[0] - 2.0 * x[1] * x[1] - 4.0 * x[2] * x[2] + 48.0;
                 }});
    p.push_back({"hs030",
                 3,
                 1,
                 0,
                 {1, -10, -10},
                 {10, 10, 10},
                 {1, 1, 1},
                 {1, 0, 0},
                 1.0,
                 [](const double* x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; },
                 [](const double* x, double* g) { g[0] = x[0] * x[0] + x[1] * x[1] - 1.0; }});
    p.push_back(
        {"hs031",
         3,
         1,
         0,
         {-10, 1, -10},
         {10, 10, 1},
         {1, 1, 1},
         {1.0 / s3, s3, 0},
         6.0,
         [](const double* x) { return 9.0 * x[0] * x[0] + x[1] * x[1] + 9.0 * x[2] * x[2]; },
         [](const double* x, double* g) { g[0] = x[0] * x[1] - 1.0; }});
    p.push_back({"hs034",
                 3,
                 2,
                 0,
                 {0, 0, 0},
                 {100, 100, 10},
                 {0, 1.05, 2.9},
                 {std::log(std::log(10.0)), std::log(10.0), 10},
                 -std::log(std::log(10.0)),
                 [](const double* x) { return -x[0]; },
                 [](const double* x, double* g) {
                     g[0] = x[1] - std::exp(x[0]);
                     g[1] = x[2] - std::exp(x[1]);
                 }});
    p.push_back({"hs035",
                 3,
                 1,
                 0,
                 {0, 0, 0},
                 {10, 10, 10},
                 {0.5, 0.5, 0.5},
                 {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0},
                 1.0 / 9.0,
                 [](const double* x) {
                     return 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] +
                            2.0 * x[1] * x[1] + x[2] * x[2] + 2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
                 },
                 [](const double* x, double* g) { g[0] = 3.0 - x[0] - x[1] - 2.0 * x[2]; }});
    p.push_back({"hs036",
                 3,
                 1,
                 0,
                 {0, 0, 0},
                 {20, 11, 42},
                 {10, 10, 10},
                 {20, 11, 15},
                 -3300.0,
                 [](const double* x) { return -x[0] * x[1] * x[2]; },
                 [](const double* x, double* g) { g[0] = 72.0 - x[0] - 2.0 * x[1] - 2.0 * x[2]; }});
    p.push_back({"hs037",
                 3,
                 2,
                 0,
                 {0, 0, 0},
                 {42, 42, 42},
                 {10, 10, 10},
                 {24, 12, 12},
                 -3456.0,
                 [](const double* x) { return -x[0] * x[1] * x[2]; },
                 [](const double* x, double* g) {
                     g[0] = 72.0 - x[0] - 2.0 * x[1] - 2.0 * x[2];
                     g[1] = x[0] + 2.0 * x[1] + 2.0 * x[2];
                 }});
    p.push_back({"hs038",
                 4,
                 0,
                 0,
                 {-10, -10, -10, -10},
                 {10, 10, 10, 10},
                 {-3, -1, -3, -1},
                 {1, 1, 1, 1},
                 0.0,
                 [](const double* x) {
                     return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2) +
                            90.0 * std::pow(x[3] - x[2] * x[2], 2) + std::pow(1.0 - x[2], 2) +
                            10.1 * (std::pow(x[1] - 1.0, 2) + std::pow(x[3] - 1.0, 2)) +
                            19.8 * (x[1] - 1.0) * (x[3] - 1.0);
                 },
                 none});
    p.push_back({"hs039",
                 4,
                 2,
                 2,
                 {-10, -10, -10, -10},
                 {10, 10, 10, 10},
                 {2, 2, 2, 2},
                 {1, 1, 0, 0},
                 -1.0,
                 [](const double* x) { return -x[0]; },
                 [](const double* x, double* g) {
                     g[0] = x[1] - std::pow(x[0], 3) - x[2] * x[2];
                     g[1] = x[0] * x[0] - x[1] - x[3] * x[3];
                 }});
    p.push_back({"hs042",
                 4,
                 2,
                 2,
                 {-10, -10, -10, -10},
                 {10, 10, 10, 10},
                 {1, 1, 1, 1},
                 {2, 2, 0.6 * std::sqrt(2.0), 0.8 * std::sqrt(2.0)},
                 28.0 - 10.0 * std::sqrt(2.0),
                 [](const double* x) {
                     return std::pow(x[0] - 1.0, 2) + std::pow(x[1] - 2.0, 2) +
                            std::pow(x[2] - 3.0, 2) + std::pow(x[3] - 4.0, 2);
                 },
                 [](const double* x, double* g) {
                     g[0] = x[0] - 2.0;
                     g[1] = x[2] * x[2] + x[3] * x[3] - 2.0;
                 }});
    p.push_back({"hs043",
                 4,
                 3,
                 0,
                 {-10, -10, -10, -10},
                 {10, 10, 10, 10},
                 {0, 0, 0, 0},
                 {0, 1, 2, -1},
                 -44.0,
                 [](const double* x) {
                     return x[0] * x[0] + x[1] * x[1] + 2.0 * x[2] * x[2] + x[3] * x[3] -
                            5.0 * x[0] - 5.0 * x[1] - 21.0 * x[2] + 7.0 * x[3];
                 },
                 [](const double* x, double* g) {
                     g[0] = 8.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] +
                            x[1] - x[2] + x[3];
                     g[1] = 10.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] -
                            2.0 * x[3] * x[3] + x[0] + x[3];
                     g[2] = 5.0 - 2.0 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2.0 * x[0] +
                            x[1] + x[3];
                 }});
    p.push_back({"hs044",
                 4,
                 6,
                 0,
                 {0, 0, 0, 0},
                 {10, 10, 10, 10},
                 {0, 0, 0, 0},
                 {0, 3, 0, 4},
                 -15.0,
                 [](const double* x) {
                     return x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] -
                            x[1] * x[3];
                 },
                 [](const double* x, double* g) {
                     g[0] = 8.0 - x[0] - 2.0 * x[1];
                     g[1] = 12.0 - 4.0 * x[0] - x[1];
                     g[2] = 12.0 - 3.0 * x[0] - 4.0 * x[1];
                     g[3] = 8.0 - 2.0 * x[2] - x[3];
                     g[4] = 8.0 - x[2] - 2.0 * x[3];
                     g[5] = 5.0 - x[2] - x[3];
                 }});
    // The collection starts at (2, 2, 2, 2, 2), outside the bound x1 <= 1.
    p.push_back({"hs045",
                 5,
                 0,
                 0,
                 {0, 0, 0, 0, 0},
                 {1, 2, 3, 4, 5},
                 {0.5, 1, 1.5, 2, 2.5},
                 {1, 2, 3, 4, 5},
                 1.0,
                 [](const double* x) { return 2.0 - x[0] * x[1] * x[2] * x[3] * x[4] / 120.0; },
                 none});
    p.push_back({"hs048",
                 5,
                 2,
                 2,
                 {-10, -10, -10, -10, -10},
                 {10, 10, 10, 10, 10},
                 {3, 5, -3, 2, -2},
                 {1, 1, 1, 1, 1},
                 0.0,
                 [](const double* x) {
                     return std::pow(x[0] - 1.0, 2) + std::pow(x[1] - x[2], 2) +
                            std::pow(x[3] - x[4], 2);
                 },
                 [](const double* x, double* g) {
                     g[0] = x[0] + x[1] + x[2] + x[3] + x[4] - 5.0;
                     g[1] = x[2] - 2.0 * (x[3] + x[4]) + 3.0;
                 }});
    p.push_back({"hs051",
                 5,
                 3,
                 3,
                 {-10, -10, -10, -10, -10},
                 {10, 10, 10, 10, 10},
                 {2.5, 0.5, 2, -1, 0.5},
                 {1, 1, 1, 1, 1},
                 0.0,
                 [](const double* x) {
                     return std::pow(x[0] - x[1], 2) + std::pow(x[1] + x[2] - 2.0, 2) +
                            std::pow(x[3] - 1.0, 2) + std::pow(x[4] - 1.0, 2);
                 },
                 [](const double* x, double* g) {
                     g[0] = x[0] + 3.0 * x[1] - 4.0;
                     g[1] = x[2] + x[3] - 2.0 * x[4];
                     g[2] = x[1] - x[4];
                 }});
    p.push_back({"hs076",
                 4,
                 3,
                 0,
                 {0, 0, 0, 0},
                 {10, 10, 10, 10},
                 {0.5, 0.5, 0.5, 0.5},
                 {3.0 / 11.0, 23.0 / 11.0, 0, 6.0 / 11.0},
                 -566.5 / 121.0,
                 [](const double* x) {
                     return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] -
                            x[0] * x[2] + x[2] * x[3] - x[0] - 3.0 * x[1] + x[2] - x[3];
                 },
                 [](const double* x, double* g) {
                     g[0] = 5.0 - x[0] - 2.0 * x[1] - x[2] - x[3];
                     g[1] = 4.0 - 3.0 * x[0] - x[1] - 2.0 * x[2] + x[3];
                     g[2] = x[1] + 4.0 * x[2] - 1.5;
                 }});
    return p;
}

// Largest violation of the problem's constraints and bounds at x.
inline double violation(const Problem& p, const double* x) {
    std::vector<double> g(p.m > 0 ? p.m : 1);
    if (p.m > 0) p.g(x, g.data());
    double worst = 0.0;
    for (int j = 0; j < p.m; ++j) worst = std::max(worst, j < p.me ? std::fabs(g[j]) : -g[j]);
    for (int i = 0; i < p.n; ++i) {
        worst = std::max(worst, p.low[i] - x[i]);
        worst = std::max(worst, x[i] - p.high[i]);
    }
    return worst;
}

}  // namespace hs

#endif
