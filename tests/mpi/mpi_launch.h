#ifndef VARNO_TESTS_MPI_MPI_LAUNCH_H
#define VARNO_TESTS_MPI_MPI_LAUNCH_H

// Starts programs under mpirun from a fresh scratch folder and captures what they print.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct Launch {
    int exitStatus = -1;  // 124: ended by the time limit below
    std::string output;
    std::string errors;
};

class MpiLaunch : public ::testing::Test {
   public:
    static std::string read(const std::string& file) {
        std::ifstream input(file);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }

   protected:
    // A job that hangs fails its test instead of holding the suite.
    static constexpr int kJobSeconds = 120;

    void SetUp() override {
        char pattern[] = "/tmp/varno_mpi_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    static std::string quote(const std::string& text) { return "'" + text + "'"; }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(path(name)) << text;
        return path(name);
    }

    // Runs `command` in the scratch folder; ranks > 0 runs it on that many ranks of an MPI job.
    Launch run(int ranks, const std::string& command) {
        std::string line =
            "cd " + quote(folder) + " && timeout " + std::to_string(kJobSeconds) + " ";
        if (ranks > 0)
            line +=
                std::string(VARNO_MPIEXEC) + " --oversubscribe -n " + std::to_string(ranks) + " ";
        line += command + " > " + quote(path("stdout.txt")) + " 2> " + quote(path("stderr.txt"));
        const int status = std::system(line.c_str());
        Launch launch;
        launch.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        launch.output = read(path("stdout.txt"));
        launch.errors = read(path("stderr.txt"));
        return launch;
    }

    std::string folder;
};

#endif
