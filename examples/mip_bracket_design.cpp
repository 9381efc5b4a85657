// Designing a bracket with the mixed-integer method: a material chosen by name, a whole number
// of bolts, a plate thickness sold in steps of 0.5 mm and a free width. The cheapest bracket
// that carries the load wins.
//
// The method works in the variables' own units, so the callback reads an int, a string and
// doubles from the batch. It keeps its reports and state in a working directory; this program
// gives it a fresh temporary folder of its own.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/OptMethodCaller.h"
#include "methods/mip/OptMethodMIP.h"
#include "problem/OptMethodConstr.h"
#include "problem/OptMethodVar.h"
#include "problem/OptOptimizationProblem.h"

namespace {

struct Material {
    const char* name;
    double pricePerVolume;  // per mm^3
    double strength;        // load per mm^2 of section
};
const Material kMaterials[] = {
    {"aluminium", 0.020, 9.0}, {"steel", 0.012, 14.0}, {"titanium", 0.090, 30.0}};

const Material& materialNamed(const char* name) {
    for (const Material& m : kMaterials)
        if (std::strcmp(m.name, name) == 0) return m;
    return kMaterials[0];
}

// Variables: 0 material (string), 1 bolts (integer), 2 thickness in mm (stepped), 3 width in
// mm (continuous). Response 0 is the cost, response 1 the load the bracket carries.
class BracketCaller : public OptMethodCaller {
   public:
    int evaluate(OptMethodBatch* batch) override {
        for (int d = 0; d < batch->getNumberOfDesigns(); ++d) {
            const Material& m = materialNamed(batch->stringValue(0, d));
            const int bolts = *batch->intValue(1, d);
            const double thickness = *batch->doubleValue(2, d);
            const double width = *batch->doubleValue(3, d);
            const double length = 80.0;
            *batch->responseValue(0, d) =
                m.pricePerVolume * thickness * width * length + 0.8 * bolts;
            // Each bolt spreads the load; the section carries it.
            *batch->responseValue(1, d) =
                m.strength * thickness * width * (1.0 - std::exp(-0.6 * bolts));
        }
        return 0;
    }
    int evaluateGradients(OptMethodBatch*) override { return 1; }
};

}  // namespace

int main() {
    std::string directory =
        (std::filesystem::temp_directory_path() / "varno_mip_example_XXXXXX").string();
    if (mkdtemp(&directory[0]) == nullptr) return 1;

    OptOptimizationProblem* problem = createOptimizationProblem(4, 1);
    char* names[] = {const_cast<char*>("steel"), const_cast<char*>("aluminium"),
                     const_cast<char*>("titanium")};
    problem->setVariable(0, createOptMethodVarString(3, names, names[0]));
    problem->setVariable(1, createOptMethodVarInt(1, 8, 4, false));
    problem->setVariable(2, createOptMethodVarDoubleStepped(1.0, 6.0, 0.5, 3.0, false));
    problem->setVariable(3, createOptMethodVarDoubleLowHigh(10.0, 60.0, 40.0));
    problem->setConstraint(0, createOptMethodLowConstraint(1500.0));  // load to carry

    BracketCaller caller;
    OptMethodMIP* method = createOptMethodMIP(&caller, problem);
    method->setLogFile(stdout);
    method->setWorkingDirectory(directory.c_str());
    method->setMaximumNumberOfIterations(50);
    method->setMaximumNumberOfSqpIterations(30);
    const int status = method->run();

    OptMethodBatch* best = method->getResult();
    caller.evaluate(best);
    std::printf("status %d after %d batches\n", status, method->getNumberOfIterations());
    std::printf("material %s, %d bolts, thickness %.1f mm, width %.2f mm: cost %.2f, load %.1f\n",
                best->stringValue(0, 0), *best->intValue(1, 0), *best->doubleValue(2, 0),
                *best->doubleValue(3, 0), *best->responseValue(0, 0), *best->responseValue(1, 0));

    delete method;
    delete problem;
    std::filesystem::remove_all(directory);
    return status == 80 ? 0 : 1;
}
