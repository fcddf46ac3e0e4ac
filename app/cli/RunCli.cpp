#include "RunCli.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "CliArguments.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "CountingVolume.h"
#include "GetRemovableDrives.h"
#include "OpenVolume.h"
#include "Recovery.h"
#include "ScanHardDisk.h"

#ifndef MELODRIFT_VERSION
#define MELODRIFT_VERSION "dev"
#endif

namespace {

constexpr const char* Program = "melodrift-cli";

int Usage(std::ostream& Err, const std::string& Problem) {
  Err << Program << ": " << Problem << "\n" << "Try '" << Program << " --help'.\n";
  return 2;
}

int Drives(const TCliArguments& Args, std::ostream& Out) {
  TDriveList box;
  TDriveArray roots;
  TDriveListReport report;
  FillDriveBox(box, roots, &report);
  if (Args.Json) {
    Out << "{\"drives\": [";
    for (size_t i = 0; i < box.Entries.size(); ++i)
      Out << (i == 0 ? "" : ", ") << "{\"entry\": " << JsonString(box.Entries[i])
          << ", \"root\": " << JsonString(roots[i]) << "}";
    Out << "], \"need_rights\": " << report.NeedRights << "}\n";
    return 0;
  }
  for (const std::string& entry : box.Entries) Out << entry << '\n';
  if (report.NeedRights > 0)
    Out << report.NeedRights << (report.NeedRights == 1 ? " drive needs" : " drives need")
        << " administrator rights to be read (run as root or join the disk group)\n";
  return 0;
}

// Refuses an output folder that is not a writable folder or that lies on
// the drive being scanned, before anything is read.
bool FolderIsUsable(const TCliArguments& Args, std::ostream& Err) {
  const TFolderCheck check = CheckOutputFolder(Args.Output, Args.Source);
  if (check.Problem == TFolderProblem::NotWritable) {
    Err << Program << ": cannot write to " << Args.Output << ": " << check.Reason << "\n";
    return false;
  }
  if (check.Problem == TFolderProblem::OnScannedDrive) {
    Err << Program << ": " << Args.Output << " lies on " << Args.Source
        << ", the drive being scanned; choose a folder on another drive\n";
    return false;
  }
  return true;
}

int ScanAndRecover(const TCliArguments& Args, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal) {
  if (Args.Command == TCommand::Recover && !FolderIsUsable(Args, Err)) return 1;

  const auto started = std::chrono::steady_clock::now();
  TCountingVolume* counter = nullptr;
  std::unique_ptr<TScanHardDisk> scanner;
  TTerminalProgress progress(ErrIsTerminal && !Args.Trace && !Args.Json ? &Err : nullptr);
  TNoFoundList list;
  try {
    auto counting = std::make_unique<TCountingVolume>(OpenVolume(Args.Source, Args.SectorSize));
    counter = counting.get();
    const TBufferOptions options = Args.PlainReads ? TBufferOptions{false, false} : TBufferOptions{};
    scanner = std::make_unique<TScanHardDisk>(std::move(counting), progress, list, options);
  } catch (const std::exception& error) {
    Err << Program << ": " << error.what() << "\n";
    return 1;
  }
  const TDiskBuffer& buffer = scanner->Buffer();
  progress.SetSectorSize(buffer.SectorSize());
  scanner->SetTraceOutput(Args.Trace ? &Out : nullptr);
  scanner->RunScan();
  progress.Finish();
  const TRecoveredFiles& files = scanner->GetRecoveredFiles();
  const TScanSummary summary{Args.Source, buffer.SectorSize(), buffer.TotalSectors(), buffer.UnreadableSectors()};

  if (Args.Stats) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double volumeBytes = static_cast<double>(buffer.TotalSectors()) * buffer.SectorSize();
    char line[256];
    std::snprintf(line, sizeof line,
                  "scanned %.0f bytes in %.3f s (%.1f MB/s); read %llu bytes in %llu reads, read amplification %.4f\n",
                  volumeBytes, seconds, seconds > 0 ? volumeBytes / seconds / 1e6 : 0.0,
                  static_cast<unsigned long long>(counter->BytesRead()),
                  static_cast<unsigned long long>(counter->ReadCalls()),
                  volumeBytes > 0 ? static_cast<double>(counter->BytesRead()) / volumeBytes : 0.0);
    Err << line;
  }

  std::vector<TRecoveredItem> written;
  if (Args.Command == TCommand::Recover) {
    std::string error;
    const auto chosen = ParseFileList(Args.Files, files.size(), error);
    if (!chosen) return Usage(Err, error);
    written = RecoverFiles(*scanner, files, *chosen, TRecoveryOptions{Args.Output});
  }

  if (Args.Json) {
    PrintJson(Out, summary, files, Args.Command == TCommand::Recover ? &written : nullptr);
  } else {
    PrintTable(Out, files);
    Out << files.size() << (files.size() == 1 ? " file" : " files") << " found on " << Args.Source << "\n";
    if (summary.UnreadableSectors > 0)
      Out << summary.UnreadableSectors << " sectors could not be read; they were read as zeros\n";
    for (const TRecoveredItem& w : written) {
      if (w.Result.Written) Out << "written: " << w.Path << "\n";
      else Out << "NOT written: " << w.Path << ": " << w.Result.Error << "\n";
    }
  }
  bool allWritten = true;
  for (const TRecoveredItem& w : written) {
    if (w.Result.Written) continue;
    allWritten = false;
    Err << Program << ": could not write " << w.Path << ": " << w.Result.Error << "\n";
  }
  return allWritten ? 0 : 1;
}

}  // namespace

int RunCli(const std::vector<std::string>& Words, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal) {
  std::string problem;
  const auto args = ParseArguments(Words, problem);
  if (!args) return Usage(Err, problem);
  switch (args->Command) {
    case TCommand::Help: Out << UsageText(); return 0;
    case TCommand::Version: Out << Program << " " << MELODRIFT_VERSION << "\n"; return 0;
    case TCommand::Drives: return Drives(*args, Out);
    case TCommand::Scan:
    case TCommand::Recover: return ScanAndRecover(*args, Out, Err, ErrIsTerminal);
  }
  return 2;
}
