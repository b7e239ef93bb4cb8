/*
 * Joins the stamp's fields unchecked; an empty Revision gives "(commit , built ...".
 */
#include "tui/version.h"

namespace mivra::tui {

std::string VersionLine(const BuildStamp& stamp) {
  std::string line = "mivra ";
  line.append(stamp.Version).append(" (commit ").append(stamp.Revision);
  line.append(", built ").append(stamp.Time).append(")\n");
  return line;
}

}  // namespace mivra::tui
