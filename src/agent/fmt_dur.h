#pragma once
// The short duration text of plan items and workflow progress: "850ms",
// "4.2s", "1m5s", "180m0s". Not the footer's form (see tui/footer.h).

#include <chrono>
#include <string>

namespace mivra::agent {

// "" for zero or less; whole milliseconds below a second; seconds with one
// decimal below a minute; otherwise whole minutes and seconds, never hours.
std::string FmtDur(std::chrono::nanoseconds d);

}  // namespace mivra::agent
