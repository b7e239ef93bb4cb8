#pragma once
// The build stamp and the version line.

#include <string>
#include <string_view>

namespace mivra::tui {

// Fixed when the program is built; the program's entry fills it.
struct BuildStamp {
  std::string_view Version;   // "0.2.107", or "dev" for a build without one
  std::string_view Revision;  // 40 hexadecimal digits
  std::string_view Time;      // UTC, "2006-01-02T15:04:05Z"
};

// "mivra <version> (commit <revision>, built <time>)\n".
std::string VersionLine(const BuildStamp& stamp);

}  // namespace mivra::tui
