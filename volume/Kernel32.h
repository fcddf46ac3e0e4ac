// The Windows kernel calls that volume access and the drive list make, behind
// one interface: bound to kernel32 on Windows, answered by a scripted fake in
// the tests. The types carry exactly the fields the program passes or reads.
#pragma once

#include <cstdint>
#include <string>

namespace win {

using THandle = void*;
inline THandle const InvalidHandle = reinterpret_cast<THandle>(static_cast<intptr_t>(-1));

// OSVERSIONINFOA: 148 bytes, the size the caller writes into its first field.
struct TOsVersionInfoA {
  uint32_t dwOSVersionInfoSize = 0;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
static_assert(sizeof(TOsVersionInfoA) == 148);

constexpr uint32_t GENERIC_READ_ = 0x80000000u;
constexpr uint32_t FILE_SHARE_READ_ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE_ = 0x2;
constexpr uint32_t OPEN_EXISTING_ = 3;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL_ = 0x80;
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE_ = 0x04000000u;
constexpr uint32_t FILE_BEGIN_ = 0;
constexpr uint32_t SEM_FAILCRITICALERRORS_ = 0x0001;
constexpr uint32_t DRIVE_REMOVABLE_ = 2;
constexpr uint32_t DRIVE_FIXED_ = 3;
constexpr uint32_t ERROR_OUTOFMEMORY_ = 14;

class IKernel32 {
 public:
  virtual ~IKernel32() = default;

  virtual bool GetVersionExA(TOsVersionInfoA* Info) = 0;
  virtual void* GetModuleHandleA(const char* Name) = 0;
  virtual void* GetProcAddress(void* Module, const char* Name) = 0;
  virtual bool GetDiskFreeSpaceA(const char* Root, uint32_t* SectorsPerCluster, uint32_t* BytesPerSector,
                                 uint32_t* FreeClusters, uint32_t* TotalClusters) = 0;
  // Calls GetDiskFreeSpaceExA through the address GetProcAddress gave.
  virtual bool CallGetDiskFreeSpaceExA(void* Proc, const char* Root, uint64_t* FreeToCaller,
                                       uint64_t* TotalBytes, uint64_t* TotalFree) = 0;
  virtual THandle CreateFileA(const char* Name, uint32_t Access, uint32_t Share, void* Security,
                              uint32_t Disposition, uint32_t Flags, THandle Template) = 0;
  virtual uint32_t SetFilePointer(THandle File, int32_t DistanceLow, int32_t* DistanceHigh,
                                  uint32_t Method) = 0;
  virtual bool ReadFile(THandle File, void* Buffer, uint32_t Count, uint32_t* Read, void* Overlapped) = 0;
  virtual bool CloseHandle(THandle Handle) = 0;
  virtual bool DeviceIoControl(THandle Device, uint32_t Code, void* In, uint32_t InSize, void* Out,
                               uint32_t OutSize, uint32_t* Returned, void* Overlapped) = 0;
  // The 32-bit flat address that the VWIN32 services take for a pointer.
  virtual uint32_t FlatAddress(const void* Pointer) = 0;

  virtual uint32_t GetLogicalDriveStringsA(uint32_t Length, char* Buffer) = 0;
  virtual uint32_t GetDriveTypeA(const char* Root) = 0;
  virtual uint32_t SetErrorMode(uint32_t Mode) = 0;
  virtual uint32_t GetCurrentDirectoryA(uint32_t Length, char* Buffer) = 0;
  virtual bool SetCurrentDirectoryA(const char* Path) = 0;
  // The system's message text for an error code.
  virtual std::string SystemErrorText(uint32_t Code) = 0;
};

// The binding in use: kernel32 on Windows; elsewhere one that fails every call.
IKernel32& Kernel32();
// Replaces the binding (tests); returns the one it replaces.
IKernel32* SetKernel32(IKernel32* Binding);

}  // namespace win
