/*
 * Tells where a file's bytes fall on sectors the disk could not read, and marks a found file down
 * for them. File offsets become image offsets through TFileBytes, and the disk buffer then says
 * which sectors are unreadable. With no unreadable sector in the buffer, the public functions
 * return at once.
 */
#include "Unreadable.h"

namespace {

bool SectorUnreadable(TFileBytes& Bytes, uint64_t At) {
  const int64_t image = Bytes.ImageOffset(At);
  return image >= 0 && Bytes.Buffer().UnreadableSectorsIn(image, 1) > 0;
}

// The file offset of the next sector start behind At.
uint64_t NextSector(TFileBytes& Bytes, uint64_t At) {
  const uint64_t sector = Bytes.Buffer().SectorSize();
  const int64_t image = Bytes.ImageOffset(At);
  if (image < 0) return At + sector;
  // Moves to the next sector boundary, a full sector when already on one: with 512-byte sectors,
  // image offset 1000 lies 488 in, so At moves 24.
  return At + (sector - static_cast<uint64_t>(image) % sector);
}

}  // namespace

TUnreadableRun FindUnreadable(TFileBytes& Bytes, uint64_t From, uint64_t Reach) {
  TUnreadableRun run;
  if (Bytes.Buffer().UnreadableSectors() == 0) return run;
  const uint64_t end = From + Reach;
  uint64_t at = From;
  while (at < end && !SectorUnreadable(Bytes, at)) at = NextSector(Bytes, at);
  if (at >= end || Bytes.ImageOffset(at) < 0) return run;
  run.From = at;
  // The width is tested before each step, so a run can pass WidestBridgedHole by less than a
  // sector.
  while (at - run.From < WidestBridgedHole && Bytes.ImageOffset(at) >= 0 && SectorUnreadable(Bytes, at))
    at = NextSector(Bytes, at);
  run.To = at;
  return run;
}

bool ReadsUnreadable(TFileBytes& Bytes, uint64_t At, uint64_t Count) {
  if (Count == 0 || Bytes.Buffer().UnreadableSectors() == 0) return false;
  const int64_t first = Bytes.ImageOffset(At), last = Bytes.ImageOffset(At + Count - 1);
  if (first < 0) return false;
  // One query serves when both ends lie as far apart in the image as in the file: 100 bytes from
  // image offset 4096 end at 4195, and 99 is Count - 1.
  if (last >= first && static_cast<uint64_t>(last - first) == Count - 1)
    return Bytes.Buffer().UnreadableSectorsIn(first, Count) > 0;
  return SectorUnreadable(Bytes, At) || (last >= 0 && SectorUnreadable(Bytes, At + Count - 1));
}

void NoteUnreadable(TFileFound& Found, const TDiskBuffer& Buffer) {
  if (Buffer.UnreadableSectors() == 0 || Found.FileType.Extension.empty()) return;
  // Any other status stays as it is, along with its note.
  if (Found.Status != TFoundStatus::Whole && Found.Status != TFoundStatus::Rebuilt &&
      Found.Status != TFoundStatus::Unchecked)
    return;
  uint64_t unreadable = 0;
  if (Found.Fragments.empty()) {
    unreadable = Buffer.UnreadableSectorsIn(Found.StartByte, Found.FileSize);
  } else {
    for (const TFragment& piece : Found.Fragments) unreadable += Buffer.UnreadableSectorsIn(piece.StartByte, piece.Length);
  }
  if (unreadable == 0) return;
  Found.Status = TFoundStatus::Partial;
  Found.Proved = false;
  Found.Note = "sound lost in unreadable sectors";
}
