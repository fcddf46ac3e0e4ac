// Plain files as the program uses them (disk images read, recovered files and
// the folder probe written), behind one small interface with a source file per
// system: PlainFilePosix.cpp and PlainFileWindows.cpp. Failures set errno, as
// the C library does on both systems, so callers can name the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plainfile {

// An open file, closed when it goes. Move-only.
class TFile {
 public:
  TFile() = default;
  explicit TFile(int Descriptor) : FDescriptor(Descriptor) {}
  ~TFile();
  TFile(TFile&& Other) noexcept : FDescriptor(Other.Release()) {}
  TFile& operator=(TFile&& Other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  bool IsOpen() const { return FDescriptor >= 0; }
  int Descriptor() const { return FDescriptor; }
  int Release() {
    const int descriptor = FDescriptor;
    FDescriptor = -1;
    return descriptor;
  }
  // Closes now and says whether the system reported the close as good (a
  // network or removable file system may only report a failed write here).
  bool Close();

 private:
  int FDescriptor = -1;
};

// What a file is and how long.
struct TFileKind {
  bool Regular = false;
  bool BlockDevice = false;
  uint64_t Size = 0;  // a regular file's length
};

// Opens Path for reading only. Not open on failure.
TFile OpenForReading(const std::string& Path);

// Creates Path new and exclusively, for writing and reading back; fails
// (EEXIST) when any entry has the name, a link included, so it never writes
// through one.
TFile CreateNew(const std::string& Path);

// Whether Path names a regular file (an image, not a device or a folder);
// false where it cannot be told.
bool IsRegularFile(const std::string& Path);

// The kind and length of an open file.
bool Inspect(const TFile& File, TFileKind& Kind);

// A block device's logical sector size and size in bytes (false where the
// system has no such query, or it fails).
bool BlockDeviceGeometry(const TFile& File, uint32_t& SectorSize, uint64_t& Bytes);

// Reads up to Count bytes at Offset, fewer only at the file's end. The number
// read, or -1 on failure.
long long ReadAt(const TFile& File, uint8_t* Dest, size_t Count, uint64_t Offset);

// Writes all Count bytes; false on failure (ENOSPC when the system wrote none).
bool WriteAll(const TFile& File, const uint8_t* Data, size_t Count);

// Flushes what was written to the medium.
bool Flush(const TFile& File);

// Drops the system's cached copy of a flushed file, so that reading it back
// reads the medium (where the system allows; elsewhere the cache is read).
void ForgetCachedPages(const TFile& File);

// Creates the folder Path and any missing folders above it.
bool MakeFolders(const std::string& Path);

// Paths are UTF-8 (see Utf8Path.h).
//
// A file written into a folder that takes its name there only once it is
// complete, and never a name that is taken. While it is written it has no
// name where the system allows (Linux's unnamed files), so nothing of it is
// left if the program ends; elsewhere it has a hidden temporary name and is
// removed when it goes unpublished.
class TNewFile {
 public:
  enum class TPublish { Published, NameTaken, Failed };

  // Opens the file in Folder; HiddenStem names the temporary file where one
  // is needed. Not open on failure, with errno set.
  TNewFile(const std::string& Folder, const std::string& HiddenStem);
  ~TNewFile();
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  bool IsOpen() const { return FFile.IsOpen(); }
  const TFile& File() const { return FFile; }
  // Whether the file has no name while it is written.
  bool Unnamed() const { return FUnnamed; }

  // Closes the file and gives it the name Path (in its folder) if no entry
  // has that name: atomically, so two programs never take one name. After
  // NameTaken it may be published under another name.
  TPublish Publish(const std::string& Path);

 private:
  TFile FFile;
  std::string FFolder;
  std::string FTemporaryPath;  // empty when unnamed
  bool FUnnamed = false;
  bool FPublished = false;
};

// Tests: whether new files may be unnamed where the system allows (true), or
// always take the hidden temporary name, as on file systems without them.
void AllowUnnamedFiles(bool Allow);

// Deletes the file at Path (never what a link there points to).
bool Remove(const std::string& Path);

// Gives From the name To, replacing what has that name (the name itself, not
// a link's target).
bool Rename(const std::string& From, const std::string& To);

// The process's own id, for unique names.
long ProcessId();
// Whether a process with this id runs.
bool ProcessRuns(long Id);

// Removes from Folder the hidden temporary files (TNewFile's) of runs that
// ended without removing them (killed, or the machine lost power): those
// whose process no longer runs, and nothing else. The number removed.
int RemoveLeftovers(const std::string& Folder);
// Whether the process runs as root (POSIX); never on Windows, whose
// administrators the drive code asks about in its own way.
bool ProcessIsRoot();

}  // namespace plainfile
