#pragma once
// A scratch directory for the file tool tests, removed afterwards, and
// helpers to fill it and call the tools.

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/file_args.h"

namespace mivra::tools {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mivra-tools-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    root_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // Writes rel (parents created) and returns its absolute path.
  std::string file(const std::string& rel, const std::string& content) const {
    std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string dir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Sets the modification time of rel to the given seconds since the epoch.
  void touch(const std::string& rel, long seconds) const {
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(lutimes(path(rel).c_str(), tv), 0);
  }

 private:
  std::string root_;
};

inline FileArgs Args(std::initializer_list<std::pair<const std::string, nlohmann::json>> kv) {
  FileArgs a;
  for (const auto& [k, v] : kv) a[k] = v;
  return a;
}

}  // namespace mivra::tools
