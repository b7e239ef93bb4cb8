// What a workflow script hands the host as JSON text: one agent() payload, a
// batch of them, a child workflow's arguments. Whatever the script wrote, a
// payload that is taken holds nothing nested past the limit, its schema text
// is JSON that is taken again, and a batch's payloads read as they would one
// by one.

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "fuzz_check.h"
#include "workflow/host.h"
#include "workflow/runtime.h"

namespace {

using namespace mivra;

void checkCall(std::string_view payload) {
  base::Result<workflow::AgentCall> call = workflow::parseAgentCall(payload);
  if (!call.ok()) return;
  FUZZ_CHECK(base::CheckOutsideJson(payload).ok(), fuzz::show(payload));
  FUZZ_CHECK(base::ValidUTF8(call->Prompt), fuzz::show(call->Prompt));
  if (call->HasSchema()) FUZZ_CHECK(base::AcceptJson(call->Schema), fuzz::show(call->Schema));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkCall(text);

  if (base::Result<std::vector<std::string>> batch = workflow::parseBatchPayloads(text); batch.ok()) {
    FUZZ_CHECK(base::CheckOutsideJson(text).ok(), fuzz::show(text));
    for (const std::string& payload : *batch) checkCall(payload);
  }

  if (base::Result<std::optional<nlohmann::json>> args = workflow::parseChildArgs(text); args.ok() && *args) {
    // What a child run does with them: written out and read back by the engine.
    const std::string written = base::ToJson(**args);
    FUZZ_CHECK(base::AcceptJson(written), fuzz::show(written));
  }
  return 0;
}
