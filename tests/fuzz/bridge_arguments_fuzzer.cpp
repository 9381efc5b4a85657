// The bridge's entry points as the host calls them, through the stand-in kernel: every
// argument may be the wrong kind of host object, and the integers, reals, bounds, constraint
// kinds and procedure results take arbitrary values. The bridge either raises a host error or
// runs; it never crashes, leaks or trips a sanitizer.
//
// Rtable sizes follow n and m0: the kernel's services do not tell the bridge an rtable's
// size, and the host procedure that wraps the call guarantees them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "bridge_library.h"
#include "fuzz_support.h"
#include "host_call.h"
#include "stand_in_kernel.h"

namespace {

using standin::Kernel;
using standin::Object;

// Runs stay short: small problems, few iterations and small populations. Huge sizes are the
// allocation-failure tests' business, not the argument checks'.
constexpr int kLargestDimension = 4;
constexpr std::int64_t kRunSizes[] = {-1, 0, 1, 2, 3, 4, 5, 8};
constexpr std::int64_t kIntegers[] = {0,          1,           -1,         2,
                                      3,          6,           2147483647, -2147483647 - 1,
                                      2147483648, -2147483649, 1LL << 40,  -(1LL << 62)};
constexpr double kReals[] = {0.0,   1.0,    -1.0,   1e-4, 0.5,      -0.5,
                             1e300, -1e300, 5e-324, NAN,  INFINITY, -INFINITY};

template <typename T, std::size_t N>
T pick(fuzz::Bytes& in, const T (&table)[N]) {
    return table[in.byte() % N];
}

// Rtables put in place of an argument are long enough for any argument slot.
constexpr std::size_t kReplacementLength = kLargestDimension + 3;

// A replacement for an argument: any kind of host object.
Object* anyObject(Kernel& kernel, fuzz::Bytes& in) {
    switch (in.byte() % 7) {
        case 0:
            return kernel.integer(pick(in, kIntegers));
        case 1:
            return kernel.real(pick(in, kReals));
        case 2:
            return kernel.name("other");
        case 3:
            return kernel.procedure("replacement", [](const standin::Arguments&) { return 1.0; });
        case 4:
            return kernel.floatRtable(std::vector<double>(kReplacementLength, 0.0));
        case 5:
            return kernel.integerRtable(std::vector<std::int64_t>(kReplacementLength, 0));
        default:
            return nullptr;  // keep the argument
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BridgeLibrary& bridge = bridgeLibrary();
    if (!bridge.error.empty()) std::abort();
    fuzz::Bytes in(data, size);

    HostProblem problem;
    const int n = in.byte() % (kLargestDimension + 1);
    const int m0 = in.byte() % (kLargestDimension + 1);
    problem.lower.assign(static_cast<std::size_t>(n), -1.0);
    problem.upper.assign(static_cast<std::size_t>(n), 1.0);
    for (int i = 0; i < n; ++i) {
        if (in.byte() % 4 == 0) problem.lower[i] = pick(in, kReals);
        if (in.byte() % 4 == 0) problem.upper[i] = pick(in, kReals);
    }
    for (int i = 0; i < m0; ++i)
        problem.kinds.push_back(in.byte() % 3 == 0 ? 0 : pick(in, kIntegers));
    const double objectiveShift = pick(in, kReals);
    const double constraintValue = pick(in, kReals);
    problem.objective = [objectiveShift](const standin::Arguments& a) {
        double f = objectiveShift;
        for (std::size_t i = 0; i < a[0].size; ++i) f += a[0][i] * a[0][i];
        return f;
    };
    problem.constraints = [constraintValue](const standin::Arguments& a) {
        if (a.count > 1)
            for (std::size_t j = 0; j < a[1].size; ++j) a[1][j] = constraintValue - a[0][0];
        return 0.0;
    };
    problem.timeLimit = static_cast<int>(in.byte() % 3) - 1;
    problem.maximumNumberOfIterations = static_cast<int>(pick(in, kRunSizes));
    problem.populationSize = static_cast<int>(pick(in, kRunSizes)) * 2;
    problem.mode = in.byte() % 2;
    problem.stoppingStepwidth = pick(in, kReals);

    Kernel kernel;
    HostCall call(kernel, problem);
    // The problem-size arguments stay consistent with the rtables; every other one may change.
    for (int k = 1; k < static_cast<int>(call.args.size()); ++k) {
        if (in.byte() % 8 != 0) continue;
        if (k == 1 || k == 3) continue;
        const bool runSize = k == 8 || k == 16;
        Object* replacement = runSize   ? kernel.integer(pick(in, kRunSizes))
                              : k == 22 ? kernel.integer(in.byte() % (m0 + 2))
                                        : anyObject(kernel, in);
        if (replacement != nullptr) call.args[k] = replacement;
    }
    call.run(in.byte() % 2 == 0 ? bridge.oneExperiment : bridge.ego);
    return 0;
}
