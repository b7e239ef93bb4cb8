// Named conversations of a workspace: "default" lives in the session root,
// every other one in <root>/conversations/<id>.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "session/session.h"
#include "session/store_files.h"

namespace mivra::session {

using base::Error;
using base::Result;
using base::Status;

namespace {

constexpr const char* kConvMetaName = "/conv.json";

// An empty id and the default name mean the same conversation.
bool isDefault(std::string_view id) { return id.empty() || id == kDefaultConversation; }

Error notFound(std::string_view id) { return Error("conversation " + base::Quote(id) + " not found"); }

}  // namespace

// The file is read anew on every call. Callers that change one field read the whole record, alter
// it and write it back, so the other fields survive.
ConvMeta ReadConvMeta(const std::string& dir) { return ParseConvMeta(ReadRawFile(dir + kConvMetaName)); }

std::string Manager::convPath(std::string_view id) const { return root_ + "/conversations/" + std::string(id); }

// Checks the id's form before it becomes part of a path.
bool Manager::convDirExists(std::string_view id) const {
  // The default conversation gives false here, so callers test isDefault first.
  return !isDefault(id) && ValidConversationID(id) && IsRealDir(convPath(id));
}

// A failed write is ignored: the conversation open in this handle does not depend on it.
void Manager::writeCurrent(std::string_view id) { (void)WritePrivateFile(root_ + "/current", id); }

void Manager::writeConvMetaTo(const std::string& dir, const ConvMeta& meta) {
  (void)WritePrivateFile(dir + kConvMetaName, EncodeConvMeta(meta));
}

std::string Manager::dirOf(std::string_view id) const { return isDefault(id) ? root_ : convPath(id); }

// Two kinds of failure are kept apart. An error from TryAcquire yields a default-constructed
// FileLock, so callers go on as if they had the lock; an empty optional is passed through, and
// callers take it to mean that another session has the conversation.
std::optional<platform::FileLock> Manager::lockConv(const std::string& dir) {
  auto lock = platform::FileLock::TryAcquire(dir + "/.lock");
  if (!lock.ok()) return platform::FileLock();
  return std::move(lock).value();
}

Error Manager::heldElsewhere(std::string_view id) const {
  return Error("conversation " + base::Quote(id) + " is open in another session");
}

std::string Manager::CurrentConversation() const {
  // While holding, the handle's own id counts, because the file is shared by the sessions of the
  // workspace and may name another one's choice.
  if (holding_) return conv_id_;
  const std::string id(base::TrimSpace(ReadRawFile(root_ + "/current")));
  return id.empty() ? std::string(kDefaultConversation) : id;
}

bool Manager::HoldConversation() {
  // Set before the lock is tried and left set when this returns false, so later switches and new
  // conversations take locks as well.
  holding_ = true;
  std::optional<platform::FileLock> lock = lockConv(conv_dir_);
  if (!lock) return false;
  lock_ = std::move(*lock);
  return true;
}

bool Manager::ResumeConversation() {
  // An empty history is the magic and an empty CBOR list.
  constexpr off_t kEmptyHistory = static_cast<off_t>(kHistoryMagic.size() + 1);
  std::vector<std::pair<TimePoint, std::string>> used;
  for (ConvInfo& c : ListConversations()) {
    struct stat st {};
    const std::string gob = dirOf(c.ID) + "/history.gob";
    // lstat does not follow a symbolic link, so a linked history is passed over. An empty list is
    // the single byte 0x80, hence the magic's size plus one as the largest size that still counts
    // as unused.
    if (::lstat(gob.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kEmptyHistory) continue;
    // A history whose time cannot be read sorts as the epoch, behind newer ones.
    used.emplace_back(ModTime(gob).value_or(TimePoint{}), std::move(c.ID));
  }
  std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [when, id] : used) {
    std::optional<platform::FileLock> lock = lockConv(dirOf(id));
    // Open in another session, so the next most recent one is tried.
    if (!lock) continue;
    holding_ = true;
    lock_ = std::move(*lock);
    conv_dir_ = dirOf(id);
    conv_id_ = id;
    writeCurrent(id);
    return true;
  }
  // No used conversation could be locked, so the handle stays with the one it already points to
  // and tries to hold that.
  return HoldConversation();
}

Result<std::string> Manager::NewConversation() {
  const TimePoint now = clock_();
  const std::string base_id = LocalSecondText(now);
  std::string id, dir;
  std::optional<platform::FileLock> lock;
  for (int n = 0;; ++n) {
    id = n == 0 ? base_id : base_id + "-" + std::to_string(n);
    dir = convPath(id);
    // Names run 20060102-150405, then 20060102-150405-1, then -2, until one is free.
    if (base::Exists(dir)) continue;
    if (auto st = base::MkdirAll(dir, kPrivateDirMode); !st.ok()) return Wrap("mkdir conversation", st.error());
    // Without a hold there is no lock to take, and the first name not in use is accepted.
    if (!holding_) break;
    // Another session may have made the same name in the same second.
    lock = lockConv(dir);
    if (lock) break;
  }
  // The handle changes only once the directory exists and any needed lock is taken, so a failed
  // mkdir leaves the previous conversation open.
  conv_dir_ = dir;
  conv_id_ = id;
  if (lock) lock_ = std::move(*lock);
  const Timestamp ts = LocalTimestamp(now);
  writeConvMetaTo(dir, ConvMeta{"", ts, ts});
  writeCurrent(id);
  return id;
}

Status Manager::SwitchConversation(std::string_view id) {
  if (!isDefault(id) && !convDirExists(id)) return notFound(id);
  const std::string target = isDefault(id) ? std::string(kDefaultConversation) : std::string(id);
  // Choosing the conversation that is already open leaves lock_ as it is.
  if (holding_ && target != conv_id_) {
    std::optional<platform::FileLock> lock = lockConv(dirOf(target));
    // Refused before any field is changed, so the handle still points to its old conversation and
    // keeps that lock.
    if (!lock) return heldElsewhere(target);
    lock_ = std::move(*lock);
  }
  conv_dir_ = dirOf(target);
  conv_id_ = target;
  writeCurrent(target);
  return base::Ok();
}

Status Manager::RenameConversation(std::string_view id, std::string_view title) {
  if (!isDefault(id) && !convDirExists(id)) return notFound(id);
  const std::string dir = isDefault(id) ? root_ : convPath(id);
  if (!IsRealDir(dir)) return notFound(id);
  ConvMeta meta = ReadConvMeta(dir);
  meta.title = std::string(base::TrimSpace(title));
  // Conversations without a stored creation time get one now; last_seen_at stays as it was read.
  if (meta.created_at.IsZero()) meta.created_at = LocalTimestamp(clock_());
  writeConvMetaTo(dir, meta);
  return base::Ok();
}

Status Manager::DeleteConversation(std::string_view id) {
  if (isDefault(id)) return Error("default conversation cannot be deleted");
  if (!convDirExists(id)) return notFound(id);
  const std::string dir = convPath(id);
  // Held through the removal, so that no session opens it meanwhile.
  std::optional<platform::FileLock> doomed;
  // The handle's own conversation needs no second lock here; any other one must be free before it
  // may be removed.
  if (holding_ && id != conv_id_) {
    doomed = lockConv(dir);
    if (!doomed) return heldElsewhere(id);
  }
  // Never leave the handle pointing into a removed directory.
  if (id == CurrentConversation() || conv_dir_ == dir) {
    // Without a hold the default can be taken at once. With one it must be locked first, and if
    // that is refused a new conversation is opened instead; should that fail too, nothing is
    // removed.
    if (!holding_) {
      conv_dir_ = root_;
      writeCurrent(kDefaultConversation);
    } else if (!SwitchConversation(kDefaultConversation).ok()) {
      // Another session has the default conversation open.
      if (auto fresh = NewConversation(); !fresh.ok()) return fresh.error();
    }
  }
  // Last, after the handle has moved away. doomed is released only when this function returns.
  return base::RemoveAll(dir);
}

// Unlike RenameConversation, this stores the title untrimmed, marks the conversation as seen now
// and reports a failed write.
Status Manager::SetConvTitle(std::string_view title) {
  ConvMeta meta = ReadConvMeta(conv_dir_);
  const Timestamp now = LocalTimestamp(clock_());
  meta.title = std::string(title);
  if (meta.created_at.IsZero()) meta.created_at = now;
  meta.last_seen_at = now;
  return WritePrivateFile(conv_dir_ + kConvMetaName, EncodeConvMeta(meta));
}

// Keeps the title, since the stored record is read first. A failed write is ignored.
void Manager::TouchConv() {
  ConvMeta meta = ReadConvMeta(conv_dir_);
  const Timestamp now = LocalTimestamp(clock_());
  if (meta.created_at.IsZero()) meta.created_at = now;
  meta.last_seen_at = now;
  writeConvMetaTo(conv_dir_, meta);
}

std::string Manager::ConvTitle() const { return ReadConvMeta(conv_dir_).title; }

ConvInfo Manager::convInfoFor(std::string id, const std::string& dir, const std::string& current) const {
  const ConvMeta meta = ReadConvMeta(dir);
  ConvInfo info{std::move(id), meta.title, meta.created_at, meta.last_seen_at, false};
  info.Active = info.ID == current;
  // Missing times are filled from the history file's modification time, or the directory's when
  // that has none. If both fail they stay unset and sort last. Stored times are never replaced.
  if (info.LastSeenAt.IsZero() || info.CreatedAt.IsZero()) {
    std::optional<TimePoint> mod = ModTime(dir + "/history.gob");
    if (!mod) mod = ModTime(dir);
    const Timestamp fallback = mod ? LocalTimestamp(*mod) : Timestamp{};
    if (info.LastSeenAt.IsZero()) info.LastSeenAt = fallback;
    if (info.CreatedAt.IsZero()) info.CreatedAt = fallback;
  }
  return info;
}

std::vector<ConvInfo> Manager::ListConversations() const {
  const std::string current = CurrentConversation();
  std::vector<ConvInfo> list;
  // The default conversation is listed only once its history file exists.
  if (IsFile(root_ + "/history.gob")) {
    list.push_back(convInfoFor(std::string(kDefaultConversation), root_, current));
  }
  std::error_code ec;
  // With the error_code overloads a missing directory gives no entries instead of an exception,
  // and an error ends the walk with what was found so far.
  for (std::filesystem::directory_iterator it(root_ + "/conversations", ec), end; !ec && it != end;
       it.increment(ec)) {
    // is_directory follows links, so links to directories need the second test.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const std::string name = it->path().filename().string();
    // A name no operation accepts is not offered.
    if (!ValidConversationID(name) || isDefault(name)) continue;
    list.push_back(convInfoFor(name, it->path().string(), current));
  }
  // Newest first by instant, whatever the offsets. Equal times keep their order, with the default
  // ahead.
  std::stable_sort(list.begin(), list.end(),
                   [](const ConvInfo& a, const ConvInfo& b) { return a.LastSeenAt > b.LastSeenAt; });
  return list;
}

}  // namespace mivra::session
