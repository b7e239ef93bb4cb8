#include "tests/support/temp_home.h"

#include <cstdlib>
#include <system_error>

namespace mivra::testing {

TempHome::TempHome() {
  if (const char* old = std::getenv("HOME")) saved_ = old;
  std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << tmpl << " failed";
    return;
  }
  path_ = tmpl;
  ::setenv("HOME", tmpl.c_str(), 1);
}

TempHome::~TempHome() {
  if (saved_) {
    ::setenv("HOME", saved_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace mivra::testing
