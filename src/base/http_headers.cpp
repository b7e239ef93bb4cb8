// Header fields and the shared cookie store of the HTTP client.

#include <curl/curl.h>

#include <mutex>

#include "base/http_client.h"
#include "base/http_internal.h"
#include "base/text.h"

namespace mivra::base {

void HttpHeaders::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Set(std::string name, std::string value) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFoldASCII(f.first, name); });
  Add(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaders::Get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (EqualFoldASCII(k, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

// libcurl calls these around every use of the shared cookie data, from
// whichever thread runs a transfer.
struct CookieJar::Impl {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->locks[data].unlock();
  }
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {
  // Without libcurl the share stays null and every transfer fails on its own.
  (void)detail::EnsureCurl();
  impl_->share = curl_share_init();
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// Every transfer holds the jar through a shared_ptr, so none uses it now.
CookieJar::~CookieJar() { curl_share_cleanup(impl_->share); }

void* detail::CookieJarShare(const CookieJar& jar) { return jar.impl_->share; }

}  // namespace mivra::base
