#pragma once
// Sets (or unsets) one environment variable for a scope and puts the old value
// back afterwards. The environment is process-wide: no other thread of the
// test may read it meanwhile.

#include <optional>
#include <string>

namespace mivra::testing {

class ScopedEnv {
 public:
  // value nullopt: the variable is unset for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace mivra::testing
