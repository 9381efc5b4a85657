/*
 * Compiles a problem's objective and constraint formulas with muParser and computes them for one
 * design at a time. The constructor gives each worker its own parsers, bound by address to that
 * worker's number array, so evaluate only overwrites the array and runs them. Formulas, places and
 * responses share one index: the objective is 0 and constraint j is j + 1.
 */
#include "varno/formula_evaluator.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>

namespace varno::cli {

FormulaEvaluator::FormulaEvaluator(const ProblemSpec& spec, int count) {
    std::vector<std::pair<std::string, std::string>> formulas;  // where, formula
    formulas.emplace_back("objective", spec.objective);
    for (std::size_t j = 0; j < spec.constraints.size(); ++j)
        formulas.emplace_back(
            "constraints[" + std::to_string(j) + "].formula (" + spec.constraints[j].name + ")",
            spec.constraints[j].formula);

    for (const auto& formula : formulas) places.push_back(formula.first);
    std::string knownNames;
    for (const VariableSpec& v : spec.variables)
        knownNames += (knownNames.empty() ? "" : ", ") + v.name;
    // A count of 0 or less still gives one worker. With 2 workers and 3 constraints, 2 * 4 = 8
    // parsers are built.
    workers.resize(count > 0 ? count : 1);
    for (Worker& worker : workers) {
        // Sized before DefineVar takes the elements' addresses: resizing the array later could
        // move it and leave the parsers with dangling pointers. The zeros are the input of the
        // trial Eval below, whose value is discarded.
        worker.variables.assign(spec.variables.size(), 0.0);
        for (const auto& [where, formula] : formulas) {
            auto parser = std::make_unique<mu::Parser>();
            for (std::size_t i = 0; i < spec.variables.size(); ++i) {
                try {
                    parser->DefineVar(spec.variables[i].name, &worker.variables[i]);
                } catch (const mu::Parser::exception_type& error) {
                    throw FormulaError("variables[" + std::to_string(i) + "].name: \"" +
                                       excerpt(spec.variables[i].name) +
                                       "\" cannot be a formula variable: it is reserved by the "
                                       "formula parser (" +
                                       error.GetMsg() + ")");
                }
            }
            try {
                parser->SetExpr(formula);
                // Parsing is lazy: evaluate once so that unknown names and syntax errors show
                // before the run starts.
                parser->Eval();
            } catch (const mu::Parser::exception_type& error) {
                const int position = error.GetPos();
                const std::string at =
                    position >= 0 ? " at position " + std::to_string(position) : std::string();
                const std::string quoted =
                    " of \"" +
                    excerpt(formula, position >= 0 ? static_cast<std::size_t>(position)
                                                   : std::string::npos) +
                    "\"";
                // The code muParser gives for a token it cannot identify; only this message lists
                // the variables.
                if (error.GetCode() == mu::ecUNASSIGNABLE_TOKEN)
                    throw FormulaError(where + ": unknown variable name \"" +
                                       excerpt(error.GetToken()) + "\"" + at + quoted +
                                       " (the variables: " + excerpt(knownNames) + ")");
                throw FormulaError(where + ": " + excerpt(error.GetMsg()) + " (" +
                                   (at.empty() ? "" : at.substr(1)) + quoted + ")");
            }
            worker.formulas.push_back(std::move(parser));
        }
    }
}

// Defaulted here, where mu::Parser is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
FormulaEvaluator::~FormulaEvaluator() = default;

// Threads running at once must pass different indexes, and values and valid must already hold one
// entry per formula.
void FormulaEvaluator::evaluate(const Design& design, Responses& responses, int index) {
    Worker& worker = workers[index];
    // Copy in place: the parsers hold pointers into this storage.
    std::copy(design.numbers.begin(), design.numbers.end(), worker.variables.begin());
    for (std::size_t r = 0; r < worker.formulas.size(); ++r) {
        try {
            const double value = worker.formulas[r]->Eval();
            responses.values[r] = value;
            // Only NaN fails a response; an infinite value counts as valid.
            responses.valid[r] = std::isnan(value) ? 0 : 1;
            if (std::isnan(value) && responses.failure.empty())
                responses.failure = places[r] + " is not a number for this design";
        } catch (const mu::Parser::exception_type& error) {
            // A parser that throws fails its own response only: the loop goes on, and values[r]
            // keeps what it held before.
            responses.valid[r] = 0;
            if (responses.failure.empty())
                responses.failure = places[r] + ": " + excerpt(error.GetMsg());
        }
    }
}

}  // namespace varno::cli
