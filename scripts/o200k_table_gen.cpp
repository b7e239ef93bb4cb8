// Build step: turns the o200k_base vocabulary file into the rank table image
// that the program embeds and reads in place (BpeRanks::FromImage), so that
// no run of the program parses the vocabulary.
// Usage: o200k_table_gen <o200k_base.json> <output image>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/bpe_ranks.h"
#include "agent/o200k_split.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <vocabulary.json> <output>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream json;
  json << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "o200k_table_gen: cannot read %s\n", argv[1]);
    return 1;
  }
  auto ranks = mivra::agent::BpeRanks::FromVocabularyFile(json.str(), mivra::agent::o200k::kPattern);
  if (!ranks.ok()) {
    std::fprintf(stderr, "o200k_table_gen: %s\n", ranks.error().Message().c_str());
    return 1;
  }
  // Written beside the target and renamed over it, so an interrupted build
  // never leaves a truncated image for the next one to embed.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  const std::string image = ranks->Image();
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "o200k_table_gen: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::perror("o200k_table_gen: rename");
    return 1;
  }
  return 0;
}
