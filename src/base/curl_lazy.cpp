// libcurl is opened with dlopen on the first HTTP call instead of being linked.
//
// Linked, libcurl drags some thirty shared libraries (TLS stacks, Kerberos,
// LDAP, RTMP) into every start of the program, and their loading and
// constructors cost more than everything else `mivra --version` does. Most
// runs that start the program make no request before the user types.
//
// The functions below carry libcurl's own names, so the rest of the code calls
// libcurl exactly as documented. They are hidden: nothing outside this
// executable can bind to them, so libcurl's calls into itself never land here.
// Each one forwards to the real function; if the library cannot be opened,
// each answers the way libcurl answers a failed initialisation (a null handle
// or an error code), and EnsureCurl reports why.

#include <dlfcn.h>
#include <limits.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <type_traits>

// System headers first, so that only libcurl's own declarations become hidden.
#pragma GCC visibility push(hidden)
#define CURL_DISABLE_TYPECHECK  // the forwarders take the variadic forms as declared
#include <curl/curl.h>
#pragma GCC visibility pop

#include "base/http_client.h"
#include "base/http_internal.h"

namespace mivra::base::detail {
namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The library's entry points, filled once by load(); all null when it failed.
struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  const char* (*multi_strerror)(CURLMcode);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
};

struct Loaded {
  CurlApi api{};
  std::string error;  // why the library is unusable; empty when it loaded
};

Loaded load() {
  Loaded out;
  // Never closed: transfers and their callbacks may run until the process ends.
  // Bound lazily, as a program linked with it is: of the thirty libraries it
  // brings, those not built to bind at load bind each function at its first
  // call, instead of thousands of look-ups before the first request.
  void* lib = dlopen(kCurlLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    out.error = std::string("cannot load ") + kCurlLibrary + ": " + (why != nullptr ? why : "unknown error");
    return out;
  }
  CurlApi a{};
  std::string missing;
  auto bind = [&](const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
    if (slot == nullptr && missing.empty()) missing = name;
  };
  // Each field is named after its function without the "curl_" prefix.
#define MIVRA_BIND(field) bind("curl_" #field, a.field)
  MIVRA_BIND(global_init);
  MIVRA_BIND(easy_init);
  MIVRA_BIND(easy_cleanup);
  MIVRA_BIND(easy_setopt);
  MIVRA_BIND(easy_getinfo);
  MIVRA_BIND(easy_strerror);
  MIVRA_BIND(free);
  MIVRA_BIND(slist_append);
  MIVRA_BIND(slist_free_all);
  MIVRA_BIND(multi_init);
  MIVRA_BIND(multi_cleanup);
  MIVRA_BIND(multi_add_handle);
  MIVRA_BIND(multi_remove_handle);
  MIVRA_BIND(multi_perform);
  MIVRA_BIND(multi_poll);
  MIVRA_BIND(multi_wakeup);
  MIVRA_BIND(multi_info_read);
  MIVRA_BIND(multi_strerror);
  MIVRA_BIND(share_init);
  MIVRA_BIND(share_setopt);
  MIVRA_BIND(share_cleanup);
  MIVRA_BIND(url);
  MIVRA_BIND(url_cleanup);
  MIVRA_BIND(url_set);
  MIVRA_BIND(url_get);
#undef MIVRA_BIND
  if (!missing.empty()) {
    out.error = std::string(kCurlLibrary) + " is too old: it lacks " + missing;
  } else if (CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    out.error = std::string("libcurl initialisation failed: ") + a.easy_strerror(rc);
  } else {
    out.api = a;  // published only whole and initialised
  }
  return out;
}

// Opened (and globally initialised) once, by whichever thread comes first.
const Loaded& loaded() {
  static const Loaded* l = new Loaded(load());  // never destroyed: detached threads may still call in
  return *l;
}

const CurlApi& api() { return loaded().api; }

}  // namespace

Status EnsureCurl() {
  const Loaded& l = loaded();
  if (!l.error.empty()) return WrapAs(l.error, ErrHttpUnavailable());
  return Ok();
}

}  // namespace mivra::base::detail

namespace mivra::base {

void WarmHttp() {
  // A failure is left for the first request, which reports it.
  std::thread([] { (void)detail::loaded(); }).detach();
}

void LoadHttp() { (void)detail::loaded(); }

}  // namespace mivra::base

using mivra::base::detail::api;

extern "C" {

CURL* curl_easy_init() { return api().easy_init ? api().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* h) {
  if (api().easy_cleanup && h) api().easy_cleanup(h);
}

// Option numbers encode the argument's type in their ten-thousands.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  if (!api().easy_setopt) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  switch (option / 10000 * 10000) {
    case CURLOPTTYPE_LONG:
      rc = api().easy_setopt(h, option, va_arg(ap, long));
      break;
    case CURLOPTTYPE_OFF_T:
      rc = api().easy_setopt(h, option, va_arg(ap, curl_off_t));
      break;
    default:  // object, string, list, callback data, blob and function pointers
      rc = api().easy_setopt(h, option, va_arg(ap, void*));
      break;
  }
  va_end(ap);
  return rc;
}

// Every information request takes one pointer to the result.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  if (!api().easy_getinfo) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return api().easy_getinfo(h, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  return api().easy_strerror ? api().easy_strerror(code) : "libcurl is not available";
}

void curl_free(void* p) {
  if (api().free) api().free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return api().slist_append ? api().slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().slist_free_all) api().slist_free_all(list);
}

CURLM* curl_multi_init() { return api().multi_init ? api().multi_init() : nullptr; }

CURLMcode curl_multi_cleanup(CURLM* m) { return api().multi_cleanup ? api().multi_cleanup(m) : CURLM_BAD_HANDLE; }

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  return api().multi_add_handle ? api().multi_add_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return api().multi_remove_handle ? api().multi_remove_handle(m, h) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  return api().multi_perform ? api().multi_perform(m, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret) {
  return api().multi_poll ? api().multi_poll(m, extra, n, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* m) { return api().multi_wakeup ? api().multi_wakeup(m) : CURLM_BAD_HANDLE; }

CURLMsg* curl_multi_info_read(CURLM* m, int* queued) {
  return api().multi_info_read ? api().multi_info_read(m, queued) : nullptr;
}

const char* curl_multi_strerror(CURLMcode code) {
  return api().multi_strerror ? api().multi_strerror(code) : "libcurl is not available";
}

CURLSH* curl_share_init() { return api().share_init ? api().share_init() : nullptr; }

// Sharing options take an int (what to share); the rest take a pointer.
CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption option, ...) {
  if (!api().share_setopt) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = api().share_setopt(s, option, va_arg(ap, int));
  } else {
    rc = api().share_setopt(s, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* s) { return api().share_cleanup ? api().share_cleanup(s) : CURLSHE_INVALID; }

CURLU* curl_url() { return api().url ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* u) {
  if (api().url_cleanup) api().url_cleanup(u);
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  return api().url_set ? api().url_set(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  return api().url_get ? api().url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
