// The kernel binding on systems without kernel32: every call fails, as calls
// to a missing system would.
#include "Kernel32.h"

namespace win {

namespace {
// Holds no state and leaves output arguments untouched, so a caller must look at the result before
// it reads them. FlatAddress and SystemErrorText still give usable answers, as neither needs the
// system.
class TAbsentKernel32 final : public IKernel32 {
 public:
  bool GetVersionExA(TOsVersionInfoA*) override { return false; }
  void* GetModuleHandleA(const char*) override { return nullptr; }
  void* GetProcAddress(void*, const char*) override { return nullptr; }
  bool GetDiskFreeSpaceA(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return false; }
  bool CallGetDiskFreeSpaceExA(void*, const char*, uint64_t*, uint64_t*, uint64_t*) override { return false; }
  // CreateFileA signals failure with this handle, not with null, so a caller's usual check works.
  THandle CreateFileA(const char*, uint32_t, uint32_t, void*, uint32_t, uint32_t, THandle) override {
    return InvalidHandle;
  }
  // The value of INVALID_SET_FILE_POINTER, which is how the real call reports failure.
  uint32_t SetFilePointer(THandle, int32_t, int32_t*, uint32_t) override { return 0xFFFFFFFFu; }
  bool ReadFile(THandle, void*, uint32_t, uint32_t*, void*) override { return false; }
  bool CloseHandle(THandle) override { return false; }
  bool DeviceIoControl(THandle, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*) override {
    return false;
  }
  // Keeps the low 32 bits, so a 64-bit address loses its upper half.
  uint32_t FlatAddress(const void* Pointer) override {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Pointer));
  }
  uint32_t GetLogicalDriveStringsA(uint32_t, char*) override { return 0; }
  uint32_t GetDriveTypeA(const char*) override { return 0; }
  uint32_t SetErrorMode(uint32_t) override { return 0; }
  uint32_t GetCurrentDirectoryA(uint32_t, char*) override { return 0; }
  bool SetCurrentDirectoryA(const char*) override { return false; }
  std::string SystemErrorText(uint32_t Code) override { return "system error " + std::to_string(Code); }
};
}  // namespace

// Kernel32Windows.cpp defines the same function, so a build links one of the two files.
IKernel32& DefaultKernel32() {
  static TAbsentKernel32 absent;
  return absent;
}

}  // namespace win
