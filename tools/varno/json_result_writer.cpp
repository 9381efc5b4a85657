/*
 * Serializes the result with nlohmann's dump, which throws on strings that are not valid UTF-8.
 */
#include "varno/json_result_writer.h"

namespace varno::cli {

std::string JsonResultWriter::format(const nlohmann::json& result) const {
    return result.dump(2) + "\n";
}

}  // namespace varno::cli
