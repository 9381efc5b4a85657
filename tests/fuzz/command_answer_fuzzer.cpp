// The answer of the external evaluation program: any bytes as its standard output. Whatever it
// prints, every response is either failed or a number that is not NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "varno/command_evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varno::cli;
    static const CommandEvaluator evaluator = [] {
        ProblemSpec spec;
        spec.variables.resize(1);
        spec.variables[0].name = "x";
        spec.objective = "f";
        spec.constraints.resize(2);
        spec.constraints[0].name = "g";
        spec.constraints[1].name = "h";
        spec.command = {"true"};
        return CommandEvaluator(spec, 0.0);
    }();
    Responses responses;
    responses.values.assign(3, 0.0);
    responses.valid.assign(3, 1);
    evaluator.readAnswer(std::string(reinterpret_cast<const char*>(data), size), responses);
    for (std::size_t r = 0; r < responses.values.size(); ++r)
        if (responses.valid[r] && std::isnan(responses.values[r])) std::abort();
    return 0;
}
