#ifndef VARNO_TESTS_BRIDGE_SUPPORT_HOST_CALL_H
#define VARNO_TESTS_BRIDGE_SUPPORT_HOST_CALL_H

#include <cstdint>
#include <vector>

#include "stand_in_kernel.h"

// What a host procedure wrapping the bridge would pass: a problem of n bounded reals with an
// objective procedure and a constraint procedure that writes m0 values (kind 0: equality,
// anything else: inequality, each meaning value <= 0).
struct HostProblem {
    std::vector<double> lower{-1.0, -1.0};
    std::vector<double> upper{1.0, 1.0};
    std::vector<std::int64_t> kinds;  // one per constraint value
    standin::Body objective = [](const standin::Arguments& a) {
        return a[0][0] * a[0][0] + a[0][1] * a[0][1];
    };
    standin::Body constraints = [](const standin::Arguments&) { return 0.0; };
    int timeLimit = 0;
    int maximumNumberOfIterations = 40;
    int mode = 0;  // 0 ordinary, 1 hardware-float
    int populationSize = 16;
    double stoppingStepwidth = 1e-4;

    int n() const { return static_cast<int>(lower.size()); }
    int m0() const { return static_cast<int>(kinds.size()); }
    int q() const;  // the number of zero kinds
};

// The argument sequence of one call, built in a kernel. args[k] may be replaced before the
// sequence is made, to pass a wrong kind of object.
struct HostCall {
    HostCall(standin::Kernel& kernel, const HostProblem& problem);

    standin::Kernel& kernel;
    std::vector<standin::Object*> args;  // args[1] .. args[23]; args[0] is unused

    // A fresh argument sequence of the current args.
    void* sequence() { return kernel.sequence({args.begin() + 1, args.end()}); }
    standin::Kernel::Outcome run(standin::EntryPoint entry) {
        return kernel.call(entry, sequence());
    }

    std::vector<double>& floats(int k) { return args[k]->floats; }
    std::vector<std::int64_t>& integers(int k) { return args[k]->integers; }
    // The value the bridge assigned to args[21], null before.
    standin::Object* assigned() const { return args[21]->value; }
};

#endif
