// The process-wide message pump. The engine runs on the thread of whichever
// front end drives it and calls ProcessMessages() at fixed points (twice per
// examined sector, once per step of a recogniser's walk, after each window
// load) so a window can stay responsive during a long scan. It does nothing
// until a front end installs a pump.
#pragma once

using TMessagePump = void (*)();

// Installs the pump; nullptr removes it. Returns the pump it replaces.
TMessagePump SetMessagePump(TMessagePump pump);

namespace messagepump_detail {
extern TMessagePump current;
}

inline void ProcessMessages() {
  if (messagepump_detail::current != nullptr) messagepump_detail::current();
}
