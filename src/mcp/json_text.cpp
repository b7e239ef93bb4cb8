/*
 * Runs a check over the raw text, then parses it, turning any standard exception from the parser
 * into an error result.
 */
#include "mcp/json_text.h"

#include "base/json_read.h"

namespace mivra::mcp {

base::Result<nlohmann::json> parseJson(std::string_view text) {
  MIVRA_TRY(base::CheckOutsideJson(text));
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

}  // namespace mivra::mcp
