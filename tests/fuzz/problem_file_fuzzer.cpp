// The runner's problem file: any bytes as the file. A file is either refused with a
// ProblemFileError or a FormulaError naming what was wrong, or it gives a problem the library
// accepts and formulas that evaluate; any other exception, crash or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "problem/OptOptimizationProblem.h"
#include "varno/formula_evaluator.h"
#include "varno/problem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varno::cli;
    static const std::string path = fuzz::scratchFile("problem.json");
    fuzz::writeFile(path, data, size);
    ProblemSpec spec;
    std::unique_ptr<OptOptimizationProblem> problem;
    try {
        spec = loadProblemFile(path);
        problem.reset(spec.createProblem());
    } catch (const ProblemFileError&) {
        return 0;
    }
    if (!problem) std::abort();
    if (spec.usesCommand()) return 0;

    std::unique_ptr<FormulaEvaluator> evaluator;
    try {
        evaluator = std::make_unique<FormulaEvaluator>(spec, 1);
    } catch (const FormulaError&) {
        return 0;
    }
    // One design at the lower corner (a list's first value, a string's first entry).
    Design design;
    for (const VariableSpec& v : spec.variables) {
        const bool isList = v.kind == VariableKind::List && !v.values.empty();
        design.numbers.push_back(isList ? v.values.front() : v.low);
        design.strings.push_back(v.kind == VariableKind::String && !v.strings.empty()
                                     ? v.strings.front().c_str()
                                     : nullptr);
    }
    Responses responses;
    responses.values.assign(spec.constraints.size() + 1, 0.0);
    responses.valid.assign(spec.constraints.size() + 1, 0);
    evaluator->evaluate(design, responses, 0);
    return 0;
}
