#include "Recovery.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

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

// Makes the folders a name's parts call for below Folder; none may be a
// link (one planted there could lead the files elsewhere).
TSaveResult MakeNameFolders(const std::filesystem::path& Folder, const std::vector<std::string>& Parts) {
  std::filesystem::path at = Folder;
  for (size_t i = 0; i + 1 < Parts.size(); ++i) {
    at /= PathOf(Parts[i]);
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, error)))
      return TSaveResult::Failure("a link stands at " + Utf8Of(at));
    if (!plainfile::MakeFolders(Utf8Of(at))) return TSaveResult::Failure(std::strerror(errno));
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
  for (uint64_t number : Chosen) {
    if (stop != nullptr && stop->Requested()) break;
    const TFileFound& found = Files.at(number);
    const std::vector<std::string> parts = RecoveredNameParts(number, found, Options);
    std::filesystem::path path = folder;
    for (const std::string& part : parts) path /= PathOf(part);
    TRecoveredItem item{number, Utf8Of(path), {}};
    item.Result = check.Ok() ? MakeNameFolders(folder, parts) : TSaveResult::Failure(FolderProblemText(check));
    if (item.Result.Written) item.Result = Scanner.SaveFile(found, item.Path);
    if (item.Result.Written) item.Path = item.Result.Path;
    if (OnFileDone) OnFileDone(item);
    items.push_back(std::move(item));
  }
  return items;
}
