#include "FileBytes.h"

#include <algorithm>
#include <cstring>

TFileBytes::TFileBytes(TDiskBuffer& Buffer, std::vector<TFragment> Pieces, uint32_t HoldBytes, THolding Holding)
    : FBuffer(Buffer), FPieces(std::move(Pieces)), FHoldBytes(std::max<uint32_t>(HoldBytes, 16)), FHolding(Holding) {
  for (const TFragment& piece : FPieces) {
    FPieceFrom.push_back(FLength);
    FLength = piece.Length > UINT64_MAX - FLength ? UINT64_MAX : FLength + piece.Length;
  }
}

int64_t TFileBytes::ImageOffset(uint64_t At) const {
  if (At >= FLength || FPieces.empty()) return -1;
  const size_t piece =
      static_cast<size_t>(std::upper_bound(FPieceFrom.begin(), FPieceFrom.end(), At) - FPieceFrom.begin()) - 1;
  return FPieces[piece].StartByte + static_cast<int64_t>(At - FPieceFrom[piece]);
}

void TFileBytes::Hold(uint64_t At, uint64_t AtLeast) {
  FViews = FBuffer.ViewCount();
  // Past the pieces, and behind the volume's end, a run of zeros: a walk
  // that goes on there (skipping padding) does not ask again at every byte.
  FHeld = Zeros.data();
  FHeldFrom = At;
  FHeldCount = Zeros.size();
  const int64_t image = ImageOffset(At);
  if (image < 0 || FHolding == Snapshot) return;
  const size_t piece =
      static_cast<size_t>(std::upper_bound(FPieceFrom.begin(), FPieceFrom.end(), At) - FPieceFrom.begin()) - 1;
  const uint64_t leftInPiece = FPieces[piece].Length - (At - FPieceFrom[piece]);
  // Far ahead of the buffer's reading, even a reader of views reads aside:
  // moving the reading there and back for every sector asked about (a tag
  // claiming 256 MB at each) would read the volume over and over.
  const auto viewCount = static_cast<uint32_t>(
      std::min<uint64_t>(leftInPiece, std::max<uint64_t>(FHoldBytes, std::min<uint64_t>(AtLeast, LongestView))));
  FHeldOwn = FHolding == OwnMemory || (FHolding == BufferViews && FBuffer.FarAhead(image, viewCount));
  if (FHeldOwn) {
    // A run of its own grows while the reads go forward, from a few KB: a
    // reader that stops soon (a candidate refused on its first frames) reads
    // little, one that goes on reads in long runs.
    // (A run asked from inside the one held, as readers that look a little
    // behind each place they go to ask, goes forward too.)
    const uint64_t heldEnd = FOwnFrom + FOwnCount;
    const bool onward = At >= FOwnFrom && At < heldEnd + FOwnGrowth;
    FOwnGrowth = onward ? std::min<uint64_t>(FOwnGrowth * 2, FHoldBytes) : FirstOwnRun;
    const auto count = static_cast<uint32_t>(
        std::min<uint64_t>(leftInPiece, std::min<uint64_t>(std::max(FOwnGrowth, AtLeast), FHoldBytes)));
    // What the run held before and still wants is kept, not read again (a
    // run lies in one piece, so the bytes behind At in it are the image's
    // bytes behind At's).
    const uint64_t kept = At > FOwnFrom && At < heldEnd ? std::min<uint64_t>(heldEnd - At, count) : 0;
    if (count > FOwnRoom) {
      // Room for the run, left as it is (every byte is written before it is
      // read); what is kept moves over.
      TReusedRoom grown(std::min<uint64_t>(std::max<uint64_t>(count, FOwnRoom * 2), FHoldBytes));
      if (kept > 0) std::memcpy(grown.Data(), FOwn.Data() + (At - FOwnFrom), static_cast<size_t>(kept));
      FOwn = std::move(grown);
      FOwnRoom = FOwn.Size();
    } else if (kept > 0) {
      std::memmove(FOwn.Data(), FOwn.Data() + (At - FOwnFrom), static_cast<size_t>(kept));
    }
    FBuffer.CopyOut(image + static_cast<int64_t>(kept), count - static_cast<uint32_t>(kept), FOwn.Data() + kept);
    FHeld = FOwn.Data();
    FHeldCount = count;
    FOwnFrom = At;
    FOwnCount = count;
    return;
  }
  const TByteView view = FBuffer.View(viewCount, image);
  FViews = FBuffer.ViewCount();
  FHeldCount = std::min<uint64_t>(viewCount, Zeros.size());
  if (view.Held() == 0) return;  // behind the volume's end: zeros
  FHeld = view.Data();
  FHeldCount = view.Held();
}

void TFileBytes::Prefetch(uint64_t From, uint64_t Count) {
  if (FHolding == Snapshot) return;  // what was shown stays shown
  if (From - FHeldFrom < FHeldCount && From + Count - FHeldFrom <= FHeldCount && Valid()) return;
  Hold(From, Count);
}

void TFileBytes::Keep(uint64_t From, uint64_t Count) {
  std::vector<uint8_t> kept(static_cast<size_t>(Count));
  for (uint64_t i = 0; i < Count; ++i) kept[i] = (*this)[From + i];
  FKept = std::move(kept);
  FKeptFrom = From;
}

uint8_t TFileBytes::Slow(uint64_t At) {
  if (FHolding == Snapshot) return 0;  // the bytes shown stay shown
  if (At - FKeptFrom < FKept.size()) return FKept[At - FKeptFrom];
  Hold(At);
  return At - FHeldFrom < FHeldCount ? FHeld[At - FHeldFrom] : 0;
}

std::span<const uint8_t> TFileBytes::Run(uint64_t At, uint64_t Count) {
  if (FHolding == Snapshot && !(At - FHeldFrom < FHeldCount))
    return {Zeros.data(), static_cast<size_t>(std::clamp<uint64_t>(Count, 1, Zeros.size()))};
  if (!(At - FHeldFrom < FHeldCount && Valid())) {
    // Bytes kept aside (a movie's) are read there, not again from the volume.
    if (At - FKeptFrom < FKept.size())
      return {FKept.data() + (At - FKeptFrom),
              static_cast<size_t>(std::min<uint64_t>(FKept.size() - (At - FKeptFrom), std::max<uint64_t>(Count, 1)))};
    Hold(At);
  }
  const uint64_t available = FHeldCount - (At - FHeldFrom);
  return {FHeld + (At - FHeldFrom), static_cast<size_t>(std::max<uint64_t>(1, std::min(available, Count)))};
}
