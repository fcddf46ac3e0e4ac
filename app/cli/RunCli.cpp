#include "RunCli.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "CliArguments.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "CountingVolume.h"
#include "Interrupt.h"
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

void PrintStats(const TCliArguments& Args, const TDiskBuffer& Buffer, const TCountingVolume& Counter,
                std::chrono::steady_clock::time_point Started, std::ostream& Err) {
  if (!Args.Stats) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  const double volumeBytes = static_cast<double>(Buffer.TotalSectors()) * Buffer.SectorSize();
  char line[256];
  std::snprintf(line, sizeof line,
                "scanned %.0f bytes in %.3f s (%.1f MB/s); read %llu bytes in %llu reads, read amplification %.4f\n",
                volumeBytes, seconds, seconds > 0 ? volumeBytes / seconds / 1e6 : 0.0,
                static_cast<unsigned long long>(Counter.BytesRead()), static_cast<unsigned long long>(Counter.ReadCalls()),
                volumeBytes > 0 ? static_cast<double>(Counter.BytesRead()) / volumeBytes : 0.0);
  Err << line;
}

// Every file's unreadable sectors: as its recovery found them where it was
// tried, as the scan found them otherwise.
std::vector<uint64_t> DamagePerFile(const TScanHardDisk& Scanner, const std::vector<TRecoveredItem>& Written) {
  const TRecoveredFiles& files = Scanner.GetRecoveredFiles();
  std::vector<uint64_t> damage(files.size());
  for (size_t i = 0; i < files.size(); ++i) damage[i] = Scanner.DamagedSectors(files[i]);
  for (const TRecoveredItem& item : Written) damage[item.Number] = item.Result.DamagedSectors;
  return damage;
}

// Whether the scan could read anything at all of the source.
bool NothingWasRead(const TDiskBuffer& Buffer) {
  return Buffer.UnreadableSectors() > 0 && static_cast<int64_t>(Buffer.UnreadableSectors()) >= Buffer.TotalSectors() - 1;
}

int ScanAndRecover(const TCliArguments& Args, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal,
                   const TVolumeOpener& Open) {
  if (Args.Command == TCommand::Recover && !FolderIsUsable(Args, Err)) return 1;

  const auto started = std::chrono::steady_clock::now();
  TCountingVolume* counter = nullptr;
  std::unique_ptr<TScanHardDisk> scanner;
  TTerminalProgress progress(ErrIsTerminal && !Args.Trace && !Args.Json ? &Err : nullptr);
  TNoFoundList list;
  try {
    auto counting = std::make_unique<TCountingVolume>(Open(Args.Source, Args.SectorSize));
    counter = counting.get();
    const TBufferOptions options = Args.PlainReads ? TBufferOptions{false, false} : TBufferOptions{};
    scanner = std::make_unique<TScanHardDisk>(std::move(counting), progress, list, options);
  } catch (const std::exception& error) {
    Err << Program << ": " << error.what() << "\n";
    return 1;
  }
  const TDiskBuffer& buffer = scanner->Buffer();
  if (buffer.TotalSectors() <= 1) {
    Err << Program << ": " << Args.Source << " has no sectors to scan (" << buffer.TotalSectors() * buffer.SectorSize()
        << " bytes; is the card in?)\n";
    return 1;
  }

  TStopRequest stop;
  TInterruptGuard interrupts(stop);
  scanner->SetStopRequest(&stop);
  progress.SetSectorSize(buffer.SectorSize());
  scanner->SetTraceOutput(Args.Trace ? &Out : nullptr);
  scanner->RunScan();
  progress.Finish();
  const TRecoveredFiles& files = scanner->GetRecoveredFiles();
  PrintStats(Args, buffer, *counter, started, Err);

  std::vector<uint64_t> chosen;
  std::vector<TRecoveredItem> written;
  if (Args.Command == TCommand::Recover && !scanner->Stopped()) {
    std::string error;
    const auto list = ParseFileList(Args.Files, files.size(), error);
    if (!list) return Usage(Err, error);
    chosen = *list;
    written = RecoverFiles(*scanner, files, chosen, TRecoveryOptions{Args.Output});
  }

  const TScanSummary summary{Args.Source, buffer.SectorSize(), buffer.TotalSectors(), buffer.UnreadableSectors(),
                             scanner->StoppedAt()};
  const std::vector<uint64_t> damage = DamagePerFile(*scanner, written);
  if (Args.Json) {
    PrintJson(Out, summary, files, damage, Args.Command == TCommand::Recover ? &written : nullptr);
  } else {
    PrintTable(Out, files, damage);
    Out << files.size() << (files.size() == 1 ? " file" : " files") << " found on " << Args.Source << "\n";
    if (summary.UnreadableSectors > 0)
      Out << summary.UnreadableSectors << " sectors could not be read; they were read as zeros\n";
    PrintWritten(Out, written);
  }
  Out.flush();

  bool allGood = true;
  for (const TRecoveredItem& w : written) {
    if (w.Intact()) continue;
    allGood = false;
    if (w.Result.Written)
      Err << Program << ": " << w.Path << " is damaged: " << w.Result.DamagedSectors
          << " of its sectors could not be read and were written as zeros\n";
    else
      Err << Program << ": could not write " << w.Path << ": " << w.Result.Error << "\n";
  }
  if (interrupts.Signal() != 0) {
    if (scanner->Stopped())
      Err << Program << ": interrupted at sector " << scanner->StoppedAt() << " of " << buffer.TotalSectors() << "; "
          << files.size() << " files found so far" << (Args.Command == TCommand::Recover ? ", none written" : "")
          << "\n";
    else
      Err << Program << ": interrupted; " << std::count_if(written.begin(), written.end(), [](const TRecoveredItem& w) {
               return w.Result.Written;
             }) << " of " << chosen.size() << " chosen files written, nothing partial left\n";
    Err.flush();
    interrupts.EndBySignal();
  }
  if (NothingWasRead(buffer)) {
    Err << Program << ": nothing could be read from " << Args.Source << ": all " << buffer.UnreadableSectors()
        << " sectors are unreadable\n";
    return 1;
  }
  return allGood ? 0 : 1;
}

}  // namespace

int RunCli(const std::vector<std::string>& Words, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal,
           const TVolumeOpener& Open) {
  std::string problem;
  const auto args = ParseArguments(Words, problem);
  if (!args) return Usage(Err, problem);
  switch (args->Command) {
    case TCommand::Help: Out << UsageText(); return 0;
    case TCommand::Version: Out << Program << " " << MELODRIFT_VERSION << "\n"; return 0;
    case TCommand::Drives: return Drives(*args, Out);
    case TCommand::Scan:
    case TCommand::Recover: return ScanAndRecover(*args, Out, Err, ErrIsTerminal, Open);
  }
  return 2;
}
