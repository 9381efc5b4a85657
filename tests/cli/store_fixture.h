/*
 * Each test hands a command line to a shell that first changes to the scratch folder, then gathers
 * the exit status, standard error and any result JSON into one outcome. Input files have to be
 * written before that call.
 */
#ifndef VARNO_TESTS_CLI_STORE_FIXTURE_H
#define VARNO_TESTS_CLI_STORE_FIXTURE_H

// Runs the varno executable with an evaluation store, in a fresh folder per test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../store/store_fixture.h"

namespace varno::cli::testing {

class StoreRuns : public varno::store::testing::ScratchFolder {
   protected:
    struct Outcome {
        int exitStatus = -1;
        std::string standardError;
        nlohmann::json result;
    };

    // The text must hold no single quote, which would end the shell word early.
    static std::string quote(const std::string& text) { return "'" + text + "'"; }
    static std::string example(const std::string& name) {
        return std::string(VARNO_EXAMPLES) + "/" + name;
    }
    // A file that can't be opened gives an empty string.
    static std::string read(const std::string& file) {
        std::ifstream input(file, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the path is returned.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // `varno ARGUMENTS` from the scratch folder; a result JSON written with -o result.json is
    // parsed into the outcome.
    Outcome varno(const std::string& arguments) {
        // Without this, a run that writes no result would pick up the previous run's.
        std::remove(path("result.json").c_str());
        const std::string command = "cd " + quote(folder) + " && " + VARNO_CLI + " " + arguments +
                                    " 2> " + quote(path("stderr.txt"));
        const int status = std::system(command.c_str());
        Outcome outcome;
        // -1 stands for a shell that didn't exit normally.
        outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.standardError = read(path("stderr.txt"));
        const std::string output = read(path("result.json"));
        // With no output the result stays null; malformed JSON throws.
        if (!output.empty()) outcome.result = nlohmann::json::parse(output);
        return outcome;
    }
};

}  // namespace varno::cli::testing

#endif
