// The main window: a four-page wizard (select drive, scan, choose files,
// save) that owns the drive list, the last scan's found files and at most
// one scanner.
#pragma once

#include <QMainWindow>
#include <memory>

#include "GetRemovableDrives.h"
#include "Globals.h"
#include "QtScanView.h"
#include "ScanHardDisk.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* Parent = nullptr);
  ~TfrmMain() override;

  // The window's own operations.
  void ShowFoundFiles(TScanHardDisk& Sender);
  void ShowFoundFiles(const TRecoveredFiles& Files, uint64_t Unreadable, const std::vector<uint64_t>& Damage = {});
  void RecoverFiles();
  uint64_t CountCheckedFiles() const;

  // Handlers.
  void btnScanClick();
  void btnRefreshClick();
  void btnBrowseClick();
  void btnSelectAllClick();
  void btnDeselectClick();
  void btnRecoverClick();
  void btnRestartClick();
  void btnMainMenuClick();
  void Exit1Click();
  void Help1Click();
  void OpenDiskImage1Click();

  const TRecoveredFiles& FoundFiles() const { return FFoundFiles; }
  bool Busy() const { return FBusy; }
  // What stops the scan or the recovery under way (a closing window, a signal).
  TStopRequest& StopRequest() { return FStop; }

  // Test seam: opens the volume for a drive root in place of the system
  // (cards that fail cannot be had here).
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)>& VolumeSeam();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void BuildSelectDrivePage();
  void BuildProgressPage();
  void BuildShowFilesPage();
  void BuildSaveFilesPage();
  void BuildMenu();
  void FillDrives();
  void SetBusy(bool Busy);
  // Runs a handler; an error that escapes it goes to the default error report.
  void Guard(const std::function<void()>& Handler);

  // Controls, named as their object names.
  QTabWidget* pcMain;
  QWidget *tsSelectDrive, *tsInProgress, *tsShowFiles, *tsSaveFiles;
  QComboBox* cbDriveBox;
  QPushButton *btnRefresh, *btnBrowse, *btnScan;
  QLineEdit* txtOutputFolder;
  QLabel* lblDriveRights;
  QProgressBar* pbProgress;
  QTreeWidget* lvFoundFiles;
  QTreeWidget* lvfileselect;
  QPushButton *btnSelectAll, *btnDeselect, *btnRestart, *btnRecover;
  QLabel* lblUnreadable;
  QProgressBar* pbRecoverProgress;
  QTreeWidget* lvRecovering;
  QPushButton* btnMainMenu;
  QAction *OpenDiskImage1, *Exit1, *Help1;

  TDriveArray FDriveArray;
  TRecoveredFiles FFoundFiles;
  std::unique_ptr<TQtProgressBar> FProgressView;
  std::unique_ptr<TQtFoundList> FFoundView;
  std::unique_ptr<TScanHardDisk> FScanner;
  bool FBusy = false;
  bool FRecovering = false;
  bool FCloseRequested = false;
  TStopRequest FStop;
};
