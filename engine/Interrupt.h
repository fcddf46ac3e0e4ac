// Interrupts from outside (Ctrl-C, SIGTERM, a closed terminal's SIGHUP)
// turned into a stop request, so long work ends at a safe point and leaves
// no partial file; the program then reports what was finished and ends by
// the same signal, with the status a shell expects (128 + the signal).
// A second interrupt ends the program at once.
#pragma once

#include "StopRequest.h"

class TInterruptGuard {
 public:
  // Until the guard goes, those signals raise Stop to stop now.
  explicit TInterruptGuard(TStopRequest& Stop);
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

  // The signal that interrupted, or 0.
  int Signal() const;
  // Ends the process by the signal that interrupted (call only when one did).
  [[noreturn]] void EndBySignal() const;
};
