// The parts of plain file handling that are the same on every system.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "PlainFile.h"
#include "Utf8Path.h"

namespace plainfile {

bool IsRegularFile(const std::string& Path) {
  std::error_code error;
  // The error_code overload gives false where the other would throw.
  return std::filesystem::is_regular_file(PathOf(Path), error);
}

TFile::~TFile() { Close(); }

TFile& TFile::operator=(TFile&& Other) noexcept {
  // Moving a file onto itself would otherwise close it and lose the descriptor.
  if (this != &Other) {
    Close();
    FDescriptor = Other.Release();
  }
  return *this;
}

int RemoveLeftovers(const std::string& Folder) {
  // ".<stem>.partial-<process>-<counter>", as TNewFile names them.
  int removed = 0;
  std::error_code error;
  // A folder that cannot be opened yields an empty loop and a result of 0.
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(Folder), error)) {
    const std::string name = Utf8Of(entry.path().filename());
    const size_t mark = name.rfind(".partial-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark == 0) continue;
    const std::string numbers = name.substr(mark + 9);
    const size_t dash = numbers.find('-');
    // ".photo.partial-1234-7" leaves "1234-7", with the dash at 4. At most nine digits may precede
    // it, so stol below cannot overflow a 32-bit long.
    if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == numbers.size() ||
        numbers.find_first_not_of("0123456789-") != std::string::npos || numbers.find('-', dash + 1) != std::string::npos)
      continue;
    std::error_code kind;
    // Links are ruled out first because is_regular_file follows them.
    if (entry.is_symlink(kind) || !entry.is_regular_file(kind)) continue;
    const long process = std::stol(numbers.substr(0, dash));
    // This process may still be writing its own files.
    if (process == ProcessId() || ProcessRuns(process)) continue;
    removed += Remove(Utf8Of(entry.path())) ? 1 : 0;
  }
  return removed;
}

bool Remove(const std::string& Path) {
  std::error_code error;
  // Also false when nothing had that name.
  return std::filesystem::remove(PathOf(Path), error) && !error;
}

bool Rename(const std::string& From, const std::string& To) {
  std::error_code error;
  std::filesystem::rename(PathOf(From), PathOf(To), error);
  if (error) errno = error.value();
  return !error;
}

bool MakeFolders(const std::string& Path) {
  std::error_code error;
  // Its return value is false for a folder that already exists, so success is judged by the error
  // alone.
  std::filesystem::create_directories(PathOf(Path), error);
  if (error) errno = error.value();
  return !error;
}

}  // namespace plainfile
