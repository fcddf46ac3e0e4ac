// Starting the window again with administrator rights, for drives that
// cannot be opened without them (Windows asks the user through its consent
// prompt). Elsewhere there is no such restart: rights come from the disk
// group or from starting the program as root.
#pragma once

#include <functional>

namespace elevation {

// Whether this program can be restarted with more rights than it has.
bool Available();
// Starts this program again with administrator rights; false when it was
// not started (the user said no, or the system refused).
bool RestartElevated();

// Test seams: answer in place of the system when set.
struct TSeams {
  std::function<bool()> Available;
  std::function<bool()> Restart;
};
TSeams& Seams();

}  // namespace elevation
