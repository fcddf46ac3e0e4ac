// The kernel binding on Windows: each call goes straight to kernel32.
#include <windows.h>

#include "Kernel32.h"

namespace win {
namespace {

// Converts between the interface's fixed-width types and the Windows ones, and BOOL to bool.
// Counts and sizes go through locals because DWORD is unsigned long, a different type from
// uint32_t even at the same width.
class TKernel32 final : public IKernel32 {
 public:
  bool GetVersionExA(TOsVersionInfoA* Info) override {
    // The cast relies on TOsVersionInfoA matching the system structure field by field. The caller
    // must have set dwOSVersionInfoSize, or Windows refuses the call.
    return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(Info)) != FALSE;
  }
  void* GetModuleHandleA(const char* Name) override { return ::GetModuleHandleA(Name); }
  void* GetProcAddress(void* Module, const char* Name) override {
    // Null when the module lacks the function, which is how a caller learns that an older system
    // does not offer it.
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Module), Name));
  }
  bool GetDiskFreeSpaceA(const char* Root, uint32_t* SectorsPerCluster, uint32_t* BytesPerSector,
                         uint32_t* FreeClusters, uint32_t* TotalClusters) override {
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    // The outputs are copied whether or not the call succeeds, so the four pointers must not be
    // null; the locals start at zero.
    const BOOL ok = ::GetDiskFreeSpaceA(Root, &spc, &bps, &freeClusters, &total);
    *SectorsPerCluster = spc;
    *BytesPerSector = bps;
    *FreeClusters = freeClusters;
    *TotalClusters = total;
    return ok != FALSE;
  }
  bool CallGetDiskFreeSpaceExA(void* Proc, const char* Root, uint64_t* FreeToCaller, uint64_t* TotalBytes,
                               uint64_t* TotalFree) override {
    using TFreeSpaceEx = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    // Proc must be the non-null address of GetDiskFreeSpaceExA. The WINAPI in the type matters on
    // 32-bit Windows, where a wrong calling convention upsets the stack.
    const BOOL ok = reinterpret_cast<TFreeSpaceEx>(Proc)(Root, &freeToCaller, &total, &totalFree);
    *FreeToCaller = freeToCaller.QuadPart;
    *TotalBytes = total.QuadPart;
    *TotalFree = totalFree.QuadPart;
    return ok != FALSE;
  }
  THandle CreateFileA(const char* Name, uint32_t Access, uint32_t Share, void* Security, uint32_t Disposition,
                      uint32_t Flags, THandle Template) override {
    // Failure is INVALID_HANDLE_VALUE, the same all-ones pointer as InvalidHandle.
    return ::CreateFileA(Name, Access, Share, static_cast<LPSECURITY_ATTRIBUTES>(Security), Disposition, Flags,
                         Template);
  }
  uint32_t SetFilePointer(THandle File, int32_t DistanceLow, int32_t* DistanceHigh, uint32_t Method) override {
    // The high half goes in and comes out: an offset of 0x140000000 is passed as low 0x40000000
    // and high 1. With a null DistanceHigh the distance is a signed 32-bit number.
    LONG high = DistanceHigh != nullptr ? *DistanceHigh : 0;
    const DWORD result = ::SetFilePointer(File, DistanceLow, DistanceHigh != nullptr ? &high : nullptr, Method);
    if (DistanceHigh != nullptr) *DistanceHigh = high;
    // With a high half in use, 0xFFFFFFFF can also be a valid low half; only the system's last
    // error tells the two apart.
    return result;
  }
  bool ReadFile(THandle File, void* Buffer, uint32_t Count, uint32_t* Read, void* Overlapped) override {
    DWORD got = 0;
    // Success with a count of 0 means the end of the file, so callers need to look at both
    // results.
    const BOOL ok = ::ReadFile(File, Buffer, Count, &got, static_cast<LPOVERLAPPED>(Overlapped));
    *Read = got;
    return ok != FALSE;
  }
  bool CloseHandle(THandle Handle) override { return ::CloseHandle(Handle) != FALSE; }
  bool DeviceIoControl(THandle Device, uint32_t Code, void* In, uint32_t InSize, void* Out, uint32_t OutSize,
                       uint32_t* Returned, void* Overlapped) override {
    // Windows insists on a place for this count when no OVERLAPPED is given.
    DWORD got = 0;
    const BOOL ok =
        ::DeviceIoControl(Device, Code, In, InSize, Out, OutSize, &got, static_cast<LPOVERLAPPED>(Overlapped));
    *Returned = got;
    return ok != FALSE;
  }
  uint32_t FlatAddress(const void* Pointer) override {
    // The VWIN32 services exist only on 32-bit Windows 9x, where this is exact.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Pointer));
  }
  uint32_t GetLogicalDriveStringsA(uint32_t Length, char* Buffer) override {
    // A result larger than Length means the buffer was too small and gives the size needed.
    return ::GetLogicalDriveStringsA(Length, Buffer);
  }
  uint32_t GetDriveTypeA(const char* Root) override { return ::GetDriveTypeA(Root); }
  // Returns the previous mode, which lets a caller put it back afterwards.
  uint32_t SetErrorMode(uint32_t Mode) override { return ::SetErrorMode(Mode); }
  uint32_t GetCurrentDirectoryA(uint32_t Length, char* Buffer) override {
    return ::GetCurrentDirectoryA(Length, Buffer);
  }
  bool SetCurrentDirectoryA(const char* Path) override { return ::SetCurrentDirectoryA(Path) != FALSE; }
  std::string SystemErrorText(uint32_t Code) override {
    char text[512] = {};
    // Without IGNORE_INSERTS a message holding %1 would look for arguments that are not passed. An
    // unknown code gives length 0 and so an empty string.
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          Code, 0, text, sizeof text, nullptr);
    std::string result(text, length);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer sentence.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
      result.pop_back();
    return result;
  }
};

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid for
// callers that hold it.
IKernel32& DefaultKernel32() {
  static TKernel32 kernel;
  return kernel;
}

}  // namespace win
