#include "TailSweep.h"

#include <algorithm>

bool TTailSweep::Add(size_t Index, TTornFile& File, std::vector<int64_t> Splits, uint64_t MostReach) {
  if (Splits.empty()) return false;
  TJob job;
  job.Index = Index;
  job.File = &File;
  job.Splits = std::move(Splits);
  job.From = FGrid.NextAtOrAfter(job.Splits.front() + 1);
  for (const int64_t split : job.Splits) job.Reach = std::max(job.Reach, File.ProbeReach(split));
  if (job.Reach > MostReach) return false;
  FReach = std::max(FReach, job.Reach);
  FWaiting.emplace(job.From, FJobs.size());
  FJobs.push_back(std::move(job));
  return true;
}

void TTailSweep::ProbeAt(int64_t G, TFileBytes& Image) {
  if (OutOfBudget()) return;
  while (!FWaiting.empty() && FWaiting.top().first <= G) {
    FActive.push_back(FWaiting.top().second);
    FWaiting.pop();
  }
  std::erase_if(FActive, [&](size_t Number) {
    TJob& job = FJobs[Number];
    for (const int64_t split : job.Splits) {
      if (G <= split) break;  // the splits rise
      ++FProbes;
      if (!job.File->Probe(Image, split, G)) continue;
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
