// A recovery, in one place for both front ends: the output folder is
// checked, each chosen file is named and written through the scanner, and
// what happened to each is handed back for the front end to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Globals.h"
#include "RecoveredName.h"
#include "SaveResult.h"

class TScanHardDisk;

// Why an output folder cannot take recovered files, in the order a user is
// told: first whether it can be written at all, then whether it lies on the
// drive being scanned.
enum class TFolderProblem { None, NotWritable, OnScannedDrive };

struct TFolderCheck {
  TFolderProblem Problem = TFolderProblem::None;
  std::string Reason;  // the system's reason when not writable
  bool Ok() const { return Problem == TFolderProblem::None; }
};

// Probes Folder for writing (check.DAT, created and deleted) and compares its
// drive with Source's. An empty Source is compared with nothing.
TFolderCheck CheckOutputFolder(const std::string& Folder, const std::string& Source);
// The same for a report to be written at Path, before anything is read: its
// folder, unless Path is a stream that takes it as it is (a terminal,
// /dev/stdout, a pipe).
TFolderCheck CheckReportPath(const std::string& Path, const std::string& Source);

struct TRecoveryOptions {
  std::string Folder;               // where the files go
  bool NameByTags = false;          // "Artist - Title.mp3" and the like (TagName.h)
  bool ArtistAlbumFolders = false;  // inside "Artist/Album/" folders
};

// What happened to one chosen file.
struct TRecoveredItem {
  uint64_t Number = 0;  // its number in the scan's list, from 0
  std::string Path;     // where it was written (a numbered name when the first was taken), or was to be
  TSaveResult Result;
  bool Damaged() const { return Result.DamagedSectors > 0; }
  // Written whole, every sector read.
  bool Intact() const { return Result.Written && !Damaged(); }
};

// Where file Number goes below the options' folder, as path parts.
std::vector<std::string> RecoveredNameParts(uint64_t Number, const TFileFound& Found, const TRecoveryOptions& Options);

// Writes the files numbered Chosen (each below Files.size()) of the scanner's
// volume into the options' folder, in the order given, and returns what
// happened to each. OnFileDone, when set, hears of each as it is done.
// When the folder fails its check, no file is written and each says why. A
// file never replaces one already in the folder: it takes the next free
// numbered name. The scanner's stop request, when raised, ends the recovery
// after the file being written (or, to stop now, gives that file up too);
// the files not reached are left out of the result.
std::vector<TRecoveredItem> RecoverFiles(TScanHardDisk& Scanner, const TRecoveredFiles& Files,
                                         const std::vector<uint64_t>& Chosen, const TRecoveryOptions& Options,
                                         const std::function<void(const TRecoveredItem&)>& OnFileDone = {});
