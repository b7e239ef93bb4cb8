/*
 * Answers where releases come from and which key checks the installer. Repository names and
 * addresses are built-in values that the environment can replace, while the host choice is read
 * from a file under the home directory. An unusable key comes back as an error, not as a fallback.
 * Nothing is cached, so each call reads its sources again.
 */
#include "tui/release_repo.h"

#include <cstdlib>

#include "base/crypto.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

// The build sets these for this file alone (src/CMakeLists.txt).
#ifndef MIVRA_RELEASE_OWNER
#error "MIVRA_RELEASE_OWNER is set by the build"
#endif

namespace mivra::tui {

namespace {

// The value is copied at once, since a later change to the environment may invalidate the pointer
// from getenv.
std::string setting(const char* env, const char* builtIn) {
  const char* value = std::getenv(env);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(builtIn);
}

}  // namespace

ReleaseRepo releaseRepo() {
  return ReleaseRepo{
      .Owner = setting("MIVRA_RELEASE_OWNER", MIVRA_RELEASE_OWNER),
      .Name = setting("MIVRA_RELEASE_REPO", MIVRA_RELEASE_REPO),
      .GitHubAPI = setting("MIVRA_GITHUB_API_URL", MIVRA_GITHUB_API_URL),
      .GitHubRaw = setting("MIVRA_GITHUB_RAW_URL", MIVRA_GITHUB_RAW_URL),
      .Gitee = setting("MIVRA_GITEE_URL", MIVRA_GITEE_URL),
  };
}

std::string upgradeSource(std::string_view home) {
  if (home.empty()) return "github";
  auto content = base::ReadFile(base::paths::Join({std::string(home), ".mivra", ".upgrade_source"}));
  // An unreadable file counts as github. The match is exact after trimming: "gitee\n" selects
  // gitee, "Gitee" does not.
  return content.ok() && base::TrimSpace(*content) == "gitee" ? "gitee" : "github";
}

std::string upgradeSource() { return upgradeSource(base::paths::HomeDir().value_or("")); }

base::Result<std::string> upgradePublicKey() {
#if MIVRA_UPGRADE_KEY_FROM_ENV
  // Test builds only: lets a test sign with a key pair of its own.
  const std::string text = setting("MIVRA_UPGRADE_PUBKEY", MIVRA_UPGRADE_PUBLIC_KEY);
#else
  const std::string text = MIVRA_UPGRADE_PUBLIC_KEY;
#endif
  if (text.empty()) return base::Error("upgrade key: this build carries no key to verify the installer");
  auto key = base::Base64Decode(base::TrimSpace(text));
  // The size is looked at only after decoding succeeded, because a failed result holds no bytes to
  // measure.
  if (!key.ok() || key->size() != 32) return base::Error("upgrade key: not the Base64 of 32 bytes");
  return std::move(key).value();
}

}  // namespace mivra::tui
