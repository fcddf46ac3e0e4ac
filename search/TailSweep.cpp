/*
 * Keeps torn files as jobs and probes them against one grid point at a time. Queued jobs wait
 * ordered by their first grid point; ProbeAt activates those reached, tries their splits and
 * erases jobs that are dropped, full or past their end. Grid points must come in rising order,
 * since an erased job does not return.
 */
#include "TailSweep.h"

#include <algorithm>

bool TTailSweep::Queue(TJob Job, uint64_t MostReach) {
  if (Job.Splits.empty()) return false;
  for (const int64_t split : Job.Splits) Job.Reach = std::max(Job.Reach, Job.File->ProbeReach(split));
  if (Job.Reach > MostReach) return false;
  // Raised only once the job is accepted, so a refused one does not widen what must be read.
  FReach = std::max(FReach, Job.Reach);
  FWaiting.emplace(Job.From, FJobs.size());
  FJobs.push_back(std::move(Job));
  return true;
}

bool TTailSweep::Add(size_t Index, TTornFile& File, std::vector<int64_t> Splits, uint64_t MostReach) {
  TJob job{Index, &File, std::move(Splits)};
  if (!job.Splits.empty()) job.From = FGrid.NextAtOrAfter(job.Splits.front() + 1);
  return Queue(std::move(job), MostReach);
}

bool TTailSweep::AddBehind(size_t Index, TTornFile& File, std::vector<int64_t> Splits) {
  TJob job{Index, &File, std::move(Splits)};
  job.Behind = true;
  if (!job.Splits.empty()) job.To = job.Splits.front();
  return Queue(std::move(job), UINT64_MAX);
}

bool TTailSweep::AddAnywhere(size_t Index, TTornFile& File, std::vector<int64_t> Splits) {
  TJob job{Index, &File, std::move(Splits)};
  job.Behind = true;  // every split is probed at every place
  return Queue(std::move(job), UINT64_MAX);
}

void TTailSweep::ProbeAt(int64_t G, TFileBytes& Image) {
  FFound.clear();
  if (OutOfBudget()) return;
  while (!FWaiting.empty() && FWaiting.top().first <= G) {
    FActive.push_back(FWaiting.top().second);
    FWaiting.pop();
  }
  std::erase_if(FActive, [&](size_t Number) {
    TJob& job = FJobs[Number];
    if (job.Dropped || G >= job.To) return true;  // decided, or reached its head
    for (const int64_t split : job.Splits) {
      // With splits 100 and 200, G = 150 is probed for 100 only, unless the job is Behind.
      if (G <= split && !job.Behind) break;  // the splits rise
      ++FProbes;
      if (!job.File->Probe(Image, split, G)) continue;
      // A job's hits come in a row, so comparing with the last entry is enough to list it once.
      if (FFound.empty() || FFound.back() != Number) FFound.push_back(Number);
      job.Candidates.push_back({split, G});
      ++FCandidates;
      if (job.Candidates.size() >= MostCandidates) {
        job.Full = true;
        return true;
      }
    }
    return false;
  });
}
