// List views in report style, as the window's three lists are: a row of
// column titles, grid lines, rows that keep their text when selected, and
// numeric columns that sort as numbers.
#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <utility>
#include <vector>

// What a cell sorts by, when not by its text (numbers, lengths).
inline constexpr int SortRole = Qt::UserRole + 1;

class TSortableItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& Other) const override;
};

// A list named Name with the given columns and starting widths.
QTreeWidget* MakeReportList(QWidget* Parent, const char* Name, const std::vector<std::pair<QString, int>>& Columns);

// Widens each shown column to its contents, up to Widest pixels.
void FitColumns(QTreeWidget* List, int Widest);
