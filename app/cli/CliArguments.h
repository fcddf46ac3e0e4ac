#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TCommand { Scan, Recover, Drives, Help, Version };

struct TCliArguments {
  TCommand Command = TCommand::Help;
  std::string Source;
  std::string Output;
  std::string Files = "all";
  uint32_t SectorSize = 0;  // 0: the device's own, or 512 for an image
  bool Json = false;
  bool Trace = false;
  bool Stats = false;
  bool PlainReads = false;  // no read-ahead, no reuse of overlapping sectors
  bool Thorough = false;    // the thorough search: every song whose bytes survive
  bool NameByTags = false;  // "Artist - Title.mp3"
  bool Folders = false;     // in "Artist/Album/" folders
  std::string Report;       // a DFXML report to write, when given
  std::string Mapfile;      // a ddrescue mapfile beside the image, when given
  double MinSeconds = 0;    // list and recover only files at least this long
  std::string Kind;         // a kind's name ("mp3") to list and recover only those; empty for all
};

// Parses the words after the program name. On a usage error returns nothing
// and sets Error to one line saying what is wrong.
std::optional<TCliArguments> ParseArguments(const std::vector<std::string>& Words, std::string& Error);

// Whether List is "all" or a well-formed list such as "0,3,5-7"; if not, sets Error.
bool CheckFileList(const std::string& List, std::string& Error);

// The file numbers that "all" or a list such as "0,3,5-7" chooses among
// Count found files, in ascending order without repeats. On an error returns
// nothing and sets Error.
std::optional<std::vector<uint64_t>> ParseFileList(const std::string& List, uint64_t Count, std::string& Error);

std::string UsageText();
