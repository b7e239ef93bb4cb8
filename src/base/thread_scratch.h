#pragma once
// One object of type T for each thread that asks, made at its first call and
// deleted when the thread ends: scratch space a hot function keeps between
// calls.
//
// Not a thread_local object with a destructor: the C library records such a
// destructor under the dynamic loader's lock, so the first call on a thread
// waited for whatever library another thread was opening (libcurl with its
// thirty libraries takes milliseconds). A thread-specific key's destructor
// needs no such lock and runs at the thread's end just the same.

#include <pthread.h>

namespace mivra::base {

template <typename T>
T& ThreadScratch() {
  // Never destroyed: threads may end after the program's static objects.
  static const pthread_key_t* const key = []() -> const pthread_key_t* {
    auto* k = new pthread_key_t;
    if (::pthread_key_create(k, [](void* p) { delete static_cast<T*>(p); }) != 0) {
      delete k;
      return nullptr;  // out of keys: each thread's object then lives until the process ends
    }
    return k;
  }();
  thread_local T* mine = nullptr;  // a plain pointer: nothing for the library to record
  if (mine == nullptr) {
    mine = new T();
    if (key != nullptr) (void)::pthread_setspecific(*key, mine);
  }
  return *mine;
}

}  // namespace mivra::base
