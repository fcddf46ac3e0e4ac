// The line that tells how a scan goes, the same in the window and on the
// terminal: percent, bytes read of the total, rate, time taken and left,
// files found.
#pragma once

#include <cstdint>
#include <string>

struct TScanProgress {
  int64_t DoneSectors = 0;
  int64_t TotalSectors = 0;
  uint32_t SectorSize = 512;
  double Seconds = 0;  // since the scan began
  uint64_t FilesFound = 0;
};

// "37.5 % · 12.3 of 32.0 GB · 95.2 MB/s · 2:10 elapsed, 3:37 left · 5 files found"
std::string ProgressText(const TScanProgress& Progress);

// The thorough search's second pass: "Rejoining split songs: 12 of 54".
std::string RejoinText(uint64_t Done, uint64_t Total);

// The share done, from 0 to 1.
double ProgressShare(const TScanProgress& Progress);

// Why a source cannot be scanned when it holds no sector to scan past the
// first, in words that fit what it is: an image file ("card.img has no
// sectors to scan (the file is empty; is it the image you meant?)") or a
// device ("/dev/sdb has no sectors to scan (0 bytes; is the card in?)").
std::string NoSectorsText(const std::string& Source, uint64_t Bytes);

// A span of seconds as m:ss, or h:mm:ss from an hour.
std::string Clock(double Seconds);
