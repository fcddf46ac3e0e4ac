/*
 * Reads sectors from a Windows drive by the route its platform family offers. ReadSectors asks
 * GetWinPlatform on each call and goes one of two ways. The NT way gets the sector size from
 * GetDiskGeometry and turns the sector number into a byte offset in the volume. The 9x way leaves
 * positions in sectors and hands DOS a packet through VWin32DeviceCall, which opens the shared
 * VWin32Handle on first use.
 */
#include "RawDiskAccess.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Kernel32.h"

namespace {

// Opened by the first 9x read and kept for the life of the process.
win::THandle VWin32Handle = win::InvalidHandle;

bool ContainsNoCase(const std::string& Text, const std::string& Part) {
  // The lambda takes its text by value, so the arguments stay unchanged. The unsigned char
  // parameter matters because tolower is undefined for negative char values.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(Text).find(lower(Part)) != std::string::npos;
}

}  // namespace

std::string GetWinPlatform() {
  win::TOsVersionInfoA info;
  // GetVersionExA uses this size to tell which structure it was given and fails if it is not set
  // first.
  info.dwOSVersionInfoSize = sizeof info;
  if (!win::Kernel32().GetVersionExA(&info)) return "";
  switch (info.dwPlatformId) {
    case 0: return "Win32S";
    case 1: return "9x";
    case 2: return "NT";
    default: return "";
  }
}

void GetDiskGeometry(const std::string& Path, TDiskGeometry& Geometry) {
  if (Path.empty()) return;
  std::string root = Path.size() == 1 ? Path + ":\\" : Path;
  // A drive root is three characters, so a longer path is cut down to it before the queries.
  root = root.substr(0, 3);
  Geometry.BytesPerSector = 0;
  Geometry.TotalBytes = 0;

  win::IKernel32& kernel = win::Kernel32();
  // Looked up at run time because the first Windows 95 lacks this function, and a static import
  // would keep the program from loading there.
  void* freeSpaceEx = kernel.GetProcAddress(kernel.GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA");
  uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (freeSpaceEx == nullptr) {
    kernel.GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
    Geometry.BytesPerSector = bytesPerSector;
    // The first factor is widened so the whole product is 64-bit: 64 sectors of 512 bytes in
    // 1,000,000 clusters make 32,768,000,000 bytes, too many for 32 bits.
    Geometry.TotalBytes = uint64_t{sectorsPerCluster} * bytesPerSector * totalClusters;
    return;
  }
  uint64_t freeToCaller = 0, totalBytes = 0, totalFree = 0;
  kernel.CallGetDiskFreeSpaceExA(freeSpaceEx, root.c_str(), &freeToCaller, &totalBytes, &totalFree);
  Geometry.TotalBytes = totalBytes;
  // The sector size always comes from the basic query.
  kernel.GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
  Geometry.BytesPerSector = bytesPerSector;
}

bool ReadSectors(uint8_t DriveNumber, uint64_t FirstSector, void* Buffer, uint32_t Count) {
  if (GetWinPlatform() == "NT" && ReadSectorsNT(DriveNumber, FirstSector, Buffer, Count)) return true;
  // One sector at 4294967295 ends exactly at 2^32 and is let through; two sectors from there are
  // refused.
  if (GetWinPlatform() == "9x") {
    // Beyond the DISKIO packet's fields the run would wrap round to other sectors.
    if (Count > UINT16_MAX || FirstSector + Count > (uint64_t{1} << 32)) return false;
    return ReadSectors9x(DriveNumber, static_cast<uint32_t>(FirstSector), Buffer, static_cast<uint16_t>(Count));
  }
  return false;
}

bool ReadSectorsNT(uint8_t DriveNumber, uint64_t FirstSector, void* Buffer, uint32_t Count) {
  // Drive 1 gives character 65, A, and drive 3 gives C.
  const char letter = static_cast<char>(DriveNumber + 64);
  TDiskGeometry geometry;
  GetDiskGeometry(std::string(1, letter), geometry);
  // Without a sector size no byte offset can be worked out, and the division further down would be
  // by zero.
  if (geometry.BytesPerSector == 0) return false;

  win::IKernel32& kernel = win::Kernel32();
  const std::string devicePath = std::string("\\\\.\\") + letter + ":";
  // Write sharing is needed because a mounted volume is normally open for writing elsewhere, and
  // the open would otherwise be refused.
  win::THandle device =
      kernel.CreateFileA(devicePath.c_str(), win::GENERIC_READ_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                         nullptr, win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_, nullptr);
  if (device == win::InvalidHandle) return false;

  if (FirstSector > UINT64_MAX / geometry.BytesPerSector / 2) return false;  // past any disk; the offset is signed
  const uint64_t offset = FirstSector * geometry.BytesPerSector;
  // The offset goes in as two 32-bit halves. Sector 10,000,000 of 512 bytes is offset
  // 5,120,000,000, so high is 1 and the low half 825,032,704. The bound above keeps the offset
  // below 2^63, so high is not negative.
  int32_t high = static_cast<int32_t>(offset >> 32);
  kernel.SetFilePointer(device, static_cast<int32_t>(offset & 0xFFFFFFFFu), &high, win::FILE_BEGIN_);

  const uint64_t wanted = uint64_t{geometry.BytesPerSector} * Count;
  uint32_t read = 0;
  const bool ok = kernel.ReadFile(device, Buffer, static_cast<uint32_t>(wanted), &read, nullptr);
  kernel.CloseHandle(device);
  // A run longer than 4 GiB never reads whole: its 32-bit count falls short of it.
  return ok && read == wanted;
}

bool GetWinVersion(TWinVersion& Version) {
  Version = {};
  win::TOsVersionInfoA info;
  info.dwOSVersionInfoSize = sizeof info;
  if (!win::Kernel32().GetVersionExA(&info)) return false;
  // The length is bounded by the array, so a text that fills it without a terminator is not read
  // past its end.
  const std::string servicePack(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof info.szCSDVersion));
  switch (info.dwMinorVersion) {
    case 0:
      if (ContainsNoCase(servicePack, "C")) Version = {"Windows 95 OSR2", ""};
      if (ContainsNoCase(servicePack, "B")) Version = {"Windows 95", "Service Pack 1"};
      if (!ContainsNoCase(servicePack, "C") && !ContainsNoCase(servicePack, "B"))
        Version = {"Windows 95 Original", ""};
      break;
    case 10:
      Version = {ContainsNoCase(servicePack, "A") ? "Windows 98 Second Edition" : "Windows 98", ""};
      break;
    case 90:
      Version = {"Windows ME", ""};
      break;
    default:
      break;
  }
  // ReadSectors9x searches this finished name, so its wording decides which DOS service is tried
  // first.
  if (!Version.ServicePack.empty()) Version.VersionName += " with " + Version.ServicePack;
  return true;
}

bool ReadSectors9x(uint8_t DriveNumber, uint32_t FirstSector, void* Buffer, uint16_t Count) {
  TWinVersion version;
  GetWinVersion(version);  // on failure the name stays empty and only INT 25h is tried
  win::IKernel32& kernel = win::Kernel32();

  const std::string& name = version.VersionName;
  // These versions know FAT32 and its extended read. If that read fails, control falls through to
  // INT 25h below.
  if (ContainsNoCase(name, "95 OSR2") || ContainsNoCase(name, "98") || ContainsNoCase(name, "ME")) {
    DISKIO packet{FirstSector, Count, kernel.FlatAddress(Buffer)};
    DIOC_REGISTERS registers{};
    registers.reg_EAX = 0x7305;  // DOS extended absolute disk read (FAT32)
    registers.reg_EBX = kernel.FlatAddress(&packet);
    registers.reg_ECX = 0xFFFFFFFFu;
    // This service counts drives from 1, so C is 3 here but 2 in the INT 25h call below.
    registers.reg_EDX = DriveNumber;
    registers.reg_ESI = 0;  // read
    registers.reg_Flags = 0;
    // The device call can succeed while DOS itself reports an error, which shows only in the carry
    // flag, so both are tested.
    if (VWin32DeviceCall(VWIN32_DIOC_DOS_DRIVEINFO, registers) && (registers.reg_Flags & CARRY_FLAG) == 0)
      return true;
  }

  // Packet and registers are built afresh, since a failed first call may have changed the register
  // block.
  DISKIO packet{FirstSector, Count, kernel.FlatAddress(Buffer)};
  DIOC_REGISTERS registers{};
  registers.reg_EAX = static_cast<uint32_t>(DriveNumber) - 1;  // INT 25h counts from 0 = A
  registers.reg_EBX = kernel.FlatAddress(&packet);
  registers.reg_ECX = 0xFFFFFFFFu;
  registers.reg_Flags = 0;
  return VWin32DeviceCall(VWIN32_DIOC_DOS_INT25, registers) && (registers.reg_Flags & CARRY_FLAG) == 0;
}

bool VWin32DeviceCall(uint32_t ControlCode, DIOC_REGISTERS& Registers) {
  if (!OpenVWin32Device()) return false;
  uint32_t returned = 0;
  // The same block serves as input and output, which is how the caller gets to see the returned
  // flags.
  return win::Kernel32().DeviceIoControl(VWin32Handle, ControlCode, &Registers, sizeof Registers, &Registers,
                                         sizeof Registers, &returned, nullptr);
}

bool OpenVWin32Device() {
  // A failed open leaves the handle invalid, so the next call tries again.
  if (VWin32Handle != win::InvalidHandle) return true;
  if (GetWinPlatform() != "9x") return false;
  VWin32Handle = win::Kernel32().CreateFileA("\\\\.\\VWIN32", 0, 0, nullptr, 0, win::FILE_FLAG_DELETE_ON_CLOSE_,
                                             nullptr);
  return VWin32Handle != win::InvalidHandle;
}

void ResetVWin32DeviceForTesting() { VWin32Handle = win::InvalidHandle; }
