// Forced into a second compilation of every source that calls libcurl's
// variadic functions (tests/CMakeLists.txt); nothing links those objects, so a
// clean build is the test and a wrong argument type is a compile error.
//
// libcurl's own argument checks exist only for C. The lazy forwarders in
// base/curl_lazy.cpp read each variadic argument by the type its option's
// number encodes (long, curl_off_t, or a pointer; an int for what a share
// handle shares), so a call that passes anything else (an int or a bool for a
// long, a size_t for a curl_off_t, a callback of the wrong shape) reads garbage
// without a word from the compiler.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <type_traits>

namespace mivra::curl_call_types {

template <class T>
inline constexpr bool kIsFunctionPointer = std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;

template <class T>
inline constexpr bool kIsDataPointer =
    std::is_same_v<T, std::nullptr_t> || (std::is_pointer_v<T> && !kIsFunctionPointer<T>);

// The callbacks whose shape libcurl fixes; other function options only need to
// be function pointers.
template <CURLoption O, class T>
constexpr bool callbackFits() {
  if constexpr (O == CURLOPT_WRITEFUNCTION || O == CURLOPT_HEADERFUNCTION) {
    return std::is_convertible_v<T, curl_write_callback>;
  } else if constexpr (O == CURLOPT_READFUNCTION) {
    return std::is_convertible_v<T, curl_read_callback>;
  } else if constexpr (O == CURLOPT_XFERINFOFUNCTION) {
    return std::is_convertible_v<T, curl_xferinfo_callback>;
  } else if constexpr (O == CURLOPT_DEBUGFUNCTION) {
    return std::is_convertible_v<T, curl_debug_callback>;
  } else {
    return kIsFunctionPointer<T>;
  }
}

template <CURLoption O, class T>
constexpr bool setoptFits() {
  constexpr int kRange = O / 10000 * 10000;
  if constexpr (kRange == CURLOPTTYPE_LONG) {
    return std::is_same_v<T, long>;
  } else if constexpr (kRange == CURLOPTTYPE_OFF_T) {
    return std::is_same_v<T, curl_off_t>;
  } else if constexpr (kRange == CURLOPTTYPE_FUNCTIONPOINT) {
    return kIsFunctionPointer<T> && callbackFits<O, T>();
  } else if constexpr (kRange == CURLOPTTYPE_BLOB) {
    return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, curl_blob> && std::is_pointer_v<T>;
  } else {  // objects, strings, lists and callback data
    return kIsDataPointer<T>;
  }
}

// CURLINFO_PTR shares its number with CURLINFO_SLIST: a pointer to a pointer.
template <CURLINFO I, class T>
constexpr bool getinfoFits() {
  using Out = std::remove_pointer_t<T>;
  constexpr int kType = I & CURLINFO_TYPEMASK;
  if constexpr (!std::is_pointer_v<T>) {
    return false;
  } else if constexpr (kType == CURLINFO_STRING) {
    return std::is_same_v<Out, char*> || std::is_same_v<Out, const char*>;
  } else if constexpr (kType == CURLINFO_LONG) {
    return std::is_same_v<Out, long>;
  } else if constexpr (kType == CURLINFO_DOUBLE) {
    return std::is_same_v<Out, double>;
  } else if constexpr (kType == CURLINFO_SLIST) {
    return std::is_pointer_v<Out>;
  } else if constexpr (kType == CURLINFO_SOCKET) {
    return std::is_same_v<Out, curl_socket_t>;
  } else if constexpr (kType == CURLINFO_OFF_T) {
    return std::is_same_v<Out, curl_off_t>;
  } else {
    return false;
  }
}

template <CURLSHoption O, class T>
constexpr bool shareFits() {
  if constexpr (O == CURLSHOPT_SHARE || O == CURLSHOPT_UNSHARE) {
    return std::is_same_v<T, int> || std::is_same_v<T, curl_lock_data>;
  } else if constexpr (O == CURLSHOPT_LOCKFUNC) {
    return kIsFunctionPointer<T> && std::is_convertible_v<T, curl_lock_function>;
  } else if constexpr (O == CURLSHOPT_UNLOCKFUNC) {
    return kIsFunctionPointer<T> && std::is_convertible_v<T, curl_unlock_function>;
  } else {
    return kIsDataPointer<T>;
  }
}

// Taking the argument by value decays arrays and functions as a variadic call
// does, but keeps bool, char and short, which a variadic call would promote.
template <CURLoption O, class T>
CURLcode Setopt(CURL* handle, T arg) {
  static_assert(setoptFits<O, T>(), "curl_easy_setopt: argument type does not match the option's type");
  return (curl_easy_setopt)(handle, O, arg);
}

template <CURLINFO I, class T>
CURLcode Getinfo(CURL* handle, T out) {
  static_assert(getinfoFits<I, T>(), "curl_easy_getinfo: result pointer does not match the information's type");
  return (curl_easy_getinfo)(handle, I, out);
}

template <CURLSHoption O, class T>
CURLSHcode ShareSetopt(CURLSH* share, T arg) {
  static_assert(shareFits<O, T>(), "curl_share_setopt: argument type does not match the option's type");
  return (curl_share_setopt)(share, O, arg);
}

}  // namespace mivra::curl_call_types

// The option must be a constant at every call site so its type can be checked.
// curl.h defines these names as plain pass-through macros in C++.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
#define curl_easy_setopt(handle, option, ...) \
  ::mivra::curl_call_types::Setopt<(option)>((handle), __VA_ARGS__)
#define curl_easy_getinfo(handle, info, ...) \
  ::mivra::curl_call_types::Getinfo<(info)>((handle), __VA_ARGS__)
#define curl_share_setopt(share, option, ...) \
  ::mivra::curl_call_types::ShareSetopt<(option)>((share), __VA_ARGS__)
