/*
 * Keeps the single pump pointer that the header's inline ProcessMessages() tests and calls.
 */
#include "MessagePump.h"

namespace messagepump_detail {
TMessagePump current = nullptr;
}

TMessagePump SetMessagePump(TMessagePump pump) {
  TMessagePump previous = messagepump_detail::current;
  messagepump_detail::current = pump;
  return previous;
}
