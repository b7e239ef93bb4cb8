// The JSON argument readers: the lenient table of the tool executors and the
// strict field reader of the agent's own parsers must agree on what is an
// object, and never take a text the parser only half read.

#include "agent/json_fields.h"
#include "fuzz_check.h"
#include "tools/args.h"

namespace {

using nlohmann::json;

// Runs every reader over every member, down the whole tree, as the agent's
// parsers do with the fields they know.
void readAll(mivra::agent::fieldReader& r, const json& v, int depth) {
  if (depth > 64) return;
  if (v.is_array()) {
    for (const json& el : v) {
      r.object(el, "list");
      r.textValue(el, "list");
      readAll(r, el, depth + 1);
    }
    return;
  }
  if (!v.is_object()) return;
  for (const auto& [key, member] : v.items()) {
    r.text(v, key, key);
    r.flag(v, key, key);
    r.integer(v, key, key);
    r.member(v, key, key);
    r.list(v, key, key);
    FUZZ_CHECK(mivra::agent::fieldReader::present(v, key) == !member.is_null(), key);
    readAll(r, member, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool hasNul = text.find('\0') != std::string_view::npos;

  base::Result<tools::ArgTable> table = tools::ParseArgs(text);
  if (table.ok()) {
    FUZZ_CHECK(!hasNul, "a text holding a NUL was taken as arguments");
    for (const auto& [name, value] : *table) {
      tools::toInt(value, 7);
      tools::toStr(value);
      tools::toBool(value);
      tools::argCount(*table, name, 5, 100);
    }
  }

  base::Result<json> obj = agent::parseJSONObject(text);
  if (obj.ok()) {
    FUZZ_CHECK(!hasNul, "a text holding a NUL was taken as an object");
    FUZZ_CHECK(obj->is_object(), "");
    agent::fieldReader r;
    readAll(r, *obj, 0);
  }
  // The two parsers differ only in what they make of an empty text and of a
  // null.
  if (!text.empty() && base::TrimSpace(text) != "null") FUZZ_CHECK(table.ok() == obj.ok(), fuzz::show(text));

  agent::textArg(text, "path");
  return 0;
}
