// A request to stop long work, made from a button, a closing window or a
// signal handler (it is lock-free, so a handler may set it) and honoured at
// safe points: the scan between sectors, a recovery between files, a file's
// write between pieces when the request is to stop now.
#pragma once

#include <atomic>

enum class TStopLevel : int {
  None = 0,
  AfterCurrentFile = 1,  // a scan stops; a recovery finishes the file it is writing
  Now = 2,               // also the file being written is given up, and nothing of it kept
};

class TStopRequest {
 public:
  // Raises the level; a lower request never lowers it.
  void Request(TStopLevel Level) noexcept {
    int current = FLevel.load(std::memory_order_relaxed);
    const int wanted = static_cast<int>(Level);
    while (current < wanted && !FLevel.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
  }
  void Reset() noexcept { FLevel.store(0, std::memory_order_relaxed); }
  TStopLevel Level() const noexcept { return static_cast<TStopLevel>(FLevel.load(std::memory_order_relaxed)); }
  bool Requested() const noexcept { return Level() != TStopLevel::None; }

 private:
  std::atomic<int> FLevel{0};
  static_assert(std::atomic<int>::is_always_lock_free);
};
