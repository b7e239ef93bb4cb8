/*
 * Finds the IPv4 address by which other machines can probably reach this one. The kernel's own
 * routing choice comes first, read from a connected UDP socket; if that gives nothing usable, the
 * interface addresses are listed and SelectHostIP ranks them. Failures are not reported: each
 * leads to the next source and finally to loopback.
 */
#include "web/local_ip.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "base/fd.h"

namespace mivra::web {

namespace {

bool isLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0; }
bool isLinkLocal(const std::string& ip) { return ip.rfind("169.254.", 0) == 0; }

std::string ipv4Text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The local end of a UDP socket "connected" to a public address: the kernel
// picks the outgoing interface without sending a packet.
std::optional<std::string> outboundIP() {
  base::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return std::nullopt;
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &dst.sin_addr);
  // Fails when there is no route, as on a machine without a network; the interface list is then
  // used.
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  std::string ip = ipv4Text(local.sin_addr);
  if (isLoopback(ip) || ip == "0.0.0.0") return std::nullopt;
  return ip;
}

}  // namespace

std::string SelectHostIP(const std::vector<std::string>& ipv4) {
  std::optional<std::string> link_local;
  for (const auto& ip : ipv4) {
    if (isLoopback(ip)) continue;
    if (!isLinkLocal(ip)) return ip;
    if (!link_local) link_local = ip;
  }
  return link_local.value_or("127.0.0.1");
}

std::string LocalIP() {
  if (auto ip = outboundIP()) return *ip;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::vector<std::string> ips;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // An interface may have no address at all, and the cast below holds only for AF_INET.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    ips.push_back(ipv4Text(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr));
  }
  freeifaddrs(list);
  return SelectHostIP(ips);
}

}  // namespace mivra::web
