#include "Recovery.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "DfxmlReport.h"
#include "MessagePump.h"
#include "OutputFolder.h"
#include "PlainFile.h"
#include "ScanHardDisk.h"
#include "TagName.h"
#include "SourceDevice.h"
#include "Utf8Path.h"

TFolderCheck CheckOutputFolder(const std::string& Folder, const std::string& Source) {
  const TFolderProbe probe = ProbeFolderWritable(Folder);
  if (!probe.Writable) return {TFolderProblem::NotWritable, probe.Reason};
  if (!Source.empty() && IsFolderOnSourceDrive(Folder, Source)) return {TFolderProblem::OnScannedDrive, ""};
  return {};
}

TFolderCheck CheckReportPath(const std::string& Path, const std::string& Source) {
  if (IsReportStream(Path)) return {};
  std::filesystem::path folder = PathOf(Path).parent_path();
  if (folder.empty()) folder = ".";
  return CheckOutputFolder(Utf8Of(folder), Source);
}

namespace {

// The most numbered names tried for a folder whose name a file has taken.
constexpr int MostFolderNumbers = 1000;

// Makes the folders a name's parts call for below Folder; none may be a
// link (one planted there could lead the files elsewhere). Where a file has
// a folder's name, the next free numbered name is taken ("Artist (2)") and
// Parts say so. Made: the folders made, outermost first.
TSaveResult MakeNameFolders(const std::filesystem::path& Folder, std::vector<std::string>& Parts,
                            std::vector<std::filesystem::path>& Made) {
  namespace fs = std::filesystem;
  fs::path at = Folder;
  for (size_t i = 0; i + 1 < Parts.size(); ++i) {
    const std::string name = Parts[i];
    fs::path next = at / PathOf(name);
    std::error_code error;
    for (int n = 2; n <= MostFolderNumbers; ++n) {
      const fs::file_status status = fs::symlink_status(next, error);
      if (fs::is_symlink(status)) return TSaveResult::Failure("a link stands at " + Utf8Of(next));
      if (!fs::exists(status) || fs::is_directory(status)) break;
      Parts[i] = name + " (" + std::to_string(n) + ")";
      next = at / PathOf(Parts[i]);
    }
    at = next;
    const bool existed = fs::exists(fs::symlink_status(at, error));
    if (!plainfile::MakeFolders(Utf8Of(at))) return TSaveResult::Failure(std::strerror(errno));
    if (!existed) Made.push_back(at);
  }
  return TSaveResult::Success("", 0);
}

std::string FolderProblemText(const TFolderCheck& Check) {
  if (Check.Problem == TFolderProblem::OnScannedDrive) return "the folder lies on the drive being scanned";
  return "cannot write to the folder: " + Check.Reason;
}

}  // namespace

std::vector<std::string> RecoveredNameParts(uint64_t Number, const TFileFound& Found, const TRecoveryOptions& Options) {
  if (Options.NameByTags || Options.ArtistAlbumFolders) {
    std::vector<std::string> parts = NameFromTags(Number, Found, Options.ArtistAlbumFolders);
    if (!Options.NameByTags) parts.back() = RecoveredFileName(Number, Found);
    return parts;
  }
  return {RecoveredFileName(Number, Found)};
}

std::vector<TRecoveredItem> RecoverFiles(TScanHardDisk& Scanner, const TRecoveredFiles& Files,
                                         const std::vector<uint64_t>& Chosen, const TRecoveryOptions& Options,
                                         const std::function<void(const TRecoveredItem&)>& OnFileDone) {
  const TFolderCheck check = CheckOutputFolder(Options.Folder, Scanner.Buffer().DriveRoot());
  ProcessMessages();  // the front end shows its page before the first file
  std::vector<TRecoveredItem> items;
  items.reserve(Chosen.size());
  const std::filesystem::path folder = PathOf(Options.Folder);
  const TStopRequest* stop = Scanner.StopRequest();
  // What an earlier run that was killed left in the folders written into.
  std::set<std::filesystem::path> cleaned;
  auto clean = [&](const std::filesystem::path& Folder) {
    if (check.Ok() && cleaned.insert(Folder).second) plainfile::RemoveLeftovers(Utf8Of(Folder));
  };
  clean(folder);
  for (uint64_t number : Chosen) {
    if (stop != nullptr && stop->Requested()) break;
    const TFileFound& found = Files.at(number);
    std::vector<std::string> parts = RecoveredNameParts(number, found, Options);
    std::vector<std::filesystem::path> made;
    TRecoveredItem item{number, "", {}};
    item.Result = check.Ok() ? MakeNameFolders(folder, parts, made) : TSaveResult::Failure(FolderProblemText(check));
    std::filesystem::path path = folder;
    for (const std::string& part : parts) path /= PathOf(part);
    item.Path = Utf8Of(path);
    if (item.Result.Written) clean(path.parent_path());
    if (item.Result.Written) item.Result = Scanner.SaveFile(found, item.Path);
    if (item.Result.Written) item.Path = item.Result.Path;
    // Folders made for a file that could not be written go again, if empty.
    if (!item.Result.Written)
      for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::error_code error;
        std::filesystem::remove(*it, error);
      }
    if (OnFileDone) OnFileDone(item);
    items.push_back(std::move(item));
  }
  return items;
}
