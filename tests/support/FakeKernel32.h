// A scripted stand-in for the Windows kernel calls: it answers what the test
// sets up and records every call with its arguments.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Kernel32.h"
#include "RawDiskAccess.h"

// Tests fill in the script fields, run the code, then read the record fields. FlatAddress,
// SystemErrorText and the error mode and current directory calls leave no entry in Calls. The
// handles and addresses it gives out are those of its own members, so it can tell whether a caller
// passes back what it was given.
class TFakeKernel32 : public win::IKernel32 {
 public:
  struct TFreeSpace {
    uint32_t SectorsPerCluster = 0, BytesPerSector = 0, FreeClusters = 0, TotalClusters = 0;
    uint64_t TotalBytes = 0;  // what the extended query reports
  };
  struct TOpen {
    std::string Name;
    uint32_t Access, Share, Disposition, Flags;
  };
  struct TIoControl {
    uint32_t Code;
    DIOC_REGISTERS Registers;  // as passed in
    DISKIO Packet;             // the packet EBX pointed to
    const void* Buffer;        // the buffer the packet pointed to
  };

  // The script.
  bool VersionOk = true;
  // 2 is the NT platform; 1 stands for Windows 95, 98 and Me.
  uint32_t PlatformId = 2;
  uint32_t MinorVersion = 0;
  std::string ServicePack;
  bool HasFreeSpaceEx = true;
  std::map<std::string, TFreeSpace> Drives;  // by root, "E:\"
  std::set<std::string> Unopenable;
  uint64_t ReadLimit = UINT64_MAX;  // bytes a ReadFile delivers at most
  bool ReadOk = true;
  // One answer is used up per accepted call; once the queue is empty, carry stays clear.
  std::deque<bool> CarryAnswers;  // per DeviceIoControl: carry set?
  std::string DriveStrings;       // zero-separated roots, as the system lists them
  // Returned whatever DriveStrings holds, so a test can script a failure or a length that does not
  // match.
  uint32_t DriveStringsResult = 0;
  std::map<std::string, uint32_t> DriveTypes;
  std::set<std::string> EnterableRoots;
  std::string CurrentDirectory = "C:\\Work";

  // The record.
  std::vector<std::string> Calls;
  std::vector<std::string> FreeSpaceRoots;
  std::vector<TOpen> Opens;
  std::vector<std::pair<int32_t, int32_t>> Seeks;
  std::vector<uint32_t> ReadCounts;
  std::vector<TIoControl> IoControls;
  int Closes = 0;
  uint32_t ErrorMode = 0;

  bool GetVersionExA(win::TOsVersionInfoA* Info) override {
    Calls.push_back("GetVersionExA");
    // 148 is the size of the ANSI structure: five 32-bit fields and 128 characters. As in Windows,
    // the caller must fill it in beforehand.
    if (Info->dwOSVersionInfoSize != 148 || !VersionOk) return false;
    Info->dwPlatformId = PlatformId;
    Info->dwMinorVersion = MinorVersion;
    // Copies at most 127 characters and leaves the last byte as the caller set it.
    std::strncpy(Info->szCSDVersion, ServicePack.c_str(), sizeof Info->szCSDVersion - 1);
    return true;
  }
  void* GetModuleHandleA(const char* Name) override {
    Calls.push_back(std::string("GetModuleHandleA ") + Name);
    return &FModule;
  }
  void* GetProcAddress(void* Module, const char* Name) override {
    Calls.push_back(std::string("GetProcAddress ") + Name);
    // The extended query is found only through the module handle given out above, and only while
    // HasFreeSpaceEx is set.
    return Module == &FModule && HasFreeSpaceEx && std::string(Name) == "GetDiskFreeSpaceExA" ? &FProc : nullptr;
  }
  bool GetDiskFreeSpaceA(const char* Root, uint32_t* Spc, uint32_t* Bps, uint32_t* Free, uint32_t* Total) override {
    Calls.push_back("GetDiskFreeSpaceA");
    FreeSpaceRoots.push_back(Root);
    auto drive = Drives.find(Root);
    if (drive == Drives.end()) return false;
    *Spc = drive->second.SectorsPerCluster;
    *Bps = drive->second.BytesPerSector;
    *Free = drive->second.FreeClusters;
    *Total = drive->second.TotalClusters;
    return true;
  }
  bool CallGetDiskFreeSpaceExA(void* Proc, const char* Root, uint64_t* FreeToCaller, uint64_t* TotalBytes,
                               uint64_t* TotalFree) override {
    Calls.push_back("GetDiskFreeSpaceExA");
    FreeSpaceRoots.push_back(Root);
    auto drive = Drives.find(Root);
    // An unknown root or a foreign procedure address fails and leaves the outputs untouched. On
    // success both free counts are a fixed 1, so only TotalBytes carries scripted data.
    if (Proc != &FProc || drive == Drives.end()) return false;
    *FreeToCaller = *TotalFree = 1;
    *TotalBytes = drive->second.TotalBytes;
    return true;
  }
  win::THandle CreateFileA(const char* Name, uint32_t Access, uint32_t Share, void*, uint32_t Disposition,
                           uint32_t Flags, win::THandle) override {
    Calls.push_back(std::string("CreateFileA ") + Name);
    Opens.push_back({Name, Access, Share, Disposition, Flags});
    return Unopenable.count(Name) ? win::InvalidHandle : &FHandle;
  }
  uint32_t SetFilePointer(win::THandle, int32_t Low, int32_t* High, uint32_t) override {
    Calls.push_back("SetFilePointer");
    // Keeps both halves of the 64-bit distance: 5 GiB is recorded as {1073741824, 1}. Nothing
    // moves, as ReadFile gives the same bytes at any position.
    Seeks.emplace_back(Low, High != nullptr ? *High : 0);
    return static_cast<uint32_t>(Low);
  }
  bool ReadFile(win::THandle, void* Buffer, uint32_t Count, uint32_t* Read, void*) override {
    Calls.push_back("ReadFile");
    ReadCounts.push_back(Count);
    *Read = static_cast<uint32_t>(std::min<uint64_t>(Count, ReadLimit));
    // The buffer is filled and the count set even when ReadOk is false; a ReadLimit below Count
    // makes a short read.
    std::memset(Buffer, 0x5A, *Read);
    return ReadOk;
  }
  bool CloseHandle(win::THandle) override {
    Calls.push_back("CloseHandle");
    ++Closes;
    return true;
  }
  bool DeviceIoControl(win::THandle Device, uint32_t Code, void* In, uint32_t InSize, void* Out, uint32_t OutSize,
                       uint32_t* Returned, void*) override {
    Calls.push_back("DeviceIoControl " + std::to_string(Code));
    // 28 bytes are the seven 32-bit registers. Input and output must be the same block, because
    // the answer is written over the request. A refused call is not added to IoControls and uses
    // up no carry answer.
    if (Device != &FHandle || InSize != 28 || OutSize != 28 || In != Out) return false;
    auto* registers = static_cast<DIOC_REGISTERS*>(In);
    // Copied before the flags change, so the record shows the request. EBX must hold a token from
    // FlatAddress, since the packet behind it is read here.
    TIoControl call{Code, *registers, *static_cast<const DISKIO*>(Resolve(registers->reg_EBX)), nullptr};
    call.Buffer = Resolve(call.Packet.dwBuffer);
    IoControls.push_back(call);
    const bool carry = !CarryAnswers.empty() && CarryAnswers.front();
    if (!CarryAnswers.empty()) CarryAnswers.pop_front();
    registers->reg_Flags = carry ? CARRY_FLAG : 0;
    *Returned = 28;
    return true;
  }
  // Hands out small tokens for pointers, so the DOS packet's 32-bit
  // addresses can be followed back in a 64-bit test.
  uint32_t FlatAddress(const void* Pointer) override {
    // Tokens count from 1, so 0 never names a pointer. What a pointer refers to must live until
    // the DeviceIoControl call that follows it.
    FPointers.push_back(Pointer);
    return static_cast<uint32_t>(FPointers.size());
  }
  uint32_t GetLogicalDriveStringsA(uint32_t Length, char* Buffer) override {
    Calls.push_back("GetLogicalDriveStringsA");
    // A list longer than Length is not copied at all.
    if (DriveStrings.size() <= Length) std::memcpy(Buffer, DriveStrings.data(), DriveStrings.size());
    return DriveStringsResult;
  }
  uint32_t GetDriveTypeA(const char* Root) override {
    Calls.push_back(std::string("GetDriveTypeA ") + Root);
    auto type = DriveTypes.find(Root);
    // 0 is the system's answer for a drive of unknown type.
    return type == DriveTypes.end() ? 0 : type->second;
  }
  uint32_t SetErrorMode(uint32_t Mode) override {
    const uint32_t previous = ErrorMode;
    ErrorMode = Mode;
    return previous;
  }
  uint32_t GetCurrentDirectoryA(uint32_t Length, char* Buffer) override {
    std::strncpy(Buffer, CurrentDirectory.c_str(), Length - 1);
    return static_cast<uint32_t>(CurrentDirectory.size());
  }
  bool SetCurrentDirectoryA(const char* Path) override {
    // The starting folder can always be entered, so code that tries out drives can go back to it.
    if (Path == FHome || EnterableRoots.count(Path) != 0) {
      CurrentDirectory = Path;
      return true;
    }
    return false;
  }
  std::string SystemErrorText(uint32_t Code) override {
    return Code == 14 ? "Not enough memory resources are available to complete this operation" : "error";
  }

  // Counts by beginning, since some entries carry arguments: "CreateFileA" counts every open,
  // "CreateFileA E:" just those whose name starts so.
  int Count(const std::string& Prefix) const {
    int n = 0;
    for (const auto& call : Calls) n += call.rfind(Prefix, 0) == 0;
    return n;
  }

 private:
  const void* Resolve(uint32_t Token) const { return Token >= 1 && Token <= FPointers.size() ? FPointers[Token - 1] : nullptr; }
  int FModule = 0, FProc = 0, FHandle = 0;
  std::vector<const void*> FPointers;
  const std::string FHome = "C:\\Work";
};

// Installs a fake for the life of a test and forgets the VWIN32 handle.
class TFakeKernelScope {
 public:
  // The fake must outlive this scope. The handle is forgotten at both ends, so none obtained from
  // one kernel is used with another.
  explicit TFakeKernelScope(TFakeKernel32& Fake) : FPrevious(win::SetKernel32(&Fake)) { ResetVWin32DeviceForTesting(); }
  ~TFakeKernelScope() {
    win::SetKernel32(FPrevious);
    ResetVWin32DeviceForTesting();
  }

 private:
  win::IKernel32* FPrevious;
};
