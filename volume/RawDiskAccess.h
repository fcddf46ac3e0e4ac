// Raw volume access on Windows: which platform family runs, a drive's sector
// size and capacity, and reading a run of whole sectors, through the volume's
// device path on the NT family and the VWIN32 device on the 9x family. Every
// system call goes through win::Kernel32(), so the logic runs anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "DiskGeometry.h"

// "Win32S", "9x", "NT", or empty for any other platform id. Asked afresh each time.
std::string GetWinPlatform();

// Fills Geometry for the drive of Path: a letter alone or a text beginning with
// a drive root (E, E:\, E:\Music\ all query E:\). An empty Path leaves Geometry
// as it was; a failed query leaves its figures at 0.
void GetDiskGeometry(const std::string& Path, TDiskGeometry& Geometry);

// Reads Count sectors of drive DriveNumber (1 = A) from sector FirstSector into
// Buffer, which has room for Count × BytesPerSector bytes. True when the whole
// run arrived. A failed NT read is not retried by the 9x method. The NT
// family takes 64-bit positions; the 9x services take 32-bit sector numbers
// and 16-bit counts, so a run they cannot name fails instead of wrapping.
bool ReadSectors(uint8_t DriveNumber, uint64_t FirstSector, void* Buffer, uint32_t Count);

// The pieces of ReadSectors, exposed for their tests.
struct TWinVersion {
  std::string VersionName;
  std::string ServicePack;
};

#pragma pack(push, 1)
// The packet both DOS absolute-read services take.
struct DISKIO {
  uint32_t dwStartSector;
  uint16_t wSectors;
  uint32_t dwBuffer;
};
#pragma pack(pop)
static_assert(sizeof(DISKIO) == 10);

// The VWIN32 register block, passed in and handed back filled.
struct DIOC_REGISTERS {
  uint32_t reg_EBX;
  uint32_t reg_EDX;
  uint32_t reg_ECX;
  uint32_t reg_EAX;
  uint32_t reg_EDI;
  uint32_t reg_ESI;
  uint32_t reg_Flags;
};
static_assert(sizeof(DIOC_REGISTERS) == 28);

constexpr uint32_t VWIN32_DIOC_DOS_INT25 = 2;
constexpr uint32_t VWIN32_DIOC_DOS_DRIVEINFO = 6;
constexpr uint32_t CARRY_FLAG = 1;

bool GetWinVersion(TWinVersion& Version);
bool ReadSectorsNT(uint8_t DriveNumber, uint64_t FirstSector, void* Buffer, uint32_t Count);
bool ReadSectors9x(uint8_t DriveNumber, uint32_t FirstSector, void* Buffer, uint16_t Count);
bool VWin32DeviceCall(uint32_t ControlCode, DIOC_REGISTERS& Registers);
bool OpenVWin32Device();

// Forgets the process-wide VWIN32 handle, so each test starts as a new process.
void ResetVWin32DeviceForTesting();
