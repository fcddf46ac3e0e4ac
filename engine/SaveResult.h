#pragma once

#include <string>

// Whether a recovered file was written whole, and if not, why.
struct TSaveResult {
  bool Written = false;
  std::string Error;  // the system's reason, empty when written
};
