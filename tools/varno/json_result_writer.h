#ifndef VARNO_TOOLS_JSON_RESULT_WRITER_H
#define VARNO_TOOLS_JSON_RESULT_WRITER_H

#include "varno/result_writer.h"

namespace varno::cli {

// The result as the JSON document itself, indented by two and ended by a newline.
class JsonResultWriter : public ResultWriter {
   private:
    std::string format(const nlohmann::json& result) const override;
};

}  // namespace varno::cli

#endif
