// The second page: the scan under way, its bar, a line of figures (how far,
// how fast, how long still) and the files as they are found, with Stop.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

#include "QtScanView.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class TDiskBuffer;

class TProcessDrivePage : public QWidget {
 public:
  explicit TProcessDrivePage(QWidget* Parent = nullptr);

  // Empties the page for a scan of Buffer's volume, which starts now.
  void Begin(const TDiskBuffer* Buffer);
  // The scan has ended (or never began): no figures are drawn any more.
  void End();
  // The line of figures, at most every ProgressLineEveryMs and at the end.
  void ShowProgressLine(int64_t Sector);

  TQtProgressBar& ProgressView() { return *FProgressView; }
  TQtFoundList& FoundView() { return *FFoundView; }

  QGroupBox* gbScan;
  QProgressBar* pbProgress;
  QLabel* lblProgress;
  QTreeWidget* lvFoundFiles;
  QPushButton* btnStop;

 private:
  std::unique_ptr<TQtProgressBar> FProgressView;
  std::unique_ptr<TQtFoundList> FFoundView;
  const TDiskBuffer* FBuffer = nullptr;
  QElapsedTimer FClock;
  qint64 FLastLineMs = -1;
};
