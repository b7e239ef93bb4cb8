#pragma once
// Size limits on what tool results may put into the model's context: one
// result, and all results of one batch of calls together. Cuts always end on
// a whole UTF-8 character. Pure functions; the batch counter belongs to the
// loop that passes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mivra::agent {

inline constexpr size_t kToolOutputLimit = 98304;    // one result, after base64 removal
inline constexpr int64_t kTurnOutputLimit = 262144;  // one batch together
inline constexpr size_t kBase64BlobMin = 4096;       // shortest run removed, and shortest text scanned

// Replaces every run of 4096 or more base64 characters (both alphabets, with
// padding) by a short notice; texts under 4096 bytes come back unchanged.
std::string stripBase64Blobs(std::string_view text);

// Base64 runs removed, then cut to 96 KiB with a notice naming the tool.
std::string clampToolOutput(std::string_view tool, std::string_view text);

// Counts text against the batch limit in *batch_bytes (the bytes that go
// into the context, not the notices) and cuts or replaces it once the batch
// is near or at the limit.
std::string clampTurnToolOutput(std::string_view tool, std::string_view text, int64_t* batch_bytes);

}  // namespace mivra::agent
