/*
 * Lists the files found, lets the user filter and tick them, and reports which are ticked. Each
 * row carries its file number in column 0 under SortRole, and that number indexes FSizes and
 * FTicked, so rows can move or hide without upsetting the ticks. A click reaches RowTicked through
 * itemChanged, while TickShownRows blocks that signal and keeps the same totals itself. Show has
 * to set up the two vectors before rows can be ticked or the summary drawn.
 */
#include "ShowFilesPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

#include "PageParts.h"
#include "ReportList.h"
#include "RowText.h"

namespace {
// The list's columns behind the ones the command line shares.
constexpr int StatusAt = static_cast<int>(SelectionColumnCount);
// Code that adds columns has to keep this order, as the constructor appends Status and then Damage
// behind the shared ones.
constexpr int DamageAt = StatusAt + 1;
// The widest a column grows to fit its contents.
constexpr int WidestColumn = 320;
}  // namespace

TShowFilesPage::TShowFilesPage(QWidget* Parent) : QWidget(Parent) {
  QWidget* content = ScrollingPage(this, "tsShowFiles");
  auto* page = new QVBoxLayout(content);
  QGroupBox* files = Group(content, "gbShowFiles", "Select Files To Recover");
  page->addWidget(files, 1);
  auto* column = new QVBoxLayout(files);
  txtFilter = Make<QLineEdit>(files, "txtFilter");
  txtFilter->setPlaceholderText("Filter by title, artist or album");
  txtFilter->setClearButtonEnabled(true);
  column->addWidget(txtFilter);
  // One width per shared column, in their order. If the count grew without a width added here, the
  // new column would start at 0 pixels.
  const std::array<int, SelectionColumnCount> widths{65, 150, 150, 150, 150, 100, 50, 60};
  std::vector<std::pair<QString, int>> columns;
  for (size_t c = 0; c < SelectionColumnCount; ++c)
    columns.emplace_back(QString::fromStdString(SelectionColumns[c]), widths[c]);
  columns.emplace_back(StatusColumn, 70);   // shown after a thorough search
  columns.emplace_back(DamageColumn, 180);  // shown only when a file is damaged
  lvfileselect = MakeReportList(files, "lvfileselect", columns);
  lvfileselect->setSortingEnabled(true);
  lvfileselect->sortByColumn(0, Qt::AscendingOrder);
  column->addWidget(lvfileselect, 1);
  lblSummary = Note(files, "lblSummary");
  column->addWidget(lblSummary);
  lblScanStopped = Note(files, "lblScanStopped");
  lblScanStopped->hide();
  column->addWidget(lblScanStopped);
  lblUnreadable = Note(files, "lblUnreadable");
  lblUnreadable->hide();
  column->addWidget(lblUnreadable);

  QGroupBox* quick = Group(content, "gbQuickSelect", "Quick Select");
  auto* quickRow = new QHBoxLayout(quick);
  btnSelectAll = Button(quick, "btnSelectAll", "Select &All");
  btnDeselect = Button(quick, "btnDeselect", "&Deselect All");
  quickRow->addWidget(btnSelectAll);
  quickRow->addWidget(btnDeselect);
  QGroupBox* listen = Group(content, "gbListen", "Listen");
  auto* listenRow = new QHBoxLayout(listen);
  btnPlay = Button(listen, "btnPlay", "&Play");
  btnPlay->setToolTip("Play the selected song from the scanned drive (or double-click it); nothing is written");
  btnStopPlaying = Button(listen, "btnStopPlaying", "S&top");
  listenRow->addWidget(btnPlay);
  listenRow->addWidget(btnStopPlaying);
  auto* groups = new QHBoxLayout();
  groups->addWidget(quick);
  groups->addWidget(listen);
  groups->addStretch(1);
  page->addLayout(groups);

  chkNameByTags = Make<QCheckBox>(content, "chkNameByTags");
  chkNameByTags->setText("&Name files from their tags (Artist - Title)");
  chkFolders = Make<QCheckBox>(content, "chkFolders");
  chkFolders->setText("&In Artist / Album folders");
  // Usable only while naming by tags is on; the toggle handler below enables and disables it but
  // leaves its tick alone.
  chkFolders->setEnabled(false);
  chkReport = Make<QCheckBox>(content, "chkReport");
  chkReport->setText("&Write a report (report.xml) with checksums");
  auto* options = new QHBoxLayout();
  auto* optionColumn = new QVBoxLayout();
  optionColumn->addWidget(chkNameByTags);
  optionColumn->addWidget(chkFolders);
  optionColumn->addWidget(chkReport);
  options->addLayout(optionColumn);
  options->addStretch(1);
  btnRestart = Button(content, "btnRestart", "&Restart");
  btnRecover = Button(content, "btnRecover", "Re&cover");
  auto* buttons = new QVBoxLayout();
  buttons->addStretch(1);
  buttons->addLayout(Row({btnRestart, btnRecover}));
  options->addLayout(buttons);
  page->addLayout(options);

  // Screen order, top to bottom and left to right.
  TabOrder({txtFilter, lvfileselect, btnSelectAll, btnDeselect, btnPlay, btnStopPlaying, chkNameByTags, chkFolders,
            chkReport, btnRestart, btnRecover});
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { TickShownRows(true); });
  connect(btnDeselect, &QPushButton::clicked, this, [this] { TickShownRows(false); });
  connect(txtFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  // The signal comes for a change in any column, so the others are passed over; a change in column
  // 0 that leaves the tick as it was is dropped by RowTicked.
  connect(lvfileselect, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Row, int Column) {
    if (Column == 0) RowTicked(Row->data(0, SortRole).toULongLong(), Row->checkState(0) == Qt::Checked);
  });
  connect(chkNameByTags, &QCheckBox::toggled, this, [this](bool On) { chkFolders->setEnabled(On); });
}

void TShowFilesPage::Clear() {
  lvfileselect->clear();
  FSizes.clear();
  FTicked.clear();
  FTickedCount = FTickedBytes = FShownCount = 0;
  // Comes last because clearing a filter that has text runs ApplyFilter at once through
  // textChanged, and the summary should then see the emptied sizes and counts.
  txtFilter->clear();  // a new list is shown whole
}

void TShowFilesPage::Show(const TRecoveredFiles& Files, const std::vector<uint64_t>& Damage, bool Thorough,
                          const std::string& Source, uint64_t Unreadable) {
  lvfileselect->clear();
  FSource = Source;
  FSizes.clear();
  for (const TFileFound& found : Files) FSizes.push_back(found.FileSize);
  // One entry per file, the same length as FSizes, so a number checked against either vector is
  // valid for both.
  FTicked.assign(Files.size(), 0);
  FTickedCount = FTickedBytes = 0;
  bool anyDamage = false;
  // The rows go in together, unsorted, and the list scrolls once: row by row,
  // each insert and scroll lays the list out again.
  lvfileselect->setSortingEnabled(false);
  lvfileselect->blockSignals(true);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(Files.size()));
  for (uint64_t i = 0; i < Files.size(); ++i) {
    const TFileFound& found = Files[i];
    const TSelectionRow cells = SelectionRow(i, found);
    // Made without a parent, so the row belongs to no list until addTopLevelItems hands it over
    // below.
    auto* row = new TSortableItem();
    for (size_t c = 0; c < SelectionColumnCount; ++c) row->setText(static_cast<int>(c), QString::fromStdString(cells[c]));
    // The other methods read this number back from column 0, so ColNumber has to be the first
    // column. The SortRole values also make the columns sort as numbers: as text, 10 would come
    // before 9.
    row->setData(ColNumber, SortRole, QVariant::fromValue<qulonglong>(i));
    row->setData(ColSizeKb, SortRole, QVariant::fromValue<qulonglong>(found.FileSize));
    row->setData(ColStart, SortRole, QVariant::fromValue<qlonglong>(found.StartByte));
    row->setData(ColLength, SortRole, found.Duration);
    row->setText(StatusAt, QString::fromStdString(StatusLine(found)));
    // Damage may be shorter than Files; a file without an entry counts as undamaged.
    const uint64_t damage = i < Damage.size() ? Damage[i] : 0;
    // Zero is stored too, though the cell stays blank, so that any two rows compare as numbers
    // here; without a value on both sides the comparison falls back to the text.
    row->setData(DamageAt, SortRole, QVariant::fromValue<qulonglong>(damage));
    if (damage > 0) {
      row->setText(DamageAt, QString::fromStdString(DamageText(damage)));
      anyDamage = true;
    }
    // Setting a state, even unchecked, is what makes the box appear in the cell.
    row->setCheckState(0, Qt::Unchecked);
    rows.append(row);
  }
  lvfileselect->addTopLevelItems(rows);
  lvfileselect->blockSignals(false);
  // Turning sorting on again sorts the rows at once by the column and direction the header shows.
  lvfileselect->setSortingEnabled(true);
  // The widths kept from the last run are the first list's, and the widths a
  // list has stay for the next (the user's, then); without any, the columns
  // fit their contents.
  if (!FSavedColumns.isEmpty()) FKeepWidths = lvfileselect->header()->restoreState(FSavedColumns);
  // Emptied after the first use, so a later list does not go back to the columns of the last run.
  FSavedColumns.clear();
  // Hiding follows restoreState, which also brings back which columns were hidden in the saved
  // state and would undo this. It precedes FitColumns, which skips hidden columns.
  lvfileselect->setColumnHidden(StatusAt, !Thorough);
  lvfileselect->setColumnHidden(DamageAt, !anyDamage);
  if (!FKeepWidths) FitColumns(lvfileselect, WidestColumn);
  if (!rows.isEmpty()) {
    // The rows list keeps the order of file numbers, so this is file 0 wherever sorting has put
    // it.
    lvfileselect->setCurrentItem(rows.front());
    lvfileselect->scrollToItem(rows.back());
  }
  // A filter text still in the field applies to the new rows as well; the call also counts the
  // rows shown and writes the summary.
  ApplyFilter();
  lblUnreadable->setText(
      QString("%1 sector%2 could not be read and were read as zeros.").arg(Unreadable).arg(Unreadable == 1 ? "" : "s"));
  lblUnreadable->setVisible(Unreadable > 0);
  // Takes away the message of an earlier scan, so a caller with a stopped scan has to call
  // ShowStopped after Show.
  ShowStopped(QString());
}

void TShowFilesPage::ShowStopped(const QString& Text) {
  lblScanStopped->setText(Text);
  lblScanStopped->setVisible(!Text.isEmpty());
}

QByteArray TShowFilesPage::ColumnState() const { return lvfileselect->header()->saveState(); }

void TShowFilesPage::RowTicked(uint64_t Number, bool Ticked) {
  // Ignoring a state already recorded keeps the totals right: a repeated signal would otherwise
  // count the file twice, or take it off twice and run the unsigned totals below zero.
  if (Number >= FTicked.size() || static_cast<bool>(FTicked[Number]) == Ticked) return;
  FTicked[Number] = Ticked;
  // The count is unsigned, so adding -1 wraps round and comes out as one less: 3 becomes 2.
  FTickedCount += Ticked ? 1 : -1;
  FTickedBytes = Ticked ? FTickedBytes + FSizes[Number] : FTickedBytes - FSizes[Number];
  UpdateSummary();
}

void TShowFilesPage::ApplyFilter() {
  // The text may stand anywhere in the title, artist or album, in either case: "live" finds an
  // album called "Alive". Spaces alone count as no filter.
  const QString text = txtFilter->text().trimmed();
  FShownCount = 0;
  for (int i = 0; i < lvfileselect->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvfileselect->topLevelItem(i);
    bool shown = text.isEmpty();
    for (const int column : {static_cast<int>(ColTitle), static_cast<int>(ColArtist), static_cast<int>(ColAlbum)})
      shown = shown || row->text(column).contains(text, Qt::CaseInsensitive);
    // Touches only the rows whose visibility changes, as this runs on every keystroke. Ticks are
    // left alone, so a ticked row stays ticked while hidden.
    if (row->isHidden() == shown) row->setHidden(!shown);
    FShownCount += shown;
  }
  UpdateSummary();
}

void TShowFilesPage::UpdateSummary() {
  // The source named, so that a list shown again says what it lists.
  QString text = QString("%1 file%2 found on %3").arg(FSizes.size()).arg(FSizes.size() == 1 ? "" : "s").arg(ShownPath(FSource));
  // Said only when the filter hides something: "12 files found on ..., 3 shown".
  if (FShownCount != FSizes.size()) text += QString(", %1 shown").arg(FShownCount);
  text += QString(" \u00b7 %1 ticked \u00b7 %2").arg(FTickedCount).arg(MegaBytes(FTickedBytes));
  lblSummary->setText(text);
}

// All at once: row by row, each change would be heard and counted, and a
// sorted list would move each changed row into place, a copy of the whole
// list per row.
void TShowFilesPage::TickShownRows(bool Tick) {
  // Remembered so that the list gets back the setting it had, and is sorted once at the end.
  const bool sorted = lvfileselect->isSortingEnabled();
  lvfileselect->setSortingEnabled(false);
  lvfileselect->blockSignals(true);
  for (int i = 0; i < lvfileselect->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvfileselect->topLevelItem(i);
    const auto number = row->data(0, SortRole).toULongLong();
    // Hidden rows keep their ticks, and rows already in the wanted state are skipped so that they
    // are not counted again.
    if (row->isHidden() || number >= FTicked.size() || static_cast<bool>(FTicked[number]) == Tick) continue;
    row->setCheckState(0, Tick ? Qt::Checked : Qt::Unchecked);
    // With signals blocked RowTicked is not called, so its bookkeeping is repeated here; a change
    // to one has to be made in the other.
    FTicked[number] = Tick;
    FTickedCount += Tick ? 1 : -1;
    FTickedBytes = Tick ? FTickedBytes + FSizes[number] : FTickedBytes - FSizes[number];
  }
  lvfileselect->blockSignals(false);
  lvfileselect->setSortingEnabled(sorted);
  lvfileselect->viewport()->update();
  UpdateSummary();
}

std::vector<uint64_t> TShowFilesPage::TickedNumbers() const {
  // The numbers come in ascending file order, however the list is sorted, and include ticked files
  // that the filter hides.
  std::vector<uint64_t> numbers;
  for (uint64_t n = 0; n < FTicked.size(); ++n)
    if (FTicked[n]) numbers.push_back(n);
  return numbers;
}

bool TShowFilesPage::CurrentNumber(uint64_t& Number) const {
  const QTreeWidgetItem* row = lvfileselect->currentItem();
  if (row == nullptr) return false;
  // Number is written even when the check below fails, so it may be used only after a true result.
  // The current row is independent of the ticks.
  Number = row->data(0, SortRole).toULongLong();
  return Number < FSizes.size();
}
