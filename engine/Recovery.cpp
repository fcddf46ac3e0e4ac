#include "Recovery.h"

#include <filesystem>

#include "MessagePump.h"
#include "OutputFolder.h"
#include "ScanHardDisk.h"
#include "SourceDevice.h"

TFolderCheck CheckOutputFolder(const std::string& Folder, const std::string& Source) {
  const TFolderProbe probe = ProbeFolderWritable(Folder);
  if (!probe.Writable) return {TFolderProblem::NotWritable, probe.Reason};
  if (!Source.empty() && IsFolderOnSourceDrive(Folder, Source)) return {TFolderProblem::OnScannedDrive, ""};
  return {};
}

const char* const RecoveredNamePattern = "RECOVEREDFILE<n>.<ext>";

std::string RecoveredFileName(uint64_t Number, const TFileFound& Found) {
  return "RECOVEREDFILE" + std::to_string(Number) + "." + Found.FileType.Extension;
}

namespace {

std::string FolderProblemText(const TFolderCheck& Check) {
  if (Check.Problem == TFolderProblem::OnScannedDrive) return "the folder lies on the drive being scanned";
  return "cannot write to the folder: " + Check.Reason;
}

}  // namespace

std::vector<TRecoveredItem> RecoverFiles(TScanHardDisk& Scanner, const TRecoveredFiles& Files,
                                         const std::vector<uint64_t>& Chosen, const TRecoveryOptions& Options,
                                         const std::function<void(const TRecoveredItem&)>& OnFileDone) {
  const TFolderCheck check = CheckOutputFolder(Options.Folder, Scanner.Buffer().DriveRoot());
  ProcessMessages();  // the front end shows its page before the first file
  std::vector<TRecoveredItem> items;
  items.reserve(Chosen.size());
  const std::filesystem::path folder(Options.Folder);
  const TStopRequest* stop = Scanner.StopRequest();
  for (uint64_t number : Chosen) {
    if (stop != nullptr && stop->Requested()) break;
    const TFileFound& found = Files.at(number);
    TRecoveredItem item{number, (folder / RecoveredFileName(number, found)).string(), {}};
    item.Result = check.Ok() ? Scanner.SaveFile(found, item.Path) : TSaveResult::Failure(FolderProblemText(check));
    if (item.Result.Written) item.Path = item.Result.Path;
    if (OnFileDone) OnFileDone(item);
    items.push_back(std::move(item));
  }
  return items;
}
