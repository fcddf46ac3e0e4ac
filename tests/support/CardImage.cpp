/*
 * Drives mkfs.vfat and the mtools commands through the shell to build FAT32 images whose layout is
 * known to the byte. The TCardBuilder constructor formats the image and reads its geometry from
 * the boot sector; Runs later needs that geometry to turn the cluster numbers mshowfat prints into
 * byte offsets. Failed format, copy and delete commands become exceptions, while RunCommand and
 * RunCli hand the status back to their caller.
 */
#include "CardImage.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "TestVolumes.h"

// Returns -1 both when the pipe cannot be opened, leaving Output untouched, and when the shell did
// not exit normally, as after a signal. Standard error is not captured unless the command
// redirects it.
int RunCommand(const std::string& Command, std::string* Output) {
  FILE* pipe = popen(Command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
  const int status = pclose(pipe);
  if (Output != nullptr) *Output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Nothing is escaped, so Text must hold no single quote itself.
std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

void Run(const std::string& Command) {
  std::string output;
  if (RunCommand(Command + " 2>&1", &output) != 0) throw std::runtime_error(Command + " failed: " + output);
}

// Walks from the highest byte down: 00 02 gives 2, then 2 << 8 | 0 = 512. Length is at most 4.
uint32_t Little(const std::vector<uint8_t>& Bytes, size_t At, int Length) {
  uint32_t value = 0;
  for (int i = Length - 1; i >= 0; --i) value = value << 8 | Bytes[At + i];
  return value;
}

}  // namespace

std::vector<uint64_t> MakeCardImage(const std::string& Path, int SizeMiB, const std::vector<std::string>& Songs,
                                    const std::vector<size_t>& Deleted) {
  TCardBuilder card(Path, SizeMiB, 1);
  // The index plus the extension cut to four characters with its dot, which fits a short FAT name:
  // "a.flac" at index 2 becomes "2.fla". A song name without a dot throws.
  auto name = [&](size_t I) { return std::to_string(I) + Songs[I].substr(Songs[I].rfind('.')).substr(0, 4); };
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < Songs.size(); ++i) {
    card.PutSong(name(i), Songs[i]);
    offsets.push_back(card.Runs(name(i), Song(Songs[i]).size()).front().first);
  }
  // Deleting waits until every song is placed and located; a song put after a deletion would take
  // the freed clusters.
  for (size_t i : Deleted) card.Delete(name(i));
  return offsets;
}

int RunCli(const std::string& Arguments, std::string* Out, std::string* Err) {
  const std::string cli = MELODRIFT_SETTING(MELODRIFT_CLI);
  // The process number keeps test processes running side by side from emptying each other's
  // folder.
  const std::string errFile = TemporaryFolder("cli-stderr-" + std::to_string(getpid())) + "/err";
  const int status = RunCommand(cli + " " + Arguments + " 2>" + errFile, Out);
  if (Err != nullptr) {
    const std::vector<uint8_t> bytes = ReadFileBytes(errFile);
    *Err = std::string(bytes.begin(), bytes.end());
  }
  return status;
}

// Only the soft limit changes, so the destructor may raise it again without privileges. An ignored
// signal stays ignored across exec, which is why started programs see the error too.
TFileSizeLimit::TFileSizeLimit(uint64_t Bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  FOldSoft = limit.rlim_cur;
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = Bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file sizes");
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = FOldSoft;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, FOldHandler);
}

TCardBuilder::TCardBuilder(const std::string& Path, int SizeMiB, int SectorsPerCluster) : FPath(Path) {
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::filesystem::remove(Path);
  // With -C the size counts blocks of 1024 bytes, and mkfs.vfat wants to create the file itself,
  // hence the removal before.
  Run("mkfs.vfat -F 32 -s " + std::to_string(SectorsPerCluster) + " -C " + Quote(Path) + " " +
      std::to_string(SizeMiB * 1024) + " >/dev/null");
  std::vector<uint8_t> boot(512);
  {
    std::ifstream in(Path, std::ios::binary);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
  }
  const uint64_t bytesPerSector = Little(boot, 11, 2), perCluster = boot[13], reserved = Little(boot, 14, 2),
                 fats = boot[16], perFat = Little(boot, 36, 4);
  FCluster = bytesPerSector * perCluster;
  // Data begins behind the reserved sectors and all FAT copies: 32 reserved and 2 FATs of 1000
  // sectors of 512 bytes give 2032 * 512 = 1040384.
  FDataStart = (reserved + fats * perFat) * bytesPerSector;
}

void TCardBuilder::Put(const std::string& Name, const std::string& Source) {
  // FSInfo's next-free hint (at 0x1EC of sector 1), cleared: the first free cluster is taken.
  std::fstream image(FPath, std::ios::binary | std::ios::in | std::ios::out);
  image.seekp(512 + 0x1EC);
  image.write("\xff\xff\xff\xff", 4);
  // Closing flushes the cleared hint to the image before mcopy opens it.
  image.close();
  Run("mcopy -i " + Quote(FPath) + " " + Quote(Source) + " ::/" + Name);
}

void TCardBuilder::PutSong(const std::string& Name, const std::string& Song) { Put(Name, SongPath(Song)); }

void TCardBuilder::PutBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  const std::string file = FPath + ".put";
  WriteFileBytes(file, Bytes);
  Put(Name, file);
  std::filesystem::remove(file);
}

void TCardBuilder::Delete(const std::string& Name) { Run("mdel -i " + Quote(FPath) + " ::/" + Name); }

std::vector<std::pair<uint64_t, uint64_t>> TCardBuilder::Runs(const std::string& Name, uint64_t Length) {
  std::string fat;
  RunCommand("mshowfat -i " + Quote(FPath) + " ::/" + Name, &fat);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  const std::regex range("<(\\d+)(?:-(\\d+))?>");
  for (auto it = std::sregex_iterator(fat.begin(), fat.end(), range); it != std::sregex_iterator(); ++it) {
    const uint64_t first = std::stoull((*it)[1]), last = (*it)[2].matched ? std::stoull((*it)[2]) : first;
    // Cluster numbers start at 2. With 512-byte clusters and a Length of 1300, "<5-6> <9>" gives
    // 1024 bytes at FDataStart + 1536, then the remaining 276 at FDataStart + 3584.
    const uint64_t at = FDataStart + (first - 2) * FCluster;
    const uint64_t bytes = std::min((last - first + 1) * FCluster, Length);
    runs.emplace_back(at, bytes);
    Length -= bytes;
  }
  if (runs.empty()) throw std::runtime_error("mshowfat: " + fat);
  return runs;
}
