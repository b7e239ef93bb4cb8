// cpp-httplib is opened with dlopen when the panel first listens instead of
// being linked.
//
// Linked, the library brings OpenSSL, zlib, brotli and the shared C++ runtime
// into every start of the program, and its constructors set OpenSSL up (reading
// its configuration file): two thirds of what `mivra --version` or an `exec`
// run spends before doing anything, for a panel that only the interactive
// session serves.
//
// The member functions the panel calls are defined here under the library's
// own names and forward to the library's definitions, found by their mangled
// names in the pinned version (the soname below). They are hidden: nothing
// outside this executable binds to them, so the library's calls into itself
// never land here. Objects are only made by NewHttpServer, with the library's
// own constructor, so their virtual functions and destructor are the
// library's.

#include "web/httplib_lazy.h"

#include "base/shared_library.h"

#include <string>

#pragma GCC visibility push(hidden)
#include <httplib.h>
#pragma GCC visibility pop

namespace mivra::web {
namespace {

using httplib::Request;
using httplib::Response;
using httplib::Server;

constexpr const char* kHttpLibrary = "libcpp-httplib.so.0.11";

using Route = Server& (*)(Server*, const std::string&, Server::Handler);
using httplib::ContentProviderResourceReleaser;
using httplib::ContentProviderWithoutLength;

// The library's entry points, filled once by bindApi().
struct Api {
  void (*construct)(Server*);
  Route get, post, put, patch, del, options;
  Server& (*set_socket_options)(Server*, httplib::SocketOptions);
  Server& (*set_keep_alive_timeout)(Server*, time_t);
  Server& (*set_read_timeout)(Server*, time_t, time_t);
  Server& (*set_write_timeout)(Server*, time_t, time_t);
  Server& (*set_keep_alive_max_count)(Server*, size_t);
  bool (*process_and_close_socket)(Server*, int);
  Server& (*set_payload_max_length)(Server*, size_t);
  bool (*bind_to_port)(Server*, const std::string&, int, int);
  int (*bind_to_any_port)(Server*, const std::string&, int);
  void (*set_header)(Response*, const std::string&, const std::string&);
  void (*set_content)(Response*, const std::string&, const std::string&);
  void (*set_chunked_content_provider)(Response*, const std::string&, ContentProviderWithoutLength,
                                       ContentProviderResourceReleaser);
  bool (*has_header)(const Request*, const std::string&);
  std::string (*get_header_value)(const Request*, const std::string&, size_t);
  bool (*has_param)(const Request*, const std::string&);
  std::string (*get_param_value)(const Request*, const std::string&, size_t);
};

#define MIVRA_STR "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
#define MIVRA_HANDLER "St8functionIFvRKNS_7RequestERNS_8ResponseEEE"

void bindApi(base::SharedLibrary& lib, Api& a) {
  lib.Bind("_ZN7httplib6ServerC1Ev", a.construct);
  lib.Bind("_ZN7httplib6Server3GetERK" MIVRA_STR MIVRA_HANDLER, a.get);
  lib.Bind("_ZN7httplib6Server4PostERK" MIVRA_STR MIVRA_HANDLER, a.post);
  lib.Bind("_ZN7httplib6Server3PutERK" MIVRA_STR MIVRA_HANDLER, a.put);
  lib.Bind("_ZN7httplib6Server5PatchERK" MIVRA_STR MIVRA_HANDLER, a.patch);
  lib.Bind("_ZN7httplib6Server6DeleteERK" MIVRA_STR MIVRA_HANDLER, a.del);
  lib.Bind("_ZN7httplib6Server7OptionsERK" MIVRA_STR MIVRA_HANDLER, a.options);
  lib.Bind("_ZN7httplib6Server18set_socket_optionsESt8functionIFviEE", a.set_socket_options);
  lib.Bind("_ZN7httplib6Server22set_keep_alive_timeoutEl", a.set_keep_alive_timeout);
  lib.Bind("_ZN7httplib6Server16set_read_timeoutEll", a.set_read_timeout);
  lib.Bind("_ZN7httplib6Server17set_write_timeoutEll", a.set_write_timeout);
  lib.Bind("_ZN7httplib6Server24set_keep_alive_max_countEm", a.set_keep_alive_max_count);
  lib.Bind("_ZN7httplib6Server24process_and_close_socketEi", a.process_and_close_socket);
  lib.Bind("_ZN7httplib6Server22set_payload_max_lengthEm", a.set_payload_max_length);
  lib.Bind("_ZN7httplib6Server12bind_to_portERK" MIVRA_STR "ii", a.bind_to_port);
  lib.Bind("_ZN7httplib6Server16bind_to_any_portERK" MIVRA_STR "i", a.bind_to_any_port);
  lib.Bind("_ZN7httplib8Response10set_headerERK" MIVRA_STR "S8_", a.set_header);
  lib.Bind("_ZN7httplib8Response11set_contentERK" MIVRA_STR "S8_", a.set_content);
  lib.Bind("_ZN7httplib8Response28set_chunked_content_providerERK" MIVRA_STR "St8functionIFbmRNS_8DataSinkEEES9_IFvbEE",
           a.set_chunked_content_provider);
  lib.Bind("_ZNK7httplib7Request10has_headerERK" MIVRA_STR, a.has_header);
  lib.Bind("_ZNK7httplib7Request16get_header_valueERK" MIVRA_STR "m", a.get_header_value);
  lib.Bind("_ZNK7httplib7Request9has_paramERK" MIVRA_STR, a.has_param);
  lib.Bind("_ZNK7httplib7Request15get_param_valueERK" MIVRA_STR "m", a.get_param_value);
}

#undef MIVRA_STR
#undef MIVRA_HANDLER

const base::OpenedLibrary<Api>& loaded() { return base::OpenOnce(kHttpLibrary, bindApi); }

// Only reached through an object NewHttpServer made, so the library is open.
const Api& api() { return loaded().Require(); }

// The server's own listening socket is a private member, which its request
// loop checks before reading each request: a server that did not bind the
// socket itself answers nothing. An explicit instantiation may name a private
// member; the friend function hands its address out.
using ListenSocketMember = std::atomic<socket_t> Server::*;
ListenSocketMember listenSocketMember();
template <ListenSocketMember M>
struct ListenSocketAccess {
  friend ListenSocketMember listenSocketMember() { return M; }
};
template struct ListenSocketAccess<&Server::svr_sock_>;

}  // namespace

base::Result<std::unique_ptr<httplib::Server>> NewHttpServer() {
  const auto& l = loaded();
  if (!l.error.empty()) return base::Error(l.error);
  void* raw = ::operator new(sizeof(Server));
  l.api.construct(static_cast<Server*>(raw));
  return std::unique_ptr<Server>(static_cast<Server*>(raw));
}

void ServeSocket(httplib::Server& server, int fd) { (void)api().process_and_close_socket(&server, fd); }

void SetListeningSocket(httplib::Server& server, int fd) { (server.*listenSocketMember()) = fd; }

}  // namespace mivra::web

namespace httplib {

using mivra::web::api;

Server& Server::Get(const std::string& p, Handler h) { return api().get(this, p, std::move(h)); }
Server& Server::Post(const std::string& p, Handler h) { return api().post(this, p, std::move(h)); }
Server& Server::Put(const std::string& p, Handler h) { return api().put(this, p, std::move(h)); }
Server& Server::Patch(const std::string& p, Handler h) { return api().patch(this, p, std::move(h)); }
Server& Server::Delete(const std::string& p, Handler h) { return api().del(this, p, std::move(h)); }
Server& Server::Options(const std::string& p, Handler h) { return api().options(this, p, std::move(h)); }
Server& Server::set_socket_options(SocketOptions o) { return api().set_socket_options(this, std::move(o)); }
Server& Server::set_keep_alive_timeout(time_t s) { return api().set_keep_alive_timeout(this, s); }
Server& Server::set_read_timeout(time_t s, time_t us) { return api().set_read_timeout(this, s, us); }
Server& Server::set_write_timeout(time_t s, time_t us) { return api().set_write_timeout(this, s, us); }
Server& Server::set_keep_alive_max_count(size_t n) { return api().set_keep_alive_max_count(this, n); }
Server& Server::set_payload_max_length(size_t n) { return api().set_payload_max_length(this, n); }
bool Server::bind_to_port(const std::string& host, int port, int flags) {
  return api().bind_to_port(this, host, port, flags);
}
int Server::bind_to_any_port(const std::string& host, int flags) { return api().bind_to_any_port(this, host, flags); }

void Response::set_header(const std::string& k, const std::string& v) { api().set_header(this, k, v); }
void Response::set_content(const std::string& s, const std::string& type) { api().set_content(this, s, type); }
void Response::set_chunked_content_provider(const std::string& type, ContentProviderWithoutLength provider,
                                            ContentProviderResourceReleaser releaser) {
  api().set_chunked_content_provider(this, type, std::move(provider), std::move(releaser));
}

bool Request::has_header(const std::string& k) const { return api().has_header(this, k); }
std::string Request::get_header_value(const std::string& k, size_t id) const {
  return api().get_header_value(this, k, id);
}
bool Request::has_param(const std::string& k) const { return api().has_param(this, k); }
std::string Request::get_param_value(const std::string& k, size_t id) const {
  return api().get_param_value(this, k, id);
}

}  // namespace httplib
