#pragma once
// One file compiled into the binary (see cmake/MivraEmbed.cmake).

#include <span>
#include <string_view>

namespace mivra::base {

struct EmbeddedFile {
  std::string_view name;  // path relative to the embedding's base directory, '/'-separated
  std::string_view data;
};

// The entry named name, or nullptr.
inline const EmbeddedFile* FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace mivra::base
