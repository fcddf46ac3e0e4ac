// Chooses the process's kernel binding: the default one of the system
// (Kernel32Windows.cpp, Kernel32Absent.cpp) unless a test has set another.
#include "Kernel32.h"

namespace win {

IKernel32& DefaultKernel32();

namespace {
IKernel32* Current = nullptr;
}

IKernel32& Kernel32() { return Current != nullptr ? *Current : DefaultKernel32(); }

IKernel32* SetKernel32(IKernel32* Binding) {
  IKernel32* previous = Current;
  Current = Binding;
  return previous;
}

}  // namespace win
