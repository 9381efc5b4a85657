/*
 * Turns a HostProblem into the numbered argument objects of one bridge call, all made by the given
 * kernel. Inputs are copied from the problem, while the result arrays start at a marker value, so
 * a test can tell whether the bridge wrote them.
 */
#include "host_call.h"

#include <algorithm>

int HostProblem::q() const { return static_cast<int>(std::count(kinds.begin(), kinds.end(), 0)); }

HostCall::HostCall(standin::Kernel& k, const HostProblem& p) : kernel(k), args(24, nullptr) {
    const std::size_t n = p.lower.size();
    const std::size_t m0 = p.kinds.size();
    // Unused cells of a result rtable start at a value no result has.
    constexpr double kUnset = -12345.0;
    // Three leading cells at -1, then one kind per constraint value: kinds {1, 0} give {-1, -1,
    // -1, 1, 0}.
    std::vector<std::int64_t> work(3 + m0, -1);
    std::copy(p.kinds.begin(), p.kinds.end(), work.begin() + 3);

    args[1] = k.integer(static_cast<std::int64_t>(n));
    args[2] = k.procedure("objective", p.objective);
    args[3] = k.integer(static_cast<std::int64_t>(m0));
    args[4] = k.procedure("constraints", p.constraints);
    args[5] = k.floatRtable(p.lower);
    args[6] = k.floatRtable(p.upper);
    args[7] = k.integer(p.timeLimit);
    args[8] = k.integer(p.maximumNumberOfIterations);
    args[9] = k.integer(p.mode);
    // Sized by the problem: without constraint values, the m0 arrays are empty.
    args[10] = k.floatRtable(std::vector<double>(n, 0.0));
    args[11] = k.floatRtable(std::vector<double>(m0, 0.0));
    args[12] = k.integerRtable(work);
    args[13] = k.floatRtable({0.0});
    args[14] = k.floatRtable(std::vector<double>(n, kUnset));
    args[15] = k.floatRtable(std::vector<double>(m0, kUnset));
    args[16] = k.integer(p.populationSize);
    args[17] = k.integer(0);
    args[18] = k.floatRtable(std::vector<double>(n, kUnset));
    args[19] = k.floatRtable(std::vector<double>(m0, kUnset));
    args[20] = k.floatRtable({kUnset});
    args[21] = k.name("best");
    args[22] = k.integer(p.q());
    args[23] = k.real(p.stoppingStepwidth);
}
