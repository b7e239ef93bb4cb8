#pragma once
// The registry's HTTP client, shared by the search and the package download;
// not for callers outside skill/.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/http_client.h"
#include "base/result.h"
#include "skill/registry.h"

namespace mivra::skill {

// How much of a failed reply's body its error quotes: enough to show the
// registry's reason without pasting a whole error page.
inline constexpr size_t kRegistryErrorSnippetBytes = 200;

// The registry client: a GET with the client's headers and its 8 s limit.
base::Result<base::HttpStream> openRegistry(const base::Context& ctx, const std::string& address,
                                            std::string_view accept);
// Reads up to max bytes of the rest of the body into out; on a read failure
// out keeps what arrived before it.
base::Status readUpTo(base::HttpStream& stream, size_t max, std::string& out);
// The source's API base, or the settings' one, without trailing "/".
std::string apiBase(const SkillSource& source, const RegistrySettings& settings);

}  // namespace mivra::skill
