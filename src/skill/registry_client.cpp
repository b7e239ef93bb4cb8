// The registry's HTTP client, shared by the search and the package download.

#include <chrono>
#include <cstdlib>

#include "base/http_client.h"
#include "skill/registry.h"
#include "skill/registry_client.h"

namespace mivra::skill {

namespace {

constexpr auto kRegistryTimeLimit = std::chrono::seconds(8);
constexpr size_t kMaxResponseBytes = 5 << 20;

}  // namespace

RegistrySettings ConfiguredRegistry() {
  RegistrySettings s;
  const char* url = std::getenv("MIVRA_SKILL_REGISTRY_URL");
  // An empty value counts as unset. Both addresses move together, so a skill's page link leads to
  // the same registry that is searched.
  if (url != nullptr && *url != '\0') s.APIBase = s.SiteRoot = url;
  return s;
}

std::vector<SkillSource> SkillSources(const RegistrySettings& settings) {
  return {SkillSource{"clawhub", "Clawhub", std::string(kSourceTypeClawhub), settings.APIBase, true}};
}

// Trailing slashes are dropped because installFromClawhub appends a path that starts with one:
// "host/" plus "/api/v1/download" would otherwise contain "//".
std::string apiBase(const SkillSource& source, const RegistrySettings& settings) {
  std::string base = source.URL.empty() ? settings.APIBase : source.URL;
  while (base.ends_with("/")) base.pop_back();
  return base;
}

// Success means only that a response came; the HTTP status is not checked here, so callers have to
// look at Status() themselves.
base::Result<base::HttpStream> openRegistry(const base::Context& ctx, const std::string& address,
                                            std::string_view accept) {
  base::HttpRequest req;
  req.url = address;
  req.headers.Set("User-Agent", "mivra-skill-client");
  req.headers.Set("Accept", std::string(accept));
  req.time_limit = kRegistryTimeLimit;
  return base::OpenHttp(ctx, req);
}

// Ok does not mean the whole body was read, as reaching max also ends the loop. With max 10 and
// chunks of 6 bytes, the second makes 12 and the resize cuts it to 10. After a failed read, out
// keeps the chunks that came before.
base::Status readUpTo(base::HttpStream& stream, size_t max, std::string& out) {
  out.clear();
  while (out.size() < max) {
    auto chunk = stream.ReadChunk();
    if (!chunk.ok()) return chunk.error();
    if (!*chunk) break;
    out += **chunk;
  }
  if (out.size() > max) out.resize(max);
  return base::Ok();
}

base::Result<std::string> httpGet(const base::Context& ctx, const std::string& address, std::string_view accept) {
  base::HttpStream stream = MIVRA_TRY(openRegistry(ctx, address, accept));
  // A body cut short still shows what arrived; only the status decides.
  std::string body;
  (void)readUpTo(stream, kMaxResponseBytes, body);
  const int status = stream.Status();
  if (status < 200 || status > 299) {
    return base::Error("HTTP " + std::to_string(status) + ": " + body.substr(0, kRegistryErrorSnippetBytes));
  }
  return body;
}

}  // namespace mivra::skill
