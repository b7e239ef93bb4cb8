#pragma once
// The session store of one workspace: a plain tree of small files under
// ~/.mivra/sessions/<session id>/ that remembers the workspace's
// conversations, which one is current, their titles, times and small state
// fields, the history of each, the web panel's token and the daily journal.
// Nothing is cached: every call goes to disk, so two handles on one workspace
// see each other's writes at once.
//
// Threads: a Manager belongs to the event-loop thread. The one exception is
// Search (and the Journal it hands out), which touches only the session root,
// fixed at New, and the journal files; it may run on any thread.
//
// Reads never fail: a missing or damaged file reads as empty. Only New, the
// conversation operations and the history file report errors.
//
// Conversation ids that come from outside (the web panel) are checked to be
// one plain entry of <root>/conversations before any path is formed from
// them, and symbolic links there are not followed, so no id can name a path
// outside it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_lock.h"
#include "session/clock.h"
#include "session/history.h"
#include "session/journal.h"
#include "session/records.h"

namespace mivra::session {

inline constexpr std::string_view kDefaultConversation = "default";

struct ConvInfo {
  std::string ID;
  std::string Title;
  Timestamp CreatedAt;
  Timestamp LastSeenAt;
  bool Active = false;
};

struct PrefixSnapshot {
  std::string signature;
  std::string model;
  std::string system_prompt;
  std::string tools_json;
};

// Makes the web token: 32 lowercase hex digits of 16 secure random bytes, or
// an error when the random source fails.
using TokenSource = std::function<base::Result<std::string>()>;

struct ManagerOptions {
  Clock clock = SystemClock();
  TokenSource token_source;  // empty: the system's secure random source
  // Make the web token (when the store has none) in the write that marks the
  // store as seen, so that a fresh start writes meta.json once, not twice.
  bool make_web_token = false;
  // Leave that write (and its waits for the disk) to WriteMeta: the store
  // serves reads, and WebToken its token, before meta.json is written.
  bool defer_meta_write = false;
};

// The session id of a workspace path: the first 16 hex digits of the SHA-1
// of the path lower-cased (simple Unicode mapping).
std::string SessionIDFor(std::string_view abs_path);

// True for "", "default" and every name that can stand for one directory
// under conversations/: a single path element that does not start with "."
// (so neither "." nor ".."), holds no NUL and has no white space at either
// end.
bool ValidConversationID(std::string_view id);

class Manager {
 public:
  // Opens (and creates) the store of a workspace. Errors: "abs path: ...",
  // "user home: ...", "mkdir session: ...".
  static base::Result<std::shared_ptr<Manager>> New(std::string_view workspace, ManagerOptions opts = {});

  const std::string& SessionID() const { return session_id_; }
  const std::string& RootDir() const { return root_; }
  const std::string& Workspace() const { return workspace_; }
  // The current conversation's directory (the root for "default").
  const std::string& ConvDir() const { return conv_dir_; }

  // ---- conversations ----
  // The current conversation: as the "current" file names it, or, once this
  // handle holds its conversation, the one it has open (another session's
  // choice, written to that file, does not move it).
  std::string CurrentConversation() const;
  bool OnDefaultConversation() const { return CurrentConversation() == kDefaultConversation; }
  base::Result<std::string> NewConversation();
  base::Status SwitchConversation(std::string_view id);
  base::Status RenameConversation(std::string_view id, std::string_view title);
  base::Status DeleteConversation(std::string_view id);
  // Title stored untrimmed; last seen = now. Reports the write's failure,
  // which callers may ignore.
  base::Status SetConvTitle(std::string_view title);
  void TouchConv();
  std::string ConvTitle() const;
  std::vector<ConvInfo> ListConversations() const;

  // Two sessions in one workspace must never write one conversation: each
  // saves its own history there, and the one that quits last would drop the
  // other's turns. From this call on the handle keeps an advisory lock on the
  // conversation it has open, moved by every switch, new conversation and
  // deletion; switching to or deleting a conversation that another session
  // holds is refused. False when another session already holds the current
  // conversation: the handle then holds none until the caller moves it with
  // NewConversation. A file system without locks counts as held.
  bool HoldConversation();
  // What a start resumes and holds: of the conversations that got a message,
  // the one whose history was saved last and that no other session holds,
  // made current; with none, the current conversation as HoldConversation
  // holds it. A conversation that never got a message (a session opened and
  // closed without typing) is never preferred over one that did, wherever
  // "current" points. False, like HoldConversation, when the handle ends
  // holding none.
  bool ResumeConversation();

  // ---- web panel token ----
  // The stored token, made and stored on first use; "" when none could be
  // made (never a fixed stand-in).
  std::string WebToken();
  // Writes meta.json when opening left it to this call (defer_meta_write);
  // any thread.
  void WriteMeta();

  // ---- state of the current conversation ----
  base::Status SaveSummary(std::string_view text);
  std::string LoadSummary() const;
  void SaveShadow(std::string_view text, int64_t cut);
  std::pair<std::string, int64_t> LoadShadow() const;
  void ClearShadow();
  void SavePrefixSnapshot(std::string_view signature, std::string_view model, std::string_view system_prompt,
                          std::string_view tools_json);
  PrefixSnapshot LoadPrefixSnapshot() const;
  // Modification time of the saved system prompt, if there is one.
  std::optional<TimePoint> PrefixSnapshotTime() const;
  void SaveUsage(int64_t prompt, int64_t completion, int64_t cache_hit, int64_t cache_miss);
  std::optional<UsageSnapshot> LoadUsage() const;
  void SaveWorkingMode(std::string_view mode);
  std::string LoadWorkingMode() const;
  void SaveModelPin(std::string_view pin);
  std::string LoadModelPin() const;

  // ---- history file of the current conversation ----
  base::Status SaveGob(std::string_view name, const std::vector<StoredMessage>& messages);
  base::Result<std::vector<StoredMessage>> LoadGob(std::string_view name) const;

  // ---- journal (whole workspace) ----
  base::Status Append(std::string_view role, std::string_view content) { return journal_.Append(role, content); }
  std::vector<Entry> LoadRecentTurns(int n) const { return journal_.LoadRecentTurns(n); }
  // Safe on any thread (see the header comment).
  std::vector<SearchHit> Search(const std::vector<std::string>& keywords, std::string_view mode, int limit) const {
    return journal_.Search(keywords, mode, limit);
  }
  // A copy a worker can keep beyond the Manager's life.
  const Journal& GetJournal() const { return journal_; }

 private:
  Manager(std::string workspace, std::string session_id, std::string root, ManagerOptions opts);

  std::string convPath(std::string_view id) const;
  std::string dirOf(std::string_view id) const;
  // The lock of the conversation in dir; nullopt while another session holds
  // it. An empty lock where the file system has none.
  static std::optional<platform::FileLock> lockConv(const std::string& dir);
  base::Error heldElsewhere(std::string_view id) const;
  bool convDirExists(std::string_view id) const;
  void writeCurrent(std::string_view id);
  void resolveConvDir();
  void touchMeta();
  ConvInfo convInfoFor(std::string id, const std::string& dir, const std::string& current) const;
  void writeConvMetaTo(const std::string& dir, const ConvMeta& meta);
  void writeRaw(std::string_view name, std::string_view text);
  std::string readRaw(std::string_view name) const;
  StateFile readState() const;
  void updateState(const std::function<void(StateFile&)>& change);
  base::Result<std::string> randomToken() const;

  std::string workspace_;
  std::string session_id_;
  std::string root_;
  std::string conv_dir_;
  std::string conv_id_ = std::string(kDefaultConversation);  // the conversation of conv_dir_
  bool holding_ = false;    // HoldConversation was called
  platform::FileLock lock_;  // the lock of conv_dir_ while holding_
  Clock clock_;
  TokenSource token_source_;
  bool make_web_token_;
  bool defer_meta_write_;
  std::mutex meta_mu_;
  std::optional<MetaFile> pending_meta_;  // guarded by meta_mu_: what WriteMeta is to write
  Journal journal_;
};

// Conversation directory helpers shared by the implementation files.
ConvMeta ReadConvMeta(const std::string& dir);

}  // namespace mivra::session
