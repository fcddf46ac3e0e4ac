// A progress bar and a found-files list that remember what the scanner did to them.
#pragma once

#include <array>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "ScanView.h"

// Setters overwrite the range but append positions, so a test can check the whole course of the
// progress.
class TRecordingBar : public IProgressBar {
 public:
  void SetMin(int64_t Value) override { Min = Value; }
  void SetMax(int64_t Value) override { MaxValue = Value; }
  void SetPosition(int64_t Value) override { Positions.push_back(Value); }
  int64_t Max() const override { return MaxValue; }
  void Rejoining(uint64_t Done, uint64_t Total) override {
    Rejoined.push_back({Done, Total});
    // Called after the entry is stored, so the callback already finds it in Rejoined; it may stay
    // empty.
    if (OnRejoining) OnRejoining(Done, Total);
  }
  int64_t Min = 0, MaxValue = 0;
  std::vector<int64_t> Positions;
  std::vector<std::pair<uint64_t, uint64_t>> Rejoined;
  std::function<void(uint64_t Done, uint64_t Total)> OnRejoining;
};

// Keeps rows in the order they were added, the caption first and the three sub-items behind it.
class TRecordingList : public IFoundList {
 public:
  int64_t AddRow(const std::string& Caption, const std::array<std::string, 3>& SubItems) override {
    Rows.push_back({Caption, SubItems[0], SubItems[1], SubItems[2]});
    // The new row's index counts from 0, so a value in Scrolled can be looked up directly in Rows.
    return static_cast<int64_t>(Rows.size()) - 1;
  }
  void ScrollIntoView(int64_t Row) override { Scrolled.push_back(Row); }
  std::vector<std::array<std::string, 4>> Rows;
  std::vector<int64_t> Scrolled;
};
