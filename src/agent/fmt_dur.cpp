/*
 * Formats a duration by size class, dropping fractions of a millisecond below one second and
 * fractions of a second from one minute up.
 */
#include "agent/fmt_dur.h"

#include <cstdio>

namespace mivra::agent {

std::string FmtDur(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  if (d <= nanoseconds::zero()) return "";
  if (d < seconds(1)) return std::to_string(duration_cast<milliseconds>(d).count()) + "ms";
  char buf[64];
  if (d < minutes(1)) {
    std::snprintf(buf, sizeof buf, "%.1fs", duration<double>(d).count());
    return buf;
  }
  // 65.9 s truncates to 65, giving 65 / 60 = 1 and 65 % 60 = 5: "1m5s".
  const auto secs = duration_cast<seconds>(d).count();
  std::snprintf(buf, sizeof buf, "%lldm%llds", static_cast<long long>(secs / 60), static_cast<long long>(secs % 60));
  return buf;
}

}  // namespace mivra::agent
