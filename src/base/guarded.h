#pragma once
// Guarded<T>: state that several threads touch, reachable only through its
// acquired lock, so no field can be read or written without the mutex.
//
//   Guarded<Counts> counts;
//   counts.Lock()->hits++;                      // one access, locked for the statement
//   auto st = state.Lock();                     // or hold it for a block
//   st.Wait(cv, [](const State& s) { return s.ready; });
//
// A condition variable that signals changes of the state lives beside the
// Guarded value; waits go through the accessor so the predicate reads the
// state under the lock. Notifying needs no lock: take the lock, change the
// state, let the accessor go, then notify.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace mivra::base {

template <typename T>
class Guarded {
 public:
  // Holds the lock from construction until destruction (or Unlock).
  // V is T, or const T for the accessor of a const Guarded.
  template <typename V>
  class [[nodiscard]] Access {
   public:
    // A moved-from accessor holds no lock and gives no state.
    Access(Access&& o) noexcept : lock_(std::move(o.lock_)), value_(std::exchange(o.value_, nullptr)) {}
    Access& operator=(Access&& o) noexcept {
      lock_ = std::move(o.lock_);
      value_ = std::exchange(o.value_, nullptr);
      return *this;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    V& operator*() const { return *value_; }
    V* operator->() const { return value_; }

    // Sleeps on cv, the lock released meanwhile, until ready(state) holds.
    template <typename Pred>
    void Wait(std::condition_variable& cv, Pred ready) {
      cv.wait(lock_, [&] { return ready(*value_); });
    }
    // False when d passed first.
    template <typename Rep, typename Period, typename Pred>
    bool WaitFor(std::condition_variable& cv, std::chrono::duration<Rep, Period> d, Pred ready) {
      return cv.wait_for(lock_, d, [&] { return ready(*value_); });
    }
    // False when t passed first.
    template <typename ClockT, typename Dur, typename Pred>
    bool WaitUntil(std::condition_variable& cv, std::chrono::time_point<ClockT, Dur> t, Pred ready) {
      return cv.wait_until(lock_, t, [&] { return ready(*value_); });
    }

    // Lets the lock go before the accessor ends (to notify a waiter without
    // waking it into a held lock). The accessor gives no state afterwards.
    void Unlock() {
      lock_.unlock();
      value_ = nullptr;
    }

   private:
    friend class Guarded;
    Access(std::mutex& mu, V& value) : lock_(mu), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    V* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access<T> Lock() { return Access<T>(mu_, value_); }
  Access<const T> Lock() const { return Access<const T>(mu_, value_); }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace mivra::base
