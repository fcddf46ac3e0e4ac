// Times one scan in the window program, pump and all: opens the image through
// File > Open Disk Image, presses Scan, and reports the seconds until the
// files are shown. Compare with `melodrift-cli scan` on the same image.
// Usage: melodrift_window_scan IMAGE
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "Dialogs.h"
#include "FolderChooser.h"
#include "frmMainWindow.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString image = QString::fromLocal8Bit(argv[1]);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "melodrift-window-scan";
  std::filesystem::create_directories(folder);
  dialogs::Seams().ImageFile = [&] { return image; };
  dialogs::Seams().Message = [](const QString& Caption, const QString& Text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(Caption), qPrintable(Text));
  };
  DocumentsFolderSeam() = [&] { return QString::fromStdString(folder.string()); };

  TfrmMain window;
  window.OpenDiskImage1Click();
  auto* scan = window.findChild<QPushButton*>("btnScan");
  const auto started = std::chrono::steady_clock::now();
  scan->click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "window scan: %.3f s\n", seconds);
  std::filesystem::remove_all(folder);
  return 0;
}
