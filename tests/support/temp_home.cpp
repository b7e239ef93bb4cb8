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
  home_ = std::make_unique<ScopedEnv>("HOME", tmpl);
}

TempHome::~TempHome() {
  home_.reset();
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace mivra::testing
