// varno: runs one of the library's methods on a problem described in a JSON file.
#include <CLI/CLI.hpp>

#include "varno/history_command.h"
#include "varno/method_registry.h"
#include "varno/runner.h"

// Declares the options, parses the command line into the bound variables, then takes the first
// action that applies: the history subcommand, a listing or method help, or a run. CLI11 keeps
// references to the bound variables, so they must stay alive until app.parse() has written to
// them. Wrong options, an unknown help method and a missing problem file end in kExitInputError
// before a run starts.
int main(int argc, char** argv) {
    varno::cli::RunOptions options;
    std::string methodNames, seededMethods;
    // Collected before the options are declared because their help texts quote both strings. After
    // "de" and "sevol", methodNames is "de|sevol" and seededMethods is "de, sevol".
    for (const auto& method : varno::cli::methods()) {
        methodNames += (methodNames.empty() ? "" : "|") + method.name;
        // The registry decides which methods are named as seeded: nlpql and mip register no
        // randomSeed and are therefore left out.
        if (method.findParameter("randomSeed") != nullptr)
            seededMethods += (seededMethods.empty() ? "" : ", ") + method.name;
    }

    CLI::App app{"Runs an optimization method on a problem described in a JSON file."};
    // Required unless the history subcommand or a method help is asked for.
    app.add_option("problem", options.problemPath, "the problem file (JSON)");
    bool listMethods = false;
    std::string helpMethod;
    app.add_flag("--list-methods", listMethods, "list the methods and their parameters, then exit");
    app.add_option("--help-method", helpMethod,
                   "show one method's parameters with their defaults, valid ranges and meanings");
    // capture_default_str() puts the value that options.methodName holds at this moment into the
    // help, so an initial value has to be set before this line.
    app.add_option("-m,--method", options.methodName, "the method: " + methodNames)
        ->capture_default_str();
    app.add_option("-p,--param", options.parameters,
                   "a method parameter by its setter name without \"set\", as name=value "
                   "(per-variable parameters: name[i]=value, or name=value for all)");
    // The option's pointer is kept because its count, unlike the value, tells whether -s was
    // given.
    auto* seed = app.add_option("-s,--seed", options.seed,
                                "the random seed (0: from the clock); used by " + seededMethods +
                                    ", accepted and unused by the others");
    app.add_option("-t,--time-limit", options.timeLimit,
                   "wall-clock limit in seconds (0: none); evaluations still running then are "
                   "ended")
        ->check(CLI::NonNegativeNumber);
    // Both ends of the range are allowed, and a value outside it, such as 0, fails during parsing
    // and does not reach the runner.
    app.add_option("-j,--jobs", options.jobs, "designs of a batch evaluated concurrently")
        ->check(CLI::Range(1, 1024));
    app.add_option("--eval-timeout", options.evalTimeout,
                   "seconds one run of the evaluation command may take (0: no limit of its own; "
                   "with -t no run outlasts the time limit)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--max-evaluations", options.maxEvaluations,
                   "stop once this many designs have been evaluated (0: no budget)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--starts", options.starts,
                   "run a local method (nlpql, arm, mip) from this many starting designs: the "
                   "file's start, then a Latin hypercube over the box from the seed; at most "
                   "--jobs at a time")
        ->check(CLI::Range(1, 100000));
    app.add_option("-l,--log", options.logPath, "write the method's log to this file");
    app.add_option("-o,--output", options.outputPath,
                   "write the result JSON here (default: standard output)");
    app.add_option("--history", options.historyPath,
                   "write every evaluated design to this CSV file");
    app.add_option("--eval-stderr", options.evalStderrPath,
                   "send the evaluation command's standard error to this file");
    app.add_option("--work-dir", options.workDirectory,
                   "keep the method's files (mip: IterateOut.out, SQP_Info.out, ...) in this "
                   "folder (default: a private temporary folder, removed after the run)");
    app.add_flag("-q,--quiet", options.quiet,
                 "nothing on standard error but errors: no progress line, no notes, no output "
                 "of the library or of the evaluation command");
    app.add_flag("--mpi", options.mpi,
                 "run as one rank of an MPI job (under mpirun): rank 0 runs the method, the other "
                 "ranks evaluate the designs, --jobs at once each");
    app.add_option("--store", options.storePath,
                   "keep every evaluated design and the run's description in this SQLite file");
    app.add_flag("--resume", options.resume,
                 "continue the store's latest run: its stored designs are not evaluated again");
    app.add_flag("--reuse", options.reuse,
                 "answer every design the store holds for the same problem file from the store");

    varno::cli::HistoryOptions history;
    // The store is required only when this subcommand is used, so an ordinary run is not asked for
    // it.
    CLI::App* historyCommand = app.add_subcommand(
        "history", "list the runs of a store, or write one run's designs as CSV");
    historyCommand->add_option("store", history.storePath, "the store (SQLite file)")->required();
    historyCommand->add_option("--run", history.runId, "the run whose designs to write")
        ->check(CLI::PositiveNumber);
    historyCommand->add_option("--csv", history.csvPath,
                               "write the designs to this file (default: standard output; without "
                               "--run, those of the latest run)");
    // CLI11 reports a request for help through the same exception type as a wrong option, so both
    // arrive in this handler.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is a success; every other parse error is an error in the input.
        const int code = app.exit(error);
        // CLI11 has nonzero codes of its own for the different errors; they are folded into the
        // program's single code for bad input.
        return code == 0 ? varno::cli::kExitSuccess : varno::cli::kExitInputError;
    }
    // Must come before the check for a problem file, since this subcommand works on a store and
    // has none.
    if (historyCommand->parsed()) return varno::cli::historyFromOptions(history);
    if (listMethods || !helpMethod.empty()) {
        // With --list-methods alone, helpMethod is empty and nothing is found, so a null result
        // counts as an error only when no list was asked for. If both options are given, the whole
        // list is printed and the help name is not checked.
        const varno::cli::MethodSpec* method = varno::cli::findMethod(helpMethod);
        if (!listMethods && method == nullptr) {
            std::fprintf(stderr, "varno: unknown method \"%s\" (methods: %s)\n", helpMethod.c_str(),
                         methodNames.c_str());
            return varno::cli::kExitInputError;
        }
        // Comparing addresses works because findMethod() returns a pointer into the very vector
        // that methods() returns. A full list gets a blank line after each method, a single help
        // text does not.
        for (const auto& each : varno::cli::methods())
            if (listMethods || &each == method)
                std::fputs((varno::cli::describeMethod(each) + (listMethods ? "\n" : "")).c_str(),
                           stdout);
        return varno::cli::kExitSuccess;
    }
    // Checked by hand because an option marked as required would make CLI11 refuse the listing and
    // help calls handled above.
    if (options.problemPath.empty()) {
        std::fprintf(stderr,
                     "varno: no problem file given\nRun with --help for more information.\n");
        return varno::cli::kExitInputError;
    }
    // Lets the runner tell an explicit "-s 0" from a missing -s, even if both leave the same seed
    // value.
    options.hasSeed = seed->count() > 0;
    return varno::cli::runFromOptions(options);
}
