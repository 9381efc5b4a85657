#ifndef VARNO_TOOLS_FORMULA_EVALUATOR_H
#define VARNO_TOOLS_FORMULA_EVALUATOR_H

#include <memory>
#include <stdexcept>
#include <vector>

#include "varno/design_evaluator.h"
#include "varno/problem_file.h"

namespace mu {
class Parser;
}

namespace varno::cli {

class FormulaError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Evaluates the objective and constraint formulas of a problem file over the variable names.
// muparser objects are not thread-safe, so every worker has its own parsers and variables.
class FormulaEvaluator : public DesignEvaluator {
   public:
    // Compiles every formula once per worker; an unknown name or a syntax error throws a
    // FormulaError naming the formula, the token and its position.
    FormulaEvaluator(const ProblemSpec& spec, int workers);
    ~FormulaEvaluator() override;
    void evaluate(const Design& design, Responses& responses, int worker) override;

   private:
    struct Worker {
        std::vector<double> variables;
        std::vector<std::unique_ptr<mu::Parser>> formulas;  // objective first
    };
    std::vector<Worker> workers;
    std::vector<std::string> places;  // where each formula is in the file, objective first
};

}  // namespace varno::cli

#endif
