/*
 * Finds out whether a folder can be written to by creating a file in it and deleting that file
 * again, and gives the reason as text when this fails.
 */
#include "OutputFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "PlainFile.h"
#include "Utf8Path.h"

TFolderProbe ProbeFolderWritable(const std::string& Folder) {
  if (Folder.empty()) return {false, "no folder was given"};
  std::error_code error;
  if (!std::filesystem::is_directory(PathOf(Folder), error)) return {false, "not a folder"};
  const std::filesystem::path folder = PathOf(Folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = attempt == 0 ? "check.DAT" : "check-" + std::to_string(plainfile::ProcessId()) + "-" +
                                                             std::to_string(attempt) + ".DAT";
    const std::string probe = Utf8Of(folder / name);
    plainfile::TFile file = plainfile::CreateNew(probe);
    if (file.IsOpen()) {
      file.Close();
      plainfile::Remove(probe);
      return {true, ""};
    }
    // Only a name already taken is worth another try, such as check-4711-1.DAT in process 4711;
    // another error ends the search with its reason.
    if (errno != EEXIST) return {false, std::strerror(errno)};
  }
  return {false, "no probe file could be created"};
}
