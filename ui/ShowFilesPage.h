// The third page: the files found, to tick for recovery; a filter by title,
// artist or album; a line that counts what is found, shown and ticked; and
// the options of the recovery. The ticks are kept by file number, so that
// sorting and filtering never lose them.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "Globals.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TShowFilesPage : public QWidget {
 public:
  explicit TShowFilesPage(QWidget* Parent = nullptr);

  // Lists Files (none ticked), with the Status column when the search was
  // thorough and the Damage column when a file lies over unreadable sectors.
  void Show(const TRecoveredFiles& Files, const std::vector<uint64_t>& Damage, bool Thorough,
            const std::string& Source, uint64_t Unreadable);
  // Says how the scan was stopped; empty: it was not.
  void ShowStopped(const QString& Text);
  void Clear();
  // Ticks or unticks the rows shown (the filter's).
  void TickShownRows(bool Tick);
  void ApplyFilter();
  uint64_t TickedCount() const { return FTickedCount; }
  std::vector<uint64_t> TickedNumbers() const;
  // The number of the file in the current row; false when there is none.
  bool CurrentNumber(uint64_t& Number) const;
  // The list's columns as the last run left them, for the first list shown.
  void SetSavedColumns(const QByteArray& State) { FSavedColumns = State; }
  QByteArray ColumnState() const;

  QLineEdit* txtFilter;
  QTreeWidget* lvfileselect;
  QLabel *lblSummary, *lblScanStopped, *lblUnreadable;
  QPushButton *btnSelectAll, *btnDeselect, *btnPlay, *btnStopPlaying, *btnRestart, *btnRecover;
  QCheckBox *chkNameByTags, *chkFolders, *chkReport;

 private:
  void RowTicked(uint64_t Number, bool Ticked);
  void UpdateSummary();

  std::vector<uint64_t> FSizes;  // by file number, its size
  std::vector<uint8_t> FTicked;  // by file number, whether its row is ticked
  uint64_t FTickedCount = 0;
  uint64_t FTickedBytes = 0;
  uint64_t FShownCount = 0;
  std::string FSource;
  QByteArray FSavedColumns;
  bool FKeepWidths = false;  // the columns have the user's widths: not fitted again
};
