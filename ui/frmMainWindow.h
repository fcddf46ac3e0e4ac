// The main window: a wizard of four pages (select drive, scan, choose files,
// save) that moves between them, and owns the last scan's found files, at
// most one scanner and the player. The pages grow with the window and scroll
// when it is smaller than they are; the last scan's results stay until a new
// scan starts. Size, place and column widths are kept between runs.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Globals.h"
#include "PreviewPlayer.h"
#include "ScanHardDisk.h"

class QAction;
class QTabWidget;
class TProcessDrivePage;
class TSavingFilesPage;
class TSelectDrivePage;
class TShowFilesPage;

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
  void btnElevateClick();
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
  void BuildMenu();
  void BuildKeys();
  void ConnectPages();
  void PlaceWindow();
  void SaveSettings() const;
  void SetBusy(bool Busy);
  void ShowPage(QWidget* Page);
  void UpdatePlayButtons();
  bool OutputFolderIsUsable(const std::string& Root);
  // Runs a handler; an error that escapes it goes to the default error report.
  void Guard(const std::function<void()>& Handler);

  QTabWidget* pcMain;
  TSelectDrivePage* FSelectDrive;
  TProcessDrivePage* FProcessDrive;
  TShowFilesPage* FShowFiles;
  TSavingFilesPage* FSavingFiles;
  QAction *OpenDiskImage1, *OpenMapfile1, *Exit1, *Help1, *About1;

  TRecoveredFiles FFoundFiles;
  std::string FScannedRoot;
  std::string FScanStarted;  // when the scan began, for the report
  std::unique_ptr<TScanHardDisk> FScanner;
  std::unique_ptr<IPreviewPlayer> FPlayer;
  bool FBusy = false;
  bool FRecovering = false;
  bool FCloseRequested = false;
  bool FTrace = false;
  TStopRequest FStop;
};
