/*
 * Lets pieces scattered over a volume be read as one continuous file. An offset is mapped to its
 * piece, and Hold opens a window there on the shared disk buffer, cut at the piece's end. Run
 * reuses that window only while the buffer's view count is unchanged.
 */
#include "FileBytes.h"

#include <algorithm>

TFileBytes::TFileBytes(TDiskBuffer& Buffer, std::vector<TFragment> Pieces, uint32_t HoldBytes)
    : FBuffer(Buffer), FPieces(std::move(Pieces)), FHoldBytes(std::max<uint32_t>(HoldBytes, 16)) {
  for (const TFragment& piece : FPieces) {
    FPieceFrom.push_back(FLength);
    // Saturates: a 100-byte head plus a tail of UINT64_MAX stays at UINT64_MAX instead of wrapping
    // to 99.
    FLength = piece.Length > UINT64_MAX - FLength ? UINT64_MAX : FLength + piece.Length;
  }
}

int64_t TFileBytes::ImageOffset(uint64_t At) const {
  if (At >= FLength || FPieces.empty()) return -1;
  // With pieces from 0 and 100, offset 100 gives 2, less 1: the second piece.
  const size_t piece = static_cast<size_t>(std::upper_bound(FPieceFrom.begin(), FPieceFrom.end(), At) - FPieceFrom.begin()) - 1;
  return FPieces[piece].StartByte + static_cast<int64_t>(At - FPieceFrom[piece]);
}

void TFileBytes::Hold(uint64_t At) {
  FViews = FBuffer.ViewCount();
  FHeld = Zero;
  FHeldFrom = At;
  FHeldCount = 1;
  const int64_t image = ImageOffset(At);
  if (image < 0) return;
  const size_t piece = static_cast<size_t>(std::upper_bound(FPieceFrom.begin(), FPieceFrom.end(), At) - FPieceFrom.begin()) - 1;
  const uint64_t leftInPiece = FPieces[piece].Length - (At - FPieceFrom[piece]);
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(leftInPiece, FHoldBytes));
  const TByteView view = FBuffer.View(count, image);
  FViews = FBuffer.ViewCount();
  if (view.Held() == 0) return;  // behind the volume's end: zeros
  FHeld = view.Data();
  FHeldCount = view.Held();
}

void TFileBytes::Keep(uint64_t From, uint64_t Count) {
  std::vector<uint8_t> kept(static_cast<size_t>(Count));
  for (uint64_t i = 0; i < Count; ++i) kept[i] = (*this)[From + i];
  // Replaced only now, since the reads above may still draw on the old bytes.
  FKept = std::move(kept);
  FKeptFrom = From;
}

uint8_t TFileBytes::Slow(uint64_t At) {
  // An At below FKeptFrom wraps to a huge difference and fails too.
  if (At - FKeptFrom < FKept.size()) return FKept[At - FKeptFrom];
  Hold(At);
  return At - FHeldFrom < FHeldCount ? FHeld[At - FHeldFrom] : 0;
}

std::span<const uint8_t> TFileBytes::Run(uint64_t At, uint64_t Count) {
  if (!(At - FHeldFrom < FHeldCount && FViews == FBuffer.ViewCount())) Hold(At);
  const uint64_t available = FHeldCount - (At - FHeldFrom);
  return {FHeld + (At - FHeldFrom), static_cast<size_t>(std::max<uint64_t>(1, std::min(available, Count)))};
}
