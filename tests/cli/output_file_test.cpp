// Output files that report failed writes, and a standard output kept for the result.
#include "varno/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using varno::cli::OutputError;
using varno::cli::OutputFile;
using varno::cli::ResultChannel;

class OutputFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/varno_output_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    static std::string read(const std::string& file) {
        std::ifstream input(file);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }
    std::string folder;
};

TEST_F(OutputFiles, FailuresNameTheFile) {
    OutputFile missing;
    try {
        missing.open(folder + "/none/r.json", "output");
        ADD_FAILURE();
    } catch (const OutputError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("cannot write the output file " + folder + "/none/r.json"),
                  std::string::npos);
    }
    // /dev/full opens; the write fails when the buffer reaches it, at the latest on close.
    OutputFile full;
    full.open("/dev/full", "history");
    full.write("evaluation,x\n");
    try {
        full.close();
        ADD_FAILURE();
    } catch (const OutputError& error) {
        EXPECT_NE(std::string(error.what()).find("the history file /dev/full: No space left"),
                  std::string::npos);
    }
    OutputFile good;
    good.open(folder + "/ok.csv", "history");
    good.write("a,b\n");
    good.close();
    EXPECT_EQ(read(folder + "/ok.csv"), "a,b\n");
}

// What the library prints while the channel is open lands in the diverted stream; the result
// alone reaches standard output.
TEST_F(OutputFiles, StandardOutputHoldsOnlyTheResult) {
    const std::string result = folder + "/stdout.txt", diverted = folder + "/diverted.txt";
    std::fflush(stdout);
    const int original = dup(STDOUT_FILENO);
    const int resultFd = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int divertedFd = open(diverted.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(original, 0);
    dup2(resultFd, STDOUT_FILENO);
    {
        ResultChannel channel(divertedFd);
        std::printf("0NO FEASIBLE POINT\n");  // left in stdio's buffer on purpose
        channel.restore();
        channel.writeResult("{}\n");
    }
    std::fflush(stdout);
    dup2(original, STDOUT_FILENO);
    close(original);
    close(resultFd);
    close(divertedFd);
    EXPECT_EQ(read(result), "{}\n");
    EXPECT_EQ(read(diverted), "0NO FEASIBLE POINT\n");
}

}  // namespace
