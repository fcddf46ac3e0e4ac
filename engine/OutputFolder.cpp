#include "OutputFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#endif

namespace {

int CreateProbe(const std::string& Path) {
#ifdef _WIN32
  return _open(Path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
}

}  // namespace

TSaveResult ProbeFolderWritable(const std::string& Folder) {
  if (Folder.empty()) return {false, "no folder was given"};
  std::error_code error;
  if (!std::filesystem::is_directory(Folder, error)) return {false, "not a folder"};
  const std::filesystem::path folder(Folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = attempt == 0 ? "check.DAT" : "check-" + std::to_string(getpid()) + "-" +
                                                             std::to_string(attempt) + ".DAT";
    const std::string probe = (folder / name).string();
    const int file = CreateProbe(probe);
    if (file >= 0) {
      close(file);
      std::filesystem::remove(probe, error);
      return {true, ""};
    }
    if (errno != EEXIST) return {false, std::strerror(errno)};
  }
  return {false, "no probe file could be created"};
}
