#include "varno/result_writer.h"

#include "varno/json_result_writer.h"
#include "varno/runner.h"

namespace varno::cli {

void ResultWriter::write(const nlohmann::json& result,
                         OutputFile& file,
                         ResultChannel& channel) const {
    const std::string text = format(result);
    if (file.isOpen()) {
        file.write(text);
        file.close();
    } else {
        channel.writeResult(text);
    }
}

std::unique_ptr<ResultWriter> createResultWriter(const RunOptions&) {
    // JSON is the only format so far; a new one is chosen here from an option of its own.
    return std::make_unique<JsonResultWriter>();
}

}  // namespace varno::cli
