#pragma once
// The machine's LAN address, shown in the panel's address when it listens on
// every interface.

#include <string>
#include <vector>

namespace mivra::web {

// The address the machine would send from to the internet when that is a
// non-loopback IPv4 address; else the first suitable interface address
// (SelectHostIP); "127.0.0.1" when nothing fits.
std::string LocalIP();

// Picks among IPv4 address texts in order: the first that is neither loopback
// nor link-local (169.254.0.0/16); else the first link-local one; else "127.0.0.1".
std::string SelectHostIP(const std::vector<std::string>& ipv4);

}  // namespace mivra::web
