#pragma once
// Pieces shared by the install sources; not for callers outside skill/.

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "skill/registry.h"

namespace mivra::skill {

// The name rule, with "." and ".." refused too: a name that becomes a
// directory under the install directory must name a new entry of it.
bool validDirName(std::string_view name);

// "skill 目录已存在:..." for a target that is already there.
base::Error targetExistsError(const std::string& target, std::string_view name);

// Whether path lies inside root, both cleaned: strictly inside, or root itself too.
enum class AllowRoot { kNo, kYes };
bool isInside(const std::string& root, const std::string& path, AllowRoot allowRoot);

// Each returns the installed name; the caller holds the install lock and has
// made installDir.
base::Result<std::string> installFromGitHub(std::string_view address, const std::string& installDir);
base::Result<std::string> installFromLocal(std::string_view path, const std::string& installDir);
base::Result<std::string> installFromClawhub(const base::Context& ctx, std::string_view slug,
                                             const std::string& installDir, const SkillSource& source,
                                             const RegistrySettings& settings);

// Writes all of data to fd; errors name path.
base::Status writeAll(int fd, std::string_view data, const std::string& path);
// Copies the regular file from to to (mode 0644), making to's parents.
base::Status copyFile(const std::string& from, const std::string& to);
// Copies the tree at source into target, in lexical order. A symbolic link is
// copied as the file it leads to; one leading out of source is skipped.
base::Status copyTree(const std::string& source, const std::string& target);

}  // namespace mivra::skill
