// Installing from a code-host repository through the git command.

#include <chrono>
#include <filesystem>
#include <span>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "skill/install.h"
#include "skill/install_internal.h"

namespace mivra::skill {

namespace {

constexpr auto kGitDeadline = std::chrono::seconds(60);

base::Error notGitHubURL(std::string_view address) {
  return base::Error("不是合法 GitHub URL: " + std::string(address));
}

std::string_view hostOf(std::string_view webRoot) {
  const size_t scheme = webRoot.find("://");
  return scheme == std::string_view::npos ? webRoot : webRoot.substr(scheme + 3);  // "github.com/"
}

// Whether path, its links resolved, still lies in root: a repository may
// hold a link that would make its "sub-directory" the user's own files.
bool resolvesInside(const std::string& root, const std::string& path) {
  std::error_code ec;
  const std::string r = std::filesystem::canonical(root, ec).string();
  if (ec) return false;
  const std::string p = std::filesystem::canonical(path, ec).string();
  return ec || isInside(r, p, AllowRoot::kYes);  // a path that does not resolve fails its own checks next
}

// Runs one git clone under ctx; a failure carries the command's error and its
// output, as the dialogs show it.
base::Status gitClone(const base::Context& ctx, const std::string& git, const GitHubInstallURL& url,
                      const std::string& dest) {
  base::SpawnOptions opts;
  opts.argv = {git, "clone", "--depth", "1"};
  if (url.Branch) {
    opts.argv.push_back("--branch");
    opts.argv.push_back(*url.Branch);
  }
  opts.argv.insert(opts.argv.end(), {"--", url.CloneURL, dest});
  // A missing or private repository must fail rather than wait for a password
  // on a terminal nobody is looking at.
  opts.env_set = {"GIT_TERMINAL_PROMPT=0"};
  opts.stdin_from = base::StdinFrom::kNull;
  opts.output = base::OutputTo::kJoint;
  auto run = base::Capture(ctx, opts);
  if (!run.ok()) return base::WrapAs("git clone 失败:" + run.error().Message() + "\n", run.error());
  if (!run->status.ok()) {
    const base::Error& cause = run->status.error();
    return base::WrapAs("git clone 失败:" + cause.Message() + "\n" + std::string(base::TrimSpace(run->out)), cause);
  }
  return base::Ok();
}

base::Status cloneWhole(const base::Context& ctx, const std::string& git, const GitHubInstallURL& url,
                        const std::string& target) {
  if (auto st = gitClone(ctx, git, url, target); !st.ok()) {
    (void)base::RemoveAll(target);
    return st;
  }
  if (!base::Exists(base::paths::Join({target, "SKILL.md"}))) {
    (void)base::RemoveAll(target);
    return base::Error(
        "仓库根目录没有 SKILL.md。如果是多 skill 仓库(例如 example-org/agent-skills 把每个 skill 放在 skills/<name>/ 下),"
        "请改 URL 指定子目录:.../tree/<branch>/<skill-dir>");
  }
  return base::Ok();
}

base::Status cloneSubDir(const base::Context& ctx, const std::string& git, const GitHubInstallURL& url,
                         const std::string& target) {
  auto tmp = base::TempDir::Create("mivra-clone-");
  if (!tmp.ok()) return base::Wrap("创建临时目录", tmp.error());
  const std::string clone = tmp->Sub("repo");
  MIVRA_TRY(gitClone(ctx, git, url, clone));
  const std::string sub = base::paths::Join({clone, *url.SubDir});
  if (!isInside(clone, sub, AllowRoot::kYes) || !resolvesInside(clone, sub)) {
    return base::Error("子路径越界:" + *url.SubDir);
  }
  if (!base::Exists(base::paths::Join({sub, "SKILL.md"}))) {
    return base::Error("仓库子路径 " + base::Quote(*url.SubDir) + " 下没有 SKILL.md");
  }
  if (auto st = copyTree(sub, target); !st.ok()) {
    (void)base::RemoveAll(target);
    return st;
  }
  return base::Ok();
}

}  // namespace

base::Result<GitHubInstallURL> parseGitHubInstallURL(std::string_view address) {
  std::string_view a = address;
  while (a.ends_with("/")) a.remove_suffix(1);
  if (a.ends_with(".git")) a.remove_suffix(4);
  const std::string_view host = hostOf(kGitHubWebRoot);
  // Found with ASCII letters folded in place: a full lower-casing may change
  // the length of what comes before the host, and the position is used in a.
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + host.size() <= a.size() && at == std::string_view::npos; ++i) {
    if (base::EqualFoldASCII(a.substr(i, host.size()), host)) at = i;
  }
  if (at == std::string::npos) return notGitHubURL(address);
  const std::vector<std::string> parts = base::Split(a.substr(at + host.size()), "/");
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return notGitHubURL(address);

  GitHubInstallURL out;
  std::string root(a.substr(0, at + host.size()));
  // Skill text becomes instructions the model follows: never fetch it over
  // plain HTTP, even when the address was written that way.
  if (root.starts_with("http://")) root = "https://" + root.substr(7);
  out.CloneURL = root + parts[0] + "/" + parts[1];
  out.Name = parts[1];
  if (parts.size() > 3 && parts[2] == "tree") {
    out.Branch = parts[3];
    if (parts.size() > 4) {
      out.SubDir = base::Join(std::span(parts).subspan(4), "/");
      out.Name = parts.back();
    }
  } else if (parts.size() >= 3 && parts[2] == "blob") {
    return base::Error("URL 指向文件而非目录,请改成 /tree/<branch>/<dir> 形式");
  }
  return out;
}

base::Result<std::string> installFromGitHub(std::string_view address, const std::string& installDir) {
  const GitHubInstallURL url = MIVRA_TRY(parseGitHubInstallURL(address));
  if (!validDirName(url.Name)) return base::Error("从 URL 推出的目录名 " + base::Quote(url.Name) + " 不合法");
  const std::string target = base::paths::Join({installDir, url.Name});
  if (base::Exists(target)) return targetExistsError(target, url.Name);
  auto git = base::LookPath("git");
  if (!git.ok()) {
    return base::Error(
        "未找到 git 可执行文件,请先安装(macOS:`brew install git`;Ubuntu:`sudo apt install git`)");
  }
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kGitDeadline);
  base::Status st = url.SubDir ? cloneSubDir(ctx, *git, url, target) : cloneWhole(ctx, *git, url, target);
  cancel();
  if (!st.ok()) return st.error();
  return url.Name;
}

}  // namespace mivra::skill
