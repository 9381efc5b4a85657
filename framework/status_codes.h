#ifndef VARNO_FRAMEWORK_STATUS_CODES_H
#define VARNO_FRAMEWORK_STATUS_CODES_H

// One code space for the whole library:
//   2 .. 8, 11 .. 15  problem, constraints and variables (3 also for per-variable setters)
//   9, 10, 16, 17, 84 reports shared by all methods
//   18 .. 24 differential evolution, 25 .. 34 self-adaptive evolution,
//   35 .. 43 simulated annealing, 44 .. 63 NLPQL, 64 .. 74 ARM, 75 .. 83 mixed-integer method
//   87 .. 89 mixed-integer method: its working directory and its files (89 unused)
// The mixed-integer method reports a failed allocation with its own 81 (same message), which it
// has always used; every other method reports 84.
constexpr int kStatusOk = 0;
constexpr int kStatusInvalidCaller = 9;
constexpr int kStatusInvalidProblem = 10;
constexpr int kStatusInterrupted = 16;
constexpr int kStatusTimeLimit = 17;
// Memory ran out during a run: what the run held is released and the run ends.
constexpr int kStatusMemoryAllocationFailure = 84;

// Messages of the shared reports.
constexpr const char* kMessageInvalidCaller = "Invalid method caller";
constexpr const char* kMessageInvalidProblem = "Invalid problem definition";
constexpr const char* kMessageInterrupted = "Interrupted";
constexpr const char* kMessageTimeLimit = "Time limit exceeded";
constexpr const char* kMessageMemoryAllocationFailure = "Memory allocation failure";
// Per-variable setters answer an index outside 0 .. n-1 with code 3 and this message.
constexpr const char* kMessageInvalidVariableIndex = "Invalid variable index %d";

#endif
