// The fourth page: the files being written, one row each with where it went
// (or why it could not be written, or how much of it was unreadable) and its
// SHA-256; when the recovery ends, a line that sums it up.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "Recovery.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TSavingFilesPage : public QWidget {
 public:
  explicit TSavingFilesPage(QWidget* Parent = nullptr);

  // Empties the page for Count files to be written.
  void Begin(uint64_t Count);
  // The row of a file done.
  void Add(const TRecoveredItem& Item);
  // The recovery has ended: Written of the Chosen files were attempted (fewer
  // when it was stopped) into Folder; ReportLine says where the report went.
  void Finish(uint64_t Attempted, uint64_t Chosen, bool Stopped, const QString& Folder, const QString& ReportLine);
  void Clear();
  uint64_t Failed() const { return FFailed; }
  uint64_t Damaged() const { return FDamaged; }

  QGroupBox* gbRecovering;
  QProgressBar* pbRecoverProgress;
  QLabel* lblRecoverSummary;
  QTreeWidget* lvRecovering;
  QPushButton *btnStopRecovery, *btnOpenFolder, *btnBackToFiles, *btnMainMenu;

 private:
  uint64_t FFailed = 0;
  uint64_t FDamaged = 0;
};
