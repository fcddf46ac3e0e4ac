// Drives the window through its four pages on a card image and saves a PNG
// of each: select drive, process drive, show files, saving files.
// Usage: melodrift_screenshots IMAGE OUTDIR [--screen]
// With --screen the pictures are taken from the screen, frame and all, as
// the desktop shows the window (under Wine: the Windows build as Windows
// draws it), and a first one shows the drive list opened.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "Dialogs.h"
#include "FolderChooser.h"
#include "frmMainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Melodrift");
  const bool fromScreen = argc == 4 && std::strcmp(argv[3], "--screen") == 0;
  if (argc != 3 && !fromScreen) {
    std::fprintf(stderr, "usage: melodrift_screenshots IMAGE OUTDIR [--screen]\n");
    return 2;
  }
  const QString image = QString::fromLocal8Bit(argv[1]);
  // Whole: the window takes a relative folder from the home folder.
  const QDir out(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
  QDir().mkpath(out.filePath("recovered"));
  dialogs::Seams().ImageFile = [&] { return image; };
  dialogs::Seams().Message = [](const QString& Caption, const QString& Text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(Caption), qPrintable(Text));
  };
  dialogs::Seams().Question = [](const QString&, const QString&) { return false; };
  DocumentsFolderSeam() = [&] { return out.filePath("recovered"); };

  TfrmMain window;
  window.show();
  auto* pages = window.findChild<QTabWidget*>("pcMain");
  // The screen shows a change once the window has been drawn and the
  // desktop has composed it: a moment's wait.
  auto settle = [] {
    QEventLoop wait;
    QTimer::singleShot(700, &wait, &QEventLoop::quit);
    wait.exec();
  };
  auto save = [&](const QPixmap& Picture, const char* File) {
    if (!Picture.save(out.filePath(File))) std::fprintf(stderr, "cannot save %s\n", File);
  };
  auto shoot = [&](const char* Page, const char* File) {
    pages->setCurrentWidget(window.findChild<QWidget*>(Page));
    QApplication::processEvents();
    if (!fromScreen) return save(window.grab(), File);
    settle();
    const QRect frame = window.frameGeometry();
    save(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), File);
  };

  if (fromScreen) {
    window.move(24, 24);
    auto* drives = window.findChild<QComboBox*>("cbDriveBox");
    drives->showPopup();
    settle();
    const QRect frame = window.frameGeometry().adjusted(0, 0, 0, 160);  // room for the opened list
    save(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), "0-drives.png");
    drives->hidePopup();
  }
  window.OpenDiskImage1Click();
  shoot("tsSelectDrive", "1-select-drive.png");
  window.btnScanClick();
  shoot("tsInProgress", "2-process-drive.png");
  window.btnSelectAllClick();
  shoot("tsShowFiles", "3-show-files.png");
  window.RecoverFiles();
  shoot("tsSaveFiles", "4-saving-files.png");
  return 0;
}
