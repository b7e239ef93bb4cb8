#pragma once
// A scratch directory for the file tool tests, removed afterwards, and
// helpers to fill it and call the tools.

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "tools/file_args.h"

namespace mivra::tools {

class ScratchDir {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return rel.empty() ? root() : root() + "/" + rel; }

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
  base::TempDir dir_ = std::move(base::TempDir::Create("mivra-tools-")).value();
};

inline FileArgs Args(std::initializer_list<std::pair<const std::string, nlohmann::json>> kv) {
  FileArgs a;
  for (const auto& [k, v] : kv) a[k] = v;
  return a;
}

}  // namespace mivra::tools
