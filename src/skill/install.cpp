/*
 * Installs, lists and deletes skills in the user's install directory. An install holds one
 * process-wide lock, makes the directory and hands the work to an installer chosen by the form of
 * the source or by the type of a configured one. Listing goes through an ordinary loader, which
 * names skills by their front matter, while deletion works on folder names; InstalledFolder leads
 * from the first kind of name to the second.
 */
#include "skill/install.h"

#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "skill/install_internal.h"

namespace mivra::skill {

namespace {

// Held by every install for its whole run, so that the existence test of a
// target and its creation never interleave with another install.
std::mutex& installLock() {
  static auto* mu = new std::mutex;  // never destroyed: detached callers may still hold it at exit
  return *mu;
}

// The install directory, made with its parents.
base::Result<std::string> makeInstalledDir() {
  std::string dir = MIVRA_TRY(InstalledDir());
  auto made = base::MkdirAll(dir, 0755);
  if (!made.ok()) return base::Wrap("创建 " + dir + " 失败", made.error());
  return dir;
}

// Judges by the prefix alone; the path need not exist. A bare "skills/foo" does not count as local
// and ends in Install's last error.
bool localPath(std::string_view s) {
  return s.starts_with("/") || s.starts_with("~") || s.starts_with("./") || s.starts_with("../");
}

}  // namespace

// As path elements "." and ".." would name the install directory itself and its parent, not an
// entry in it.
bool validDirName(std::string_view name) { return ValidName(name) && name != "." && name != ".."; }

base::Error targetExistsError(const std::string& target, std::string_view name) {
  return base::Error("skill 目录已存在:" + target + "(请先 /skill-delete " + std::string(name) + ")");
}

bool isInside(const std::string& root, const std::string& path, AllowRoot allowRoot) {
  const std::string r = base::paths::Clean(root);
  const std::string p = base::paths::Clean(path);
  if (p == r) return allowRoot == AllowRoot::kYes;
  // The added slash keeps siblings out: "/a/skills-old" starts with "/a/skills" but not with
  // "/a/skills/". The root "/" already ends in one. Only the path texts are compared, so where
  // links matter the caller must resolve them first, as copyDir does.
  const std::string prefix = r == "/" ? r : r + "/";
  return p.starts_with(prefix);
}

base::Result<std::string> InstalledDir() {
  auto home = base::paths::HomeDir();
  if (!home.ok()) return base::Wrap("无法定位用户目录", home.error());
  return base::paths::Join({*home, ".mivra", "skills"});
}

base::Result<std::vector<Metadata>> InstalledList() {
  const std::string dir = MIVRA_TRY(InstalledDir());
  // A loader over the install directory alone reads it as the last global
  // directory is read, keyed by front-matter names and sorted by name.
  return New({}, {dir}, {}).List();
}

std::string InstalledFolder(std::string_view rawName) {
  const std::string name(base::TrimSpace(rawName));
  auto list = InstalledList();
  if (list.ok()) {
    // The first entry with that front-matter name decides. With no match, or when the list cannot
    // be read, the trimmed name itself is taken as the folder's name.
    for (const Metadata& m : *list) {
      if (m.Name == name) return FolderName(m);
    }
  }
  return name;
}

base::Status Delete(std::string_view rawName) {
  const std::string name(base::TrimSpace(rawName));
  if (!ValidName(name)) return base::Error("非法 skill 名 " + base::Quote(name) + "(仅允许字母数字 . _ -)");
  const std::string dir = MIVRA_TRY(InstalledDir());
  const std::string target = base::paths::Join({dir, name});
  // kNo also refuses the install directory itself, so a name that joins to it or to a place above
  // it never reaches RemoveAll.
  if (!isInside(dir, target, AllowRoot::kNo)) return base::Error("非法路径(疑似越界):" + target);
  // A folder without a SKILL.md is not taken for a skill and is left in place.
  if (!base::Exists(base::paths::Join({target, "SKILL.md"}))) {
    return base::Error("skill " + base::Quote(name) + " 不在 ~/.mivra/skills/ 下,mivra 不管理它,无法删除");
  }
  return base::RemoveAll(target);
}

base::Result<std::string> Install(std::string_view rawSource) {
  const std::string source(base::TrimSpace(rawSource));
  if (source.empty()) return base::Error("source 不能为空");
  // The guard lives until the chosen installer has returned, since the call in the return
  // statement runs before the lock is released.
  std::lock_guard lock(installLock());
  const std::string dir = MIVRA_TRY(makeInstalledDir());
  const std::string httpRoot = "http://" + std::string(kGitHubWebRoot.substr(std::string_view("https://").size()));
  if (source.starts_with(kGitHubWebRoot) || source.starts_with(httpRoot)) return installFromGitHub(source, dir);
  if (localPath(source)) return installFromLocal(source, dir);
  return base::Error("无法识别 source(支持 " + std::string(kGitHubWebRoot) + "... 或本地路径):" + source);
}

base::Result<std::string> InstallFromSource(const base::Context& ctx, std::string_view sourceID,
                                            std::string_view ref, const RegistrySettings& settings) {
  // ref becomes the folder name under the install directory, so it is checked before any path is
  // formed from it.
  if (!validDirName(ref)) {
    return base::Error("非法 skill ref " + base::Quote(ref) + "(仅允许字母数字 . _ -)");
  }
  std::lock_guard lock(installLock());
  // Will point into sources, which therefore has to stay alive and unchanged until the installer
  // returns. A disabled source with the right id is passed over and reported as not found.
  const SkillSource* found = nullptr;
  const std::vector<SkillSource> sources = SkillSources(settings);
  for (const SkillSource& s : sources) {
    if (s.Enabled && s.ID == sourceID) {
      found = &s;
      break;
    }
  }
  if (found == nullptr) return base::Error("未找到源 id=" + std::string(sourceID));
  const std::string dir = MIVRA_TRY(makeInstalledDir());
  const std::string target = base::paths::Join({dir, ref});
  // An existing folder is refused before the installer is called, so nothing is fetched for a
  // skill that cannot be placed.
  if (base::Exists(target)) return targetExistsError(target, ref);
  if (found->Type != kSourceTypeClawhub) return base::Error("未知源类型: " + found->Type);
  return installFromClawhub(ctx, ref, dir, *found, settings);
}

}  // namespace mivra::skill
