#ifndef VARNO_TOOLS_RUN_SETUP_H
#define VARNO_TOOLS_RUN_SETUP_H

// The steps of a run that a single run and every start of a multi-start run share.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "varno/method_log.h"
#include "varno/method_registry.h"
#include "varno/output_file.h"
#include "varno/problem_file.h"
#include "varno/runner.h"

class OptBaseMethod;

namespace varno::cli {

// A failure of the run that ends the program with a message.
class RunError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// A folder created for one run (mkdtemp: new, private to its owner) and removed with everything
// in it when the run is over.
class ScratchFolder {
   public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    const std::string& create();

   private:
    std::string path_;
};

// Gives a created method its log, time limit, seed (when it draws random numbers), working
// folder (when it keeps files) and the -p parameters, then has it check the problem. Throws
// a RunError naming what was refused.
void configureMethod(const MethodSpec& methodSpec,
                     OptBaseMethod* method,
                     const RunOptions& options,
                     std::optional<int> seed,
                     const std::string& folder,
                     FILE* log,
                     int numberOfVariables);

// The result JSON of a finished run; `final` (when not null) receives the best design's
// responses.
nlohmann::json resultOf(const MethodSpec& methodSpec,
                        const ProblemSpec& spec,
                        RunCaller& caller,
                        OptBaseMethod* method,
                        int status,
                        const std::string& message,
                        Responses* final = nullptr);

// Everything the method logged into its scratch log.
std::string readScratchLog(FILE* log);
// Copies the scratch log to the --log file and closes it.
void copyLog(FILE* log, OutputFile& target);

// Runs `--starts` starts of a local method (the multi-start mode of runFromOptions).
int runMultiStartFromOptions(const RunOptions& options,
                             const MethodSpec& methodSpec,
                             const ProblemSpec& spec);

}  // namespace varno::cli

#endif
