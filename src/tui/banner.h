#pragma once
// The block-letter banner and the version line at the top of the status
// panel. Pure.

#include <string>
#include <string_view>

namespace mivra::tui {

// Five block letters between two rules, width cells wide, with the tag
// "code" after the letters when it fits; "" for a width of 20 or less.
std::string renderBanner(int width);

// row padded with spaces to width cells; a row as wide or wider is kept.
std::string padBannerRow(std::string_view row, int width);

// "v<version>" ("vdev" without one), then the newer release when an upgrade
// is available, centred in width cells (no padding on the right).
std::string versionLine(std::string_view version, std::string_view latestVersion, bool upgradeAvailable, int width);

}  // namespace mivra::tui
