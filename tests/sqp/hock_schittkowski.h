/*
 * Builds tables of small nonlinear programs with known answers and measures how far a point is
 * from satisfying one. Each entry pairs its box, starting point and expected result with two
 * callables, so a solver reads the vectors, evaluates the callables through raw pointers, and its
 * result can be compared with the stored solution and optimum. The first table uses closed-form
 * answers, the second mostly long decimal ones, and a third function joins them in that order.
 * Tables are rebuilt on each call and share no state, so callers may modify or move from what they
 * receive.
 */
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

// Plain aggregate filled by position, so the order of the fields is part of the contract: both
// tables list name, n, m, me, low, high, start, solution, optimum, f, g. Swapping two fields of
// the same type, such as `m` and `me` or `low` and `high`, would still compile and silently change
// the problems.
struct Problem {
    // Not owned. The entries here point at string literals, which live for the whole program, so
    // copying or moving a Problem leaves the name valid.
    const char* name;
    // The callables get a bare pointer without a length, so `x` must have at least `n` readable
    // entries.
    int n;
    int m;   // constraint functions
    int me;  // the first me are equalities
    // Each holds `n` entries in the order of the variables. `violation` indexes `low` and `high`
    // up to `n` without checking their sizes, so a list that is one value short would be read past
    // its end.
    std::vector<double> low, high, start, solution;
    // Value of `f` at `solution`. For hs015 the solution (0.5, 2) gives 100 * (2 - 0.25)^2 + (1 -
    // 0.5)^2 = 306.25 + 0.25 = 306.5.
    double optimum;
    Objective f;
    // Writes `m` values into a buffer the caller provides. Problems without constraints store a
    // callable that does nothing, because invoking an empty std::function would throw.
    Constraints g;
};

inline std::vector<Problem> problems() {
    // The lambdas of hs024 capture this constant by value. They are stored in the returned vector
    // and outlive this function, so a capture by reference would dangle.
    const double s3 = std::sqrt(3.0);
    const double s7 = std::sqrt(7.0);
    const double pi = std::acos(-1.0);
    std::vector<Problem> p;
    auto none = [](const double*, double*) {};
    // Shared by hs001 and hs015. It is a sum of two squares that both vanish at (1, 1); at the
    // start (-2, 1) it is 100 * (1 - 4)^2 + 3^2 = 909.
    auto rosenbrock = [](const double* x) {
        return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
    };

    // No bound is active at the solution (1, 1), so this is in effect an unconstrained minimum,
    // unlike hs002 below, where the same function meets a tighter bound.
    p.push_back({"hs001", 2, 0, 0, {-10, -1.5}, {10, 10}, {-2, 1}, {1, 1}, 0.0, rosenbrock, none});
    // The lower bound of x[1] decides the result. The factor 1e-5 leaves the function almost flat
    // in x[0]: with x[1] = 0, moving x[0] from 0 to 10 raises it by only 0.001, so a loose
    // stopping rule can accept an x[0] far from 0.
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
    // Both terms grow with their variable inside the box, so the minimum is the lower corner (1,
    // 0), with value (1 + 1)^3 / 3 + 0 = 8/3.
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
    // At the solution x[0] - x[1] = 1 and x[0] + x[1] = -2 pi / 3. The sine then gives -s3 / 2,
    // the linear terms give -pi / 3 - 2, and the square and the constant add 1 each, which leaves
    // the stored optimum.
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
    // The objective alone fixes x[0] = 1 and the equality then forces x[1] = 1. The start is off
    // the curve: 10 * (1 - 1.44) = -4.4.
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
    // At (0, s3) the constraint is 1 + 3 - 4 = 0 and the logarithm vanishes, which leaves -s3.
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
    // The start is far from feasible: -300 - 200 - 100 + 1 = -599. At (0, 1) the constraint is
    // exactly 0 and so active.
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
    // The start (0, 0) is feasible with g = 25. At (2, 3) the constraint is active, 25 - 16 - 9 =
    // 0, and f = 2 + 9 - 6 - 14 - 21 = -30.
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
    // One equality followed by one inequality, the order that `me` = 1 relies on. Both are 0 at
    // the solution, so the point is the intersection of a line and an ellipse. The start (2, 2)
    // violates both, with g = (-1, -4).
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
    // The upper bound 0.5 on x[0] cuts off the unconstrained minimum (1, 1). The solution lies
    // where that bound meets x[0] * x[1] = 1, so x[1] = 2, while the second constraint has slack
    // 4.5.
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
    // The square roots multiply to sqrt(625) = 25, which makes the first constraint active. Both
    // terms of f are then 2.5, giving 5.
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
    // Both constraints are 0 at (1, 1), so two active constraints pin down the two variables. The
    // start (2, 2) violates each of them by 2.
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
    // At (1, 1) the values are g = (1, 1, 1, 0, 0), so only the two parabolas are active. The
    // start (3, 1) breaks the last one, since 1 - 3 = -2.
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
    // At (3, s3) the first factor is -9 and s3^3 = 3 * s3, so f = -27 * s3 / (27 * s3) = -1. The
    // first and third constraints are active there; the second cannot be negative inside this box
    // because both variables are nonnegative.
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
    // The equality means x[0] = -1 - x[2]^2, so x[0] cannot exceed -1 and the first term cannot
    // fall below 0.01 * 4 = 0.04. Taking x[1] = x[0]^2 = 1 removes the second term.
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
    // The start already satisfies the equality, -4 + 2 + 3 - 1 = 0, with f = 9 + 4 = 13, so a
    // solver mainly has to lower f along the plane.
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
    // Flipping the signs of two variables changes neither the product nor the squares, so other
    // points reach the same optimum. Comparing a result with `solution` alone would reject them;
    // the objective value and the violation do not depend on which one was found.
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
    // The bound x[0] >= 1 already implies the constraint, and both are active at (1, 0, 0). The
    // active set is therefore degenerate, since the two gradients are parallel there.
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
    // The active constraint x[0] * x[1] = 1 ties the first two variables together. At the solution
    // f = 9 / 3 + 3 + 0 = 6.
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
    // The limits form a chain: x[2] stops at its bound 10, x[1] at log(10) and x[0] at
    // log(log(10)), about 0.834. The start is barely feasible, with slacks of 0.05 and about
    // 0.042.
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
    // In ninths the constraint at the solution reads 27 - 12 - 7 - 8 = 0, so it is active. The
    // start is feasible with slack 3 - 0.5 - 0.5 - 1 = 1.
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
    // Two upper bounds, 20 and 11, are active together with the constraint: 72 - 20 - 22 - 30 = 0
    // gives x[2] = 15 and f = -20 * 11 * 15 = -3300.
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
    // The two constraints always add up to 72, so they keep x[0] + 2 x[1] + 2 x[2] between 0 and
    // 72. The upper side is active at (24, 12, 12), where each of its three terms is 24.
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
    // The mixed term cannot make f negative: with a and b for the offsets of x[1] and x[3] from 1,
    // 10.1 * (a^2 + b^2) outweighs 19.8 * a * b because 19.8 < 20.2. Zero at (1, 1, 1, 1) is
    // therefore the global minimum; the start gives 19192.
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
    // Adding the two equalities gives x[0]^2 * (1 - x[0]) = x[2]^2 + x[3]^2. The right side is not
    // negative, so x[0] cannot exceed 1, and that limit is the optimum.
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
    // The first equality fixes x[0] = 2 at a cost of 1. The last two variables are the point of a
    // circle of radius sqrt(2) nearest to (3, 4), which is 5 away from the centre, so the cost is
    // 1 + (5 - sqrt(2))^2 = 28 - 10 * sqrt(2).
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
    // The start at the origin is feasible with g = (8, 10, 5). At (0, 1, 2, -1) the values are (0,
    // 1, 0), so the middle constraint is inactive, and f = 1 + 8 + 1 - 5 - 42 - 7 = -44.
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
    // The products of variables make f nonconvex, so a local solver may stop at a different
    // vertex. At (0, 3, 0, 4) the constraints are (2, 9, 0, 4, 0, 1), and together with two lower
    // bounds that makes four active limits for four variables.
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
    // The start satisfies both equalities, 3 + 5 - 3 + 2 - 2 - 5 = 0 and -3 - 0 + 3 = 0, with f =
    // 4 + 64 + 16 = 84.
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
    // Three equalities on five variables leave two degrees of freedom. The start is feasible, for
    // instance 2.5 + 1.5 - 4 = 0, and has f = 4 + 0.25 + 4 + 0.25 = 8.5.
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
    // At the solution the first constraint is active, 5 - (3 + 46 + 6) / 11 = 0, as is the lower
    // bound of x[2]. The other two constraints have slack.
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

// Further problems of the collection and classic engineering design problems, for the
// benchmark: harder, larger or worse scaled than the set above. Variables the collection
// leaves unbounded get the box start -/+ 10 max(1, |start|) (`openBox`).
inline std::vector<Problem> moreProblems() {
    // Used for the start of hs046, which needs x[0]^2 = 0.5 to satisfy its first equality up to
    // rounding.
    const double s2 = std::sqrt(2.0);
    const double pi = std::acos(-1.0);
    std::vector<Problem> p;
    // Appends to `low` and `high` without clearing them, so both must arrive empty to end up with
    // one entry per variable.
    auto openBox = [](const std::vector<double>& start, std::vector<double>& low,
                      std::vector<double>& high) {
        for (double s : start) {
            // The floor of 1 keeps the box from collapsing around a start at or near 0. A start of
            // 0.1 gets [-9.9, 10.1], while 35 gets [-315, 385].
            const double width = 10.0 * std::max(1.0, std::fabs(s));
            low.push_back(s - width);
            high.push_back(s + width);
        }
    };
    // Takes its arguments in the order of the fields of Problem. It captures the local vector by
    // reference, so it is usable only inside this function.
    auto add = [&p, &openBox](const char* name, int n, int m, int me, std::vector<double> low,
                              std::vector<double> high, std::vector<double> start,
                              std::vector<double> solution, double optimum, Objective f,
                              Constraints g) {
        // Only `low` is tested, so an entry must give both bounds or leave both empty. This has to
        // run before the push below, which copies the finished box into the entry.
        if (low.empty()) openBox(start, low, high);
        p.push_back({name, n, m, me, low, high, start, solution, optimum, f, g});
    };
    auto none = [](const double*, double*) {};
    // Defined again because the lambda of the same formula in `problems` is local to that
    // function.
    auto rosenbrock = [](const double* x) {
        return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
    };

    // The bound x[1] >= 1.5 excludes (1, 1) and is active at the solution. A second local minimum
    // lies near (-1.221, 1.5) with f about 4.94, on the same side as the start, so a local solver
    // may end there.
    add("hs002", 2, 0, 0, {-10, 1.5}, {10, 10}, {-2, 1.5}, {1.2243707487067421, 1.5},
        0.050426187893607068, rosenbrock, none);
    // Empty bounds call for the open box, [-44.1, 53.9] for x[0] here. The start is infeasible,
    // 0.1 - 24.01 = -23.91, and the parabola x[1] = x[0]^2 is active at the solution.
    add(
        "hs011", 2, 1, 0, {}, {}, {4.9, 0.1}, {1.2347727982513317, 1.5246638633014238},
        -8.4984642231546701,
        [](const double* x) { return std::pow(x[0] - 5.0, 2) + x[1] * x[1] - 25.0; },
        [](const double* x, double* g) { g[0] = x[1] - x[0] * x[0]; });
    // The feasible set is a thin crescent outside a circle of radius 10 around (5, 5) and inside
    // one of radius 9.1 around (6, 5). Along x[1] = 5 it reaches only from 15 to 15.1. Both
    // circles are active at the solution.
    add(
        "hs019", 2, 2, 0, {13, 0}, {100, 100}, {20.1, 5.84},
        {14.094999999999994, 0.84296078921546413}, -6961.8138755801556,
        [](const double* x) { return std::pow(x[0] - 10.0, 3) + std::pow(x[1] - 20.0, 3); },
        [](const double* x, double* g) {
            g[0] = std::pow(x[0] - 5.0, 2) + std::pow(x[1] - 5.0, 2) - 100.0;
            g[1] = 82.81 - std::pow(x[1] - 5.0, 2) - std::pow(x[0] - 6.0, 2);
        });
    // The start is feasible: 5 * (-2.6) + 16 - 3 = 0. The fourth power has no curvature where x[1]
    // = x[2], so f is very flat near the solution, and x can be noticeably off while f is almost
    // 0.
    add(
        "hs026", 3, 1, 1, {}, {}, {-2.6, 2, 2}, {1, 1, 1}, 0,
        [](const double* x) { return std::pow(x[0] - x[1], 2) + std::pow(x[1] - x[2], 4); },
        [](const double* x, double* g) {
            g[0] = (1.0 + x[1] * x[1]) * x[0] + std::pow(x[2], 4) - 3.0;
        });
    // The start lies on the plane of the equality, 1 - 0.1 - 0.7 - 0.2 = 0. At (0, 0, 1) the
    // inequality has slack 4 - 3 = 1 and two lower bounds are active.
    add(
        "hs032", 3, 2, 1, {0, 0, 0}, {10, 10, 10}, {0.1, 0.7, 0.2}, {0, 0, 1}, 1,
        [](const double* x) {
            return std::pow(x[0] + 3.0 * x[1] + x[2], 2) + 4.0 * std::pow(x[0] - x[1], 2);
        },
        [](const double* x, double* g) {
            g[0] = 1.0 - x[0] - x[1] - x[2];
            g[1] = 6.0 * x[1] + 4.0 * x[2] - std::pow(x[0], 3) - 3.0;
        });
    // The cubic in x[0] is -6 at its lower bound 0, and both constraints are active at the
    // solution: x[1]^2 = x[2]^2 = 2. The start is feasible with g = (9, 5) and already sits on two
    // lower bounds.
    add(
        "hs033", 3, 2, 0, {0, 0, 0}, {10, 10, 5}, {0, 0, 3},
        {0, 1.4142135623730951, 1.4142135623730951}, -4.5857864376269051,
        [](const double* x) { return (x[0] - 1.0) * (x[0] - 2.0) * (x[0] - 3.0) + x[2]; },
        [](const double* x, double* g) {
            g[0] = x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
            g[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 4.0;
        });
    // The three equalities leave one degree of freedom. At the solution x[0]^3 = x[1]^2 = 0.5, and
    // the remaining variables follow from x[3]^2 = x[1] and x[2] = x[0]^2 * x[3].
    add(
        "hs040", 4, 3, 3, {}, {}, {0.8, 0.8, 0.8, 0.8},
        {0.79370052598409979, 0.70710678118654746, 0.52973154717964777, 0.8408964152537145},
        -0.25000000000000006, [](const double* x) { return -x[0] * x[1] * x[2] * x[3]; },
        [](const double* x, double* g) {
            g[0] = std::pow(x[0], 3) + x[1] * x[1] - 1.0;
            g[1] = x[0] * x[0] * x[3] - x[2];
            g[2] = x[3] * x[3] - x[1];
        });
    // The start is chosen on the constraints: 0.5 * 2 + sin(0) - 1 = 0 and 1.75 + 0.0625 * 4 - 2 =
    // 0. The powers 4 and 6 leave f nearly flat around the solution in x[3] and x[4].
    add(
        "hs046", 5, 2, 2, {}, {}, {s2 / 2.0, 1.75, 0.5, 2, 2}, {1, 1, 1, 1, 1}, 0,
        [](const double* x) {
            return std::pow(x[0] - x[1], 2) + std::pow(x[2] - 1.0, 2) + std::pow(x[3] - 1.0, 4) +
                   std::pow(x[4] - 1.0, 6);
        },
        [](const double* x, double* g) {
            g[0] = x[0] * x[0] * x[3] + std::sin(x[3] - x[4]) - 1.0;
            g[1] = x[1] + std::pow(x[2], 4) * x[3] * x[3] - 2.0;
        });
    // Both equalities are linear and hold at the start: 10 + 7 + 2 - 12 - 7 = 0 and 2 + 4 - 6 = 0.
    // Nearly all of f there, 256 of about 266, comes from the fourth power.
    add(
        "hs049", 5, 2, 2, {}, {}, {10, 7, 2, -3, 0.8}, {1, 1, 1, 1, 1}, 0,
        [](const double* x) {
            return std::pow(x[0] - x[1], 2) + std::pow(x[2] - 1.0, 2) + std::pow(x[3] - 1.0, 4) +
                   std::pow(x[4] - 1.0, 6);
        },
        [](const double* x, double* g) {
            g[0] = x[0] + x[1] + x[2] + 4.0 * x[3] - 7.0;
            g[1] = x[2] + 5.0 * x[4] - 6.0;
        });
    // The start lies far out but on all three planes, for instance 35 - 62 + 33 - 6 = 0. The open
    // box grows with it: x[0] may range from -315 to 385.
    add(
        "hs050", 5, 3, 3, {}, {}, {35, -31, 11, 5, -5}, {1, 1, 1, 1, 1}, 0,
        [](const double* x) {
            return std::pow(x[0] - x[1], 2) + std::pow(x[1] - x[2], 2) + std::pow(x[2] - x[3], 4) +
                   std::pow(x[3] - x[4], 2);
        },
        [](const double* x, double* g) {
            g[0] = x[0] + 2.0 * x[1] + 3.0 * x[2] - 6.0;
            g[1] = x[1] + 2.0 * x[2] + 3.0 * x[3] - 6.0;
            g[2] = x[2] + 2.0 * x[3] + 3.0 * x[4] - 6.0;
        });
    auto hs052Objective = [](const double* x) {
        return std::pow(4.0 * x[0] - x[1], 2) + std::pow(x[1] + x[2] - 2.0, 2) +
               std::pow(x[3] - 1.0, 2) + std::pow(x[4] - 1.0, 2);
    };
    // Shared by hs052 and hs053, so a change here alters both problems and invalidates both stored
    // solutions.
    auto hs052Constraints = [](const double* x, double* g) {
        g[0] = x[0] + 3.0 * x[1];
        g[1] = x[2] + x[3] - 2.0 * x[4];
        g[2] = x[1] - x[4];
    };
    add("hs052", 5, 3, 3, {}, {}, {2, 2, 2, 2, 2},
        {-0.094555874297691897, 0.031518624765897299, 0.51575931325140345, -0.45272206371960882,
         0.031518624765897299},
        5.3266475644699138, hs052Objective, hs052Constraints);
    // Differs from hs052 in the first square, x[0] - x[1] instead of 4 x[0] - x[1], and in its
    // explicit box. No bound is active at the solution, so the result comes from the equalities
    // alone.
    add(
        "hs053", 5, 3, 3, {-10, -10, -10, -10, -10}, {10, 10, 10, 10, 10}, {2, 2, 2, 2, 2},
        {-0.76744186046887697, 0.25581395348962566, 0.62790697676609808, -0.11627906978684679,
         0.25581395348962566},
        4.0930232558139528,
        [](const double* x) {
            return std::pow(x[0] - x[1], 2) + std::pow(x[1] + x[2] - 2.0, 2) +
                   std::pow(x[3] - 1.0, 2) + std::pow(x[4] - 1.0, 2);
        },
        hs052Constraints);
    // The start is well off the equality: 2 * 5 + 16 - 4 - 3 * sqrt(2) is about 17.76.
    add(
        "hs060", 3, 1, 1, {-10, -10, -10}, {10, 10, 10}, {2, 2, 2},
        {1.1048590197181694, 1.1966741823704845, 1.5352622603128494}, 0.032568200255069846,
        [](const double* x) {
            return std::pow(x[0] - 1.0, 2) + std::pow(x[0] - x[1], 2) + std::pow(x[1] - x[2], 4);
        },
        [](const double* x, double* g) {
            g[0] = x[0] * (1.0 + x[1] * x[1]) + std::pow(x[2], 4) - 4.0 - 3.0 * std::sqrt(2.0);
        });
    // The feasible set is where a plane cuts a sphere of radius 5 within the nonnegative box. The
    // start misses both, with g = (2, -13).
    add(
        "hs063", 3, 2, 2, {0, 0, 0}, {10, 10, 10}, {2, 2, 2},
        {3.5121213053476219, 0.21698794441890554, 3.5521711907649069}, 961.71517213005222,
        [](const double* x) {
            return 1000.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] -
                   x[0] * x[2];
        },
        [](const double* x, double* g) {
            g[0] = 8.0 * x[0] + 14.0 * x[1] + 7.0 * x[2] - 56.0;
            g[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 25.0;
        });
    // The collection's start (-5, 5, 0) lies outside the box; its corner is used instead.
    add(
        "hs065", 3, 1, 0, {-4.5, -4.5, -5}, {4.5, 4.5, 5}, {-4.5, 4.5, 0},
        {3.6504617260275203, 3.65046172428513, 4.6204175554096194}, 0.9535288568047835,
        [](const double* x) {
            // The three squares would all vanish at (5, 5, 5), but that point has a squared length
            // of 75 and the constraint allows 48. The solution therefore lies on the sphere, with
            // x[0] and x[1] equal up to the accuracy of the stored values.
            return std::pow(x[0] - x[1], 2) + std::pow(x[0] + x[1] - 10.0, 2) / 9.0 +
                   std::pow(x[2] - 5.0, 2);
        },
        [](const double* x, double* g) { g[0] = 48.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2]; });
    // Same constraints, box and start as hs034 but another objective. Here x[2] is about 3.33 and
    // stays away from its bound 10, so the two exponential constraints rather than the box
    // determine the answer.
    add(
        "hs066", 3, 2, 0, {0, 0, 0}, {100, 100, 10}, {0, 1.05, 2.9},
        {0.1841264878219081, 1.2021678730756966, 3.3273223221953372}, 0.51816327418154096,
        [](const double* x) { return 0.2 * x[2] - 0.8 * x[0]; },
        [](const double* x, double* g) {
            g[0] = x[1] - std::exp(x[0]);
            g[1] = x[2] - std::exp(x[1]);
        });
    // The equality comes first, as `me` = 1 requires. The start violates it, 52 - 40 = 12, while
    // the product constraint is exactly active, 25 - 25 = 0. It is active again at the solution,
    // as is the bound x[0] >= 1.
    add(
        "hs071", 4, 2, 1, {1, 1, 1, 1}, {5, 5, 5, 5}, {1, 5, 5, 1},
        {1, 4.7429996357031872, 3.8211499862246563, 1.3794082928903786}, 17.014017289156303,
        [](const double* x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
        [](const double* x, double* g) {
            g[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40.0;
            g[1] = x[0] * x[1] * x[2] * x[3] - 25.0;
        });
    add(
        "hs077", 5, 2, 2, {}, {}, {2, 2, 2, 2, 2},
        {1.1661721895691513, 1.1821113885532792, 1.3802570430736387, 1.5060362738025932,
         0.61092019582594448},
        0.24150512879017869,
        [](const double* x) {
            return std::pow(x[0] - 1.0, 2) + std::pow(x[0] - x[1], 2) + std::pow(x[2] - 1.0, 2) +
                   std::pow(x[3] - 1.0, 4) + std::pow(x[4] - 1.0, 6);
        },
        [](const double* x, double* g) {
            g[0] = x[0] * x[0] * x[3] + std::sin(x[3] - x[4]) - 2.0 * std::sqrt(2.0);
            g[1] = x[1] + std::pow(x[2], 4) * x[3] * x[3] - 8.0 - std::sqrt(2.0);
        });
    // Used by hs078 and hs080, which differ in objective and box but share these equalities.
    auto hs078Constraints = [](const double* x, double* g) {
        g[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4] - 10.0;
        g[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
        g[2] = std::pow(x[0], 3) + std::pow(x[1], 3) + 1.0;
    };
    add(
        "hs078", 5, 3, 3, {}, {}, {-2, 1.5, 2, -1, -1},
        {-1.7171435719598112, 1.5957096919963081, 1.8272457500185093, -0.76364305350527173,
         -0.76364310251490286},
        -2.919700408963676, [](const double* x) { return x[0] * x[1] * x[2] * x[3] * x[4]; },
        hs078Constraints);
    // The start violates the equalities, the first by 2 + 4 + 8 - 2 - 3 * sqrt(2), about 7.76, so
    // feasibility and f have to be worked out together.
    add(
        "hs079", 5, 3, 3, {}, {}, {2, 2, 2, 2, 2},
        {1.1911274562983076, 1.3626031653962778, 1.4728179313320737, 1.6350166182032018,
         1.679081436184372},
        0.078776820871056932,
        [](const double* x) {
            return std::pow(x[0] - 1.0, 2) + std::pow(x[0] - x[1], 2) + std::pow(x[1] - x[2], 2) +
                   std::pow(x[2] - x[3], 4) + std::pow(x[3] - x[4], 4);
        },
        [](const double* x, double* g) {
            g[0] = x[0] + x[1] * x[1] + std::pow(x[2], 3) - 2.0 - 3.0 * std::sqrt(2.0);
            g[1] = x[1] - x[2] * x[2] + x[3] + 2.0 - 2.0 * std::sqrt(2.0);
            g[2] = x[0] * x[4] - 2.0;
        });
    // The exponential is increasing, so it has the same minimiser as the product in hs078 as long
    // as the box stays inactive, which it does here. The optimum follows as exp(-2.9197) =
    // 0.05395.
    add(
        "hs080", 5, 3, 3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2},
        {-2, 2, 2, -1, -1},
        {-1.717143569071516, 1.5957096886516862, 1.8272457553851793, -0.76364307641911922,
         -0.76364308024329219},
        0.05394984777027198,
        [](const double* x) { return std::exp(x[0] * x[1] * x[2] * x[3] * x[4]); },
        hs078Constraints);
    // Colville's third problem: a chemical equilibrium design with two-sided constraints.
    add(
        "hs083", 5, 6, 0, {78, 33, 27, 27, 27}, {102, 45, 45, 45, 45}, {78, 33, 27, 27, 27},
        {78, 33, 29.995256025681602, 45, 36.775812905788193}, -30665.538671783317,
        [](const double* x) {
            return 5.3578547 * x[2] * x[2] + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141;
        },
        [](const double* x, double* g) {
            const double a = 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] -
                             0.0022053 * x[2] * x[4];
            const double b = 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] +
                             0.0021813 * x[2] * x[2];
            const double c = 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] +
                             0.0019085 * x[2] * x[3];
            // Each quantity yields two constraints, keeping a in [0, 92], b in [90, 110] and c in
            // [20, 25]. The two slacks of a pair add up to the width of its range, so at most one
            // of them can be negative. At the start c is about 16.76, which violates its lower
            // side by about 3.24.
            g[0] = a;
            g[1] = 92.0 - a;
            g[2] = b - 90.0;
            g[3] = 110.0 - b;
            g[4] = c - 20.0;
            g[5] = 25.0 - c;
        });
    // Transformer design.
    add(
        "hs093", 6, 2, 0, {0, 0, 0, 0, 0, 0}, {20, 20, 20, 20, 20, 20},
        {5.54, 4.4, 12.02, 11.82, 0.702, 0.852},
        {5.3326339626919639, 4.6567373346415879, 10.433028476023736, 12.082346454478429,
         0.75260972903701784, 0.87864880651898314},
        135.07596283146634,
        [](const double* x) {
            const double a = x[0] + x[1] + x[2];
            const double b = x[0] + 1.57 * x[1] + x[3];
            return 0.0204 * x[0] * x[3] * a + 0.0187 * x[1] * x[2] * b +
                   0.0607 * x[0] * x[3] * x[4] * x[4] * a + 0.0437 * x[1] * x[2] * x[5] * x[5] * b;
        },
        [](const double* x, double* g) {
            // The same two sums as in the objective, computed again because the two lambdas are
            // independent. An edit to one has to be made in the other too.
            const double a = x[0] + x[1] + x[2];
            const double b = x[0] + 1.57 * x[1] + x[3];
            // The product is scaled by 0.001 to bring it to the size of its limit. The start is
            // only just feasible: about 2.0714 - 2.07 = 0.0014.
            g[0] = 0.001 * x[0] * x[1] * x[2] * x[3] * x[4] * x[5] - 2.07;
            g[1] = 1.0 - 0.00062 * x[0] * x[3] * x[4] * x[4] * a -
                   0.00058 * x[1] * x[2] * x[5] * x[5] * b;
        });
    // The start is feasible with g = (13, 265, 171, 4) and f = 714. The powers 4 and 6 make the
    // curvature differ strongly between variables.
    add(
        "hs100", 7, 4, 0, {-10, -10, -10, -10, -10, -10, -10}, {10, 10, 10, 10, 10, 10, 10},
        {1, 2, 0, 4, 0, 1, 1},
        {2.3304990494444846, 1.9513722928549706, -0.477545260525693, 4.365726318078191,
         -0.6244847561798983, 1.0381277958724495, 1.5942255648545058},
        680.6300573746246,
        [](const double* x) {
            return std::pow(x[0] - 10.0, 2) + 5.0 * std::pow(x[1] - 12.0, 2) + std::pow(x[2], 4) +
                   3.0 * std::pow(x[3] - 11.0, 2) + 10.0 * std::pow(x[4], 6) + 7.0 * x[5] * x[5] +
                   std::pow(x[6], 4) - 4.0 * x[5] * x[6] - 10.0 * x[5] - 8.0 * x[6];
        },
        [](const double* x, double* g) {
            g[0] = 127.0 - 2.0 * x[0] * x[0] - 3.0 * std::pow(x[1], 4) - x[2] - 4.0 * x[3] * x[3] -
                   5.0 * x[4];
            g[1] = 282.0 - 7.0 * x[0] - 3.0 * x[1] - 10.0 * x[2] * x[2] - x[3] + x[4];
            g[2] = 196.0 - 23.0 * x[0] - x[1] * x[1] - 6.0 * x[5] * x[5] + 8.0 * x[6];
            g[3] = -4.0 * x[0] * x[0] - x[1] * x[1] + 3.0 * x[0] * x[1] - 2.0 * x[2] * x[2] -
                   5.0 * x[5] + 11.0 * x[6];
        });
    // Reactor design with a two-sided bound on the objective itself.
    auto hs104Objective = [](const double* x) {
        // The fractional powers need positive arguments, and the negative ones also rule out zero.
        // The lower bound 0.1 on all variables provides both, so evaluating outside the box can
        // give NaN or infinity.
        return 0.4 * std::pow(x[0], 0.67) * std::pow(x[6], -0.67) +
               0.4 * std::pow(x[1], 0.67) * std::pow(x[7], -0.67) + 10.0 - x[0] - x[1];
    };
    // The parentheses matter: they create eight equal entries, while braces would create a list of
    // the two values 8 and 0.1.
    add("hs104", 8, 6, 0, std::vector<double>(8, 0.1), std::vector<double>(8, 10.0),
        {6, 3, 0.4, 0.2, 6, 6, 1, 0.5},
        {6.4651138264111072, 2.2327088318214852, 0.66739750006641874, 0.59575641156599379,
         5.9326757120732498, 5.5272345685300648, 1.0133220609612719, 0.40066823444403249},
        3.9511634401033575, hs104Objective, [hs104Objective](const double* x, double* g) {
            g[0] = 1.0 - 0.0588 * x[4] * x[6] - 0.1 * x[0];
            g[1] = 1.0 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1];
            g[2] = 1.0 - 4.0 * x[2] / x[4] - 2.0 / (std::pow(x[2], 0.71) * x[4]) -
                   0.0588 * x[6] / std::pow(x[2], 1.3);
            g[3] = 1.0 - 4.0 * x[3] / x[5] - 2.0 / (std::pow(x[3], 0.71) * x[5]) -
                   0.0588 * x[7] / std::pow(x[3], 1.3);
            // Calls the captured copy of the objective, so the limits 0.1 and 4.2 apply to exactly
            // the function being minimised. At the optimum, about 3.95, neither limit is active.
            const double f = hs104Objective(x);
            g[4] = f - 0.1;
            g[5] = 4.2 - f;
        });
    // Heat exchanger design: constraints of very different scales.
    add(
        "hs106", 8, 6, 0, {100, 1000, 1000, 10, 10, 10, 10, 10},
        {10000, 10000, 10000, 1000, 1000, 1000, 1000, 1000},
        {5000, 5000, 5000, 200, 350, 150, 225, 425},
        {579.30668704129982, 1359.9706697983431, 5109.9706636890223, 182.01769979960119,
         295.60117345243907, 217.98230020039881, 286.41652634716201, 395.60117345243907},
        7049.2480205286647, [](const double* x) { return x[0] + x[1] + x[2]; },
        [](const double* x, double* g) {
            // The first three constraints are divided by their limits and stay near 1 in size,
            // while the last three are not. At the start g[0] is 0.125 but g[3] is about 166667,
            // so an absolute tolerance means very different things for them.
            g[0] = 1.0 - 0.0025 * (x[3] + x[5]);
            g[1] = 1.0 - 0.0025 * (x[4] + x[6] - x[3]);
            g[2] = 1.0 - 0.01 * (x[7] - x[4]);
            g[3] = x[0] * x[5] - 833.33252 * x[3] - 100.0 * x[0] + 83333.333;
            g[4] = x[1] * x[6] - 1250.0 * x[4] - x[1] * x[3] + 1250.0 * x[3];
            g[5] = x[2] * x[7] - 1250000.0 - x[2] * x[4] + 2500.0 * x[4];
        });
    // The largest hexagon of diameter 1.
    add(
        "hs108", 9, 13, 0, {-10, -10, -10, -10, -10, -10, -10, -10, 0},
        {10, 10, 10, 10, 10, 10, 10, 10, 10}, {1, 1, 1, 1, 1, 1, 1, 1, 1},
        {0.88412920987223642, 0.4672424854940902, 0.037420742770853554, 0.99929959872426544,
         0.88412920987223664, 0.46724248549409053, 0.03742074277085336, 0.99929959872426588, 0},
        -0.86602540378443948,
        [](const double* x) {
            // Equals minus half the sum of g[9] to g[12], written out again. Where those four
            // constraints hold, f cannot be positive; at the solution g[9] and g[12] are each
            // about 0.866 and the other two are 0.
            return -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] -
                           x[5] * x[6]);
        },
        [](const double* x, double* g) {
            auto sq = [](double v) { return v * v; };
            g[0] = 1.0 - sq(x[2]) - sq(x[3]);
            g[1] = 1.0 - sq(x[8]);
            g[2] = 1.0 - sq(x[4]) - sq(x[5]);
            g[3] = 1.0 - sq(x[0]) - sq(x[1] - x[8]);
            g[4] = 1.0 - sq(x[0] - x[4]) - sq(x[1] - x[5]);
            g[5] = 1.0 - sq(x[0] - x[6]) - sq(x[1] - x[7]);
            g[6] = 1.0 - sq(x[2] - x[4]) - sq(x[3] - x[5]);
            g[7] = 1.0 - sq(x[2] - x[6]) - sq(x[3] - x[7]);
            g[8] = 1.0 - sq(x[6]) - sq(x[7] - x[8]);
            g[9] = x[0] * x[3] - x[1] * x[2];
            g[10] = x[2] * x[8];
            g[11] = -x[4] * x[8];
            g[12] = x[4] * x[7] - x[5] * x[6];
        });
    // The start is feasible with g = (76, 117, 12, 105, 5, 4, 9, 10) and f = 753. The open box
    // depends on each entry: [-9, 11] for x[4], which starts at 1, and [-90, 110] for x[9], which
    // starts at 10.
    add(
        "hs113", 10, 8, 0, {}, {}, {2, 3, 5, 5, 1, 2, 7, 3, 6, 10},
        {2.1719963730043417, 2.3636829597896591, 8.7739257174881615, 5.095984393089779,
         0.99065474543599874, 1.4305739399566864, 1.3216442168952651, 9.8287258177466814,
         8.2800914866134256, 8.3759261843058574},
        24.306209068180156,
        [](const double* x) {
            return x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14.0 * x[0] - 16.0 * x[1] +
                   std::pow(x[2] - 10.0, 2) + 4.0 * std::pow(x[3] - 5.0, 2) +
                   std::pow(x[4] - 3.0, 2) + 2.0 * std::pow(x[5] - 1.0, 2) + 5.0 * x[6] * x[6] +
                   7.0 * std::pow(x[7] - 11.0, 2) + 2.0 * std::pow(x[8] - 10.0, 2) +
                   std::pow(x[9] - 7.0, 2) + 45.0;
        },
        [](const double* x, double* g) {
            g[0] = 105.0 - 4.0 * x[0] - 5.0 * x[1] + 3.0 * x[6] - 9.0 * x[7];
            g[1] = -10.0 * x[0] + 8.0 * x[1] + 17.0 * x[6] - 2.0 * x[7];
            g[2] = 8.0 * x[0] - 2.0 * x[1] - 5.0 * x[8] + 2.0 * x[9] + 12.0;
            g[3] = -3.0 * std::pow(x[0] - 2.0, 2) - 4.0 * std::pow(x[1] - 3.0, 2) -
                   2.0 * x[2] * x[2] + 7.0 * x[3] + 120.0;
            g[4] = -5.0 * x[0] * x[0] - 8.0 * x[1] - std::pow(x[2] - 6.0, 2) + 2.0 * x[3] + 40.0;
            g[5] = -x[0] * x[0] - 2.0 * std::pow(x[1] - 2.0, 2) + 2.0 * x[0] * x[1] - 14.0 * x[4] +
                   6.0 * x[5];
            g[6] = -0.5 * std::pow(x[0] - 8.0, 2) - 2.0 * std::pow(x[1] - 4.0, 2) -
                   3.0 * x[4] * x[4] + x[5] + 30.0;
            g[7] = 3.0 * x[0] - 6.0 * x[1] - 12.0 * std::pow(x[8] - 8.0, 2) + 7.0 * x[9];
        });

    // Engineering design problems; stresses and loads relative to their limits.
    add(
        "welded_beam", 4, 6, 0, {0.125, 0.1, 0.1, 0.1}, {2, 10, 10, 2}, {1, 5, 5, 1},
        {0.20572963978607944, 3.4704886656280012, 9.0366239103576351, 0.20572963978607944},
        1.7248523085973648,
        [](const double* x) {
            return 1.10471 * x[0] * x[0] * x[1] + 0.04811 * x[2] * x[3] * (14.0 + x[1]);
        },
        [](const double* x, double* g) {
            // Names for the four variables in the order of the box. The formulas below divide by
            // products of them, which the positive lower bounds keep away from zero.
            const double h = x[0], l = x[1], t = x[2], b = x[3];
            const double load = 6000.0, length = 14.0, e = 30e6, gs = 12e6;
            const double direct = load / (std::sqrt(2.0) * h * l);
            const double radius = std::sqrt(l * l / 4.0 + std::pow((h + t) / 2.0, 2));
            const double polar =
                2.0 * (std::sqrt(2.0) * h * l * (l * l / 12.0 + std::pow((h + t) / 2.0, 2)));
            const double torsional = load * (length + l / 2.0) * radius / polar;
            // Combines the two stresses as vectors by the law of cosines. The cosine of the angle
            // between them is l / (2 * radius), so the factor 2 cancels in the mixed term.
            const double shear = std::sqrt(direct * direct + direct * torsional * l / radius +
                                           torsional * torsional);
            const double bending = 6.0 * load * length / (b * t * t);
            const double deflection = 4.0 * load * std::pow(length, 3) / (e * std::pow(t, 3) * b);
            // For positive t and b the square root is simply t * b^3 / 6. The last factor reduces
            // the critical load as t grows.
            const double buckling = 4.013 * e * std::sqrt(t * t * std::pow(b, 6) / 36.0) /
                                    (length * length) *
                                    (1.0 - t / (2.0 * length) * std::sqrt(e / (4.0 * gs)));
            // Dividing by the limit turns the slack into a fraction: a shear of 6800 would give
            // 0.5, and one of 27200 would give -1.
            g[0] = 1.0 - shear / 13600.0;
            g[1] = 1.0 - bending / 30000.0;
            // Left in the units of the variables, unlike the stress constraints. It is active at
            // the solution, where h and b are both 0.2057.
            g[2] = b - h;
            g[3] = 5.0 - 0.10471 * h * h - 0.04811 * t * b * (14.0 + l);
            g[4] = 1.0 - deflection / 0.25;
            // The buckling load must be at least the limit, hence the reversed form compared with
            // the stresses. The 6000 repeats the value of `load`, so changing one calls for
            // changing the other.
            g[5] = buckling / 6000.0 - 1.0;
        });
    // Cylindrical pressure vessel with continuous shell and head thicknesses.
    add(
        "pressure_vessel", 4, 3, 0, {0.0625, 0.0625, 10, 10}, {99, 99, 200, 200}, {1, 1, 50, 100},
        {0.77816864137510544, 0.38464916262790183, 40.319618724098724, 200}, 5885.3327736164611,
        [](const double* x) {
            return 0.6224 * x[0] * x[2] * x[3] + 1.7781 * x[1] * x[2] * x[2] +
                   3.1661 * x[0] * x[0] * x[3] + 19.84 * x[0] * x[0] * x[2];
        },
        [pi](const double* x, double* g) {
            // The two thickness constraints are both active at the solution: 0.0193 * 40.3196 =
            // 0.77817 and 0.00954 * 40.3196 = 0.38465.
            g[0] = x[0] - 0.0193 * x[2];
            g[1] = x[1] - 0.00954 * x[2];
            // Volume of a cylinder plus a full sphere, that is, two half-sphere ends, relative to
            // the required minimum. Without the division this constraint would be about a million
            // times larger than the other two.
            g[2] = (pi * x[2] * x[2] * x[3] + 4.0 / 3.0 * pi * std::pow(x[2], 3)) / 1296000.0 - 1.0;
        });
    // Tension/compression spring: wire diameter, coil diameter, active coils.
    add(
        "spring", 3, 4, 0, {0.05, 0.25, 2}, {2, 1.3, 15}, {0.1, 0.5, 10},
        {0.051689060909830088, 0.35671773563911885, 11.288965995520066}, 0.012665232788319413,
        [](const double* x) { return (x[2] + 2.0) * x[1] * x[0] * x[0]; },
        [](const double* x, double* g) {
            const double d = x[0], c = x[1], coils = x[2];
            g[0] = std::pow(c, 3) * coils / (71785.0 * std::pow(d, 4)) - 1.0;
            // The first denominator is 12566 * d^3 * (c - d), so it is positive only where the
            // coil diameter exceeds the wire diameter.
            g[1] = 1.0 - (4.0 * c * c - d * c) / (12566.0 * (c * std::pow(d, 3) - std::pow(d, 4))) -
                   1.0 / (5108.0 * d * d);
            // A lower limit on a quantity, hence the ratio minus 1. At the start it is 14.045 /
            // 2.5 - 1 = 4.618, while g[0] is about -0.83, so the start is infeasible through the
            // first constraint.
            g[2] = 140.45 * d / (c * c * coils) - 1.0;
            g[3] = 1.0 - (d + c) / 1.5;
        });
    // Golinski's speed reducer.
    add(
        "speed_reducer", 7, 11, 0, {2.6, 0.7, 17, 7.3, 7.3, 2.9, 5.0},
        {3.6, 0.8, 28, 8.3, 8.3, 3.9, 5.5}, {3, 0.75, 20, 8, 8, 3.5, 5.2},
        {3.5, 0.69999999999999996, 17, 7.2999999999999998, 7.7153199114782449, 3.3502146660964476,
         5.2866544649802218},
        2994.4710661468202,
        [](const double* x) {
            return 0.7854 * x[0] * x[1] * x[1] * (3.3333 * x[2] * x[2] + 14.9334 * x[2] - 43.0934) -
                   1.508 * x[0] * (x[5] * x[5] + x[6] * x[6]) +
                   7.4777 * (std::pow(x[5], 3) + std::pow(x[6], 3)) +
                   0.7854 * (x[3] * x[5] * x[5] + x[4] * x[6] * x[6]);
        },
        [](const double* x, double* g) {
            // All eleven constraints have the form 1 minus usage, so 0 means fully used. For this
            // one the solution gives 27 / 29.155, a slack of about 0.074. The positive lower
            // bounds of the box keep the divisors from vanishing.
            g[0] = 1.0 - 27.0 / (x[0] * x[1] * x[1] * x[2]);
            g[1] = 1.0 - 397.5 / (x[0] * x[1] * x[1] * x[2] * x[2]);
            g[2] = 1.0 - 1.93 * std::pow(x[3], 3) / (x[1] * x[2] * std::pow(x[5], 4));
            g[3] = 1.0 - 1.93 * std::pow(x[4], 3) / (x[1] * x[2] * std::pow(x[6], 4));
            // At the solution the root is about 4136.3 and so is 110 * x[5]^3, so this limit fixes
            // x[5]. The next constraint has the same form for x[4] and x[6].
            g[4] = 1.0 - std::sqrt(std::pow(745.0 * x[3] / (x[1] * x[2]), 2) + 16.9e6) /
                             (110.0 * std::pow(x[5], 3));
            g[5] = 1.0 - std::sqrt(std::pow(745.0 * x[4] / (x[1] * x[2]), 2) + 157.5e6) /
                             (85.0 * std::pow(x[6], 3));
            g[6] = 1.0 - x[1] * x[2] / 40.0;
            // Together with the next line this keeps x[0] / x[1] between 5 and 12. The lower end
            // is active at the solution: 3.5 / 0.7 = 5.
            g[7] = 1.0 - 5.0 * x[1] / x[0];
            g[8] = 1.0 - x[0] / (12.0 * x[1]);
            g[9] = 1.0 - (1.5 * x[5] + 1.9) / x[3];
            // Active at the solution, where 1.1 * 5.28665 + 1.9 = 7.7153 equals x[4]. This ties
            // x[4] to x[6], while x[3] rests on its lower bound 7.3.
            g[10] = 1.0 - (1.1 * x[6] + 1.9) / x[4];
        });
    // Three-bar truss: cross sections of the outer and the middle bar.
    add(
        "three_bar_truss", 2, 3, 0, {0, 0}, {1, 1}, {0.5, 0.5},
        {0.7886751342300562, 0.4082482914955507}, 263.89584337646841,
        [](const double* x) { return 100.0 * (2.0 * std::sqrt(2.0) * x[0] + x[1]); },
        [](const double* x, double* g) {
            const double r2 = std::sqrt(2.0);
            // Common divisor of the first two constraints. It factors into x[0] * (r2 * x[0] + 2 *
            // x[1]), so it vanishes when x[0] is 0.
            const double denominator = r2 * x[0] * x[0] + 2.0 * x[0] * x[1];
            // The only active constraint at the solution: numerator sum and denominator are both
            // about 1.5236, so 2 - 2 * 1 = 0. The other two have slacks of about 1.464 and 0.536.
            g[0] = 2.0 - 2.0 * (r2 * x[0] + x[1]) / denominator;
            g[1] = 2.0 - 2.0 * x[1] / denominator;
            g[2] = 2.0 - 2.0 / (r2 * x[1] + x[0]);
        });
    return p;
}

// Both sets: what the benchmark runs.
inline std::vector<Problem> benchmarkProblems() {
    std::vector<Problem> all = problems();
    // The temporary vector lives until the loop ends, so its elements can be moved out instead of
    // copying their vectors and callables. Order is kept, with the first table in front.
    for (Problem& p : moreProblems()) all.push_back(std::move(p));
    return all;
}

// Largest violation of the problem's constraints and bounds at x.
inline double violation(const Problem& p, const double* x) {
    // Holds at least one element, so the buffer is never empty even for a problem without
    // constraints.
    std::vector<double> g(p.m > 0 ? p.m : 1);
    if (p.m > 0) p.g(x, g.data());
    // Starting at 0 makes this the result for a feasible point. Slack is not reported, because
    // negative candidates lose against 0.
    double worst = 0.0;
    // An equality counts its deviation in either direction, an inequality only when it is
    // negative. For hs032 the values g = (0.2, -0.5) give candidates 0.2 and 0.5, so the result is
    // 0.5, while (0.2, 0.5) gives 0.2.
    for (int j = 0; j < p.m; ++j) worst = std::max(worst, j < p.me ? std::fabs(g[j]) : -g[j]);
    // Bounds count like constraints, in the units of the variable. With a box of [0, 10], x = 10.3
    // gives -10.3 for the lower side and 0.3 for the upper one, so 0.3 remains.
    for (int i = 0; i < p.n; ++i) {
        worst = std::max(worst, p.low[i] - x[i]);
        worst = std::max(worst, x[i] - p.high[i]);
    }
    // An absolute, unscaled maximum: a miss of 0.01 weighs the same in a constraint of size 1 as
    // in one of size 100000. Rounding can leave a tiny positive value even at a stored solution,
    // so compare with a tolerance rather than with 0.
    return worst;
}

}  // namespace hs

#endif
