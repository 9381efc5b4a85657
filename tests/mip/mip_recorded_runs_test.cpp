// Whole runs of the MIP method on the proof and hard sets under parameter sets that reach every
// phase of the search, recorded once and pinned bit for bit: every evaluated design, the status,
// the result, the log, the lines on standard output and the bytes of the files the run leaves
// in its working directory must never change, whatever is done to the solver's structure. A
// failure prints the record the run now gives.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mip_hard_cases.h"
#include "mip_proof_cases.h"
#include "mip_temp_dir.h"
#include "support/run_fingerprint.h"

namespace {

using mip_proof::ProofCase;

// Both run() and the rows of kRecorded fill this by position, and describe() prints the members in
// the same order, so a new or moved member has to change in all three places.
struct Recorded {
    std::string name;  // problem/parameters
    int status;
    int evaluations;
    // Depends on the order of evaluation as well as on the values, so the same designs visited in
    // another sequence count as a change.
    std::uint64_t designs;  // every evaluated design, in order
    // Kept apart from the designs hash so that a failure shows whether the path of the search
    // moved or only what it reported. The four DiscreteSpring rows, for instance, share one value
    // here although their designs hashes show three different paths.
    std::uint64_t outputs;  // standard output, the result, the log and the files left behind
};

// A plain function pointer is enough because the lambdas below capture nothing; one with a capture
// would not convert. The name ends up in the record's name and in the name of the run's directory.
struct ParameterSet {
    const char* name;
    void (*apply)(OptMethodMIP*);
};

// The default search (relaxed start, rounding, neighbourhood and line search), the quadratic
// model with mixed entries, the fixed start, and a short SQP limit that fails subproblems and
// sends the search through the feasibility phase and the candidates of the rounding.
const ParameterSet kParameterSets[] = {
    {"default", [](OptMethodMIP*) {}},
    {"model",
     [](OptMethodMIP* m) {
         m->setQuadraticModel(true);
         m->setMixedDerivatives(true);
     }},
    {"fixed start", [](OptMethodMIP* m) { m->setRelaxedStart(false); }},
    {"short subproblems",
     [](OptMethodMIP* m) {
         // Replaces the limit of 50 that run() sets, which works only because run() applies the
         // parameter set last.
         m->setMaximumNumberOfSqpIterations(1);
         m->setNonRelaxableNeighbours(false);
         m->setCacheSubproblems(false);
         m->setGradientMethod(1);
     }},
};

// Problems that reach what the two sets do not: the feasibility phase, once finding a feasible
// point and once shortening its step until it gives up, and the enumerated rounding candidates.
std::vector<ProofCase> phaseProblems() {
    // Two variables with the sum x0 + x1 as the constrained response. Both start at 0, where the
    // sum is 0 and the constraint is violated for either value of needed, so the search cannot
    // begin from a feasible design.
    auto feasibility = [](const char* name, double needed) {
        return ProofCase{name,
                         2,
                         1,
                         [needed](OptOptimizationProblem* p) {
                             // The capture of needed is by value because this lambda is stored in
                             // the ProofCase and called after the helper has returned.
                             p->setVariable(0, createOptMethodVarInt(0, 10, 0, false));
                             p->setVariable(
                                 1, createOptMethodVarDoubleStepped(0.0, 1.0, 0.5, 0.0, true));
                             p->setConstraint(0, createOptMethodLowConstraint(needed));
                         },
                         [](const MipDesign& x) {
                             // The objective comes first and the constraint's response second.
                             // Without the constraint the minimum is 0 at x = (7, 0).
                             return MipResponses{(x[0] - 7) * (x[0] - 7) + x[1], x[0] + x[1]};
                         },
                         nullptr,
                         nullptr};
    };
    // The sum can reach at most 10 + 1 = 11. A bound of 6 is therefore attainable, and the minimum
    // (7, 0) meets it with 7, while a bound of 20 is out of reach and the run has to end with
    // status 82. Both fixed start rows stop with that status after a single evaluation.
    return {feasibility("FeasibilityPhaseFinds", 6.0),
            feasibility("FeasibilityPhaseGivesUp", 20.0),
            {"RoundingCandidates", 1, 1,
             [](OptOptimizationProblem* p) {
                 // The objective is lowest at 1.2 but the constraint asks for at least 1.4, so the
                 // relaxed optimum is 1.4. Its nearest step, 1, violates the constraint; the step
                 // above, 2, is feasible with objective 0.64. Rounding to the nearest value is
                 // thus not enough here.
                 p->setVariable(0, createOptMethodVarDoubleStepped(0.0, 3.0, 1.0, 0.0, true));
                 p->setConstraint(0, createOptMethodLowConstraint(1.4));
             },
             [](const MipDesign& x) {
                 return MipResponses{(x[0] - 1.2) * (x[0] - 1.2), x[0]};
             },
             nullptr, nullptr}};
}

// Leaves the evaluation to the base class and hashes the designs which that call appended to the
// inherited list, so recording does not influence the run.
class DesignRecorder : public MipTestCaller {
   public:
    using MipTestCaller::MipTestCaller;
    int evaluate(OptMethodBatch* batch) override {
        // Taken before the base call, so that the loop below starts at the first design of this
        // batch. Each design then enters the hash once, however many designs a batch holds.
        const size_t first = designs.size();
        const int r = MipTestCaller::evaluate(batch);
        for (size_t k = first; k < designs.size(); ++k) {
            for (double v : designs[k]) hash.value(v);
        }
        return r;
    }
    // Read by run() once the method has finished; every later evaluation would change it.
    fingerprint::Hash hash;
};

// The length goes in first to mark where a text ends. Without it the pair "ab", "c" would give the
// same bytes as "a", "bc", and text moving from one output to the next would go unnoticed.
void hashText(const std::string& text, fingerprint::Hash& into) {
    into.value(text.size());
    into.bytes(text.data(), text.size());
}

// The bytes of a file; empty when it does not exist.
std::string contents(const std::filesystem::path& path) {
    // If the file cannot be opened the stream iterators compare equal at once and the result is an
    // empty string. Binary mode keeps the bytes free of line-end translation.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Performs one complete run with its own problem, caller, method and directory, then condenses it
// into a record. The settings go from general to specific: the common limits, then the problem's
// own configuration, then the parameter set, each able to override the one before.
Recorded run(const ProofCase& c, const ParameterSet& parameters) {
    namespace fs = std::filesystem;
    // Each pairing of problem and parameter set gets its own directory, for example
    // "GearTrain-fixed start", so a file left by one run cannot be read as the output of another.
    const fs::path dir = fs::current_path() / (std::string(c.name) + "-" + parameters.name);
    fs::create_directory(dir);
    OptOptimizationProblem* problem = createOptimizationProblem(c.n, c.m);
    c.build(problem);
    DesignRecorder caller(dynamic_cast<OptOptimizationProblemImpl*>(problem), c.function);
    OptMethodMIP* method = createOptMethodMIP(&caller, problem);
    // Lies beside the working directory, not in it, as "GearTrain-fixed start.log" does, and so
    // stays apart from the files the method writes there.
    const fs::path logPath = dir.string() + ".log";
    FILE* log = std::fopen(logPath.c_str(), "w");
    method->setLogFile(log);
    method->setWorkingDirectory(dir.c_str());
    method->setMaximumNumberOfIterations(100);
    method->setMaximumNumberOfSqpIterations(50);
    // Optional: the problems of phaseProblems() leave this callback null.
    if (c.configure) c.configure(method);
    parameters.apply(method);
    // The QP solver's diagnostic lines on standard output belong to the record.
    std::fflush(stdout);
    // The flush above matters: text still buffered from before would otherwise be written into the
    // capture and alter the outputs hash.
    testing::internal::CaptureStdout();
    const int status = method->run();
    // Writes out what the run left in the buffer while standard output is still redirected, so it
    // counts as part of this run.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The outputs member stays 0 until the log and the files have been hashed below.
    Recorded r{std::string(c.name) + "/" + parameters.name, status, caller.evaluations,
               caller.hash.get(), 0};
    // Closing writes the buffered end of the log to disk; contents() reads the file back by its
    // path and would otherwise miss that part.
    std::fclose(log);
    fingerprint::Hash outputs;
    hashText(printed, outputs);
    // Fetched and read while the method still exists, since it is deleted further down.
    OptMethodBatch* result = method->getResult();
    // The sequence printed text, result, log, files is part of the hash. Changing it would
    // invalidate every recorded outputs value even if the solver behaved the same.
    for (int i = 0; i < c.n; ++i) outputs.value(caller.readValue(result, i, 0));
    hashText(contents(logPath), outputs);
    for (const char* file : {".SQPSTAT", "IterateOut.out", "SQP_Info.out"}) {
        // With the name hashed too, the same bytes moving from one file to another change the
        // record. A missing file contributes its name and a length of 0, exactly as an empty one
        // does.
        hashText(file, outputs);
        hashText(contents(dir / file), outputs);
    }
    r.outputs = outputs.get();
    // The method was created on the problem and the caller, so it goes before both; the caller is
    // a local and lives until the return.
    delete method;
    delete problem;
    return r;
}

// Formats a record in the syntax of a kRecorded row, so the line from a failure message can be put
// into the table as it is.
std::string describe(const Recorded& r) {
    char line[200];
    // The hashes are padded to 16 hexadecimal digits, which keeps leading zeros as in
    // 0x06ed56be5eac1419. A name too long for the buffer is cut off, not written past its end.
    std::snprintf(line, sizeof line, "{\"%s\", %d, %d, 0x%016" PRIx64 "ULL, 0x%016" PRIx64 "ULL},",
                  r.name.c_str(), r.status, r.evaluations, r.designs, r.outputs);
    return line;
}

// Recorded with the solver as it was before its search was split into phase objects.
const std::vector<Recorded> kRecorded = {
    {"IntegersWithCoupling/default", 80, 94, 0x2b0de188f18fe91aULL, 0x969d4da883371b20ULL},
    {"IntegersWithCoupling/model", 80, 149, 0x7c7bb7b0d0abd00fULL, 0x84be194a453e5e63ULL},
    {"IntegersWithCoupling/fixed start", 80, 94, 0x2b0de188f18fe91aULL, 0x969d4da883371b20ULL},
    {"IntegersWithCoupling/short subproblems", 80, 41, 0xf64b7fcb28796b39ULL,
     0x6f8a36056706e2c6ULL},
    {"SteppedReal/default", 80, 41, 0x26b81d4b5883ffb9ULL, 0x2b8756d82460d5d7ULL},
    {"SteppedReal/model", 80, 45, 0xb49ddce8a5565301ULL, 0xcca75ebaddeca8d7ULL},
    {"SteppedReal/fixed start", 80, 41, 0x26b81d4b5883ffb9ULL, 0x2b8756d82460d5d7ULL},
    {"SteppedReal/short subproblems", 80, 43, 0x172ee8ad8a8d5c08ULL, 0x06ed56be5eac1419ULL},
    {"ListOfReals/default", 80, 40, 0x9efb853ef3398a62ULL, 0x85484fde776d9ebbULL},
    {"ListOfReals/model", 80, 48, 0x6b7a8f627eadd1d4ULL, 0xd7dce61b64d8e747ULL},
    {"ListOfReals/fixed start", 80, 40, 0x9efb853ef3398a62ULL, 0x85484fde776d9ebbULL},
    {"ListOfReals/short subproblems", 80, 27, 0xb6c36a43f932b7f2ULL, 0xef1719978d801db3ULL},
    {"StringMaterial/default", 80, 39, 0x15eef4dc261d5807ULL, 0x27ea279cbcb63710ULL},
    {"StringMaterial/model", 80, 81, 0x7b1c82e8cb614e02ULL, 0xf00d1b34a0d07ed4ULL},
    {"StringMaterial/fixed start", 80, 39, 0x15eef4dc261d5807ULL, 0x27ea279cbcb63710ULL},
    {"StringMaterial/short subproblems", 80, 8, 0xdf3116e9fa749cf1ULL, 0x221c075a66c9c7c8ULL},
    {"RelaxableSteppedWithInteger/default", 80, 72, 0x54227bcba50404b3ULL, 0xe99ea199722f3b96ULL},
    {"RelaxableSteppedWithInteger/model", 80, 106, 0x76c05dadcfe50860ULL, 0xda8cdae804712a88ULL},
    {"RelaxableSteppedWithInteger/fixed start", 80, 58, 0x38f3610622661841ULL,
     0x0f83d9c916db6db2ULL},
    {"RelaxableSteppedWithInteger/short subproblems", 80, 71, 0xc359ce5feb847499ULL,
     0xec7fd6ced77dbe81ULL},
    {"RelaxableListIntegerAndSlack/default", 80, 56, 0xd5498d5a32f6ab50ULL, 0x1f9fb85916166fdbULL},
    {"RelaxableListIntegerAndSlack/model", 80, 107, 0x0f91ee1f3dcec524ULL, 0xd286d094bf8209d9ULL},
    {"RelaxableListIntegerAndSlack/fixed start", 80, 23, 0x58c325df4d13cfeaULL,
     0x4d41d9730b25e807ULL},
    {"RelaxableListIntegerAndSlack/short subproblems", 82, 58, 0x70cc10daa8ea7124ULL,
     0xaa55c087c7410789ULL},
    {"RelaxableInteger/default", 80, 78, 0xbd86fdbceda0840aULL, 0x68ab650fc1fa97e5ULL},
    {"RelaxableInteger/model", 80, 78, 0xbd86fdbceda0840aULL, 0x68ab650fc1fa97e5ULL},
    {"RelaxableInteger/fixed start", 80, 65, 0x4a1844d4849b3e11ULL, 0x5d36dcbac4d79ffeULL},
    {"RelaxableInteger/short subproblems", 80, 46, 0xa6dd357d0942ec3aULL, 0x11fe08088a8085efULL},
    {"IntegersWithQuadraticModel/default", 80, 145, 0x976deca2516956e0ULL, 0x34200654fa9e9831ULL},
    {"IntegersWithQuadraticModel/model", 80, 145, 0x976deca2516956e0ULL, 0x34200654fa9e9831ULL},
    {"IntegersWithQuadraticModel/fixed start", 80, 145, 0x976deca2516956e0ULL,
     0x34200654fa9e9831ULL},
    {"IntegersWithQuadraticModel/short subproblems", 80, 75, 0x20ce03af873fe014ULL,
     0x369efed42d9ef0edULL},
    {"TwoStringsAndAnInteger/default", 80, 160, 0x27021b5dae0b8c68ULL, 0x4a8b391ddd3b70f1ULL},
    {"TwoStringsAndAnInteger/model", 80, 160, 0x27021b5dae0b8c68ULL, 0x4a8b391ddd3b70f1ULL},
    {"TwoStringsAndAnInteger/fixed start", 80, 160, 0x27021b5dae0b8c68ULL, 0x4a8b391ddd3b70f1ULL},
    {"TwoStringsAndAnInteger/short subproblems", 80, 267, 0xd4ec935162c3bcdfULL,
     0x1972d18413ae65a6ULL},
    {"GearTrain/default", 80, 43, 0x85c83fd9aa853f8eULL, 0x2aba189f8b077648ULL},
    {"GearTrain/model", 80, 152, 0x32c081c1e7dcf7a6ULL, 0x3496fd6fb611d9dfULL},
    {"GearTrain/fixed start", 80, 43, 0x85c83fd9aa853f8eULL, 0x2aba189f8b077648ULL},
    {"GearTrain/short subproblems", 80, 48, 0xafa4acd28708e717ULL, 0x2aba189f8b077648ULL},
    {"DiscreteSpring/default", 80, 24, 0x907371b51a637f9cULL, 0x591e95cdf0d127d5ULL},
    {"DiscreteSpring/model", 80, 52, 0x274fd1c75aa7be9dULL, 0x591e95cdf0d127d5ULL},
    {"DiscreteSpring/fixed start", 80, 24, 0x907371b51a637f9cULL, 0x591e95cdf0d127d5ULL},
    {"DiscreteSpring/short subproblems", 80, 28, 0x80f1bf1bda0ac701ULL, 0x591e95cdf0d127d5ULL},
    {"ProcessSynthesis/default", 80, 89, 0x8d8b5b939f34a0dbULL, 0x257f5d4f17846dc4ULL},
    {"ProcessSynthesis/model", 80, 89, 0x8d8b5b939f34a0dbULL, 0x257f5d4f17846dc4ULL},
    {"ProcessSynthesis/fixed start", 80, 89, 0x8d8b5b939f34a0dbULL, 0x257f5d4f17846dc4ULL},
    {"ProcessSynthesis/short subproblems", 80, 25, 0xfaf7f18516f33b46ULL, 0x8301c3a9533f362eULL},
    {"NonlinearKnapsack/default", 80, 33, 0x3b71cab74d76f3f5ULL, 0x98378093255250a5ULL},
    {"NonlinearKnapsack/model", 80, 115, 0xc68a7660739f0ecdULL, 0x98378093255250a5ULL},
    {"NonlinearKnapsack/fixed start", 80, 33, 0x3b71cab74d76f3f5ULL, 0x98378093255250a5ULL},
    {"NonlinearKnapsack/short subproblems", 80, 36, 0x5ac80b779ec73ba8ULL, 0x98378093255250a5ULL},
    {"DiscretePressureVessel/default", 80, 489, 0x155a390cfd85873eULL, 0x39540f46f2548ce9ULL},
    {"DiscretePressureVessel/model", 80, 761, 0xbf638e528fc80388ULL, 0xbbd2fae9ddc94356ULL},
    {"DiscretePressureVessel/fixed start", 80, 489, 0x155a390cfd85873eULL, 0x39540f46f2548ce9ULL},
    {"DiscretePressureVessel/short subproblems", 80, 67, 0xeb5e8ccea4e759b3ULL,
     0x4192572d4b882f15ULL},
    {"CorrelatedLattice/default", 80, 53, 0x08edeb638ac125f9ULL, 0x32d01e90ec91cdbaULL},
    {"CorrelatedLattice/model", 80, 77, 0x63792a05fe00cf65ULL, 0xff4e56e9f19d95c4ULL},
    {"CorrelatedLattice/fixed start", 80, 53, 0x08edeb638ac125f9ULL, 0x32d01e90ec91cdbaULL},
    {"CorrelatedLattice/short subproblems", 80, 59, 0xaabc155690467b21ULL, 0x32d01e90ec91cdbaULL},
    {"FeasibilityPhaseFinds/default", 80, 66, 0x1f3b9e34a26ad00fULL, 0xd5088d074a74893aULL},
    {"FeasibilityPhaseFinds/model", 80, 71, 0x9d1558904c954321ULL, 0x72389593de86426dULL},
    {"FeasibilityPhaseFinds/fixed start", 82, 1, 0x88201fb960ff6465ULL, 0x6b91ca5f220d0a36ULL},
    {"FeasibilityPhaseFinds/short subproblems", 80, 25, 0xcb25e5184fbe6076ULL,
     0x3e6797d046b01c29ULL},
    {"FeasibilityPhaseGivesUp/default", 82, 223, 0xacdeb2a43881e58eULL, 0xc1149cfd53f38699ULL},
    {"FeasibilityPhaseGivesUp/model", 82, 223, 0xacdeb2a43881e58eULL, 0xc1149cfd53f38699ULL},
    {"FeasibilityPhaseGivesUp/fixed start", 82, 1, 0x88201fb960ff6465ULL, 0x6b91ca5f220d0a36ULL},
    {"FeasibilityPhaseGivesUp/short subproblems", 82, 52, 0x9b2924d31b5191a8ULL,
     0xf02ff366879e64deULL},
    {"RoundingCandidates/default", 80, 11, 0xe9a53cd5131aef9bULL, 0x7c3e079c9447abdaULL},
    {"RoundingCandidates/model", 80, 11, 0xe9a53cd5131aef9bULL, 0x7c3e079c9447abdaULL},
    {"RoundingCandidates/fixed start", 82, 1, 0xa8c7f832281a39c5ULL, 0x2fca288e7c0a2d96ULL},
    {"RoundingCandidates/short subproblems", 80, 8, 0xd993c318ab19282aULL, 0x8bce0157715da599ULL},
};

class MipRecordedRuns : public MipTempDirTest {};

// Records are matched to rows by position, with the name as a cross-check. A problem inserted in
// the middle therefore shifts all rows after it, and each of them fails on its name until the
// table has the new rows in the same place.
TEST_F(MipRecordedRuns, RepeatTheirRecordedDesignsResultsLogsAndFiles) {
    std::vector<ProofCase> problems = mip_proof::proofCases();
    // Only the problem is taken; whether it reaches its optimum does not matter for a record.
    for (const mip_hard::HardCase& h : mip_hard::hardCases()) problems.push_back(h.problem);
    for (const ProofCase& c : phaseProblems()) problems.push_back(c);
    size_t next = 0;
    for (const ProofCase& c : problems) {
        for (const ParameterSet& parameters : kParameterSets) {
            const Recorded now = run(c, parameters);
            // Guards the index on the next line. With more runs than rows the test stops at the
            // first surplus run and prints its row.
            ASSERT_LT(next, kRecorded.size()) << "not recorded: " << describe(now);
            const Recorded& then = kRecorded[next++];
            // One combined check prints a single ready row per difference, and being non-fatal it
            // lets the remaining runs be compared too.
            EXPECT_TRUE(now.name == then.name && now.status == then.status &&
                        now.evaluations == then.evaluations && now.designs == then.designs &&
                        now.outputs == then.outputs)
                << "now " << describe(now);
        }
    }
    // Catches the opposite case, rows left over because a problem or parameter set was removed.
    EXPECT_EQ(next, kRecorded.size());
}

}  // namespace
