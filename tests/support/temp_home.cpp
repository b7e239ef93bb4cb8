#include "tests/support/temp_home.h"

#include <cstdlib>
#include <system_error>

namespace mivra::testing {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << tmpl << " failed";
    return;
  }
  path_ = tmpl;
  vars_.push_back(std::make_unique<ScopedEnv>("HOME", tmpl));
  // Where each kind of folder would be by default under this HOME; the
  // runtime folder has no default and must be private to its owner.
  const std::pair<const char*, std::filesystem::path> xdg[] = {
      {"XDG_CONFIG_HOME", path_ / ".config"},      {"XDG_CACHE_HOME", path_ / ".cache"},
      {"XDG_DATA_HOME", path_ / ".local/share"},   {"XDG_STATE_HOME", path_ / ".local/state"},
      {"XDG_RUNTIME_DIR", path_ / ".run"},
  };
  for (const auto& [name, dir] : xdg) vars_.push_back(std::make_unique<ScopedEnv>(name, dir.string()));
  std::error_code ec;
  std::filesystem::create_directory(path_ / ".run", ec);
  std::filesystem::permissions(path_ / ".run", std::filesystem::perms::owner_all, ec);
}

TempHome::~TempHome() {
  while (!vars_.empty()) vars_.pop_back();
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace mivra::testing
