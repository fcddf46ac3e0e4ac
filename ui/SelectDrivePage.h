// The first page: which drive or disk image to scan, where the recovered
// files go, and how thoroughly to look. It keeps the list of drives (those
// the desktop's disk service lists, or those found here) and of the disk
// images opened, with the ddrescue mapfile given for each.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DesktopDisks.h"
#include "GetRemovableDrives.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVolume;

class TSelectDrivePage : public QWidget {
 public:
  explicit TSelectDrivePage(QWidget* Parent = nullptr);

  // Lists the drives again; the disk images opened before stay in the list.
  void FillDrives();
  // The drive or image chosen; empty when there is none.
  std::string SelectedRoot() const;
  bool IsImage(const std::string& Root) const;
  // Adds a disk image to the list (once) and chooses it; its path.
  std::string AddImage(const QString& Image);
  void SetMapfile(const std::string& Image, const std::string& Map) { FMapfiles[Image] = Map; }
  bool HasMapfile(const std::string& Image) const { return FMapfiles.count(Image) > 0; }
  // Opens a listed drive or image for reading, through its mapfile when it has one.
  std::unique_ptr<TVolume> OpenSource(const std::string& Root) const;

  // The output folder as typed, made whole: "~" and "~/..." are in the home
  // folder, and so is a relative path (the window shows where files go, not
  // where the program happened to be started). The field is set to it.
  QString TakeOutputFolder();

  // Test seam: the volume for a drive root (cards that fail cannot be had here).
  static std::function<std::unique_ptr<TVolume>(const std::string& Root)>& VolumeSeam();
  // Test seam: the drives of another machine (one whose drives need rights).
  static std::function<void(IDriveBox& Box, TDriveArray& Drives, TDriveListReport& Report)>& DriveListSeam();

  QComboBox* cbDriveBox;
  QPushButton *btnRefresh, *btnElevate, *btnBrowse, *btnScan, *btnShowResults;
  QLineEdit* txtOutputFolder;
  QLabel* lblDriveRights;
  QCheckBox* chkThorough;

 private:
  TDriveArray FDriveArray;
  std::vector<std::pair<QString, std::string>> FImages;  // opened disk images: entry text, path
  std::map<std::string, TDesktopDrive> FDesktopDrives;   // drives the desktop's disk service listed, by root
  std::map<std::string, std::string> FMapfiles;          // image path -> its ddrescue mapfile
};
