#include "CardImage.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "TestVolumes.h"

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

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

void Run(const std::string& Command) {
  std::string output;
  if (RunCommand(Command + " 2>&1", &output) != 0) throw std::runtime_error(Command + " failed: " + output);
}

uint32_t Little(const std::vector<uint8_t>& Bytes, size_t At, int Length) {
  uint32_t value = 0;
  for (int i = Length - 1; i >= 0; --i) value = value << 8 | Bytes[At + i];
  return value;
}

}  // namespace

std::vector<uint64_t> MakeCardImage(const std::string& Path, int SizeMiB, const std::vector<std::string>& Songs,
                                    const std::vector<size_t>& Deleted) {
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::filesystem::remove(Path);
  Run("mkfs.vfat -F 32 -s 1 -C " + Quote(Path) + " " + std::to_string(SizeMiB * 1024) + " >/dev/null");
  std::vector<uint64_t> offsets;
  const std::vector<uint8_t> boot = [&] {
    std::vector<uint8_t> all = ReadFileBytes(Path);
    return std::vector<uint8_t>(all.begin(), all.begin() + 512);
  }();
  const uint64_t bytesPerSector = Little(boot, 11, 2), perCluster = boot[13], reserved = Little(boot, 14, 2),
                 fats = boot[16], perFat = Little(boot, 36, 4);
  const uint64_t dataStart = (reserved + fats * perFat) * bytesPerSector;
  for (size_t i = 0; i < Songs.size(); ++i) {
    const std::string name = std::to_string(i) + Songs[i].substr(Songs[i].rfind('.')).substr(0, 4);
    Run("mcopy -i " + Quote(Path) + " " + Quote(SongPath(Songs[i])) + " ::/" + name);
    std::string fat;
    RunCommand("mshowfat -i " + Quote(Path) + " ::/" + name, &fat);
    std::smatch match;
    if (!std::regex_search(fat, match, std::regex("<(\\d+)"))) throw std::runtime_error("mshowfat: " + fat);
    offsets.push_back(dataStart + (std::stoull(match[1]) - 2) * perCluster * bytesPerSector);
  }
  for (size_t i : Deleted) {
    const std::string name = std::to_string(i) + Songs[i].substr(Songs[i].rfind('.')).substr(0, 4);
    Run("mdel -i " + Quote(Path) + " ::/" + name);
  }
  return offsets;
}

int RunCli(const std::string& Arguments, std::string* Out, std::string* Err) {
  const std::string cli = MELODRIFT_SETTING(MELODRIFT_CLI);
  const std::string errFile = TemporaryFolder("cli-stderr-" + std::to_string(getpid())) + "/err";
  const int status = RunCommand(cli + " " + Arguments + " 2>" + errFile, Out);
  if (Err != nullptr) {
    const std::vector<uint8_t> bytes = ReadFileBytes(errFile);
    *Err = std::string(bytes.begin(), bytes.end());
  }
  return status;
}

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
