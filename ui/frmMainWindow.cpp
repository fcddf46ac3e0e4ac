#include "frmMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <iostream>
#include <thread>

#include "DdrescueMap.h"
#include "DfxmlReport.h"
#include "DesktopDisks.h"
#include "Dialogs.h"
#include "FolderChooser.h"
#include "HelpPage.h"
#include "OpenVolume.h"
#include "PlainFile.h"
#include "ProgressText.h"
#include "ReportList.h"
#include "RowText.h"
#include "Utf8Path.h"

#ifndef MELODRIFT_VERSION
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

// The client area the window opens with, where the screen allows.
constexpr QSize StartingClientSize(548, 533);
// A song longer than this is not read into memory to be played.
constexpr uint32_t LargestPlayable = 256u << 20;
// How often the line of figures under the scan's bar is refreshed.
constexpr qint64 ProgressLineEveryMs = 250;
// The widest a column grows to fit its contents.
constexpr int WidestColumn = 320;

template <typename T>
T* Make(QWidget* Parent, const char* Name) {
  auto* widget = new T(Parent);  // owned by its parent
  widget->setObjectName(Name);
  return widget;
}

QLabel* Label(QWidget* Parent, const char* Name, const QString& Text) {
  QLabel* label = Make<QLabel>(Parent, Name);
  label->setText(Text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A line of text that wraps and can be selected (figures to copy).
QLabel* Note(QWidget* Parent, const char* Name) {
  QLabel* label = Make<QLabel>(Parent, Name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
  QPushButton* button = Make<QPushButton>(Parent, Name);
  button->setText(Text);
  button->setAutoDefault(false);
  return button;
}

QGroupBox* Group(QWidget* Parent, const char* Name, const QString& Title) {
  QGroupBox* group = Make<QGroupBox>(Parent, Name);
  group->setTitle(Title);
  return group;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets, int StretchAt = -1) {
  auto* row = new QHBoxLayout();
  int index = 0;
  for (QWidget* widget : Widgets) {
    if (index++ == StretchAt) row->addStretch(1);
    row->addWidget(widget);
  }
  if (StretchAt >= index) row->addStretch(1);
  return row;
}

// The logo, scaled down with the page but never up, keeping its shape.
class TLogo : public QLabel {
 public:
  TLogo(QWidget* Parent, const QPixmap& Picture) : QLabel(Parent), FPicture(Picture) {
    setMinimumSize(120, 47);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignCenter);
  }
  QSize sizeHint() const override { return FPicture.size(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override {
    if (FPicture.isNull()) return 0;
    return std::min(FPicture.height(), Width * FPicture.height() / std::max(1, FPicture.width()));
  }

 protected:
  void resizeEvent(QResizeEvent* Event) override {
    QLabel::resizeEvent(Event);
    if (!FPicture.isNull())
      setPixmap(FPicture.width() <= width() ? FPicture
                                            : FPicture.scaledToWidth(width(), Qt::SmoothTransformation));
  }

 private:
  QPixmap FPicture;
};

std::string Native(const QString& Text) {
#ifdef _WIN32
  return Text.toUtf8().toStdString();  // the program's paths are UTF-8
#else
  return QFile::encodeName(Text).toStdString();
#endif
}

QString FromNative(const std::string& Text) {
#ifdef _WIN32
  return QString::fromUtf8(Text.c_str());
#else
  return QFile::decodeName(Text.c_str());
#endif
}

// A path as the user reads it: with the system's own separators, since the
// folder chooser gives '/' and the engine joins with '\\' on Windows.
QString ShownPath(const QString& Path) { return QDir::toNativeSeparators(Path); }
QString ShownPath(const std::string& Path) { return ShownPath(FromNative(Path)); }

// The selection list's columns behind the shared ones.
constexpr int StatusAt = static_cast<int>(SelectionColumnCount);
constexpr int DamageAt = StatusAt + 1;

QString MegaBytes(uint64_t Bytes) { return QString::number(static_cast<double>(Bytes) / 1e6, 'f', 1) + " MB"; }

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent), FScanClock(std::make_unique<QElapsedTimer>()) {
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
  BuildSelectDrivePage();
  BuildProgressPage();
  BuildShowFilesPage();
  BuildSaveFilesPage();
  BuildMenu();
  BuildKeys();
  pcMain->setCurrentWidget(tsSelectDrive);

  FProgressView = std::make_unique<TQtProgressBar>(*pbProgress);
  FProgressView->OnPosition = [this](int64_t Sector) { ShowProgressLine(Sector); };
  FProgressView->OnRejoining = [this](uint64_t Done, uint64_t Total) {
    lblProgress->setText(QString::fromStdString(RejoinText(Done, Total)));
  };
  FFoundView = std::make_unique<TQtFoundList>(*lvFoundFiles);
  FPlayer = PlayerSeam() ? PlayerSeam()() : MakePreviewPlayer();
  FPlayer->OnStateChanged = [this] { UpdatePlayButtons(); };
  FPlayer->OnError = [this](const QString& Reason) { dialogs::ShowError(this, "The song cannot be played: " + Reason); };
  btnPlay->setVisible(FPlayer->Available());
  btnStopPlaying->setVisible(FPlayer->Available());

  // The window's classic size to begin with; smaller where the screen is, and free to
  // grow or shrink from there (the pages scroll).
  QSize size = StartingClientSize + QSize(0, menuBar()->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    size = size.boundedTo(room.size() - QSize(8, 40));  // room for the frame and the title bar
    resize(size);
    move(room.center() - rect().center());
  } else {
    resize(size);
  }
  Guard([this] { FormCreate(); });
  cbDriveBox->setFocus();
}

TfrmMain::~TfrmMain() { FormDestroy(); }

std::function<std::unique_ptr<TVolume>(const std::string& Root)>& TfrmMain::VolumeSeam() {
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)> seam;
  return seam;
}

std::function<std::unique_ptr<IPreviewPlayer>()>& TfrmMain::PlayerSeam() {
  static std::function<std::unique_ptr<IPreviewPlayer>()> seam;
  return seam;
}

// A page holds a scroll area (so every control stays reachable in a small
// window) around the widget that holds the page's controls, returned.
QWidget* TfrmMain::AddPage(const char* Name, const QString& Caption, QWidget** Page, QScrollArea** Scroll) {
  auto* page = new QWidget();
  page->setObjectName(Name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(QString("sa") + (Name + 2));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroll);
  auto* content = new QWidget();
  content->setObjectName(QString("cn") + (Name + 2));
  scroll->setWidget(content);
  pcMain->addTab(page, Caption);
  *Page = page;
  *Scroll = scroll;
  return content;
}

void TfrmMain::BuildSelectDrivePage() {
  QWidget* content = AddPage("tsSelectDrive", "Select Drive", &tsSelectDrive, &saSelectDrive);
  auto* page = new QVBoxLayout(content);
  QGroupBox* group = Group(content, "gbSelectDrive", "Melodrift");
  page->addWidget(group);
  auto* column = new QVBoxLayout(group);
  auto* logo = new TLogo(group, QPixmap(":/melodrift/logo.jpg"));
  logo->setObjectName("imgLogo");
  column->addWidget(logo);
  column->addSpacing(12);

  auto* fields = new QVBoxLayout();
  fields->setContentsMargins(40, 0, 8, 0);
  fields->addWidget(Label(group, "Label3", "DriveTo Scan"));
  cbDriveBox = Make<QComboBox>(group, "cbDriveBox");
  cbDriveBox->setEditable(false);
  cbDriveBox->setMaxVisibleItems(8);
  cbDriveBox->setIconSize(QSize(16, 16));
  cbDriveBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbDriveBox->setMinimumContentsLength(16);
  cbDriveBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnRefresh = Button(group, "btnRefresh", "Refresh");
  fields->addLayout(Row({cbDriveBox, btnRefresh}));
  lblDriveRights = Note(group, "lblDriveRights");
  lblDriveRights->hide();
  fields->addWidget(lblDriveRights);
  fields->addSpacing(8);
  fields->addWidget(Label(group, "Label4", "Recovered Files Destination Folder"));
  txtOutputFolder = Make<QLineEdit>(group, "txtOutputFolder");
  btnBrowse = Button(group, "btnBrowse", "Browse");
  fields->addLayout(Row({txtOutputFolder, btnBrowse}));
  fields->addSpacing(8);
  chkThorough = Make<QCheckBox>(group, "chkThorough");
  chkThorough->setText("Thorough search");
  chkThorough->setToolTip("Also finds songs behind ID3v2 tags, short songs, songs with tags behind them, MPEG-4 audio "
                          "of any brand, and songs split in two pieces, rejoined. Slower.");
  fields->addWidget(chkThorough);
  column->addLayout(fields);
  column->addStretch(1);
  btnShowResults = Button(group, "btnShowResults", "Show Last Results");
  btnShowResults->setEnabled(false);
  btnScan = Button(group, "btnScan", "Start Scan");
  column->addLayout(Row({btnShowResults, btnScan}, 1));

  // Screen order: the drive, its refresh, the folder, its browse, then the buttons.
  QWidget::setTabOrder(cbDriveBox, btnRefresh);
  QWidget::setTabOrder(btnRefresh, txtOutputFolder);
  QWidget::setTabOrder(txtOutputFolder, btnBrowse);
  QWidget::setTabOrder(btnBrowse, chkThorough);
  QWidget::setTabOrder(chkThorough, btnShowResults);
  QWidget::setTabOrder(btnShowResults, btnScan);
  connect(btnScan, &QPushButton::clicked, this, [this] { Guard([this] { btnScanClick(); }); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { Guard([this] { btnRefreshClick(); }); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { Guard([this] { btnBrowseClick(); }); });
  connect(btnShowResults, &QPushButton::clicked, this, [this] { Guard([this] { btnShowResultsClick(); }); });
}

void TfrmMain::BuildProgressPage() {
  QWidget* content = AddPage("tsInProgress", "Process Drive", &tsInProgress, &saInProgress);
  auto* page = new QVBoxLayout(content);
  gbScan = Group(content, "gbScan", "Scan In  Progress, Please Wait...");
  page->addWidget(gbScan);
  auto* column = new QVBoxLayout(gbScan);
  column->addWidget(Label(gbScan, "Label1", "Progress"));
  pbProgress = Make<QProgressBar>(gbScan, "pbProgress");
  pbProgress->setTextVisible(false);
  column->addWidget(pbProgress);
  lblProgress = Note(gbScan, "lblProgress");
  column->addWidget(lblProgress);
  column->addWidget(Label(gbScan, "Label2", "Found Files"));
  lvFoundFiles = MakeReportList(gbScan, "lvFoundFiles",
                                {{"File Number", 75}, {"File Type", 200}, {"File Size (kb)", 100}, {"Start Byte", 90}});
  column->addWidget(lvFoundFiles, 1);
  btnStop = Button(gbScan, "btnStop", "Stop");
  btnStop->setToolTip("Stop the scan and show the files found so far (Esc)");
  column->addLayout(Row({btnStop}, 0));
  QWidget::setTabOrder(lvFoundFiles, btnStop);
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
}

void TfrmMain::BuildShowFilesPage() {
  QWidget* content = AddPage("tsShowFiles", "Show Files", &tsShowFiles, &saShowFiles);
  auto* page = new QVBoxLayout(content);
  QGroupBox* files = Group(content, "gbShowFiles", "Select Files To Recover");
  page->addWidget(files, 1);
  auto* column = new QVBoxLayout(files);
  txtFilter = Make<QLineEdit>(files, "txtFilter");
  txtFilter->setPlaceholderText("Filter by title, artist or album");
  txtFilter->setClearButtonEnabled(true);
  column->addWidget(txtFilter);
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
  btnSelectAll = Button(quick, "btnSelectAll", "Select All");
  btnDeselect = Button(quick, "btnDeselect", "Deselect All");
  quickRow->addWidget(btnSelectAll);
  quickRow->addWidget(btnDeselect);
  QGroupBox* listen = Group(content, "gbListen", "Listen");
  auto* listenRow = new QHBoxLayout(listen);
  btnPlay = Button(listen, "btnPlay", "Play");
  btnPlay->setToolTip("Play the selected song from the scanned drive (or double-click it); nothing is written");
  btnStopPlaying = Button(listen, "btnStopPlaying", "Stop");
  listenRow->addWidget(btnPlay);
  listenRow->addWidget(btnStopPlaying);
  auto* groups = new QHBoxLayout();
  groups->addWidget(quick);
  groups->addWidget(listen);
  groups->addStretch(1);
  page->addLayout(groups);

  chkNameByTags = Make<QCheckBox>(content, "chkNameByTags");
  chkNameByTags->setText("Name files from their tags (Artist - Title)");
  chkFolders = Make<QCheckBox>(content, "chkFolders");
  chkFolders->setText("In Artist / Album folders");
  chkReport = Make<QCheckBox>(content, "chkReport");
  chkReport->setText("Write a report (report.xml) with checksums");
  auto* options = new QHBoxLayout();
  auto* optionColumn = new QVBoxLayout();
  optionColumn->addWidget(chkNameByTags);
  optionColumn->addWidget(chkFolders);
  optionColumn->addWidget(chkReport);
  options->addLayout(optionColumn);
  options->addStretch(1);
  btnRestart = Button(content, "btnRestart", "Restart");
  btnRecover = Button(content, "btnRecover", "Recover");
  auto* buttons = new QVBoxLayout();
  buttons->addStretch(1);
  buttons->addLayout(Row({btnRestart, btnRecover}));
  options->addLayout(buttons);
  page->addLayout(options);

  // Screen order, top to bottom and left to right.
  QWidget::setTabOrder(txtFilter, lvfileselect);
  QWidget::setTabOrder(lvfileselect, btnSelectAll);
  QWidget::setTabOrder(btnSelectAll, btnDeselect);
  QWidget::setTabOrder(btnDeselect, btnPlay);
  QWidget::setTabOrder(btnPlay, btnStopPlaying);
  QWidget::setTabOrder(btnStopPlaying, chkNameByTags);
  QWidget::setTabOrder(chkNameByTags, chkFolders);
  QWidget::setTabOrder(chkFolders, chkReport);
  QWidget::setTabOrder(chkReport, btnRestart);
  QWidget::setTabOrder(btnRestart, btnRecover);
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { Guard([this] { btnSelectAllClick(); }); });
  connect(btnDeselect, &QPushButton::clicked, this, [this] { Guard([this] { btnDeselectClick(); }); });
  connect(btnRestart, &QPushButton::clicked, this, [this] { Guard([this] { btnRestartClick(); }); });
  connect(btnRecover, &QPushButton::clicked, this, [this] { Guard([this] { btnRecoverClick(); }); });
  connect(btnPlay, &QPushButton::clicked, this, [this] { Guard([this] { btnPlayClick(); }); });
  connect(btnStopPlaying, &QPushButton::clicked, this, [this] { btnStopPlayingClick(); });
  connect(lvfileselect, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { btnPlayClick(); }); });
  connect(lvfileselect, &QTreeWidget::currentItemChanged, this, [this] { UpdatePlayButtons(); });
  connect(txtFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  connect(lvfileselect, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Row, int Column) {
    if (Column != 0) return;
    const auto number = Row->data(0, SortRole).toULongLong();
    const bool ticked = Row->checkState(0) == Qt::Checked;
    if (number >= FTicked.size() || static_cast<bool>(FTicked[number]) == ticked) return;
    FTicked[number] = ticked;
    FTickedCount += ticked ? 1 : -1;
    const uint64_t bytes = FFoundFiles[number].FileSize;
    FTickedBytes = ticked ? FTickedBytes + bytes : FTickedBytes - bytes;
    UpdateSummary();
  });
  connect(chkNameByTags, &QCheckBox::toggled, this, [this](bool On) { chkFolders->setEnabled(On); });
  chkFolders->setEnabled(false);
}

void TfrmMain::BuildSaveFilesPage() {
  QWidget* content = AddPage("tsSaveFiles", "Saving Files", &tsSaveFiles, &saSaveFiles);
  auto* page = new QVBoxLayout(content);
  gbRecovering = Group(content, "gbRecovering", "Recovering Please Wait..");
  page->addWidget(gbRecovering);
  auto* column = new QVBoxLayout(gbRecovering);
  column->addWidget(Label(gbRecovering, "Label5", "Progress"));
  pbRecoverProgress = Make<QProgressBar>(gbRecovering, "pbRecoverProgress");
  column->addWidget(pbRecoverProgress);
  lblRecoverSummary = Note(gbRecovering, "lblRecoverSummary");
  lblRecoverSummary->hide();
  column->addWidget(lblRecoverSummary);
  column->addWidget(Label(gbRecovering, "Label6", "Recovered Info"));
  lvRecovering = MakeReportList(gbRecovering, "lvRecovering", {{"File #", 50}, {"File Name", 400}, {"SHA-256", 160}});
  column->addWidget(lvRecovering, 1);
  btnStopRecovery = Button(gbRecovering, "btnStopRecovery", "Stop");
  btnStopRecovery->setToolTip("Stop after the file being written (Esc)");
  btnStopRecovery->setEnabled(false);
  btnOpenFolder = Button(gbRecovering, "btnOpenFolder", "Open Folder");
  btnOpenFolder->setEnabled(false);
  btnBackToFiles = Button(gbRecovering, "btnBackToFiles", "Back to Files");
  btnBackToFiles->setEnabled(false);
  btnMainMenu = Button(gbRecovering, "btnMainMenu", "Main Menu");
  btnMainMenu->setEnabled(false);
  column->addLayout(Row({btnStopRecovery, btnOpenFolder, btnBackToFiles, btnMainMenu}, 2));
  QWidget::setTabOrder(lvRecovering, btnStopRecovery);
  QWidget::setTabOrder(btnStopRecovery, btnOpenFolder);
  QWidget::setTabOrder(btnOpenFolder, btnBackToFiles);
  QWidget::setTabOrder(btnBackToFiles, btnMainMenu);
  connect(btnMainMenu, &QPushButton::clicked, this, [this] { Guard([this] { btnMainMenuClick(); }); });
  connect(btnBackToFiles, &QPushButton::clicked, this, [this] { ShowPage(tsShowFiles); });
  connect(btnOpenFolder, &QPushButton::clicked, this, [this] { Guard([this] { btnOpenFolderClick(); }); });
  connect(btnStopRecovery, &QPushButton::clicked, this, [this] { FStop.Request(TStopLevel::AfterCurrentFile); });
}

void TfrmMain::BuildMenu() {
  menuBar()->setObjectName("MainMenu1");
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("File1");
  OpenDiskImage1 = file->addAction("Open Disk Image...");
  OpenDiskImage1->setObjectName("OpenDiskImage1");
  OpenDiskImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenMapfile1 = file->addAction("Open ddrescue Mapfile...");
  OpenMapfile1->setObjectName("OpenMapfile1");
  file->addSeparator();
  Exit1 = file->addAction("Exit");
  Exit1->setObjectName("Exit1");
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  Help1 = help->addAction("Melodrift Help");
  Help1->setObjectName("MelodriftHelp1");
  Help1->setShortcut(QKeySequence(Qt::Key_F1));
  About1 = help->addAction("About Melodrift");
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
    if (QApplication::activePopupWidget() != nullptr || focusWidget() == txtFilter) return;
    QWidget* page = pcMain->currentWidget();
    QPushButton* main = page == tsSelectDrive ? btnScan
                        : page == tsShowFiles ? btnRecover
                        : page == tsSaveFiles ? btnMainMenu
                                              : nullptr;
    if (main != nullptr && main->isEnabled()) main->click();
  };
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, press);
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (FBusy) FStop.Request(TStopLevel::AfterCurrentFile);
    else if (FPlayer->Playing()) btnStopPlayingClick();
  });
}

void TfrmMain::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& error) {
    dialogs::ShowDefaultError(this, QString::fromLocal8Bit(error.what()));
  }
}

void TfrmMain::FormCreate() {
  // The documents folder, or the home folder where there is none yet.
  QString folder = GetMyDocumentsFolder();
  if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
  txtOutputFolder->setText(folder);
  FillDrives();
}

void TfrmMain::FormDestroy() {
  FPlayer->Stop();
  FScanner.reset();
}

void TfrmMain::ShowPage(QWidget* Page) { pcMain->setCurrentWidget(Page); }

void TfrmMain::FillDrives() {
  TDriveList entries;
  TDriveArray drives;
  TDriveListReport report;
  FDesktopDrives.clear();
  // Not root: the desktop's disk service lists the drives and opens the one
  // chosen, after asking the user. Without it, or as root, the drives are
  // listed and opened here.
  const auto desktop = UseDesktopDisks() ? ListDesktopDrives() : std::nullopt;
  if (desktop) {
    for (const TDesktopDrive& drive : *desktop) {
      entries.AddEntry(DesktopDriveEntry(drive));
      drives.push_back(drive.Device);
      FDesktopDrives[drive.Device] = drive;
    }
  } else {
    FillDriveBox(entries, drives, &report);
  }
  for (const std::string& entry : entries.Entries)
    cbDriveBox->addItem(QIcon(":/melodrift/drive.png"), FromNative(entry));
  FDriveArray = drives;
  // Disk images opened before stay in the list.
  for (const auto& [text, path] : FImages) {
    cbDriveBox->addItem(QIcon(":/melodrift/drive.png"), text);
    FDriveArray.push_back(path);
  }
  cbDriveBox->setCurrentIndex(cbDriveBox->count() > 0 ? 0 : -1);
  // The drives named where they are known, and the way round the rights:
  // a disk image made with rights elsewhere opens without them.
  QStringList refused;
  for (const std::string& device : report.Refused) refused << FromNative(device);
  const QString which = report.NeedRights == 1 ? QString("1 drive") : QString("%1 drives").arg(report.NeedRights);
  lblDriveRights->setText(
      QString("%1%2 could not be opened for lack of rights. To scan %3, start Melodrift as administrator (for "
              "example with sudo) or add yourself to the disk group, then press Refresh; or open an image of it "
              "with File > Open Disk Image.")
          .arg(which)
          .arg(refused.isEmpty() ? QString() : " (" + refused.join(", ") + ")")
          .arg(report.NeedRights == 1 ? "it" : "them"));
  lblDriveRights->setVisible(report.NeedRights > 0);
}

std::unique_ptr<TVolume> TfrmMain::OpenSource(const std::string& Root) const {
  std::unique_ptr<TVolume> volume;
  if (VolumeSeam()) volume = VolumeSeam()(Root);
  else if (const auto desktop = FDesktopDrives.find(Root); desktop != FDesktopDrives.end())
    volume = OpenDesktopDrive(desktop->second);
  else volume = OpenVolume(Root);
  if (const auto map = FMapfiles.find(Root); map != FMapfiles.end())
    volume = std::make_unique<TMappedVolume>(std::move(volume), ReadDdrescueMap(map->second));
  return volume;
}

// The checks before a scan, in the order the user hears of them; a folder
// that does not exist yet may be made.
bool TfrmMain::OutputFolderIsUsable(const std::string& Root) {
  // A folder as a person types it: "~" is the home folder, and a relative
  // path is made whole, so that what is shown is where files go.
  // (A path already whole is left as it was typed.)
  QString folder = txtOutputFolder->text().trimmed();
  const QString typed = QDir::fromNativeSeparators(folder);
  if (typed == "~" || typed.startsWith("~/"))
    folder = QDir::toNativeSeparators(QDir::cleanPath(QDir::homePath() + typed.mid(1)));
  else if (!folder.isEmpty() && QDir::isRelativePath(folder))
    folder = QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
  if (folder != txtOutputFolder->text()) txtOutputFolder->setText(folder);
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
  if (check.Problem == TFolderProblem::OnScannedDrive) {
    dialogs::ShowError(this, SourceDrive);
    return false;
  }
  return true;
}

void TfrmMain::btnScanClick() {
  const int selected = cbDriveBox->currentIndex();
  const bool chosen = selected >= 0 && selected < static_cast<int>(FDriveArray.size());
  const std::string root = chosen ? FDriveArray[static_cast<size_t>(selected)] : std::string();
  if (!OutputFolderIsUsable(root)) return;

  FPlayer->Stop();
  lvFoundFiles->clear();
  lvfileselect->clear();
  lvRecovering->clear();
  FFoundFiles.clear();
  FTicked.clear();
  FTickedCount = FTickedBytes = 0;
  FFoundView->Reset();
  btnShowResults->setEnabled(false);
  lblProgress->clear();
  ShowPage(tsInProgress);
  SetBusy(true);
  FScanner.reset();
  FStop.Reset();
  try {
    FScanner = std::make_unique<TScanHardDisk>(OpenSource(root), *FProgressView, *FFoundView);
  } catch (...) {
    // No scanner, no scan: back to where the user can choose again.
    SetBusy(false);
    ShowPage(tsSelectDrive);
    throw;
  }
  FScannedRoot = root;
  FScanStarted = NowUtc();
  if (FScanner->Buffer().TotalSectors() <= 1) {
    const uint64_t bytes = static_cast<uint64_t>(FScanner->Buffer().TotalSectors()) * FScanner->Buffer().SectorSize();
    FScanner.reset();
    SetBusy(false);
    ShowPage(tsSelectDrive);
    throw std::runtime_error(NoSectorsText(root, bytes));
  }
  txtFilter->clear();  // a new list is shown whole
  FScanner->SetTraceOutput(FTrace ? &std::cout : nullptr);
  FScanner->SetStopRequest(&FStop);
  FScanner->SetMode(chkThorough->isChecked() ? TScanMode::Thorough : TScanMode::Standard);
  FScanner->OnScanFinished = [this](TScanHardDisk& Sender) { ShowFoundFiles(Sender); };
  btnStop->setEnabled(true);
  btnStop->setFocus();
  FScanClock->start();
  FLastLineMs = -1;
  ShowProgressLine(1);
  FScanner->RunScan();
  SetBusy(false);
}

void TfrmMain::ShowProgressLine(int64_t Sector) {
  if (FScanner == nullptr) return;
  const qint64 now = FScanClock->elapsed();
  const bool last = Sector >= FProgressView->Max();
  if (!last && FLastLineMs >= 0 && now - FLastLineMs < ProgressLineEveryMs) return;
  FLastLineMs = now;
  const TScanProgress progress{Sector, FScanner->Buffer().TotalSectors(), FScanner->Buffer().SectorSize(),
                               static_cast<double>(now) / 1000, static_cast<uint64_t>(FFoundView->Rows())};
  lblProgress->setText(QString::fromStdString(ProgressText(progress)));
}

void TfrmMain::btnStopClick() { FStop.Request(TStopLevel::AfterCurrentFile); }

void TfrmMain::ShowFoundFiles(TScanHardDisk& Sender) {
  FFoundView->Flush();  // the last row found, in view
  std::vector<uint64_t> damage;
  for (const TFileFound& found : Sender.GetRecoveredFiles()) damage.push_back(Sender.DamagedSectors(found));
  ShowFoundFiles(Sender.GetRecoveredFiles(), Sender.Buffer().UnreadableSectors(), damage);
  const int64_t total = Sender.Buffer().TotalSectors();
  if (Sender.StoppedRejoining())
    lblScanStopped->setText("The search was stopped while it rejoined split songs: the files found so far are listed.");
  else
    lblScanStopped->setText(
        QString("The scan was stopped at sector %1 of %2 (%3 %): the files found before there are listed.")
            .arg(Sender.StoppedAt())
            .arg(total)
            .arg(total > 0 ? 100.0 * static_cast<double>(Sender.StoppedAt()) / static_cast<double>(total) : 0, 0, 'f', 1));
  lblScanStopped->setVisible(Sender.Stopped());
  btnStop->setEnabled(false);
}

void TfrmMain::ShowFoundFiles(const TRecoveredFiles& Files, uint64_t Unreadable, const std::vector<uint64_t>& Damage) {
  FFoundFiles = Files;
  FTicked.assign(Files.size(), 0);
  FTickedCount = FTickedBytes = 0;
  bool anyDamage = false;
  // The rows go in together, unsorted, and the list scrolls once: row by row,
  // each insert and scroll lays the list out again.
  lvfileselect->setSortingEnabled(false);
  lvfileselect->blockSignals(true);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(FFoundFiles.size()));
  for (uint64_t i = 0; i < FFoundFiles.size(); ++i) {
    const TFileFound& found = FFoundFiles[i];
    const TSelectionRow cells = SelectionRow(i, found);
    auto* row = new TSortableItem();
    for (size_t c = 0; c < SelectionColumnCount; ++c) row->setText(static_cast<int>(c), QString::fromStdString(cells[c]));
    row->setData(ColNumber, SortRole, QVariant::fromValue<qulonglong>(i));
    row->setData(ColSizeKb, SortRole, QVariant::fromValue<qulonglong>(found.FileSize));
    row->setData(ColStart, SortRole, QVariant::fromValue<qlonglong>(found.StartByte));
    row->setData(ColLength, SortRole, found.Duration);
    row->setText(StatusAt, QString::fromStdString(StatusLine(found)));
    const uint64_t damage = i < Damage.size() ? Damage[i] : 0;
    row->setData(DamageAt, SortRole, QVariant::fromValue<qulonglong>(damage));
    if (damage > 0) {
      row->setText(DamageAt, QString::fromStdString(DamageText(damage)));
      anyDamage = true;
    }
    row->setCheckState(0, Qt::Unchecked);
    rows.append(row);
  }
  lvfileselect->addTopLevelItems(rows);
  lvfileselect->blockSignals(false);
  lvfileselect->setColumnHidden(StatusAt, FScanner == nullptr || FScanner->Mode() != TScanMode::Thorough);
  lvfileselect->setColumnHidden(DamageAt, !anyDamage);
  lvfileselect->setSortingEnabled(true);
  FitColumns(lvfileselect, WidestColumn);
  if (!rows.isEmpty()) {
    lvfileselect->setCurrentItem(rows.front());
    lvfileselect->scrollToItem(rows.back());
  }
  ApplyFilter();
  lblUnreadable->setText(QString("%1 sector%2 could not be read and were read as zeros.")
                             .arg(Unreadable)
                             .arg(Unreadable == 1 ? "" : "s"));
  lblUnreadable->setVisible(Unreadable > 0);
  lblScanStopped->hide();
  btnShowResults->setEnabled(true);
  ShowPage(tsShowFiles);
  lvfileselect->setFocus();
}

void TfrmMain::ApplyFilter() {
  const QString text = txtFilter->text().trimmed();
  FShownCount = 0;
  for (int i = 0; i < lvfileselect->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvfileselect->topLevelItem(i);
    bool shown = text.isEmpty();
    for (const int column : {static_cast<int>(ColTitle), static_cast<int>(ColArtist), static_cast<int>(ColAlbum)})
      shown = shown || row->text(column).contains(text, Qt::CaseInsensitive);
    if (row->isHidden() == shown) row->setHidden(!shown);
    FShownCount += shown;
  }
  UpdateSummary();
}

void TfrmMain::UpdateSummary() {
  // The source named, so that a list shown again says what it lists.
  QString text = QString("%1 file%2 found on %3")
                     .arg(FFoundFiles.size())
                     .arg(FFoundFiles.size() == 1 ? "" : "s")
                     .arg(ShownPath(FScannedRoot));
  if (FShownCount != FFoundFiles.size()) text += QString(", %1 shown").arg(FShownCount);
  text += QString(" \u00b7 %1 ticked \u00b7 %2").arg(FTickedCount).arg(MegaBytes(FTickedBytes));
  lblSummary->setText(text);
}

// Select All and Deselect All act on the rows shown (the filter's), all at
// once: row by row, each change would be heard and counted, and a sorted list
// would move each changed row into place, a copy of the whole list per row.
void TfrmMain::TickShownRows(bool Tick) {
  const bool sorted = lvfileselect->isSortingEnabled();
  lvfileselect->setSortingEnabled(false);
  lvfileselect->blockSignals(true);
  for (int i = 0; i < lvfileselect->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvfileselect->topLevelItem(i);
    const auto number = row->data(0, SortRole).toULongLong();
    if (row->isHidden() || number >= FTicked.size() || static_cast<bool>(FTicked[number]) == Tick) continue;
    row->setCheckState(0, Tick ? Qt::Checked : Qt::Unchecked);
    FTicked[number] = Tick;
    FTickedCount += Tick ? 1 : -1;
    FTickedBytes = Tick ? FTickedBytes + FFoundFiles[number].FileSize : FTickedBytes - FFoundFiles[number].FileSize;
  }
  lvfileselect->blockSignals(false);
  lvfileselect->setSortingEnabled(sorted);
  lvfileselect->viewport()->update();
  UpdateSummary();
}

void TfrmMain::btnSelectAllClick() { TickShownRows(true); }

void TfrmMain::btnDeselectClick() { TickShownRows(false); }

uint64_t TfrmMain::CountCheckedFiles() const { return FTickedCount; }

std::vector<uint64_t> TfrmMain::CheckedNumbers() const {
  std::vector<uint64_t> numbers;
  for (uint64_t n = 0; n < FTicked.size(); ++n)
    if (FTicked[n]) numbers.push_back(n);
  return numbers;
}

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

void TfrmMain::RecoverFiles() {
  FPlayer->Stop();
  const std::vector<uint64_t> chosen = CheckedNumbers();
  lvRecovering->clear();
  gbRecovering->setTitle("Recovering Please Wait..");
  lblRecoverSummary->hide();
  for (QPushButton* button : {btnMainMenu, btnBackToFiles, btnOpenFolder}) button->setEnabled(false);
  btnStopRecovery->setEnabled(true);
  pbRecoverProgress->setMinimum(0);
  pbRecoverProgress->setValue(0);
  pbRecoverProgress->setMaximum(static_cast<int>(std::min<uint64_t>(chosen.size(), INT32_MAX)));
  ShowPage(tsSaveFiles);
  btnStopRecovery->setFocus();
  FStop.Reset();
  FRecovering = true;
  SetBusy(true);
  QCoreApplication::processEvents();  // the page shows before the first file

  const std::string folder = Native(txtOutputFolder->text());
  const TRecoveryOptions options{folder, chkNameByTags->isChecked(), chkNameByTags->isChecked() && chkFolders->isChecked()};
  uint64_t failed = 0, damaged = 0;
  auto show = [&](const TRecoveredItem& Item) {
    auto* row = new QTreeWidgetItem(lvRecovering);
    row->setText(0, QString::number(Item.Number));
    QString name = ShownPath(Item.Path);
    if (!Item.Result.Written) {
      name += "  (not written: " + QString::fromLocal8Bit(Item.Result.Error.c_str()) + ")";
      ++failed;
    } else if (Item.Damaged()) {
      name += "  (" + QString::fromStdString(DamageText(Item.Result.DamagedSectors)) + ", written as zeros)";
      ++damaged;
    }
    row->setText(1, name);
    row->setToolTip(1, name);  // the reason in full, however narrow the column
    row->setText(2, QString::fromStdString(Item.Result.Sha256));
    row->setToolTip(2, row->text(2));
    lvRecovering->scrollToItem(row);
    pbRecoverProgress->setValue(pbRecoverProgress->value() + 1);
  };
  // The files are written on a thread of their own, so the window answers
  // every key and click at once (Stop, Escape) while the buttons that would
  // start something else stay off; each file's row is added here as it is
  // done. (The engine's message pump does nothing off this thread.)
  std::vector<TRecoveredItem> items;
  QEventLoop waiting;
  std::thread writer([&] {
    items = ::RecoverFiles(*FScanner, FFoundFiles, chosen, options, [&](const TRecoveredItem& Item) {
      QMetaObject::invokeMethod(this, [&show, Item] { show(Item); }, Qt::QueuedConnection);
    });
    // Behind every row's call, so the rows are all in when the wait ends.
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  writer.join();
  FRecovering = false;
  const bool stopped = items.size() < chosen.size() || FStop.Requested();

  QString reportLine;
  if (chkReport->isChecked()) {
    const TReportRun run{MELODRIFT_VERSION, "melodrift (the window)", FScanStarted, NowUtc(), FScannedRoot,
                         FScanner->Buffer().SectorSize(),
                         static_cast<uint64_t>(FScanner->Buffer().TotalSectors()) * FScanner->Buffer().SectorSize(),
                         FScanner->Buffer().UnreadableSectors(), folder};
    const TSaveResult report =
        WriteReportFile(Utf8Of(PathOf(folder) / "report.xml"), DfxmlReport(run, FFoundFiles, items));
    reportLine = report.Written ? " The report is " + ShownPath(report.Path) + "."
                                : " The report could not be written: " + QString::fromLocal8Bit(report.Error.c_str()) + ".";
  }
  const uint64_t written = items.size() - failed;
  QString summary = QString("%1 of %2 files written into %3").arg(written).arg(chosen.size()).arg(ShownPath(txtOutputFolder->text()));
  if (damaged > 0) summary += QString(", %1 of them damaged").arg(damaged);
  summary += failed > 0 ? QString("; %1 could not be written.").arg(failed) : QString(".");
  if (stopped) summary += QString(" Stopped: %1 not begun.").arg(chosen.size() - items.size());
  lblRecoverSummary->setText(summary + reportLine);
  lblRecoverSummary->show();
  gbRecovering->setTitle(stopped ? "Recovery Stopped" : "Recovery Finished");
  btnStopRecovery->setEnabled(false);
  for (QPushButton* button : {btnMainMenu, btnBackToFiles, btnOpenFolder}) button->setEnabled(true);
  FitColumns(lvRecovering, 600);
  btnMainMenu->setFocus();
  if (failed > 0 && !FCloseRequested)
    dialogs::ShowError(this, QString("%1 of %2 files could not be written; see the list for the reasons.")
                                 .arg(failed)
                                 .arg(chosen.size()));
  else if (damaged > 0 && !FCloseRequested)
    dialogs::ShowError(this, QString("%1 of %2 files are damaged: some of their sectors could not be read and were "
                                     "written as zeros; see the list.")
                                 .arg(damaged)
                                 .arg(chosen.size()));
  SetBusy(false);
}

void TfrmMain::btnRestartClick() { ShowPage(tsSelectDrive); }

void TfrmMain::btnMainMenuClick() { ShowPage(tsSelectDrive); }

void TfrmMain::btnShowResultsClick() {
  if (FScanner == nullptr) return;
  ShowPage(tsShowFiles);
  lvfileselect->setFocus();
}

void TfrmMain::btnOpenFolderClick() {
  if (!dialogs::OpenUrl(QUrl::fromLocalFile(txtOutputFolder->text())))
    throw std::runtime_error("Cannot open the folder " + Native(txtOutputFolder->text()));
}

void TfrmMain::btnRefreshClick() {
  cbDriveBox->clear();
  FDriveArray.clear();
  FillDrives();
}

void TfrmMain::btnBrowseClick() {
  const QString folder = BrowseForFolder("Select Recovered Files Location", txtOutputFolder->text(), true);
  if (!folder.isEmpty()) txtOutputFolder->setText(folder);
}

void TfrmMain::OpenDiskImage1Click() {
  const QString image = dialogs::ChooseImageFile(this);
  if (image.isEmpty()) return;
  const QString text = image + " [Disk Image]";
  const std::string path = Native(image);
  if (std::none_of(FImages.begin(), FImages.end(), [&](const auto& Entry) { return Entry.second == path; })) {
    FImages.emplace_back(text, path);
    cbDriveBox->addItem(QIcon(":/melodrift/drive.png"), text);
    FDriveArray.push_back(path);
  }
  cbDriveBox->setCurrentIndex(static_cast<int>(
      std::find(FDriveArray.begin(), FDriveArray.end(), path) - FDriveArray.begin()));
  // ddrescue's mapfile, where one lies beside the image under a usual name.
  for (const char* suffix : {".map", ".mapfile", ".log"}) {
    for (const QString& candidate : {image + suffix, QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName() + suffix}) {
      if (!QFileInfo(candidate).isFile() || FMapfiles.count(path) > 0) continue;
      if (dialogs::Ask(this, "ddrescue Mapfile",
                       "Use the ddrescue mapfile " + candidate + " for this image? Songs over the areas it could "
                       "not read are then marked damaged."))
        FMapfiles[path] = Native(candidate);
    }
  }
}

// Attaches a ddrescue mapfile to the disk image chosen in the drive box.
void TfrmMain::OpenMapfile1Click() {
  const int selected = cbDriveBox->currentIndex();
  const std::string path = selected >= 0 && selected < static_cast<int>(FDriveArray.size())
                               ? FDriveArray[static_cast<size_t>(selected)]
                               : std::string();
  if (std::none_of(FImages.begin(), FImages.end(), [&](const auto& Entry) { return Entry.second == path; })) {
    dialogs::ShowError(this, "Choose a disk image in the drive box first (File > Open Disk Image...): a mapfile "
                             "belongs to the image ddrescue made.");
    return;
  }
  const QString map = dialogs::ChooseMapfile(this, FromNative(path));
  if (map.isEmpty()) return;
  ReadDdrescueMap(Native(map));  // a malformed map is refused now, with its line
  FMapfiles[path] = Native(map);
}

void TfrmMain::Help1Click() {
  const QString page = HelpPagePath();
  if (page.isEmpty() || !dialogs::OpenUrl(QUrl::fromLocalFile(page)))
    throw std::runtime_error("Cannot open the help page" + (page.isEmpty() ? std::string() : " " + Native(page)));
}

void TfrmMain::About1Click() { dialogs::ShowInformation(this, "About Melodrift", AboutText()); }

void TfrmMain::btnPlayClick() {
  QTreeWidgetItem* row = lvfileselect->currentItem();
  if (row == nullptr || FScanner == nullptr || FBusy || !FPlayer->Available()) return;
  const TFileFound& found = FFoundFiles.at(row->data(0, SortRole).toULongLong());
  const std::vector<uint8_t> bytes = FScanner->ReadFoundFile(found, LargestPlayable);
  if (bytes.empty()) throw std::runtime_error("This file is too long to be played before it is recovered");
  FPlayer->Play(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                QString::fromStdString(found.FileType.Extension).toLower());
  UpdatePlayButtons();
}

void TfrmMain::btnStopPlayingClick() {
  FPlayer->Stop();
  UpdatePlayButtons();
}

void TfrmMain::UpdatePlayButtons() {
  btnPlay->setEnabled(!FBusy && lvfileselect->currentItem() != nullptr);
  btnStopPlaying->setEnabled(FPlayer->Playing());
}

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::SetBusy(bool Busy) {
  FBusy = Busy;
  OpenDiskImage1->setEnabled(!Busy);
  OpenMapfile1->setEnabled(!Busy);
  UpdatePlayButtons();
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
    Event->accept();
    return;
  }
  Event->ignore();
  if (FCloseRequested) return;
  const bool quit = FRecovering ? dialogs::Ask(this, "Melodrift",
                                               "Files are being written. Stop after the file being written, and quit?")
                                : dialogs::Ask(this, "Melodrift", "A scan is running. Stop it and quit?");
  if (!quit) return;
  FCloseRequested = true;
  FStop.Request(TStopLevel::AfterCurrentFile);
}
