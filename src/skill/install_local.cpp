// Installing from a directory on the local disk.

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "skill/install_internal.h"

namespace mivra::skill {

namespace {

// "~" stands for the home directory whatever follows it: "~/x" and "~x" both
// name <home>/x.
base::Result<std::string> expandHome(std::string_view path) {
  if (!path.starts_with("~")) return std::string(path);
  auto home = base::paths::HomeDir();
  if (!home.ok()) return base::Wrap("解析 ~ 失败", home.error());
  return base::paths::Join({*home, path.substr(1)});
}

}  // namespace

// The checks all run before anything is written, so a refused source leaves installDir as it was.
// The result is the source's folder name, which may differ from the name in its front matter.
base::Result<std::string> installFromLocal(std::string_view rawPath, const std::string& installDir) {
  const std::string expanded = MIVRA_TRY(expandHome(rawPath));
  auto abs = base::paths::Abs(expanded);
  if (!abs.ok()) return base::Wrap("解析路径失败", abs.error());
  const std::string& src = *abs;
  // stat follows symbolic links, so a link to a directory is accepted as a source.
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0) return base::Error("路径不存在或不可访问:" + src);
  if (!S_ISDIR(st.st_mode)) return base::Error("只支持目录拷贝(目录里要含 SKILL.md):" + src);
  if (!base::Exists(base::paths::Join({src, "SKILL.md"}))) return base::Error("源目录里没有 SKILL.md:" + src);
  const std::string name = base::paths::Base(src);
  if (!validDirName(name)) return base::Error("目录名 " + base::Quote(name) + " 不合法(仅允许字母数字 . _ -)");
  const std::string target = base::paths::Join({installDir, name});
  // This has to come before copyTree: the cleanup below removes target whole, which is right only
  // when this call created it. The install lock held by the caller keeps another install from
  // making it in between.
  if (base::Exists(target)) return targetExistsError(target, name);
  if (auto copied = copyTree(src, target); !copied.ok()) {
    (void)base::RemoveAll(target);
    return copied.error();
  }
  return name;
}

}  // namespace mivra::skill
