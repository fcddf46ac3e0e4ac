#include "RecognitionMode.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "FormatList.h"
#include "Unreadable.h"

namespace {
// The stretch looked over at a time, and how far stretches overlap so that
// a structure lying across two is seen whole in one (a box header).
constexpr uint32_t Stretch = 1u << 20;
constexpr uint32_t StretchOverlap = 8;
// The first pass probes only for torn files whose probes read no farther
// than this from the scan's place (a frame, a few samples): the rest are
// searched afterwards.
constexpr uint32_t ProbeView = 4096;
constexpr uint64_t FirstPassReach = 64 * 1024;
}  // namespace

TRecognitionMode::TRecognitionMode(TScanMode Mode, TDiskBuffer& Buffer) : FMode(Mode), FBuffer(Buffer) {
  for (const TFormat& format : Formats()) {
    if (Mode == TScanMode::Standard) {
      if (format.MakeStandard != nullptr)
        FRecognisers.push_back(std::make_unique<TStandardRecogniser>(format.MakeStandard(Buffer)));
    } else if (format.MakeThorough != nullptr) {
      FRecognisers.push_back(format.MakeThorough(Buffer));
    }
  }
  for (const auto& recogniser : FRecognisers)
    if (recogniser->ExaminesStretches()) FExaminers.push_back(recogniser.get());
  if (Mode == TScanMode::Thorough) {
    FGrid = std::make_unique<TAllocationGrid>(Buffer);
    FSweep = std::make_unique<TTailSweep>(*FGrid, TRejoinDriver::ProbesPerGridPoint *
                                                      static_cast<uint64_t>(Buffer.TotalSectors()));
    const auto volumeBytes = static_cast<uint64_t>(Buffer.TotalSectors()) * Buffer.SectorSize();
    FImage = std::make_unique<TFileBytes>(Buffer, std::vector<TFragment>{{0, volumeBytes}}, ProbeView,
                                          TFileBytes::Snapshot);
  }
}

TRecognitionMode::~TRecognitionMode() = default;

TVerdict TRecognitionMode::Judge(int64_t Offset) {
  for (size_t i = 0; i < FRecognisers.size(); ++i) {
    TVerdict verdict = FRecognisers[i]->Judge(Offset);
    if (!verdict.Said()) continue;
    // A head of only a tag another format may have behind it as well: the
    // formats behind are asked too, and a head one of them keeps is kept.
    if (verdict.Torn != nullptr && !verdict.Listed() && verdict.Torn->TagOthersShare()) {
      for (size_t j = i + 1; j < FRecognisers.size() && verdict.AlsoTorn == nullptr; ++j) {
        TVerdict other = FRecognisers[j]->Judge(Offset);
        if (other.Torn != nullptr && !other.Listed()) verdict.AlsoTorn = std::move(other.Torn);
      }
    }
    return verdict;
  }
  // Where a file's head was lost, its rest begins at a cluster start inside
  // the file. The scan goes on through such a place as through bytes nothing
  // recognised, so that the rejoining sees the volume as it would without
  // it; the place is kept, and looked at after the rejoining (WithRests).
  if (FGrid != nullptr && FGrid->NextClusterStart(Offset) == Offset) {
    const TByteView look = FBuffer.View(static_cast<uint32_t>(TSectorRecogniser::InsideLook), Offset);
    KeepRestPlace(Offset, look.Data(), look.Held());
  }
  return {};
}

void TRecognitionMode::KeepRestPlace(int64_t Offset, const uint8_t* Look, size_t Size) {
  if (FRestPlaces.size() >= MostRestPlaces) return;
  // Where too few bytes are at hand to tell (and the volume goes on), the
  // place is kept: looking further would move the reading.
  if (Size < TSectorRecogniser::InsideLook && Size < VolumeBytesFrom(FBuffer, Offset)) {
    FRestPlaces.push_back(Offset);
    return;
  }
  for (const auto& recogniser : FRecognisers)
    if (recogniser->MayBeginInside(Look, Size)) {
      FRestPlaces.push_back(Offset);
      return;
    }
}

int64_t TRecognitionMode::NextVisit(int64_t Offset) const {
  int64_t next = INT64_MAX;
  if (!FExaminers.empty()) next = std::max(Offset, FExaminedTo);
  if (FSweep != nullptr && FSweep->Searching()) {
    // Probes at every grid point while any is under way, else from where the
    // first torn file waits.
    const int64_t from = FSweep->Probing() ? Offset : std::max(Offset, FSweep->NextFrom());
    if (from < next) next = std::min(next, FGrid->NextAtOrAfter(from));
  }
  return next;
}

uint64_t TRecognitionMode::PassOver(int64_t Offset, uint64_t Sectors) {
  const uint32_t sectorSize = FBuffer.SectorSize();
  if (Sectors == 0 || sectorSize < TRecogniser::HeadBytes) return 0;
  const int64_t visit = NextVisit(Offset);
  if (visit <= Offset) return 0;
  if (visit != INT64_MAX) Sectors = std::min<uint64_t>(Sectors, static_cast<uint64_t>(visit - Offset) / sectorSize);
  if (Sectors == 0) return 0;
  const TByteView run = FBuffer.View(static_cast<uint32_t>(Sectors * sectorSize), Offset);
  // Only the sectors the view holds whole are passed over.
  const uint64_t held = std::min<uint64_t>(Sectors, run.Held() / sectorSize);
  const uint8_t* data = run.Data();
  int64_t cluster = FGrid != nullptr ? FGrid->NextClusterStart(Offset) : INT64_MAX;
  for (uint64_t i = 0; i < held; ++i) {
    const uint8_t* head = data + i * sectorSize;
    for (const auto& recogniser : FRecognisers)
      if (recogniser->MayBeginAt(head)) return i;
    const int64_t at = Offset + static_cast<int64_t>(i * sectorSize);
    if (at != cluster) continue;
    // A cluster start passed over is kept where a format may find the rest
    // of a file beginning inside it.
    const uint64_t room = run.Held() - i * sectorSize;
    KeepRestPlace(at, head, static_cast<size_t>(std::min<uint64_t>(room, TSectorRecogniser::InsideLook)));
    cluster = FGrid->NextClusterStart(at + 1);
  }
  return held;
}

void TRecognitionMode::ExamineFrom(int64_t Offset) {
  // A few bytes more than a stretch, so that what begins at its end is seen
  // whole; never from before Offset, where the reading has moved on.
  const TByteView stretch = FBuffer.View(Stretch + StretchOverlap, Offset);
  for (TSectorRecogniser* examiner : FExaminers) examiner->Examine(stretch.Data(), stretch.Held(), Offset);
  FExaminedTo = Offset + Stretch;
}

void TRecognitionMode::Probe(int64_t Offset) {
  if (!FGrid->OnGrid(Offset)) return;
  if (!FSweep->Probing() && FSweep->NextFrom() > Offset) return;
  // The bytes the scan is about to examine anyway, from its own place on:
  // the probes read nothing else, so its reading goes on undisturbed.
  const uint64_t reach = FSweep->Reach();
  const uint64_t unit = static_cast<uint64_t>(FGrid->UnitAt(Offset));
  // And the bytes just behind, where the scan still holds them.
  constexpr int64_t Behind = TTailSweep::LookBehind;
  const int64_t behind = Offset >= Behind && FBuffer.Holds(Offset - Behind, Behind) ? Behind : 0;
  const TByteView view =
      FBuffer.View(static_cast<uint32_t>(std::min<uint64_t>(behind + reach + unit, UINT32_MAX)), Offset - behind);
  const uint64_t shown = std::min<uint64_t>(view.Held(), behind + reach);
  FImage->Show(view.Data(), static_cast<uint64_t>(Offset - behind), shown);
  // Each probe reads a few bytes scattered over the reach, and dozens of
  // torn files probe at once, so most of the probes' time went waiting on
  // memory: the next grid point's bytes are asked for now.
  for (uint64_t line = behind + unit; line < std::min<uint64_t>(view.Held(), behind + unit + reach); line += 64)
    __builtin_prefetch(view.Data() + line);
  FSweep->ProbeAt(Offset, *FImage);
}

bool TRecognitionMode::Keep(std::unique_ptr<TTornFile> Torn) {
  if (FTorn.size() >= MostTorn) return false;
  TTornFile& torn = *Torn;
  FTorn.push_back(std::move(Torn));
  if (torn.SearchesUnknownGaps()) FSweep->Add(FTorn.size() - 1, torn, torn.Splits(*FGrid), FirstPassReach);
  return true;
}

bool TRecognitionMode::KeepLate(std::unique_ptr<TTornFile> Torn) {
  if (FTorn.size() >= MostTorn) return false;
  FTorn.push_back(std::move(Torn));
  return true;
}

void TRecognitionMode::Jumped(int64_t From, int64_t To, bool Proved) {
  if (FMode != TScanMode::Thorough || Proved || To <= From || !FSweep->Searching()) return;
  // Still in memory (the scan keeps what it walked): probed now, as though
  // the scan had visited each grid point.
  if (FBuffer.Holds(From, static_cast<uint32_t>(std::min<int64_t>(To - From, UINT32_MAX)))) {
    for (int64_t g = FGrid->NextAtOrAfter(From); g < To && FSweep->Searching(); g += FGrid->UnitAt(g)) Probe(g);
    return;
  }
  if (!FJumped.empty() && FJumped.back().second >= From) FJumped.back().second = std::max(FJumped.back().second, To);
  else FJumped.emplace_back(From, To);
}

TRecoveredFiles TRecognitionMode::Finish(const TRecoveredFiles& Listed, const TStopRequest* Stop,
                                         const TRejoinDriver::TProgress& Progress) {
  if (FMode != TScanMode::Thorough) return Listed;
  TRecoveredFiles files = WithRests(Rejoin(Listed, Stop, Progress), Stop);
  for (TFileFound& found : files) NoteUnreadable(found, FBuffer);
  return files;
}

TRecoveredFiles TRecognitionMode::Rejoin(const TRecoveredFiles& Listed, const TStopRequest* Stop,
                                         const TRejoinDriver::TProgress& Progress) {
  if (FTorn.empty()) return Listed;
  // What the first pass found of each torn file it searched for.
  std::vector<std::optional<std::vector<TJoinCandidate>>> found(FTorn.size());
  if (!FSweep->OutOfBudget())
    for (TTailSweep::TJob& job : FSweep->Jobs()) found[job.Index] = std::move(job.Candidates);
  FSweep.reset();
  TRejoinDriver driver(FBuffer, *FGrid, std::move(FTorn), Stop, Progress);
  driver.SetFirstPassSearch(std::move(found), std::move(FJumped));
  driver.SetRestPlaces(FRestPlaces);
  TRecoveredFiles files = driver.Run(Listed);
  FFigures = driver.Figures();
  return files;
}

TRecoveredFiles TRecognitionMode::WithRests(TRecoveredFiles Files, const TStopRequest* Stop) {
  // A rest stands where it holds no other file's bytes, or only parts of
  // the same song found further on in it (where a frame began at a sector
  // start): it holds them and the bytes before them, to where the part
  // ends (its end checked in the second pass). Places inside another file,
  // or inside a rest found before them, are not looked at.
  std::map<int64_t, std::pair<int64_t, size_t>> pieces;  // start -> end, file
  for (size_t i = 0; i < Files.size(); ++i)
    for (const TFragment& piece : Pieces(Files[i]))
      pieces[piece.StartByte] = {piece.StartByte + static_cast<int64_t>(piece.Length), i};
  // The first piece that holds At or begins behind it.
  auto piecesFrom = [&](int64_t At) {
    auto it = pieces.upper_bound(At);
    if (it != pieces.begin() && std::prev(it)->second.first > At) --it;
    return it;
  };
  std::vector<bool> replaced(Files.size(), false);
  TRecoveredFiles rests;
  int64_t restsTo = 0;
  for (const int64_t place : FRestPlaces) {
    if (Stop != nullptr && Stop->Requested()) break;
    if (place < restsTo) continue;
    if (const auto in = piecesFrom(place); in != pieces.end() && in->first <= place) {
      const TFileFound& other = Files[in->second.second];
      if (other.Status != TFoundStatus::Partial || other.Note != HeadMissing) continue;
    }
    TFileFound rest;
    for (const auto& recogniser : FRecognisers) {
      rest = recogniser->JudgeInside(place);
      if (!rest.FileType.Extension.empty()) break;
    }
    if (rest.FileType.Extension.empty()) continue;
    const int64_t end = rest.StartByte + static_cast<int64_t>(rest.FileSize);
    restsTo = end;
    std::vector<size_t> inside;
    int64_t reach = end;
    bool clear = true;
    for (auto it = piecesFrom(rest.StartByte); it != pieces.end() && it->first < end; ++it) {
      const TFileFound& other = Files[it->second.second];
      const bool part = other.Status == TFoundStatus::Partial && other.Note == HeadMissing &&
                        it->first >= rest.StartByte && Pieces(other).size() == 1;
      if (!part) {
        clear = false;
        break;
      }
      inside.push_back(it->second.second);
      reach = std::max(reach, it->second.first);
    }
    if (!clear) continue;
    for (const size_t i : inside) replaced[i] = true;
    rest.FileSize = static_cast<uint32_t>(reach - rest.StartByte);
    rests.push_back(std::move(rest));
  }
  FRestPlaces = {};
  TRecoveredFiles merged;
  for (size_t i = 0; i < Files.size(); ++i)
    if (!replaced[i]) merged.push_back(std::move(Files[i]));
  merged.insert(merged.end(), std::make_move_iterator(rests.begin()), std::make_move_iterator(rests.end()));
  std::stable_sort(merged.begin(), merged.end(),
                   [](const TFileFound& A, const TFileFound& B) { return A.StartByte < B.StartByte; });
  return merged;
}
