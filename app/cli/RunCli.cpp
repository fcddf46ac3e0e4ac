/*
 * Runs one command of the program and returns its exit status. RunCli parses the words and hands
 * scan and recover to ScanAndRecover, which checks the output places, opens the source, scans,
 * recovers the chosen files, and then prints and sets the status. Filtering, choosing, recovering
 * and printing share one set of file numbers, those of the unfiltered scan. After an interrupt
 * ScanAndRecover still prints what was found before it ends by the signal.
 */
#include "RunCli.h"

#include "FormatList.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <memory>

#include "CliArguments.h"
#include "CliOutput.h"
#include "CliProgress.h"
#include "CountingVolume.h"
#include "DdrescueMap.h"
#include "DfxmlReport.h"
#include "FormatList.h"
#include "Interrupt.h"
#include "GetRemovableDrives.h"
#include "OpenVolume.h"
#include "ProgressText.h"
#include "Recovery.h"
#include "ScanHardDisk.h"

#ifndef MELODRIFT_VERSION
// Used when the build defines no version; it goes into the report as well.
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
    // Entries and roots are read as parallel lists, so neither may be sorted or filtered alone.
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

// The same for the report's folder.
bool ReportIsUsable(const TCliArguments& Args, std::ostream& Err) {
  if (Args.Report.empty()) return true;
  const TFolderCheck check = CheckReportPath(Args.Report, Args.Source);
  if (check.Problem == TFolderProblem::NotWritable) {
    Err << Program << ": cannot write the report " << Args.Report << ": " << check.Reason << "\n";
    return false;
  }
  if (check.Problem == TFolderProblem::OnScannedDrive) {
    Err << Program << ": the report " << Args.Report << " would lie on " << Args.Source
        << ", the drive being scanned; choose a place on another drive\n";
    return false;
  }
  return true;
}

// The time taken and the bytes read, by the first pass and by all.
struct TPassFigures {
  std::chrono::steady_clock::time_point Started, FirstPassDone;
  uint64_t FirstPassBytes = 0;
  TRejoinDriver::TFigures Rejoin;
};

void PrintStats(const TCliArguments& Args, const TDiskBuffer& Buffer, const TCountingVolume& Counter,
                const TPassFigures& Figures, std::ostream& Err) {
  if (!Args.Stats) return;
  // Covers the first pass alone. volumeBytes is the size of the source, not what was read, so the
  // last figure printed shows repeated reading: 1,100,000 bytes read from a source of 1,000,000
  // give 1.1000. A time or size of zero prints 0 in place of a division by zero.
  const double seconds = std::chrono::duration<double>(Figures.FirstPassDone - Figures.Started).count();
  const double volumeBytes = static_cast<double>(Buffer.TotalSectors()) * Buffer.SectorSize();
  char line[256];
  std::snprintf(line, sizeof line,
                "scanned %.0f bytes in %.3f s (%.1f MB/s); read %llu bytes in %llu reads, read amplification %.4f\n",
                volumeBytes, seconds, seconds > 0 ? volumeBytes / seconds / 1e6 : 0.0,
                static_cast<unsigned long long>(Figures.FirstPassBytes),
                static_cast<unsigned long long>(Counter.ReadCalls()),
                volumeBytes > 0 ? static_cast<double>(Figures.FirstPassBytes) / volumeBytes : 0.0);
  Err << line;
  if (Args.Thorough) {
    // The second pass has no end mark of its own: its time and bytes run up to this call.
    // PrintStats therefore has to be called before files are recovered, or that time would be
    // counted here too.
    const double second =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Figures.FirstPassDone).count();
    const TRejoinDriver::TFigures& rejoin = Figures.Rejoin;
    std::snprintf(line, sizeof line,
                  "second pass: read %llu bytes in %.3f s; %llu torn files, %llu rebuilt, %llu probes, %llu joins%s\n",
                  static_cast<unsigned long long>(Counter.BytesRead() - Figures.FirstPassBytes), second,
                  static_cast<unsigned long long>(rejoin.Torn), static_cast<unsigned long long>(rejoin.Rebuilt),
                  static_cast<unsigned long long>(rejoin.Probes), static_cast<unsigned long long>(rejoin.Joins),
                  rejoin.OutOfBudget ? " (stopped at its budget)" : "");
    Err << line;
  }
}

// Every file's unreadable sectors: as its recovery found them where it was
// tried, as the scan found them otherwise.
std::vector<uint64_t> DamagePerFile(const TScanHardDisk& Scanner, const std::vector<TRecoveredItem>& Written) {
  std::vector<uint64_t> damage = Scanner.DamagePerFile();
  // The recovery's count replaces the scan's and is not added to it: 2 becomes 3 when the recovery
  // reports 3.
  for (const TRecoveredItem& item : Written) damage[item.Number] = item.Result.DamagedSectors;
  return damage;
}

// Whether the scan could read anything at all of the source.
bool NothingWasRead(const TDiskBuffer& Buffer) {
  // One sector short of the total is enough: of 1000 sectors, 999 unreadable ones count as nothing
  // read. The first test keeps out a source without unreadable sectors, however small it is.
  return Buffer.UnreadableSectors() > 0 && static_cast<int64_t>(Buffer.UnreadableSectors()) >= Buffer.TotalSectors() - 1;
}

bool OfKind(const TFileFound& File, const std::string& Kind) {
  const TFormat* format = FormatByExtension(File.FileType.Extension);
  return format != nullptr && Kind == format->Kind;
}

// The files the filters (--kind, --min-seconds) let through, by number.
std::vector<uint64_t> Filtered(const TRecoveredFiles& Files, const TCliArguments& Args) {
  std::vector<uint64_t> shown;
  // Going up by number leaves the result ascending, which set_intersection in ScanAndRecover
  // needs. A duration of 0 passes the default minimum of 0 but is dropped by --min-seconds 1.
  for (uint64_t i = 0; i < Files.size(); ++i)
    if ((Args.Kind.empty() || OfKind(Files[i], Args.Kind)) && Files[i].Duration >= Args.MinSeconds)
      shown.push_back(i);
  return shown;
}

// The words as a shell would take them back, for the report.
std::string CommandLine(const std::vector<std::string>& Words) {
  std::string line = Program;
  for (const std::string& word : Words) {
    // An empty word has to be quoted, or it would vanish from the line.
    const bool plain = !word.empty() && word.find_first_of(" \t\n'\"\\$`;&|<>*?()[]{}#~!") == std::string::npos;
    if (plain) {
      line += " " + word;
      continue;
    }
    line += " '";
    // Inside single quotes a POSIX shell takes everything literally but the single quote itself,
    // so the quoting is closed, the quote escaped and the quoting opened again: it's becomes
    // 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

int ScanAndRecover(const TCliArguments& Args, const std::vector<std::string>& Words, std::ostream& Out,
                   std::ostream& Err, bool ErrIsTerminal, const TVolumeOpener& Open) {
  // Done before the source is opened, so a bad folder does not cost a whole scan.
  if (Args.Command == TCommand::Recover && (!FolderIsUsable(Args, Err) || !ReportIsUsable(Args, Err))) return 1;
  const std::string startTime = NowUtc();
  TPassFigures figures;

  figures.Started = std::chrono::steady_clock::now();
  // Borrowed: the counting volume is moved into the scanner below, so counter must not be used
  // once the scanner is gone.
  TCountingVolume* counter = nullptr;
  std::unique_ptr<TScanHardDisk> scanner;
  TNoFoundList list;
  // A null stream keeps the bar silent: without a terminal, with --trace and with --json.
  TTerminalProgress progress(ErrIsTerminal && !Args.Trace && !Args.Json ? &Err : nullptr, &list);
  try {
    std::unique_ptr<TVolume> volume = Open(Args.Source, Args.SectorSize);
    // The order of wrapping matters: the map goes around the opened volume and the counter around
    // both, so the counter meets the scanner's requests first. Its address has to be taken before
    // the pointer is moved away.
    if (!Args.Mapfile.empty()) volume = std::make_unique<TMappedVolume>(std::move(volume), ReadDdrescueMap(Args.Mapfile));
    auto counting = std::make_unique<TCountingVolume>(std::move(volume));
    counter = counting.get();
    const TBufferOptions options = Args.PlainReads ? TBufferOptions{false, false} : TBufferOptions{};
    scanner = std::make_unique<TScanHardDisk>(std::move(counting), progress, list, options);
  } catch (const std::exception& error) {
    Err << Program << ": " << error.what() << "\n";
    return 1;
  }
  const TDiskBuffer& buffer = scanner->Buffer();
  if (buffer.TotalSectors() <= 1) {
    Err << Program << ": " << NoSectorsText(Args.Source, static_cast<uint64_t>(buffer.TotalSectors()) * buffer.SectorSize())
        << "\n";
    return 1;
  }

  TStopRequest stop;
  TInterruptGuard interrupts(stop);
  scanner->SetStopRequest(&stop);
  progress.SetSectorSize(buffer.SectorSize());
  scanner->SetTraceOutput(Args.Trace ? &Out : nullptr);
  scanner->SetMode(Args.Thorough ? TScanMode::Thorough : TScanMode::Standard);
  // Marks the end of the first pass for PrintStats, so it has to be set before RunScan. It holds
  // references to figures and counter, which must outlive the scan.
  scanner->OnFirstPassDone = [&] {
    figures.FirstPassDone = std::chrono::steady_clock::now();
    figures.FirstPassBytes = counter->BytesRead();
  };
  scanner->RunScan();
  figures.Rejoin = scanner->RejoinFigures();
  // The bar is cleared first because the statistics and the messages below go to the same stream.
  progress.Finish();
  const TRecoveredFiles& files = scanner->GetRecoveredFiles();
  PrintStats(Args, buffer, *counter, figures, Err);

  const std::vector<uint64_t> shown = Filtered(files, Args);
  std::vector<uint64_t> chosen;
  std::vector<TRecoveredItem> written;
  if (Args.Command == TCommand::Recover && !scanner->Stopped()) {
    std::string error;
    // Numbers are checked against the files found, not against those the filters left. A number
    // that is too high can be noticed only now, after the scan, and still ends as bad usage.
    const auto list = ParseFileList(Args.Files, files.size(), error);
    if (!list) return Usage(Err, error);
    // Both inputs are ascending, as set_intersection demands. With --files 0-3 and files 1, 3 and
    // 8 shown, 1 and 3 are recovered; a number that a filter dropped is passed over without a
    // message.
    std::set_intersection(list->begin(), list->end(), shown.begin(), shown.end(), std::back_inserter(chosen));
    written = RecoverFiles(*scanner, files, chosen, TRecoveryOptions{Args.Output, Args.NameByTags, Args.Folders});
  }

  const TScanSummary summary{Args.Source,          buffer.SectorSize(),   buffer.TotalSectors(),
                             buffer.UnreadableSectors(), scanner->StoppedAt(), Args.Thorough};
  const std::vector<uint64_t> damage = DamagePerFile(*scanner, written);
  // Starts as a success with an empty path, so that a run without a report, or one interrupted
  // before it, raises no error about the report below.
  TSaveResult report = TSaveResult::Success("", 0);
  if (!Args.Report.empty() && interrupts.Signal() == 0) {
    const TReportRun run{MELODRIFT_VERSION,       CommandLine(Words),        startTime,
                         NowUtc(),                Args.Source,               buffer.SectorSize(),
                         static_cast<uint64_t>(buffer.TotalSectors()) * buffer.SectorSize(),
                         buffer.UnreadableSectors(), Args.Output};
    report = WriteReportFile(Args.Report, DfxmlReport(run, files, written));
  }
  if (Args.Json) {
    PrintJson(Out, summary, files, shown, damage, Args.Command == TCommand::Recover ? &written : nullptr);
  } else {
    PrintTable(Out, files, shown, damage, Args.Thorough);
    Out << files.size() << (files.size() == 1 ? " file" : " files") << " found on " << Args.Source;
    if (shown.size() != files.size()) Out << ", " << shown.size() << " of them listed";
    Out << "\n";
    if (summary.UnreadableSectors > 0)
      Out << summary.UnreadableSectors << " sectors could not be read; they were read as zeros\n";
    PrintWritten(Out, written);
  }
  // Sent out before the messages below, so the results come first where Out and Err share a
  // terminal.
  Out.flush();

  bool allGood = true;
  // A damaged copy counts as a failure too: the file is there, but the status is 1.
  for (const TRecoveredItem& w : written) {
    if (w.Intact()) continue;
    allGood = false;
    if (w.Result.Written)
      Err << Program << ": " << w.Path << " is damaged: " << w.Result.DamagedSectors
          << " of its sectors could not be read and were written as zeros\n";
    else
      Err << Program << ": could not write " << w.Path << ": " << w.Result.Error << "\n";
  }
  // Tells how far the run got. If the scan itself was not stopped, the signal came later, and the
  // message counts the chosen files already written, damaged ones included.
  if (interrupts.Signal() != 0) {
    if (scanner->StoppedRejoining())
      Err << Program << ": interrupted while rejoining split songs; " << files.size() << " files found so far"
          << (Args.Command == TCommand::Recover ? ", none written" : "") << "\n";
    else if (scanner->Stopped())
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
  if (!report.Written) {
    Err << Program << ": could not write the report " << Args.Report << ": " << report.Error << "\n";
    allGood = false;
  } else if (!report.Path.empty() && report.Path != Args.Report) {
    Err << Program << ": " << Args.Report << " was taken; the report is " << report.Path << "\n";
  }
  // Comes after the output, so the table or JSON is printed even for a source that gave nothing;
  // the status is then 1 even if allGood is true.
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
    case TCommand::Recover: return ScanAndRecover(*args, Words, Out, Err, ErrIsTerminal, Open);
  }
  // Reached only by a value outside the enumeration, as each command returns above.
  return 2;
}
