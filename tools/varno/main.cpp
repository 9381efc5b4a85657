// varno: runs one of the library's methods on a problem described in a JSON file.
#include <CLI/CLI.hpp>

#include "varno/history_command.h"
#include "varno/method_registry.h"
#include "varno/runner.h"

int main(int argc, char** argv) {
    varno::cli::RunOptions options;
    std::string methodNames;
    for (const auto& method : varno::cli::methods())
        methodNames += (methodNames.empty() ? "" : "|") + method.name;

    CLI::App app{"Runs an optimization method on a problem described in a JSON file."};
    // Required unless the history subcommand is given.
    app.add_option("problem", options.problemPath, "the problem file (JSON)");
    app.add_option("-m,--method", options.methodName, "the method: " + methodNames)
        ->capture_default_str();
    app.add_option("-p,--param", options.parameters,
                   "a method parameter by its setter name without \"set\", as name=value "
                   "(per-variable parameters: name[i]=value, or name=value for all)");
    auto* seed = app.add_option("-s,--seed", options.seed, "the random seed (0: from the clock)");
    app.add_option("-t,--time-limit", options.timeLimit, "wall-clock limit in seconds (0: none)");
    app.add_option("-j,--jobs", options.jobs, "designs of a batch evaluated concurrently")
        ->check(CLI::Range(1, 1024));
    app.add_option("--eval-timeout", options.evalTimeout,
                   "seconds one run of the evaluation command may take (0: no limit)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("-l,--log", options.logPath, "write the method's log to this file");
    app.add_option("-o,--output", options.outputPath, "write the result JSON here (default: standard output)");
    app.add_option("--history", options.historyPath, "write every evaluated design to this CSV file");
    app.add_option("--work-dir", options.workDirectory,
                   "keep the method's files (mip: IterateOut.out, SQP_Info.out, ...) in this "
                   "folder (default: a private temporary folder, removed after the run)");
    app.add_flag("-q,--quiet", options.quiet, "no progress line");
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
    CLI::App* historyCommand = app.add_subcommand(
        "history", "list the runs of a store, or write one run's designs as CSV");
    historyCommand->add_option("store", history.storePath, "the store (SQLite file)")->required();
    historyCommand->add_option("--run", history.runId, "the run whose designs to write")
        ->check(CLI::PositiveNumber);
    historyCommand->add_option("--csv", history.csvPath,
                               "write the designs to this file (default: standard output; without "
                               "--run, those of the latest run)");
    try {
        app.parse(argc, argv);
        if (!historyCommand->parsed() && options.problemPath.empty())
            throw CLI::RequiredError("problem");
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    if (historyCommand->parsed()) return varno::cli::historyFromOptions(history);
    options.hasSeed = seed->count() > 0;
    return varno::cli::runFromOptions(options);
}
