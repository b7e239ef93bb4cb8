// libzip is opened with dlopen when a skill package is first unpacked instead
// of being linked: linked, it brings libcrypto, bzip2 and zlib into every
// start of the program for the rare install from the registry.
//
// The functions below carry libzip's own names, so the installer calls libzip
// as documented. They are hidden: nothing outside this executable binds to
// them, so libzip's calls into itself never land here. Each forwards to the
// real function once EnsureZip has opened the library.

#include "skill/zip_lazy.h"


#include <string>

// zip.h marks its functions visible unless told otherwise.
#define ZIP_EXTERN __attribute__((visibility("hidden")))
#include <zip.h>

#include "base/shared_library.h"

namespace mivra::skill {
namespace {

constexpr const char* kZipLibrary = "libzip.so.4";

// The entry points, typed from the header so that no signature can drift.
struct ZipApi {
  decltype(&::zip_discard) discard;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_strerror) strerror;
  decltype(&::zip_file_strerror) file_strerror;
};

void bindApi(base::SharedLibrary& lib, ZipApi& a) {
  // Each field is named after its function without the "zip_" prefix.
#define MIVRA_BIND(field) lib.Bind("zip_" #field, a.field)
  MIVRA_BIND(discard);
  MIVRA_BIND(fclose);
  MIVRA_BIND(error_init);
  MIVRA_BIND(error_fini);
  MIVRA_BIND(error_strerror);
  MIVRA_BIND(source_buffer_create);
  MIVRA_BIND(source_free);
  MIVRA_BIND(open_from_source);
  MIVRA_BIND(get_num_entries);
  MIVRA_BIND(get_name);
  MIVRA_BIND(fopen_index);
  MIVRA_BIND(fread);
  MIVRA_BIND(strerror);
  MIVRA_BIND(file_strerror);
#undef MIVRA_BIND
}

const base::OpenedLibrary<ZipApi>& loaded() { return base::OpenOnce(kZipLibrary, bindApi); }

// Callers go through EnsureZip first, so the library is open here.
const ZipApi& api() { return loaded().Require(); }

}  // namespace

base::Status EnsureZip() {
  if (const auto& l = loaded(); !l.error.empty()) return base::Error(l.error);
  return base::Ok();
}

}  // namespace mivra::skill

using mivra::skill::api;

extern "C" {

void zip_discard(zip_t* z) { api().discard(z); }
int zip_fclose(zip_file_t* f) { return api().fclose(f); }
void zip_error_init(zip_error_t* e) { api().error_init(e); }
void zip_error_fini(zip_error_t* e) { api().error_fini(e); }
const char* zip_error_strerror(zip_error_t* e) { return api().error_strerror(e); }
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t len, int freep, zip_error_t* e) {
  return api().source_buffer_create(data, len, freep, e);
}
void zip_source_free(zip_source_t* s) { api().source_free(s); }
zip_t* zip_open_from_source(zip_source_t* s, int flags, zip_error_t* e) { return api().open_from_source(s, flags, e); }
zip_int64_t zip_get_num_entries(zip_t* z, zip_flags_t flags) { return api().get_num_entries(z, flags); }
const char* zip_get_name(zip_t* z, zip_uint64_t i, zip_flags_t flags) { return api().get_name(z, i, flags); }
zip_file_t* zip_fopen_index(zip_t* z, zip_uint64_t i, zip_flags_t flags) { return api().fopen_index(z, i, flags); }
zip_int64_t zip_fread(zip_file_t* f, void* buf, zip_uint64_t n) { return api().fread(f, buf, n); }
const char* zip_strerror(zip_t* z) { return api().strerror(z); }
const char* zip_file_strerror(zip_file_t* f) { return api().file_strerror(f); }

}  // extern "C"
