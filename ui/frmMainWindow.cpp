/*
 * Takes the user from choosing a drive to saved files and decides what may run when. btnScanClick
 * builds a scanner on the chosen root, the scanner's finish callback hands the results to
 * ShowFoundFiles, and RecoverFiles later reads the ticked files through that same scanner, so it
 * has to outlive the scan. SetBusy brackets both long jobs, and FStop is the one stop request they
 * share, reset before each. A close asked for meanwhile is noted in FCloseRequested and carried
 * out by the SetBusy(false) that ends the job.
 */
#include "frmMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <iostream>
#include <thread>

#include "DdrescueMap.h"
#include "DfxmlReport.h"
#include "Dialogs.h"
#include "Elevation.h"
#include "FolderChooser.h"
#include "HelpPage.h"
#include "PageParts.h"
#include "PlainFile.h"
#include "ProcessDrivePage.h"
#include "ProgressText.h"
#include "SavingFilesPage.h"
#include "SelectDrivePage.h"
#include "ShowFilesPage.h"
#include "Utf8Path.h"

#ifndef MELODRIFT_VERSION
// A default for builds that define no version themselves; the value is also written into the
// recovery report.
#define MELODRIFT_VERSION "dev"
#endif
#ifndef MELODRIFT_CAPTION
#define MELODRIFT_CAPTION "Melodrift"
#endif

namespace {

const char* const CannotWrite = "Cannot Write To Output Folder ,Please Select A Writeable Folder";
const char* const NoDrive = "Please Select A Memory Stick";
const char* const SourceDrive = "You Cannot Use The Source Drive As Recovered Folder, Please Select Another Drive";
const char* const NothingTicked = "Please Select At Least One File To Recover";

// The client area the window opens with at least, where the screen allows;
// on a larger screen it opens at a share of the screen, for the list's columns.
constexpr QSize StartingClientSize(548, 533);
// Shares of the usable area, not of the full screen: PlaceWindow multiplies them with
// availableGeometry, which leaves out taskbars and docks.
constexpr double ScreenShareWide = 0.55, ScreenShareHigh = 0.6;
// A song longer than this is not read into memory to be played.
constexpr uint32_t LargestPlayable = 256u << 20;

// What is kept between runs.
const char* const GeometryKey = "window/geometry";
const char* const FileColumnsKey = "window/fileColumns";

}  // namespace

// The order matters: the pages must exist before ConnectPages takes their buttons, and the menu
// before SetBusy can use its actions. FPlayer is made after the connections, so nothing before it
// may change the list's current row, because UpdatePlayButtons uses the player without a null
// check.
TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName("frmMain");
  setWindowTitle(MELODRIFT_CAPTION);
  setWindowIcon(QIcon(":/melodrift/window-icon.png"));
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(16, 8, 16, 16);

  pcMain = Make<QTabWidget>(client, "pcMain");
  pcMain->tabBar()->hide();
  pcMain->setDocumentMode(true);
  pcMain->setFocusPolicy(Qt::NoFocus);  // its tabs are hidden: Tab goes round the page's controls
  layout->addWidget(pcMain);
  FSelectDrive = new TSelectDrivePage();
  FProcessDrive = new TProcessDrivePage();
  FShowFiles = new TShowFilesPage();
  FSavingFiles = new TSavingFilesPage();
  pcMain->addTab(FSelectDrive, "Select Drive");  // the tab widget owns its pages
  pcMain->addTab(FProcessDrive, "Process Drive");
  pcMain->addTab(FShowFiles, "Show Files");
  pcMain->addTab(FSavingFiles, "Saving Files");
  BuildMenu();
  BuildKeys();
  ConnectPages();
  pcMain->setCurrentWidget(FSelectDrive);

  // The player seam is read only here, so it has to be set before the window is constructed.
  FPlayer = PlayerSeam() ? PlayerSeam()() : MakePreviewPlayer();
  FPlayer->OnStateChanged = [this] { UpdatePlayButtons(); };
  FPlayer->OnError = [this](const QString& Reason) { dialogs::ShowError(this, "The song cannot be played: " + Reason); };
  FShowFiles->btnPlay->setVisible(FPlayer->Available());
  FShowFiles->btnStopPlaying->setVisible(FPlayer->Available());

  PlaceWindow();
  // A failure to list the drives is reported by Guard instead of leaving the constructor, so the
  // window still opens and Refresh can try again.
  Guard([this] {
    // The documents folder, or the home folder where there is none yet.
    QString folder = GetMyDocumentsFolder();
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    FSelectDrive->txtOutputFolder->setText(folder);
    FSelectDrive->FillDrives();
  });
  FSelectDrive->cbDriveBox->setFocus();
}

// The player stops first, while the pages that its state callback updates still exist. The scanner
// is dropped by hand because it was given a pointer to FStop, which is declared after it and would
// otherwise be destroyed before it.
TfrmMain::~TfrmMain() {
  FPlayer->Stop();
  FScanner.reset();
}

std::function<std::unique_ptr<TVolume>(const std::string& Root)>& TfrmMain::VolumeSeam() {
  return TSelectDrivePage::VolumeSeam();
}

std::function<std::unique_ptr<IPreviewPlayer>()>& TfrmMain::PlayerSeam() {
  // Built on first use, so it can be set however early a caller runs. While it is empty the
  // constructor falls back to MakePreviewPlayer.
  static std::function<std::unique_ptr<IPreviewPlayer>()> seam;
  return seam;
}

// Where the last run left the window, if it still fits a screen; else the
// classic size, or larger where the screen has room, in the middle.
void TfrmMain::PlaceWindow() {
  // QSettings built this way takes its place from the application's names, so those have to be set
  // before the window is constructed.
  const QSettings settings;
  // Handed over before the early return below; otherwise a run that restores its geometry would
  // lose its column widths.
  FShowFiles->SetSavedColumns(settings.value(FileColumnsKey).toByteArray());
  // On a first run the stored value is empty and restoreGeometry returns false, so the size is
  // worked out below.
  if (restoreGeometry(settings.value(GeometryKey).toByteArray())) return;
  QSize size = StartingClientSize + QSize(0, menuBar()->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    // With 2000 x 1000 usable pixels the shares give 1100 x 600, which beats 548 x 533 plus a menu
    // bar of 22. With 900 x 500 they give 495 x 300, so the starting size wins, and the bound
    // below then cuts its height to 460.
    size = size.expandedTo(QSize(static_cast<int>(room.width() * ScreenShareWide),
                                 static_cast<int>(room.height() * ScreenShareHigh)));
    size = size.boundedTo(room.size() - QSize(8, 40));  // room for the frame and the title bar
    resize(size);
    // The resize has to come first, because rect() must already have the new size for the centring
    // to come out right.
    move(room.center() - rect().center());
  } else {
    resize(size);
  }
}

void TfrmMain::SaveSettings() const {
  QSettings settings;
  settings.setValue(GeometryKey, saveGeometry());
  // With an empty list the widths stored by an earlier run are left as they are.
  if (FShowFiles->lvfileselect->topLevelItemCount() > 0) settings.setValue(FileColumnsKey, FShowFiles->ColumnState());
}

void TfrmMain::ConnectPages() {
  // Routes a click through Guard, since Qt does not support exceptions that leave a slot. The
  // handler pointer is copied into the connection, because this call is long over when the click
  // comes.
  auto guarded = [this](QPushButton* Button, void (TfrmMain::*Handler)()) {
    connect(Button, &QPushButton::clicked, this, [this, Handler] { Guard([this, Handler] { (this->*Handler)(); }); });
  };
  TSelectDrivePage& select = *FSelectDrive;
  guarded(select.btnScan, &TfrmMain::btnScanClick);
  guarded(select.btnRefresh, &TfrmMain::btnRefreshClick);
  guarded(select.btnElevate, &TfrmMain::btnElevateClick);
  guarded(select.btnBrowse, &TfrmMain::btnBrowseClick);
  guarded(select.btnShowResults, &TfrmMain::btnShowResultsClick);
  // A stop click only marks FStop and returns; the running job ends itself when it sees the
  // request.
  connect(FProcessDrive->btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  TShowFilesPage& files = *FShowFiles;
  guarded(files.btnRestart, &TfrmMain::btnRestartClick);
  guarded(files.btnRecover, &TfrmMain::btnRecoverClick);
  guarded(files.btnPlay, &TfrmMain::btnPlayClick);
  connect(files.btnStopPlaying, &QPushButton::clicked, this, [this] { btnStopPlayingClick(); });
  // A double click does not pass through btnPlay, so it arrives even while that button is
  // disabled; btnPlayClick therefore makes its own checks.
  connect(files.lvfileselect, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { btnPlayClick(); }); });
  connect(files.lvfileselect, &QTreeWidget::currentItemChanged, this, [this] { UpdatePlayButtons(); });
  TSavingFilesPage& saving = *FSavingFiles;
  guarded(saving.btnMainMenu, &TfrmMain::btnMainMenuClick);
  guarded(saving.btnOpenFolder, &TfrmMain::btnOpenFolderClick);
  connect(saving.btnBackToFiles, &QPushButton::clicked, this, [this] { ShowPage(FShowFiles); });
  connect(saving.btnStopRecovery, &QPushButton::clicked, this, [this] { FStop.Request(TStopLevel::AfterCurrentFile); });
}

void TfrmMain::BuildMenu() {
  menuBar()->setObjectName("MainMenu1");
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("File1");
  OpenDiskImage1 = file->addAction("&Open Disk Image...");
  OpenDiskImage1->setObjectName("OpenDiskImage1");
  // SetBusy disables this action during a scan or a recovery, and a disabled action's shortcut
  // does not fire either.
  OpenDiskImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenMapfile1 = file->addAction("Open ddrescue &Mapfile...");
  OpenMapfile1->setObjectName("OpenMapfile1");
  file->addSeparator();
  Exit1 = file->addAction("E&xit");
  Exit1->setObjectName("Exit1");
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  Help1 = help->addAction("Melodrift &Help");
  Help1->setObjectName("MelodriftHelp1");
  Help1->setShortcut(QKeySequence(Qt::Key_F1));
  About1 = help->addAction("&About Melodrift");
  About1->setObjectName("About1");
  connect(OpenDiskImage1, &QAction::triggered, this, [this] { Guard([this] { OpenDiskImage1Click(); }); });
  connect(OpenMapfile1, &QAction::triggered, this, [this] { Guard([this] { OpenMapfile1Click(); }); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Help1, &QAction::triggered, this, [this] { Guard([this] { Help1Click(); }); });
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

// Enter presses the page's main button; Escape stops what is under way.
void TfrmMain::BuildKeys() {
  auto press = [this] {
    // Enter in an open drop-down chooses its item; in the filter box it
    // filters: neither scans nor recovers.
    if (QApplication::activePopupWidget() != nullptr || focusWidget() == FShowFiles->txtFilter) return;
    QWidget* page = pcMain->currentWidget();
    // The process page falls through to null, so Enter does nothing there.
    QPushButton* main = page == FSelectDrive ? FSelectDrive->btnScan
                        : page == FShowFiles ? FShowFiles->btnRecover
                        : page == FSavingFiles ? FSavingFiles->btnMainMenu
                                               : nullptr;
    if (main != nullptr && main->isEnabled()) main->click();
  };
  // Qt tells the main key (Return) from the one on the number pad (Enter), so each needs its own
  // shortcut.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, press);
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    // A running job goes first; playback is stopped only when nothing is running.
    if (FBusy) FStop.Request(TStopLevel::AfterCurrentFile);
    else if (FPlayer->Playing()) btnStopPlayingClick();
  });
}

// Only exceptions derived from std::exception become a message; others pass through. Nothing is
// rolled back here, so a handler has to undo its own changes before it throws, as btnScanClick
// does when no scanner can be made.
void TfrmMain::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& error) {
    dialogs::ShowDefaultError(this, QString::fromLocal8Bit(error.what()));
  }
}

void TfrmMain::ShowPage(QWidget* Page) { pcMain->setCurrentWidget(Page); }

// The checks before a scan, in the order the user hears of them; a folder
// that does not exist yet may be made.
bool TfrmMain::OutputFolderIsUsable(const std::string& Root) {
  const QString folder = FSelectDrive->TakeOutputFolder();
  // Declining is not an error of its own: the check below still runs and has the last word.
  if (!folder.isEmpty() && !QFileInfo::exists(folder) &&
      dialogs::Ask(this, "Create Folder", "The folder " + folder + " does not exist. Create it?"))
    plainfile::MakeFolders(Native(folder));
  const TFolderCheck check = CheckOutputFolder(Native(folder), Root);
  if (check.Problem == TFolderProblem::NotWritable) {
    dialogs::ShowError(this, CannotWrite);
    return false;
  }
  if (Root.empty()) {
    dialogs::ShowError(this, NoDrive);
    return false;
  }
  // Writing to the drive being searched could overwrite the deleted data that is still to be
  // recovered.
  if (check.Problem == TFolderProblem::OnScannedDrive) {
    dialogs::ShowError(this, SourceDrive);
    return false;
  }
  return true;
}

// The old results are cleared only after the checks have passed, so a refused folder leaves them
// usable. The new ones arrive through OnScanFinished, not as a result of this method.
void TfrmMain::btnScanClick() {
  const std::string root = FSelectDrive->SelectedRoot();
  if (!OutputFolderIsUsable(root)) return;

  FPlayer->Stop();
  // The page was given the address of the old scanner's buffer; null replaces it before the reset
  // below frees that buffer.
  FProcessDrive->Begin(nullptr);
  FShowFiles->Clear();
  FSavingFiles->Clear();
  FFoundFiles.clear();
  FSelectDrive->btnShowResults->setEnabled(false);
  ShowPage(FProcessDrive);
  SetBusy(true);
  FScanner.reset();
  // A request left from an earlier job would otherwise still stand and could end the new scan at
  // once.
  FStop.Reset();
  // No scanner, no scan: back to where the user can choose again.
  auto giveUp = [this] {
    FScanner.reset();
    SetBusy(false);
    ShowPage(FSelectDrive);
  };
  try {
    FScanner = std::make_unique<TScanHardDisk>(FSelectDrive->OpenSource(root), FProcessDrive->ProgressView(),
                                               FProcessDrive->FoundView());
  } catch (...) {
    // The busy state and the page are put back first, then the same exception goes on to Guard to
    // be reported.
    giveUp();
    throw;
  }
  FScannedRoot = root;
  FScanStarted = NowUtc();
  if (FScanner->Buffer().TotalSectors() <= 1) {
    // Worked out before giveUp, which destroys the scanner: a single sector of 512 bytes gives
    // 512, no sectors give 0.
    const uint64_t bytes = static_cast<uint64_t>(FScanner->Buffer().TotalSectors()) * FScanner->Buffer().SectorSize();
    giveUp();
    throw std::runtime_error(NoSectorsText(root, bytes));
  }
  FScanner->SetTraceOutput(FTrace ? &std::cout : nullptr);
  // The scanner gets the address of FStop, so a request from the button, Escape or closeEvent can
  // reach it while it runs.
  FScanner->SetStopRequest(&FStop);
  FScanner->SetMode(FSelectDrive->chkThorough->isChecked() ? TScanMode::Thorough : TScanMode::Standard);
  FScanner->OnScanFinished = [this](TScanHardDisk& Sender) { ShowFoundFiles(Sender); };
  FProcessDrive->Begin(&FScanner->Buffer());
  FProcessDrive->btnStop->setFocus();
  FScanner->RunScan();
  // Kept last, because it closes the window if that was asked for during the scan.
  SetBusy(false);
}

void TfrmMain::btnStopClick() { FStop.Request(TStopLevel::AfterCurrentFile); }

void TfrmMain::ShowFoundFiles(TScanHardDisk& Sender) {
  FProcessDrive->End();
  ShowFoundFiles(Sender.GetRecoveredFiles(), Sender.Buffer().UnreadableSectors(), Sender.DamagePerFile());
  if (!Sender.Stopped()) return;
  // Stopped at sector 500 of 2000, the text says 25.0 %; a total of 0 gives 0 instead of a
  // division by it.
  const int64_t total = Sender.Buffer().TotalSectors();
  FShowFiles->ShowStopped(
      Sender.StoppedRejoining()
          ? QString("The search was stopped while it rejoined split songs: the files found so far are listed.")
          : QString("The scan was stopped at sector %1 of %2 (%3 %): the files found before there are listed.")
                .arg(Sender.StoppedAt())
                .arg(total)
                .arg(total > 0 ? 100.0 * static_cast<double>(Sender.StoppedAt()) / static_cast<double>(total) : 0,
                     0, 'f', 1));
}

void TfrmMain::ShowFoundFiles(const TRecoveredFiles& Files, uint64_t Unreadable, const std::vector<uint64_t>& Damage) {
  // The list's row numbers index this member when a song is played or recovered, so it has to
  // change together with the list.
  FFoundFiles = Files;
  // The mode comes from the scanner, not from the check box, which may have been changed since;
  // without a scanner it counts as not thorough.
  const bool thorough = FScanner != nullptr && FScanner->Mode() == TScanMode::Thorough;
  FShowFiles->Show(FFoundFiles, Damage, thorough, FScannedRoot, Unreadable);
  FSelectDrive->btnShowResults->setEnabled(true);
  ShowPage(FShowFiles);
  FShowFiles->lvfileselect->setFocus();
}

void TfrmMain::btnSelectAllClick() { FShowFiles->TickShownRows(true); }

void TfrmMain::btnDeselectClick() { FShowFiles->TickShownRows(false); }

uint64_t TfrmMain::CountCheckedFiles() const { return FShowFiles->TickedCount(); }

// Makes the checks that RecoverFiles leaves out: a direct caller of that method has to see to the
// folder and to an empty choice itself.
void TfrmMain::btnRecoverClick() {
  if (FBusy) return;  // one recovery at a time
  if (CountCheckedFiles() == 0) {
    dialogs::ShowError(this, NothingTicked);
    return;
  }
  // The folder may have been changed (or removed) since the scan.
  if (!OutputFolderIsUsable(FScannedRoot)) return;
  RecoverFiles();
}

// Returns only when the writing is over, but keeps the window alive meanwhile through an event
// loop of its own.
void TfrmMain::RecoverFiles() {
  if (FScanner == nullptr || FBusy) return;  // nothing scanned, or a recovery under way
  FPlayer->Stop();
  const std::vector<uint64_t> chosen = FShowFiles->TickedNumbers();
  FSavingFiles->Begin(chosen.size());
  ShowPage(FSavingFiles);
  FSavingFiles->btnStopRecovery->setFocus();
  // Reset before events are handled below, so a stop pressed from then on is kept. Busy is set
  // before them too, so a second recovery is turned away.
  FStop.Reset();
  FRecovering = true;
  SetBusy(true);
  QCoreApplication::processEvents();  // the page shows before the first file

  const QString shownFolder = FSelectDrive->txtOutputFolder->text();
  const std::string folder = Native(shownFolder);
  // The check boxes are read here because widgets may be used only on the window's thread. Folders
  // count only together with naming by tags.
  const bool byTags = FShowFiles->chkNameByTags->isChecked();
  const TRecoveryOptions options{folder, byTags, byTags && FShowFiles->chkFolders->isChecked()};
  // The files are written on a thread of their own, so the window answers
  // every key and click at once (Stop, Escape) while the buttons that would
  // start something else stay off; each file's row is added here as it is
  // done. (The engine's message pump does nothing off this thread.)
  std::vector<TRecoveredItem> items;
  QEventLoop waiting;
  // The thread works on locals of this call by reference; the wait and the join below keep them
  // alive until it is done.
  std::thread writer([&] {
    items = ::RecoverFiles(*FScanner, FFoundFiles, chosen, options, [&](const TRecoveredItem& Item) {
      // Queued, so the row is added on the window's thread. Item is captured by value because the
      // call runs later, when the writer may have moved on.
      QMetaObject::invokeMethod(this, [this, Item] { FSavingFiles->Add(Item); }, Qt::QueuedConnection);
    });
    // Behind every row's call, so the rows are all in when the wait ends.
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // A writer that finishes before this line is no problem: its quit is queued and takes effect
  // only once this loop handles events.
  waiting.exec();
  // After the join the writer no longer touches items, so the code below can read it without a
  // lock.
  writer.join();
  FRecovering = false;
  // With 10 chosen and 7 items returned the run counts as stopped. It also does when the request
  // came during the last file and all 10 are there.
  const bool stopped = items.size() < chosen.size() || FStop.Requested();

  QString reportLine;
  if (FShowFiles->chkReport->isChecked()) {
    const TDiskBuffer& buffer = FScanner->Buffer();
    const TReportRun run{MELODRIFT_VERSION, "melodrift (the window)", FScanStarted, NowUtc(), FScannedRoot,
                         buffer.SectorSize(), static_cast<uint64_t>(buffer.TotalSectors()) * buffer.SectorSize(),
                         buffer.UnreadableSectors(), folder};
    // The report is given all found files as well as the items just handled. A result that says it
    // was not written becomes a sentence on the page, not an exception.
    const TSaveResult report =
        WriteReportFile(Utf8Of(PathOf(folder) / "report.xml"), DfxmlReport(run, FFoundFiles, items));
    reportLine = report.Written ? " The report is " + ShownPath(report.Path) + "."
                                : " The report could not be written: " + QString::fromLocal8Bit(report.Error.c_str()) + ".";
  }
  FSavingFiles->Finish(items.size(), chosen.size(), stopped, shownFolder, reportLine);
  const uint64_t failed = FSavingFiles->Failed(), damaged = FSavingFiles->Damaged();
  // Failed writes go before damage, so at most one message appears. With a close pending there is
  // none, as it would hold the window open.
  if (failed > 0 && !FCloseRequested)
    dialogs::ShowError(this, QString("%1 of %2 files could not be written; see the list for the reasons.")
                                 .arg(failed)
                                 .arg(chosen.size()));
  else if (damaged > 0 && !FCloseRequested)
    dialogs::ShowError(this, QString("%1 of %2 files are damaged: some of their sectors could not be read and were "
                                     "written as zeros; see the list.")
                                 .arg(damaged)
                                 .arg(chosen.size()));
  // Kept last, because a pending close is carried out in here.
  SetBusy(false);
}

void TfrmMain::btnRestartClick() { ShowPage(FSelectDrive); }

void TfrmMain::btnMainMenuClick() { ShowPage(FSelectDrive); }

void TfrmMain::btnShowResultsClick() {
  if (FScanner == nullptr) return;
  ShowPage(FShowFiles);
  FShowFiles->lvfileselect->setFocus();
}

void TfrmMain::btnOpenFolderClick() {
  const QString folder = FSelectDrive->txtOutputFolder->text();
  if (!dialogs::OpenUrl(QUrl::fromLocalFile(folder))) throw std::runtime_error("Cannot open the folder " + Native(folder));
}

void TfrmMain::btnRefreshClick() { FSelectDrive->FillDrives(); }

// The program starts again with the rights; this one ends, having found
// nothing yet that would be lost (no scan runs while the button is shown).
void TfrmMain::btnElevateClick() {
  if (FBusy) return;
  // Closes only if the new process was started; otherwise this one stays in use.
  if (elevation::RestartElevated()) close();
}

void TfrmMain::btnBrowseClick() {
  QLineEdit* field = FSelectDrive->txtOutputFolder;
  const QString folder = BrowseForFolder("Select Recovered Files Location", field->text(), true);
  // An empty answer leaves the typed folder as it was.
  if (!folder.isEmpty()) field->setText(folder);
}

void TfrmMain::OpenDiskImage1Click() {
  const QString image = dialogs::ChooseImageFile(this);
  if (image.isEmpty()) return;
  const std::string path = FSelectDrive->AddImage(image);
  // ddrescue's mapfile, where one lies beside the image under a usual name.
  for (const char* suffix : {".map", ".mapfile", ".log"}) {
    // For card.img and .map this tries card.img.map first, then card.map in the same folder.
    for (const QString& candidate : {image + suffix, QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName() + suffix}) {
      // Once a mapfile is attached the remaining candidates are passed over; after a refusal the
      // next one that exists is offered.
      if (!QFileInfo(candidate).isFile() || FSelectDrive->HasMapfile(path)) continue;
      if (dialogs::Ask(this, "ddrescue Mapfile",
                       "Use the ddrescue mapfile " + candidate + " for this image? Songs over the areas it could "
                       "not read are then marked damaged."))
        FSelectDrive->SetMapfile(path, Native(candidate));
    }
  }
}

// Attaches a ddrescue mapfile to the disk image chosen in the drive box.
void TfrmMain::OpenMapfile1Click() {
  const std::string path = FSelectDrive->SelectedRoot();
  if (!FSelectDrive->IsImage(path)) {
    dialogs::ShowError(this, "Choose a disk image in the drive box first (File > Open Disk Image...): a mapfile "
                             "belongs to the image ddrescue made.");
    return;
  }
  const QString map = dialogs::ChooseMapfile(this, FromNative(path));
  if (map.isEmpty()) return;
  ReadDdrescueMap(Native(map));  // a malformed map is refused now, with its line
  FSelectDrive->SetMapfile(path, Native(map));
}

void TfrmMain::Help1Click() {
  const QString page = HelpPagePath();
  if (page.isEmpty() || !dialogs::OpenUrl(QUrl::fromLocalFile(page)))
    throw std::runtime_error("Cannot open the help page" + (page.isEmpty() ? std::string() : " " + Native(page)));
}

void TfrmMain::About1Click() { dialogs::ShowInformation(this, "About Melodrift", AboutText()); }

void TfrmMain::btnPlayClick() {
  uint64_t number = 0;
  // The scanner is needed because the song is read from the scanned source, not from a recovered
  // copy.
  if (!FShowFiles->CurrentNumber(number) || FScanner == nullptr || FBusy || !FPlayer->Available()) return;
  const TFileFound& found = FFoundFiles.at(number);
  const std::vector<uint8_t> bytes = FScanner->ReadFoundFile(found, LargestPlayable);
  if (bytes.empty()) throw std::runtime_error("This file is too long to be played before it is recovered");
  // QByteArray copies the bytes, so the player does not depend on the local vector. The extension
  // goes along in lower case, MP3 as mp3.
  FPlayer->Play(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                QString::fromStdString(found.FileType.Extension).toLower());
  UpdatePlayButtons();
}

void TfrmMain::btnStopPlayingClick() {
  FPlayer->Stop();
  UpdatePlayButtons();
}

// Works everything out from the current state, so the player's callback, a new row and SetBusy can
// call it in any order.
void TfrmMain::UpdatePlayButtons() {
  FShowFiles->btnPlay->setEnabled(!FBusy && FShowFiles->lvfileselect->currentItem() != nullptr);
  FShowFiles->btnStopPlaying->setEnabled(FPlayer->Playing());
}

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::SetBusy(bool Busy) {
  FBusy = Busy;
  OpenDiskImage1->setEnabled(!Busy);
  OpenMapfile1->setEnabled(!Busy);
  UpdatePlayButtons();
  // FBusy is already false here, so closeEvent takes its accepting branch and does not ask again.
  if (!Busy && FCloseRequested) {
    FCloseRequested = false;
    close();
  }
}

// Closing during a scan or a recovery asks first; told to, the scan stops at
// once and a recovery after the file being written, and then the window closes.
void TfrmMain::closeEvent(QCloseEvent* Event) {
  if (!FBusy) {
    FPlayer->Stop();
    SaveSettings();
    Event->accept();
    return;
  }
  // Refused for now, because the running job still uses the pages and the scanner.
  Event->ignore();
  // A second try to close, while the first waits for the job to end, does not ask again.
  if (FCloseRequested) return;
  const bool quit = FRecovering ? dialogs::Ask(this, "Melodrift",
                                               "Files are being written. Stop after the file being written, and quit?")
                                : dialogs::Ask(this, "Melodrift", "A scan is running. Stop it and quit?");
  if (!quit) return;
  FCloseRequested = true;
  FStop.Request(TStopLevel::AfterCurrentFile);
}
