/*
 * Lets the user choose what to scan and where the results go, and opens the chosen source.
 * FillDrives and AddImage keep the combo box and FDriveArray in step, so that the index of an
 * entry is also the index of its root, which SelectedRoot returns. OpenSource then uses that root
 * as the key to decide how the volume is opened and whether a mapfile is laid over it. Images and
 * mapfiles outlast a refresh, while the drives are listed anew.
 */
#include "SelectDrivePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "DdrescueMap.h"
#include "Elevation.h"
#include "OpenVolume.h"
#include "PageParts.h"

namespace {

QIcon DriveIcon() { return QIcon(":/melodrift/drive.png"); }

// Why drives are missing from the list, and the ways round it: more rights,
// or a disk image made elsewhere, which opens without them.
QString RightsNote(const TDriveListReport& Report, bool CanRestart) {
  // For two refused devices, sda and sdb, the note begins "2 drives (sda, sdb) could not be
  // opened"; when no device is named, the brackets are left out too.
  QStringList refused;
  for (const std::string& device : Report.Refused) refused << FromNative(device);
  const QString which = Report.NeedRights == 1 ? QString("1 drive") : QString("%1 drives").arg(Report.NeedRights);
  const QString named = refused.isEmpty() ? QString() : " (" + refused.join(", ") + ")";
  const QString them = Report.NeedRights == 1 ? "it" : "them";
  if (CanRestart)
    return QString("%1%2 could not be opened without administrator rights. To scan %3, press Restart as "
                   "Administrator; or open an image of %3 with File > Open Disk Image.")
        .arg(which, named, them);
  // The values go in through a single arg call, which fills the places in one pass, so a percent
  // sign in a device name is not taken for another placeholder.
  return QString("%1%2 could not be opened for lack of rights. To scan %3, start Melodrift as administrator (for "
                 "example with sudo) or add yourself to the disk group, then press Refresh; or open an image of it "
                 "with File > Open Disk Image.")
      .arg(which, named, them);
}

}  // namespace

// The function is static and handed out by reference, so a caller installs a replacement by
// assigning to the result. It then holds for all pages until it is assigned again; while it is
// empty it tests false and OpenSource takes the usual way.
std::function<std::unique_ptr<TVolume>(const std::string& Root)>& TSelectDrivePage::VolumeSeam() {
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)> seam;
  return seam;
}

std::function<void(IDriveBox& Box, TDriveArray& Drives, TDriveListReport& Report)>& TSelectDrivePage::DriveListSeam() {
  static std::function<void(IDriveBox& Box, TDriveArray& Drives, TDriveListReport& Report)> seam;
  return seam;
}

TSelectDrivePage::TSelectDrivePage(QWidget* Parent) : QWidget(Parent) {
  QWidget* content = ScrollingPage(this, "tsSelectDrive");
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
  cbDriveBox = Make<QComboBox>(group, "cbDriveBox");
  cbDriveBox->setEditable(false);
  cbDriveBox->setMaxVisibleItems(8);
  cbDriveBox->setIconSize(QSize(16, 16));
  // The width comes from the 16 characters set below, not from the longest entry, so a long image
  // path cannot force the page wider.
  cbDriveBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbDriveBox->setMinimumContentsLength(16);
  cbDriveBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fields->addWidget(Caption(group, "Label3", "&DriveTo Scan", cbDriveBox));
  btnRefresh = Button(group, "btnRefresh", "&Refresh");
  fields->addLayout(Row({cbDriveBox, btnRefresh}));
  lblDriveRights = Note(group, "lblDriveRights");
  // Hidden until FillDrives finds a drive that needs more rights; the restart button below
  // likewise.
  lblDriveRights->hide();
  fields->addWidget(lblDriveRights);
  btnElevate = Button(group, "btnElevate", "Restart as &Administrator");
  btnElevate->setToolTip("Start Melodrift again with the rights to read every drive");
  btnElevate->hide();
  fields->addWidget(btnElevate, 0, Qt::AlignLeft);
  fields->addSpacing(8);
  txtOutputFolder = Make<QLineEdit>(group, "txtOutputFolder");
  txtOutputFolder->setPlaceholderText("A folder; a relative path or ~ starts at your home folder");
  txtOutputFolder->setToolTip("Where the recovered files are written. A relative path, or one starting with ~, is "
                              "taken from your home folder (" + ShownPath(QDir::homePath()) + ").");
  fields->addWidget(Caption(group, "Label4", "Recovered Files D&estination Folder", txtOutputFolder));
  btnBrowse = Button(group, "btnBrowse", "&Browse");
  fields->addLayout(Row({txtOutputFolder, btnBrowse}));
  fields->addSpacing(8);
  chkThorough = Make<QCheckBox>(group, "chkThorough");
  chkThorough->setText("&Thorough search");
  chkThorough->setToolTip("Also finds songs behind ID3v2 tags, short songs, songs with tags behind them, MPEG-4 audio "
                          "of any brand, FLAC, Ogg, WAV and WMA, and songs split in pieces, rejoined. Slower.");
  fields->addWidget(chkThorough);
  column->addLayout(fields);
  column->addStretch(1);
  btnShowResults = Button(group, "btnShowResults", "Show &Last Results");
  btnShowResults->setEnabled(false);
  btnScan = Button(group, "btnScan", "&Start Scan");
  column->addLayout(Row({btnShowResults, btnScan}, 1));

  // Screen order: the drive, its refresh, the folder, its browse, then the buttons.
  TabOrder({cbDriveBox, btnRefresh, btnElevate, txtOutputFolder, btnBrowse, chkThorough, btnShowResults, btnScan});
}

void TSelectDrivePage::FillDrives() {
  cbDriveBox->clear();
  // Emptied together with the box: OpenSource looks here before it tries OpenVolume, so an entry
  // left from an earlier listing would send a drive now listed directly back to the disk service.
  FDesktopDrives.clear();
  TDriveList entries;
  TDriveArray drives;
  TDriveListReport report;
  // Not root: the desktop's disk service lists the drives and opens the one
  // chosen, after asking the user. Without it, or as root, the drives are
  // listed and opened here.
  if (DriveListSeam()) {
    // The seam comes first. After it, an empty list from the disk service still counts as an
    // answer; the drives are listed directly just when the service gives no list at all.
    DriveListSeam()(entries, drives, report);
  } else if (const auto desktop = UseDesktopDisks() ? ListDesktopDrives() : std::nullopt; desktop) {
    for (const TDesktopDrive& drive : *desktop) {
      // Entry and device are added as a pair, which keeps the position in the box equal to the
      // position in the drive array.
      entries.AddEntry(DesktopDriveEntry(drive));
      drives.push_back(drive.Device);
      FDesktopDrives[drive.Device] = drive;
    }
  } else {
    FillDriveBox(entries, drives, &report);
  }
  for (const std::string& entry : entries.Entries) cbDriveBox->addItem(DriveIcon(), FromNative(entry));
  FDriveArray = drives;
  // Images follow the drives in both lists, so with two drives the first image is at index 2 in
  // each.
  for (const auto& [text, path] : FImages) {
    cbDriveBox->addItem(DriveIcon(), text);
    FDriveArray.push_back(path);
  }
  // The choice goes back to the first entry, whatever was chosen before the refresh; an empty box
  // gets -1, which SelectedRoot turns into an empty string.
  cbDriveBox->setCurrentIndex(cbDriveBox->count() > 0 ? 0 : -1);
  // One flag decides both the wording and the button, so the note mentions the restart button just
  // when it is there to press.
  const bool canRestart = report.NeedRights > 0 && elevation::Available();
  lblDriveRights->setText(RightsNote(report, canRestart));
  lblDriveRights->setVisible(report.NeedRights > 0);
  btnElevate->setVisible(canRestart);
}

std::string TSelectDrivePage::SelectedRoot() const {
  const int selected = cbDriveBox->currentIndex();
  // The index is checked against the array because the box gives -1 when nothing is chosen.
  return selected >= 0 && selected < static_cast<int>(FDriveArray.size()) ? FDriveArray[static_cast<size_t>(selected)]
                                                                          : std::string();
}

bool TSelectDrivePage::IsImage(const std::string& Root) const {
  // Paths are compared as exact text, so the same image reached by another spelling counts as a
  // different one.
  return std::any_of(FImages.begin(), FImages.end(), [&](const auto& Entry) { return Entry.second == Root; });
}

std::string TSelectDrivePage::AddImage(const QString& Image) {
  const std::string path = Native(Image);
  if (!IsImage(path)) {
    const QString text = Image + " [Disk Image]";
    FImages.emplace_back(text, path);
    cbDriveBox->addItem(DriveIcon(), text);
    FDriveArray.push_back(path);
  }
  // The path is in the array by now, either just added or put there earlier, so the search finds
  // it. With two drives and one image listed, adding that image again appends nothing and chooses
  // index 2.
  cbDriveBox->setCurrentIndex(
      static_cast<int>(std::find(FDriveArray.begin(), FDriveArray.end(), path) - FDriveArray.begin()));
  return path;
}

std::unique_ptr<TVolume> TSelectDrivePage::OpenSource(const std::string& Root) const {
  std::unique_ptr<TVolume> volume;
  // The order matters: the seam replaces every other way, then a root the disk service listed is
  // opened through that service, and the rest, images among them, go to OpenVolume.
  if (VolumeSeam()) volume = VolumeSeam()(Root);
  else if (const auto desktop = FDesktopDrives.find(Root); desktop != FDesktopDrives.end())
    volume = OpenDesktopDrive(desktop->second);
  else volume = OpenVolume(Root);
  // The mapped volume takes over the one just opened and stands in its place. The mapfile is found
  // by the exact root string, so SetMapfile has to be given the same path that AddImage returned.
  if (const auto map = FMapfiles.find(Root); map != FMapfiles.end())
    volume = std::make_unique<TMappedVolume>(std::move(volume), ReadDdrescueMap(map->second));
  return volume;
}

QString TSelectDrivePage::TakeOutputFolder() {
  // With /home/me as home, "~/Music" becomes /home/me/Music, and "songs/../out" becomes
  // /home/me/out. "~other" is not read as another user's home but as a relative name, giving
  // /home/me/~other. An empty field stays empty, and an absolute path is only trimmed.
  QString folder = txtOutputFolder->text().trimmed();
  const QString typed = QDir::fromNativeSeparators(folder);
  if (typed == "~" || typed.startsWith("~/"))
    folder = QDir::toNativeSeparators(QDir::cleanPath(QDir::homePath() + typed.mid(1)));
  else if (!folder.isEmpty() && QDir::isRelativePath(folder))
    folder = QDir::toNativeSeparators(QDir::cleanPath(QDir::home().absoluteFilePath(typed)));
  // Set only on a real change, since setText moves the cursor to the end. A path already made
  // whole comes out the same when this is called again.
  if (folder != txtOutputFolder->text()) txtOutputFolder->setText(folder);
  return folder;
}
