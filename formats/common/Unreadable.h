// Sectors the disk could not read (read errors, or a ddrescue mapfile's
// holes) lie in a file's bytes as zeros. A walk that breaks on them has not
// met the file's end: it finds its stream again behind them and goes on, so
// a song on a failing card is listed at its length, with its damage, and
// never cut or dropped for it.
#pragma once

#include <cstdint>

#include "FileBytes.h"

// A run of unreadable bytes, as file offsets (whole sectors).
struct TUnreadableRun {
  uint64_t From = 0, To = 0;
  bool Found() const { return To > From; }
};

// A hole wider than this is not walked over: behind it lies another file
// as likely as the rest of this one.
inline constexpr uint64_t WidestBridgedHole = uint64_t{16} << 20;

// The first run of unreadable sectors that begins in [From, From + Reach)
// of the file's bytes; none where every sector there read (at their latest
// reading). A run ends where the file's piece does, or WidestBridgedHole on.
TUnreadableRun FindUnreadable(TFileBytes& Bytes, uint64_t From, uint64_t Reach);

// Whether any of the file's bytes [At, At + Count) lie in an unreadable sector.
bool ReadsUnreadable(TFileBytes& Bytes, uint64_t At, uint64_t Count);

// A file found whole or rebuilt over sectors that could not be read was not
// checked there: it is listed as partial, with what was lost.
void NoteUnreadable(TFileFound& Found, const TDiskBuffer& Buffer);
