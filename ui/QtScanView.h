// The scanner's progress bar and found-files list on Qt widgets.
#pragma once

#include <QProgressBar>
#include <QTreeWidget>

#include "ScanView.h"

class TQtProgressBar : public IProgressBar {
 public:
  explicit TQtProgressBar(QProgressBar& Bar) : FBar(Bar) {}
  void SetMin(int32_t Value) override { FBar.setMinimum(Value); }
  void SetMax(int32_t Value) override { FBar.setMaximum(Value); }
  void SetPosition(int32_t Value) override { FBar.setValue(Value); }
  int32_t Max() const override { return FBar.maximum(); }

 private:
  QProgressBar& FBar;
};

class TQtFoundList : public IFoundList {
 public:
  explicit TQtFoundList(QTreeWidget& List) : FList(List) {}
  int64_t AddRow(const std::string& Caption, const std::array<std::string, 3>& SubItems) override {
    auto* row = new QTreeWidgetItem(&FList);  // the list owns its rows
    row->setText(0, QString::fromStdString(Caption));
    for (int i = 0; i < 3; ++i) row->setText(i + 1, QString::fromStdString(SubItems[i]));
    return FList.topLevelItemCount() - 1;
  }
  void ScrollIntoView(int64_t Row) override {
    if (QTreeWidgetItem* item = FList.topLevelItem(static_cast<int>(Row))) FList.scrollToItem(item);
  }

 private:
  QTreeWidget& FList;
};
