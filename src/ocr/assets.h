#pragma once
// Fetching the recogniser's assets on first use: several download addresses
// per file (the user's proxy, built-in proxies, a CDN mirror, the file's own
// address), a digest check of the runtime archive before anything in it is
// used, and the readiness marker written last.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace mivra::ocr {

// Where assets come from and how they are fetched. Every address is a
// setting so that tests can serve them from a loopback server.
struct AssetSources {
  // The code host's roots, each ending in "/": web pages and release
  // downloads, raw file contents, and release objects.
  std::string WebRoot;
  std::string RawRoot;
  std::string ReleaseRoot;
  // A public CDN that mirrors raw contents as <root>gh/<owner>/<repo>@<ref>/<path>.
  std::string CdnRoot;
  // Proxy prefixes without a trailing slash, tried in order.
  std::vector<std::string> Proxies;

  // The runtime archive, its pinned SHA-256 (lowercase hex) and the entry
  // holding the shared library.
  std::string RuntimeUrl;
  std::string RuntimeSha256;
  std::string RuntimeEntry;
  std::string DetUrl;
  std::string RecUrl;
  std::string DictUrl;

  // The downloader's client: connection set-up (TLS included) and waiting
  // for the response header are bounded, the whole transfer is not; a
  // transfer slower than LowSpeedBytes per second for LowSpeedWindow is
  // abandoned so that a stalled server cannot hold the asset lock for ever.
  std::chrono::milliseconds ConnectTimeout{6000};
  std::chrono::milliseconds HeaderTimeout{8000};
  int64_t LowSpeedBytes = 1024;
  std::chrono::seconds LowSpeedWindow{30};
};

// The real sources of the runtime release and the models.
AssetSources DefaultSources();

// Makes dir ready: fetches each missing asset, then writes the marker. Calls
// are serialised by one process-wide lock; a ready directory is left alone.
base::Status EnsureAssets(const std::string& dir, const AssetSources& src);

// The addresses to try for one file, in order (environment read at each call).
std::vector<std::string> mirrorCandidates(const std::string& address, const AssetSources& src);

// The CDN form of a raw-content address; "" for any other address.
std::string toJsDelivr(const std::string& address, const AssetSources& src);

// Downloads and extracts the runtime library into dir.
base::Status downloadAndExtractORT(const std::string& dir, const AssetSources& src);

}  // namespace mivra::ocr
