// The main window: a four-page wizard (select drive, scan, choose files,
// save) that owns the drive list, the last scan's found files and at most
// one scanner. The pages grow with the window and scroll when it is smaller
// than they are; the last scan's results stay until a new scan starts.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DesktopDisks.h"
#include "GetRemovableDrives.h"
#include "Globals.h"
#include "PreviewPlayer.h"
#include "QtScanView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"

class QAction;
class QCheckBox;
class QComboBox;
class QElapsedTimer;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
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
  void btnStopClick();
  void btnRefreshClick();
  void btnBrowseClick();
  void btnSelectAllClick();
  void btnDeselectClick();
  void btnRecoverClick();
  void btnRestartClick();
  void btnMainMenuClick();
  void btnShowResultsClick();
  void btnOpenFolderClick();
  void btnPlayClick();
  void btnStopPlayingClick();
  void Exit1Click();
  void Help1Click();
  void About1Click();
  void OpenDiskImage1Click();
  void OpenMapfile1Click();

  const TRecoveredFiles& FoundFiles() const { return FFoundFiles; }
  bool Busy() const { return FBusy; }
  // What stops the scan or the recovery under way (a button, a closing
  // window, a signal).
  TStopRequest& StopRequest() { return FStop; }
  // Writes the scan's trace line (the sector number every 1000 sectors) to
  // standard output; off unless the program is started with --trace.
  void SetTrace(bool Trace) { FTrace = Trace; }

  // Test seams: the volume for a drive root (cards that fail cannot be had
  // here), and the player.
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)>& VolumeSeam();
  static std::function<std::unique_ptr<IPreviewPlayer>()>& PlayerSeam();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FormCreate();
  void FormDestroy();
  QWidget* AddPage(const char* Name, const QString& Caption, QWidget** Page, QScrollArea** Scroll);
  void BuildSelectDrivePage();
  void BuildProgressPage();
  void BuildShowFilesPage();
  void BuildSaveFilesPage();
  void BuildMenu();
  void BuildKeys();
  void FillDrives();
  void SetBusy(bool Busy);
  void ShowPage(QWidget* Page);
  void ShowProgressLine(int64_t Sector);
  void UpdateSummary();
  void TickShownRows(bool Tick);
  void ApplyFilter();
  void UpdatePlayButtons();
  bool OutputFolderIsUsable(const std::string& Root);
  std::unique_ptr<TVolume> OpenSource(const std::string& Root) const;
  std::vector<uint64_t> CheckedNumbers() const;
  // Runs a handler; an error that escapes it goes to the default error report.
  void Guard(const std::function<void()>& Handler);

  // Controls, named as their object names.
  QTabWidget* pcMain;
  QWidget *tsSelectDrive, *tsInProgress, *tsShowFiles, *tsSaveFiles;
  QScrollArea *saSelectDrive, *saInProgress, *saShowFiles, *saSaveFiles;
  QComboBox* cbDriveBox;
  QPushButton *btnRefresh, *btnBrowse, *btnScan, *btnShowResults;
  QLineEdit* txtOutputFolder;
  QLabel* lblDriveRights;
  QCheckBox* chkThorough;
  QGroupBox* gbScan;
  QProgressBar* pbProgress;
  QLabel* lblProgress;
  QTreeWidget* lvFoundFiles;
  QPushButton* btnStop;
  QLineEdit* txtFilter;
  QTreeWidget* lvfileselect;
  QLabel *lblSummary, *lblScanStopped, *lblUnreadable;
  QPushButton *btnSelectAll, *btnDeselect, *btnPlay, *btnStopPlaying, *btnRestart, *btnRecover;
  QCheckBox *chkNameByTags, *chkFolders, *chkReport;
  QGroupBox* gbRecovering;
  QProgressBar* pbRecoverProgress;
  QLabel* lblRecoverSummary;
  QTreeWidget* lvRecovering;
  QPushButton *btnStopRecovery, *btnOpenFolder, *btnBackToFiles, *btnMainMenu;
  QAction *OpenDiskImage1, *OpenMapfile1, *Exit1, *Help1, *About1;

  TDriveArray FDriveArray;
  std::vector<std::pair<QString, std::string>> FImages;  // opened disk images: entry text, path
  std::map<std::string, TDesktopDrive> FDesktopDrives;   // drives the desktop's disk service listed, by root
  std::map<std::string, std::string> FMapfiles;          // image path -> its ddrescue mapfile
  TRecoveredFiles FFoundFiles;
  std::vector<uint8_t> FTicked;  // by file number, whether its row is ticked
  uint64_t FTickedCount = 0;
  uint64_t FTickedBytes = 0;
  uint64_t FShownCount = 0;
  std::string FScannedRoot;
  std::string FScanStarted;  // when the scan began, for the report
  std::unique_ptr<TQtProgressBar> FProgressView;
  std::unique_ptr<TQtFoundList> FFoundView;
  std::unique_ptr<TScanHardDisk> FScanner;
  std::unique_ptr<IPreviewPlayer> FPlayer;
  std::unique_ptr<QElapsedTimer> FScanClock;
  int64_t FLastLineMs = -1;
  bool FBusy = false;
  bool FRecovering = false;
  bool FCloseRequested = false;
  bool FTrace = false;
  TStopRequest FStop;
};
