// The result writers: the bytes of each format, and a result file that cannot be written.
#include "varno/result_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "varno/runner.h"

namespace {

using varno::cli::createResultWriter;
using varno::cli::OutputError;
using varno::cli::OutputFile;
using varno::cli::ResultChannel;
using varno::cli::RunOptions;

// The JSON library keeps object keys sorted, so "objective" comes before "status" in the expected
// text although it is listed last here.
const nlohmann::json kResult = {{"method", "de"}, {"status", 0}, {"objective", 1.5}};

TEST(ResultWriter, TheDefaultFormatIsTheJsonDocumentIndentedByTwo) {
    char pattern[] = "/tmp/varno_result_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/result.json";
    OutputFile file;
    file.open(path, "output");
    ResultChannel channel(STDERR_FILENO);
    // The write must also close the file, as the next check demands. Reading the path back before
    // that could miss text still in a buffer.
    createResultWriter(RunOptions())->write(kResult, file, channel);
    EXPECT_FALSE(file.isOpen());
    std::ifstream input(path);
    std::stringstream text;
    text << input.rdbuf();
    EXPECT_EQ(text.str(), "{\n  \"method\": \"de\",\n  \"objective\": 1.5,\n  \"status\": 0\n}\n");
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

TEST(ResultWriter, AResultFileThatCannotBeWrittenIsAnOutputError) {
    OutputFile full;
    // This device opens normally and then fails writes with "no space left". The error therefore
    // has to be noticed while writing or flushing, since a check at opening would find nothing
    // wrong.
    full.open("/dev/full", "output");
    ResultChannel channel(STDERR_FILENO);
    EXPECT_THROW(createResultWriter(RunOptions())->write(kResult, full, channel), OutputError);
}

}  // namespace
