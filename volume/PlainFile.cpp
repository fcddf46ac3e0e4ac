// The parts of plain file handling that are the same on every system.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "PlainFile.h"
#include "Utf8Path.h"

namespace plainfile {

TFile::~TFile() { Close(); }

TFile& TFile::operator=(TFile&& Other) noexcept {
  if (this != &Other) {
    Close();
    FDescriptor = Other.Release();
  }
  return *this;
}

bool Remove(const std::string& Path) {
  std::error_code error;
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
  std::filesystem::create_directories(PathOf(Path), error);
  if (error) errno = error.value();
  return !error;
}

}  // namespace plainfile
