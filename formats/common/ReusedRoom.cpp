#include "ReusedRoom.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// What one thread keeps between readers: enough for the few readers a join
// or a sweep has open at once, little beside the scan's own memory.
constexpr uint64_t MostKeptBytes = 8u << 20;
constexpr size_t MostKeptRooms = 16;

struct TKeptRoom {
  std::unique_ptr<uint8_t[]> Bytes;
  uint64_t Size;
};

class TRoomStore {
 public:
  // The smallest kept room that holds Size bytes, else none.
  bool Take(uint64_t Size, std::unique_ptr<uint8_t[]>& Bytes, uint64_t& Got) {
    auto best = FRooms.end();
    for (auto room = FRooms.begin(); room != FRooms.end(); ++room)
      if (room->Size >= Size && (best == FRooms.end() || room->Size < best->Size)) best = room;
    if (best == FRooms.end()) return false;
    Bytes = std::move(best->Bytes);
    Got = best->Size;
    FKept -= Got;
    FRooms.erase(best);
    return true;
  }
  void Keep(std::unique_ptr<uint8_t[]> Bytes, uint64_t Size) noexcept {
    if (Size > MostKeptBytes) return;
    try {
      FRooms.push_back({std::move(Bytes), Size});
    } catch (...) {
      return;  // the room is freed instead
    }
    FKept += Size;
    // The smallest go first: a large room serves any reader.
    while (FKept > MostKeptBytes || FRooms.size() > MostKeptRooms) {
      const auto smallest = std::min_element(FRooms.begin(), FRooms.end(),
                                             [](const TKeptRoom& A, const TKeptRoom& B) { return A.Size < B.Size; });
      FKept -= smallest->Size;
      FRooms.erase(smallest);
    }
  }

 private:
  std::vector<TKeptRoom> FRooms;
  uint64_t FKept = 0;
};

TRoomStore& Store() {
  thread_local TRoomStore store;
  return store;
}

}  // namespace

TReusedRoom::TReusedRoom(uint64_t Size) {
  if (Size == 0) return;
  if (!Store().Take(Size, FBytes, FSize)) {
    FBytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Size));
    FSize = Size;
  }
}

TReusedRoom::TReusedRoom(TReusedRoom&& Other) noexcept
    : FBytes(std::move(Other.FBytes)), FSize(std::exchange(Other.FSize, 0)) {}

TReusedRoom& TReusedRoom::operator=(TReusedRoom&& Other) noexcept {
  if (this != &Other) {
    GiveBack();
    FBytes = std::move(Other.FBytes);
    FSize = std::exchange(Other.FSize, 0);
  }
  return *this;
}

TReusedRoom::~TReusedRoom() { GiveBack(); }

void TReusedRoom::GiveBack() noexcept {
  if (FBytes != nullptr) Store().Keep(std::move(FBytes), FSize);
  FSize = 0;
}
