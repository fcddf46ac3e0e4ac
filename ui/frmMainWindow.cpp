#include "frmMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <array>

#include "Dialogs.h"
#include "FolderChooser.h"
#include "MessagePump.h"
#include "Recovery.h"
#include "RowText.h"

#ifndef MELODRIFT_HELP_PAGE
#define MELODRIFT_HELP_PAGE "docs/help.html"
#endif

namespace {

const char* const CannotWrite = "Cannot Write To Output Folder ,Please Select A Writeable Folder";
const char* const NoDrive = "Please Select A Memory Stick";
const char* const SourceDrive = "You Cannot Use The Source Drive As Recovered Folder, Please Select Another Drive";
const char* const NothingTicked = "Please Select At Least One File To Recover";

template <typename T>
T* Make(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  auto* widget = new T(Parent);  // owned by its parent
  widget->setObjectName(Name);
  widget->setGeometry(Left, Top, Width, Height);
  return widget;
}

QLabel* Label(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width, int Height) {
  QLabel* label = Make<QLabel>(Parent, Name, Left, Top, Width, Height);
  label->setText(Text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->adjustSize();  // as wide as its text needs in the font at hand
  return label;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width,
                    int Height) {
  QPushButton* button = Make<QPushButton>(Parent, Name, Left, Top, Width, Height);
  button->setText(Text);
  return button;
}

QGroupBox* Group(QWidget* Parent, const char* Name, const QString& Title, int Left, int Top, int Width, int Height) {
  QGroupBox* group = Make<QGroupBox>(Parent, Name, Left, Top, Width, Height);
  group->setTitle(Title);
  return group;
}

// A list view in report style with grid lines and fixed columns.
QTreeWidget* ReportList(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                        const std::vector<std::pair<QString, int>>& Columns) {
  QTreeWidget* list = Make<QTreeWidget>(Parent, Name, Left, Top, Width, Height);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setColumnCount(static_cast<int>(Columns.size()));
  QStringList titles;
  for (const auto& column : Columns) titles << column.first;
  list->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(Columns.size()); ++i) list->setColumnWidth(i, Columns[i].second);
  list->header()->setStretchLastSection(false);
  list->setStyleSheet("QTreeView::item { border-right: 1px solid #d4d4d4; border-bottom: 1px solid #d4d4d4; }");
  return list;
}

std::string Native(const QString& Text) { return Text.toLocal8Bit().toStdString(); }

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName("frmMain");
  setWindowTitle("Melodrift 4.0");
  setWindowIcon(QIcon(":/melodrift/window-icon.png"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(548, 533);

  pcMain = Make<QTabWidget>(client, "pcMain", 16, 8, 513, 505);
  pcMain->tabBar()->hide();
  BuildSelectDrivePage();
  BuildProgressPage();
  BuildShowFilesPage();
  BuildSaveFilesPage();
  BuildMenu();
  pcMain->setCurrentWidget(tsSelectDrive);

  FProgressView = std::make_unique<TQtProgressBar>(*pbProgress);
  FFoundView = std::make_unique<TQtFoundList>(*lvFoundFiles);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  Guard([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() { FormDestroy(); }

std::function<std::unique_ptr<TVolume>(const std::string& Root)>& TfrmMain::VolumeSeam() {
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)> seam;
  return seam;
}

void TfrmMain::BuildSelectDrivePage() {
  tsSelectDrive = new QWidget();
  tsSelectDrive->setObjectName("tsSelectDrive");
  pcMain->addTab(tsSelectDrive, "Select Drive");
  QGroupBox* group = Group(tsSelectDrive, "gbSelectDrive", "Melodrift", 8, 8, 489, 481);
  QLabel* logo = Make<QLabel>(group, "imgLogo", 16, 24, 460, 178);
  logo->setPixmap(QPixmap(":/melodrift/logo.jpg"));
  Label(group, "Label3", "DriveTo Scan", 56, 232, 79, 13);
  cbDriveBox = Make<QComboBox>(group, "cbDriveBox", 64, 248, 281, 22);
  cbDriveBox->setEditable(false);
  cbDriveBox->setMaxVisibleItems(8);
  cbDriveBox->setIconSize(QSize(16, 16));
  btnRefresh = Button(group, "btnRefresh", "Refresh", 352, 248, 75, 21);
  lblDriveRights = Make<QLabel>(group, "lblDriveRights", 64, 271, 400, 15);
  lblDriveRights->hide();
  Label(group, "Label4", "Recovered Files Destination Folder", 56, 288, 200, 13);
  txtOutputFolder = Make<QLineEdit>(group, "txtOutputFolder", 64, 304, 281, 21);
  btnBrowse = Button(group, "btnBrowse", "Browse", 352, 304, 75, 21);
  btnScan = Button(group, "btnScan", "Start Scan", 384, 360, 75, 21);
  QWidget::setTabOrder(btnScan, btnRefresh);
  QWidget::setTabOrder(btnRefresh, txtOutputFolder);
  QWidget::setTabOrder(txtOutputFolder, btnBrowse);
  QWidget::setTabOrder(btnBrowse, cbDriveBox);
  connect(btnScan, &QPushButton::clicked, this, [this] { Guard([this] { btnScanClick(); }); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { Guard([this] { btnRefreshClick(); }); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { Guard([this] { btnBrowseClick(); }); });
}

void TfrmMain::BuildProgressPage() {
  tsInProgress = new QWidget();
  tsInProgress->setObjectName("tsInProgress");
  pcMain->addTab(tsInProgress, "Process Drive");
  QGroupBox* group = Group(tsInProgress, "gbScan", "Scan In  Progress, Please Wait...", 8, 8, 489, 481);
  Label(group, "Label1", "Progress", 8, 32, 50, 13);
  pbProgress = Make<QProgressBar>(group, "pbProgress", 16, 56, 457, 17);
  pbProgress->setTextVisible(false);
  Label(group, "Label2", "Found Files", 8, 88, 66, 13);
  lvFoundFiles = ReportList(group, "lvFoundFiles", 16, 104, 457, 361,
                            {{"File Number", 75}, {"File Type", 300}, {"File Size (kb)", 100}, {"Start Byte", 50}});
}

void TfrmMain::BuildShowFilesPage() {
  tsShowFiles = new QWidget();
  tsShowFiles->setObjectName("tsShowFiles");
  pcMain->addTab(tsShowFiles, "Show Files");
  QGroupBox* files = Group(tsShowFiles, "gbShowFiles", "Select Files To Recover", 8, 8, 489, 417);
  const std::array<int, SelectionColumnCount> widths{65, 150, 150, 150, 150, 100, 50, 60};
  std::vector<std::pair<QString, int>> columns;
  for (size_t c = 0; c < SelectionColumnCount; ++c)
    columns.emplace_back(QString::fromStdString(SelectionColumns[c]), widths[c]);
  columns.emplace_back(DamageColumn, 180);  // shown only when a file is damaged
  lvfileselect = ReportList(files, "lvfileselect", 16, 24, 473, 385, columns);
  QGroupBox* quick = Group(tsShowFiles, "gbQuickSelect", "Quick Select", 8, 432, 177, 57);
  btnSelectAll = Button(quick, "btnSelectAll", "Select All", 8, 16, 75, 25);
  btnDeselect = Button(quick, "btnDeselect", "Deselect All", 88, 16, 75, 25);
  lblUnreadable = Make<QLabel>(tsShowFiles, "lblUnreadable", 192, 432, 130, 57);
  lblUnreadable->setWordWrap(true);
  lblUnreadable->hide();
  btnRestart = Button(tsShowFiles, "btnRestart", "Restart", 328, 448, 75, 25);
  btnRecover = Button(tsShowFiles, "btnRecover", "Recover", 408, 448, 75, 25);
  QWidget::setTabOrder(lvfileselect, btnRecover);
  QWidget::setTabOrder(btnRecover, btnRestart);
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { Guard([this] { btnSelectAllClick(); }); });
  connect(btnDeselect, &QPushButton::clicked, this, [this] { Guard([this] { btnDeselectClick(); }); });
  connect(btnRestart, &QPushButton::clicked, this, [this] { Guard([this] { btnRestartClick(); }); });
  connect(btnRecover, &QPushButton::clicked, this, [this] { Guard([this] { btnRecoverClick(); }); });
}

void TfrmMain::BuildSaveFilesPage() {
  tsSaveFiles = new QWidget();
  tsSaveFiles->setObjectName("tsSaveFiles");
  pcMain->addTab(tsSaveFiles, "Saving Files");
  QGroupBox* group = Group(tsSaveFiles, "gbRecovering", "Recovering Please Wait..", 8, 8, 489, 481);
  Label(group, "Label5", "Progress", 8, 32, 50, 13);
  pbRecoverProgress = Make<QProgressBar>(group, "pbRecoverProgress", 16, 48, 457, 17);
  Label(group, "Label6", "Recovered Info", 8, 80, 89, 13);
  lvRecovering = ReportList(group, "lvRecovering", 16, 96, 457, 337, {{"File #", 50}, {"File Name", 400}});
  btnMainMenu = Button(group, "btnMainMenu", "Main Menu", 400, 448, 75, 25);
  btnMainMenu->setEnabled(false);
  connect(btnMainMenu, &QPushButton::clicked, this, [this] { Guard([this] { btnMainMenuClick(); }); });
}

void TfrmMain::BuildMenu() {
  menuBar()->setObjectName("MainMenu1");
  QMenu* file = menuBar()->addMenu("File");
  file->setObjectName("File1");
  OpenDiskImage1 = file->addAction("Open Disk Image...");
  OpenDiskImage1->setObjectName("OpenDiskImage1");
  Exit1 = file->addAction("Exit");
  Exit1->setObjectName("Exit1");
  QMenu* help = menuBar()->addMenu("Help");
  help->setObjectName("Help1");
  Help1 = help->addAction("Melodrift Help");
  Help1->setObjectName("MelodriftHelp1");
  Help1->setShortcut(QKeySequence(Qt::Key_F1));
  connect(OpenDiskImage1, &QAction::triggered, this, [this] { Guard([this] { OpenDiskImage1Click(); }); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(Help1, &QAction::triggered, this, [this] { Guard([this] { Help1Click(); }); });
}

void TfrmMain::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& error) {
    dialogs::ShowDefaultError(this, QString::fromLocal8Bit(error.what()));
  }
}

void TfrmMain::FormCreate() {
  txtOutputFolder->setText(GetMyDocumentsFolder());
  FillDrives();
}

void TfrmMain::FormDestroy() { FScanner.reset(); }

void TfrmMain::FillDrives() {
  TDriveList entries;
  TDriveArray drives;
  TDriveListReport report;
  FillDriveBox(entries, drives, &report);
  for (const std::string& entry : entries.Entries)
    cbDriveBox->addItem(QIcon(":/melodrift/drive.png"), QString::fromLocal8Bit(entry.c_str()));
  FDriveArray = drives;
  cbDriveBox->setCurrentIndex(cbDriveBox->count() > 0 ? 0 : -1);
  lblDriveRights->setText(report.NeedRights == 1 ? QString("1 drive needs administrator rights to be read.")
                                                : QString("%1 drives need administrator rights to be read.")
                                                      .arg(report.NeedRights));
  lblDriveRights->setVisible(report.NeedRights > 0);
}

void TfrmMain::btnScanClick() {
  const QString folder = txtOutputFolder->text();
  const int selected = cbDriveBox->currentIndex();
  const bool chosen = selected >= 0 && selected < static_cast<int>(FDriveArray.size());
  const std::string root = chosen ? FDriveArray[static_cast<size_t>(selected)] : std::string();
  const TFolderCheck check = CheckOutputFolder(Native(folder), root);
  if (check.Problem == TFolderProblem::NotWritable) {
    dialogs::ShowError(this, CannotWrite);
    return;
  }
  if (!chosen) {
    dialogs::ShowError(this, NoDrive);
    return;
  }
  if (check.Problem == TFolderProblem::OnScannedDrive) {
    dialogs::ShowError(this, SourceDrive);
    return;
  }

  lvFoundFiles->clear();
  lvfileselect->clear();
  lvRecovering->clear();
  pcMain->setCurrentWidget(tsInProgress);
  SetBusy(true);
  FScanner.reset();
  try {
    FScanner = VolumeSeam() ? std::make_unique<TScanHardDisk>(VolumeSeam()(root), *FProgressView, *FFoundView)
                            : std::make_unique<TScanHardDisk>(root, *FProgressView, *FFoundView);
  } catch (...) {
    // No scanner, no scan: back to where the user can choose again.
    SetBusy(false);
    pcMain->setCurrentWidget(tsSelectDrive);
    throw;
  }
  FStop.Reset();
  FScanner->SetStopRequest(&FStop);
  FScanner->OnScanFinished = [this](TScanHardDisk& Sender) { ShowFoundFiles(Sender); };
  FScanner->RunScan();
  SetBusy(false);
}

void TfrmMain::ShowFoundFiles(TScanHardDisk& Sender) {
  FFoundView->Flush();  // the last row found, in view
  std::vector<uint64_t> damage;
  for (const TFileFound& found : Sender.GetRecoveredFiles()) damage.push_back(Sender.DamagedSectors(found));
  ShowFoundFiles(Sender.GetRecoveredFiles(), Sender.Buffer().UnreadableSectors(), damage);
}

void TfrmMain::ShowFoundFiles(const TRecoveredFiles& Files, uint64_t Unreadable, const std::vector<uint64_t>& Damage) {
  FFoundFiles = Files;
  bool anyDamage = false;
  // The rows go in together and the list scrolls once to the last: row by
  // row, each scroll lays the list out again, which grows with the square of
  // the number of files.
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(FFoundFiles.size()));
  for (uint64_t i = 0; i < FFoundFiles.size(); ++i) {
    const TSelectionRow cells = SelectionRow(i, FFoundFiles[i]);
    auto* row = new QTreeWidgetItem();
    for (size_t c = 0; c < SelectionColumnCount; ++c) row->setText(static_cast<int>(c), QString::fromStdString(cells[c]));
    if (i < Damage.size() && Damage[i] > 0) {
      row->setText(static_cast<int>(SelectionColumnCount), QString::fromStdString(DamageText(Damage[i])));
      anyDamage = true;
    }
    row->setCheckState(0, Qt::Unchecked);
    rows.append(row);
  }
  lvfileselect->addTopLevelItems(rows);
  lvfileselect->setColumnHidden(static_cast<int>(SelectionColumnCount), !anyDamage);
  if (!rows.isEmpty()) lvfileselect->scrollToItem(rows.back());
  lblUnreadable->setText(QString("%1 sector%2 could not be read and were read as zeros.")
                             .arg(Unreadable)
                             .arg(Unreadable == 1 ? "" : "s"));
  lblUnreadable->setVisible(Unreadable > 0);
  pcMain->setCurrentWidget(tsShowFiles);
}

void TfrmMain::btnSelectAllClick() {
  for (int i = 0; i < lvfileselect->topLevelItemCount() && static_cast<uint64_t>(i) < FFoundFiles.size(); ++i)
    lvfileselect->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TfrmMain::btnDeselectClick() {
  for (int i = 0; i < lvfileselect->topLevelItemCount() && static_cast<uint64_t>(i) < FFoundFiles.size(); ++i)
    lvfileselect->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

uint64_t TfrmMain::CountCheckedFiles() const {
  uint64_t count = 0;
  for (int i = 0; i < lvfileselect->topLevelItemCount(); ++i)
    count += lvfileselect->topLevelItem(i)->checkState(0) == Qt::Checked;
  return count;
}

void TfrmMain::btnRecoverClick() {
  if (CountCheckedFiles() == 0) {
    dialogs::ShowError(this, NothingTicked);
    return;
  }
  RecoverFiles();
}

void TfrmMain::RecoverFiles() {
  btnMainMenu->setEnabled(false);
  std::vector<uint64_t> chosen;
  for (int n = 0; n < lvfileselect->topLevelItemCount(); ++n)
    if (lvfileselect->topLevelItem(n)->checkState(0) == Qt::Checked) chosen.push_back(static_cast<uint64_t>(n));
  pbRecoverProgress->setMinimum(0);
  pbRecoverProgress->setValue(0);
  pbRecoverProgress->setMaximum(static_cast<int>(std::min<uint64_t>(chosen.size(), INT32_MAX)));
  pcMain->setCurrentWidget(tsSaveFiles);
  FStop.Reset();
  FRecovering = true;
  SetBusy(true);
  QCoreApplication::processEvents();  // the page shows before the first file

  uint64_t failed = 0, damaged = 0;
  auto show = [&](const TRecoveredItem& Item) {
    auto* row = new QTreeWidgetItem(lvRecovering);
    row->setText(0, QString::number(Item.Number));
    QString name = QString::fromLocal8Bit(Item.Path.c_str());
    if (!Item.Result.Written) {
      name += "  (not written: " + QString::fromLocal8Bit(Item.Result.Error.c_str()) + ")";
      ++failed;
    } else if (Item.Damaged()) {
      name += "  (" + QString::fromStdString(DamageText(Item.Result.DamagedSectors)) + ", written as zeros)";
      ++damaged;
    }
    row->setText(1, name);
    lvRecovering->scrollToItem(row);
    pbRecoverProgress->setValue(pbRecoverProgress->value() + 1);
  };
  ::RecoverFiles(*FScanner, FFoundFiles, chosen, TRecoveryOptions{Native(txtOutputFolder->text())}, show);
  FRecovering = false;
  btnMainMenu->setEnabled(true);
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

void TfrmMain::btnRestartClick() { pcMain->setCurrentWidget(tsSelectDrive); }

void TfrmMain::btnMainMenuClick() { pcMain->setCurrentWidget(tsSelectDrive); }

void TfrmMain::btnRefreshClick() {
  cbDriveBox->clear();
  FDriveArray.clear();
  FillDrives();
}

void TfrmMain::btnBrowseClick() {
  const QString folder = BrowseForFolder("Select Recovered Files Location", QString(), true);
  if (!folder.isEmpty()) txtOutputFolder->setText(folder);
}

void TfrmMain::OpenDiskImage1Click() {
  const QString image = dialogs::ChooseImageFile(this);
  if (image.isEmpty()) return;
  cbDriveBox->addItem(QIcon(":/melodrift/drive.png"), image + " [Disk Image]");
  FDriveArray.push_back(Native(image));
  cbDriveBox->setCurrentIndex(cbDriveBox->count() - 1);
}

void TfrmMain::Help1Click() {
  const QUrl page = QUrl::fromUserInput(MELODRIFT_HELP_PAGE, QCoreApplication::applicationDirPath());
  if (!QDesktopServices::openUrl(page)) throw std::runtime_error("Cannot open the help page " + page.toString().toStdString());
}

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::SetBusy(bool Busy) {
  FBusy = Busy;
  OpenDiskImage1->setEnabled(!Busy);
  if (!Busy && FCloseRequested) {
    FCloseRequested = false;
    close();
  }
}

// A close asked for during a scan is carried out when it ends; during a
// recovery, when the file being written is finished.
void TfrmMain::closeEvent(QCloseEvent* Event) {
  if (FBusy) {
    FCloseRequested = true;
    if (FRecovering) FStop.Request(TStopLevel::AfterCurrentFile);
    Event->ignore();
    return;
  }
  Event->accept();
}
