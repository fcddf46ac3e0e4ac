// The scanner's progress bar and found-files list on Qt widgets.
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "ScanView.h"

// Sector counts fitted to the widget's 32-bit range: a volume of 2^31 sectors
// or more is shown scaled down by a power of two.
class TQtProgressBar : public IProgressBar {
 public:
  explicit TQtProgressBar(QProgressBar& Bar) : FBar(Bar) {}
  void SetMin(int64_t Value) override {
    FMin = Value;
    Apply();
  }
  void SetMax(int64_t Value) override {
    FMax = Value;
    Apply();
  }
  void SetPosition(int64_t Value) override {
    FBar.setValue(Scaled(Value));
    if (OnPosition) OnPosition(Value);
  }
  int64_t Max() const override { return FMax; }
  // The second pass counts torn files, not sectors: the bar shows them.
  void Rejoining(uint64_t Done, uint64_t Total) override {
    FBar.setRange(0, static_cast<int>(std::min<uint64_t>(Total, INT32_MAX)));
    FBar.setValue(static_cast<int>(std::min<uint64_t>(Done, INT32_MAX)));
    if (OnRejoining) OnRejoining(Done, Total);
  }
  // Hears of each new position (the window's line of figures).
  std::function<void(int64_t Sector)> OnPosition;
  std::function<void(uint64_t Done, uint64_t Total)> OnRejoining;
  // How far the sector counts are shifted right to fit the widget.
  unsigned Shift() const { return FShift; }

 private:
  int Scaled(int64_t Value) const { return static_cast<int>(Value >> FShift); }
  void Apply() {
    FShift = 0;
    while ((FMax >> FShift) > INT32_MAX) ++FShift;
    FBar.setRange(Scaled(FMin), Scaled(FMax));
  }

  QProgressBar& FBar;
  int64_t FMin = 0;
  int64_t FMax = 0;
  unsigned FShift = 0;
};

class TQtFoundList : public IFoundList {
 public:
  explicit TQtFoundList(QTreeWidget& List) : FList(List) {}
  int64_t AddRow(const std::string& Caption, const std::array<std::string, 3>& SubItems) override {
    auto* row = new QTreeWidgetItem(&FList);  // the list owns its rows
    ++FRows;
    row->setText(0, QString::fromStdString(Caption));
    for (int i = 0; i < 3; ++i) row->setText(i + 1, QString::fromStdString(SubItems[i]));
    return FList.topLevelItemCount() - 1;
  }
  // Each scroll lays the whole list out again: scrolling at every row of a
  // scan that finds tens of thousands of files would cost minutes. The list
  // scrolls to the newest row at most every ScrollEveryMs, as fast as the eye
  // follows, and once more when the scan ends (Flush).
  void ScrollIntoView(int64_t Row) override {
    FPending = Row;
    if (!FSinceScroll.isValid() || FSinceScroll.elapsed() >= ScrollEveryMs) Flush();
  }
  int64_t Rows() const { return FRows; }
  void Reset() { FRows = 0; }
  void Flush() {
    if (FPending < 0) return;
    if (QTreeWidgetItem* item = FList.topLevelItem(static_cast<int>(FPending))) FList.scrollToItem(item);
    FPending = -1;
    FSinceScroll.start();
  }

 private:
  static constexpr qint64 ScrollEveryMs = 100;
  QTreeWidget& FList;
  int64_t FRows = 0;
  int64_t FPending = -1;  // the row still to be scrolled into view
  QElapsedTimer FSinceScroll;
};
