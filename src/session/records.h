#pragma once
// The JSON records of the session store: the workspace record (meta.json),
// a conversation's title and times (conv.json) and its small state fields
// (state.json). Reading never fails: a missing, unreadable or malformed file,
// or a known key of the wrong type, gives the empty record; keys a record does
// not know are ignored. Writing gives keys in declaration order, indented by
// two spaces, without a line end after the closing brace.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/clock.h"

namespace mivra::session {

struct MetaFile {
  std::string workspace;
  Timestamp created_at;
  Timestamp last_seen_at;
  std::string web_token;  // omitted when empty
};

struct ConvMeta {
  std::string title;  // omitted when empty
  Timestamp created_at;
  Timestamp last_seen_at;
};

struct UsageSnapshot {
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  int64_t prompt_cache_hit_tokens = 0;
  int64_t prompt_cache_miss_tokens = 0;
  bool operator==(const UsageSnapshot&) const = default;
};

// Every key is omitted when empty.
struct StateFile {
  std::optional<UsageSnapshot> last_usage;
  std::string prefix_sig;
  std::string prefix_model;
  std::string working_mode;
  std::string model_pin;
  int64_t shadow_cut = 0;
  std::string summary;  // legacy: read as a fallback, kept on rewrite, never set
};

std::string EncodeMeta(const MetaFile& m);
std::string EncodeConvMeta(const ConvMeta& c);
std::string EncodeState(const StateFile& s);

MetaFile ParseMeta(std::string_view json);
ConvMeta ParseConvMeta(std::string_view json);
StateFile ParseState(std::string_view json);

}  // namespace mivra::session
