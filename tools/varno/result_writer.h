#ifndef VARNO_TOOLS_RESULT_WRITER_H
#define VARNO_TOOLS_RESULT_WRITER_H

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "varno/output_file.h"

namespace varno::cli {

struct RunOptions;

// One format of the runner's result. Every run builds its result as one JSON document (the
// evaluation store keeps that same document); a writer turns it into the bytes of its format.
class ResultWriter {
   public:
    virtual ~ResultWriter() = default;

    // Writes the result to the --output file when one is open (and closes it), else to
    // standard output through the channel. Throws an OutputError when it cannot be written.
    void write(const nlohmann::json& result, OutputFile& file, ResultChannel& channel) const;

   private:
    // The whole content of the result file in this writer's format.
    virtual std::string format(const nlohmann::json& result) const = 0;
};

// The writer of the format the options ask for: the one place a format is chosen.
std::unique_ptr<ResultWriter> createResultWriter(const RunOptions& options);

}  // namespace varno::cli

#endif
