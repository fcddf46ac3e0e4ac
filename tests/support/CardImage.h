// FAT32 card images built with mkfs.vfat and mtools, for end-to-end tests,
// and the shell commands they need (Linux only).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Builds a FAT32 image of SizeMiB at Path holding the given songs (copied in
// order, under the names 0.MP3, 1.M4A, ...), then deletes those whose index is
// in Deleted. Returns each song's byte offset on the image, from the cluster
// mtools gave it.
std::vector<uint64_t> MakeCardImage(const std::string& Path, int SizeMiB, const std::vector<std::string>& Songs,
                                    const std::vector<size_t>& Deleted);

// A FAT32 card image built step by step with mkfs.vfat and mtools, so files
// lie in pieces the way a file system leaves them: before each file is put,
// the free-cluster hint is cleared, so it takes the first free clusters and
// runs on past the files in its way.
class TCardBuilder {
 public:
  TCardBuilder(const std::string& Path, int SizeMiB, int SectorsPerCluster);
  void PutSong(const std::string& Name, const std::string& Song);
  // A file from anywhere, by its path.
  void PutFile(const std::string& Name, const std::string& Path) { Put(Name, Path); }
  void PutBytes(const std::string& Name, const std::vector<uint8_t>& Bytes);
  void Delete(const std::string& Name);
  // Where a file lies on the image: its runs of clusters as byte offsets and lengths.
  std::vector<std::pair<uint64_t, uint64_t>> Runs(const std::string& Name, uint64_t Length);
  uint64_t ClusterBytes() const { return FCluster; }

 private:
  void Put(const std::string& Name, const std::string& Source);
  std::string FPath;
  uint64_t FCluster = 0, FDataStart = 0;
};

// Runs a shell command; returns its exit status and its standard output.
int RunCommand(const std::string& Command, std::string* Output = nullptr);

// Runs melodrift-cli with the given arguments; returns its exit status and
// fills its standard output and standard error.
int RunCli(const std::string& Arguments, std::string* Out = nullptr, std::string* Err = nullptr);

// While it lives, no file this process or a program it starts writes may grow
// past Bytes: a longer write fails with EFBIG ("File too large"), as writes
// to a full card fail. (SIGXFSZ is ignored meanwhile, so it is an error, not
// an end.)
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(uint64_t Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  uint64_t FOldSoft = 0;
  void (*FOldHandler)(int) = nullptr;
};
