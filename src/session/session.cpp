#include "session/session.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/crypto.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "session/store_files.h"

namespace mivra::session {

using base::Result;

namespace {

std::string rawSessionID(std::string_view abs_path) { return base::Sha1Hex(abs_path).substr(0, 16); }

// Moves a store made before ids were case-folded, unless the new one exists.
void migrateLegacyRoot(const std::string& sessions, const std::string& id, const std::string& legacy) {
  if (id == legacy) return;
  const std::string target = sessions + "/" + id;
  const std::string old = sessions + "/" + legacy;
  if (base::Exists(target) || !IsRealDir(old)) return;
  ::rename(old.c_str(), target.c_str());
}

}  // namespace

std::string SessionIDFor(std::string_view abs_path) { return rawSessionID(base::ToLower(abs_path)); }

bool ValidConversationID(std::string_view id) {
  if (id.empty() || id == kDefaultConversation) return true;
  // One entry of conversations/, never the directory itself, its parent or a
  // hidden entry; a NUL would cut the path short at the system call.
  if (id.front() == '.' || id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  // "current" is read back trimmed: a name with white space at either end
  // would resume a different conversation at the next start.
  return base::TrimSpace(id) == id;
}

Manager::Manager(std::string workspace, std::string session_id, std::string root, ManagerOptions opts)
    : workspace_(std::move(workspace)),
      session_id_(std::move(session_id)),
      root_(std::move(root)),
      conv_dir_(root_),
      clock_(opts.clock ? std::move(opts.clock) : SystemClock()),
      token_source_(std::move(opts.token_source)),
      make_web_token_(opts.make_web_token),
      defer_meta_write_(opts.defer_meta_write),
      journal_(root_, clock_) {}

Result<std::shared_ptr<Manager>> Manager::New(std::string_view workspace, ManagerOptions opts) {
  std::string abs = MIVRA_TRY_CTX("abs path", base::paths::Abs(workspace));
  const std::string home = MIVRA_TRY_CTX("user home", base::paths::HomeDir());

  const std::string sessions = home + "/.mivra/sessions";
  const std::string id = SessionIDFor(abs);
  migrateLegacyRoot(sessions, id, rawSessionID(abs));
  const std::string root = sessions + "/" + id;
  MIVRA_TRY_CTX("mkdir session", base::MkdirAll(root, kPrivateDirMode));
  // The root holds the token and everything the user typed; a root made by an
  // older version with a wider mode is narrowed.
  ::chmod(root.c_str(), kPrivateDirMode);

  std::shared_ptr<Manager> m(new Manager(std::move(abs), id, root, std::move(opts)));
  m->resolveConvDir();
  m->touchMeta();
  return m;
}

void Manager::resolveConvDir() {
  const std::string id = CurrentConversation();
  if (id != kDefaultConversation && convDirExists(id)) {
    conv_dir_ = convPath(id);
    conv_id_ = id;
  }
}

void Manager::touchMeta() {
  const std::string path = root_ + "/meta.json";
  MetaFile meta = ParseMeta(ReadRawFile(path));
  const Timestamp now = LocalTimestamp(clock_());
  if (meta.created_at.IsZero()) meta.created_at = now;
  meta.workspace = workspace_;
  meta.last_seen_at = now;
  if (make_web_token_ && meta.web_token.empty()) {
    // A failing source leaves it to WebToken, which reports no token.
    if (auto token = randomToken(); token.ok()) meta.web_token = *token;
  }
  if (defer_meta_write_) {
    std::lock_guard lock(meta_mu_);
    pending_meta_ = std::move(meta);
    return;
  }
  (void)WritePrivateFile(path, EncodeMeta(meta));
}

void Manager::WriteMeta() {
  std::lock_guard lock(meta_mu_);
  if (!pending_meta_) return;
  (void)WritePrivateFile(root_ + "/meta.json", EncodeMeta(*pending_meta_));
  pending_meta_.reset();
}

Result<std::string> Manager::randomToken() const {
  if (token_source_) return token_source_();
  return base::RandomHex(16);
}

std::string Manager::WebToken() {
  const std::string path = root_ + "/meta.json";
  std::lock_guard lock(meta_mu_);
  // Before WriteMeta, the record still to be written is the current one.
  MetaFile meta = pending_meta_ ? *pending_meta_ : ParseMeta(ReadRawFile(path));
  if (!meta.web_token.empty()) return meta.web_token;
  auto token = randomToken();
  if (!token.ok() || token->empty()) return "";
  meta.web_token = *token;
  if (meta.workspace.empty()) meta.workspace = workspace_;
  const Timestamp now = LocalTimestamp(clock_());
  if (meta.created_at.IsZero()) meta.created_at = now;
  if (meta.last_seen_at.IsZero()) meta.last_seen_at = now;
  if (pending_meta_) {
    pending_meta_ = meta;
  } else {
    (void)WritePrivateFile(path, EncodeMeta(meta));
  }
  return meta.web_token;
}

}  // namespace mivra::session
