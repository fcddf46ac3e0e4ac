// Drives the window through its four pages on a card image and saves a PNG
// of each: select drive, process drive, show files, saving files.
// Usage: melodrift_screenshots IMAGE OUTDIR
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

#include "Dialogs.h"
#include "FolderChooser.h"
#include "frmMainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Melodrift");
  if (argc != 3) {
    std::fprintf(stderr, "usage: melodrift_screenshots IMAGE OUTDIR\n");
    return 2;
  }
  const QString image = QString::fromLocal8Bit(argv[1]);
  const QDir out(QString::fromLocal8Bit(argv[2]));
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
  auto shoot = [&](const char* Page, const char* File) {
    pages->setCurrentWidget(window.findChild<QWidget*>(Page));
    QApplication::processEvents();
    if (!window.grab().save(out.filePath(File))) std::fprintf(stderr, "cannot save %s\n", File);
  };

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
