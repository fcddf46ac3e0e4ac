#include "ReportList.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Grid lines drawn under each cell after the cell itself, in the list's own
// palette: a style sheet on the items would take over their painting and
// lose the selected rows' text.
class TGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    Painter->save();
    Painter->setPen(Option.palette.color(QPalette::Mid));
    Painter->drawLine(Option.rect.topRight(), Option.rect.bottomRight());
    Painter->drawLine(Option.rect.bottomLeft(), Option.rect.bottomRight());
    Painter->restore();
  }
};

}  // namespace

bool TSortableItem::operator<(const QTreeWidgetItem& Other) const {
  const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
  const QVariant mine = data(column, SortRole), theirs = Other.data(column, SortRole);
  if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
  return text(column).localeAwareCompare(Other.text(column)) < 0;
}

QTreeWidget* MakeReportList(QWidget* Parent, const char* Name, const std::vector<std::pair<QString, int>>& Columns) {
  auto* list = new QTreeWidget(Parent);  // owned by its parent
  list->setObjectName(Name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setColumnCount(static_cast<int>(Columns.size()));
  QStringList titles;
  for (const auto& column : Columns) titles << column.first;
  list->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(Columns.size()); ++i) list->setColumnWidth(i, Columns[i].second);
  // The last column takes the room a wide window leaves, so the list fills it.
  list->header()->setStretchLastSection(true);
  list->setItemDelegate(new TGridDelegate(list));
  list->setMinimumHeight(90);
  return list;
}

void FitColumns(QTreeWidget* List, int Widest) {
  for (int c = 0; c < List->columnCount(); ++c) {
    if (List->isColumnHidden(c)) continue;
    List->resizeColumnToContents(c);
    if (List->columnWidth(c) > Widest) List->setColumnWidth(c, Widest);
  }
}
