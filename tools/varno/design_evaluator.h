#ifndef VARNO_TOOLS_DESIGN_EVALUATOR_H
#define VARNO_TOOLS_DESIGN_EVALUATOR_H

#include <string>
#include <vector>

namespace varno::cli {

// One design in the runner's terms: a number per variable (a string variable's number is its
// index in the problem file's list) and, for string variables, the string itself.
struct Design {
    std::vector<double> numbers;
    std::vector<const char*> strings;  // null for other kinds
};

// The responses of one design: response 0 the objective, then one per constraint; a false
// `valid` marks a failed response.
struct Responses {
    std::vector<double> values;
    std::vector<char> valid;
    std::string failure;  // why the evaluation failed as a whole, when it did
    void fail() { valid.assign(valid.size(), 0); }
};

// Computes the responses of single designs. evaluate may run on several threads at once with
// different `worker` numbers (0 .. workers - 1); each worker has state of its own.
class DesignEvaluator {
   public:
    virtual ~DesignEvaluator() {}
    virtual void evaluate(const Design& design, Responses& responses, int worker) = 0;
};

}  // namespace varno::cli

#endif
