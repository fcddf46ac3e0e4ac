#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// Touched by the handler: lock-free atomics only.
std::atomic<TStopRequest*> Target{nullptr};
volatile std::sig_atomic_t Caught = 0;
static_assert(std::atomic<TStopRequest*>::is_always_lock_free);

constexpr int Signals[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void OnInterrupt(int Signal) {
  Caught = Signal;
  // The next one is not caught: a user who asks twice gets an end at once.
  std::signal(Signal, SIG_DFL);
  if (TStopRequest* stop = Target.load()) stop->Request(TStopLevel::Now);
}

}  // namespace

TInterruptGuard::TInterruptGuard(TStopRequest& Stop) {
  Caught = 0;
  Target = &Stop;
  for (int signal : Signals) std::signal(signal, OnInterrupt);
}

TInterruptGuard::~TInterruptGuard() {
  for (int signal : Signals) std::signal(signal, SIG_DFL);
  Target = nullptr;
}

int TInterruptGuard::Signal() const { return Caught; }

void TInterruptGuard::EndBySignal() const {
  const int signal = Caught;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);  // where raising does not end the process
}
