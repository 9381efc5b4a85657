#include "varno/formula_evaluator.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>

namespace varno::cli {

FormulaEvaluator::FormulaEvaluator(const ProblemSpec& spec, int count) {
    std::vector<std::pair<std::string, std::string>> formulas;  // where, formula
    formulas.emplace_back("objective", spec.objective);
    for (std::size_t j = 0; j < spec.constraints.size(); ++j)
        formulas.emplace_back("constraints[" + std::to_string(j) + "].formula (" +
                                  spec.constraints[j].name + ")",
                              spec.constraints[j].formula);

    workers.resize(count > 0 ? count : 1);
    for (Worker& worker : workers) {
        worker.variables.assign(spec.variables.size(), 0.0);
        for (const auto& [where, formula] : formulas) {
            auto parser = std::make_unique<mu::Parser>();
            try {
                for (std::size_t i = 0; i < spec.variables.size(); ++i)
                    parser->DefineVar(spec.variables[i].name, &worker.variables[i]);
                parser->SetExpr(formula);
                // Parsing is lazy: evaluate once so that unknown names and syntax errors show
                // before the run starts.
                parser->Eval();
            } catch (const mu::Parser::exception_type& error) {
                throw FormulaError(where + ": " + error.GetMsg() + " (at position " +
                                   std::to_string(error.GetPos()) + " of \"" + formula + "\")");
            }
            worker.formulas.push_back(std::move(parser));
        }
    }
}

FormulaEvaluator::~FormulaEvaluator() = default;

void FormulaEvaluator::evaluate(const Design& design, Responses& responses, int index) {
    Worker& worker = workers[index];
    // Copy in place: the parsers hold pointers into this storage.
    std::copy(design.numbers.begin(), design.numbers.end(), worker.variables.begin());
    for (std::size_t r = 0; r < worker.formulas.size(); ++r) {
        try {
            const double value = worker.formulas[r]->Eval();
            responses.values[r] = value;
            responses.valid[r] = std::isnan(value) ? 0 : 1;
        } catch (const mu::Parser::exception_type&) {
            responses.valid[r] = 0;
        }
    }
}

}  // namespace varno::cli
