// The window program: the application titled "Melodrift", its main window,
// and the message loop until the window closes. "--trace" writes the scan's
// trace line to standard output; "--version" and "--help" answer without a
// window (and without a display).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "HelpPage.h"
#include "Interrupt.h"
#include "QtMessagePump.h"
#include "frmMainWindow.h"

namespace {

// Answers --version or --help; false for anything else.
bool Answered(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Melodrift %s\n", MELODRIFT_VERSION);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      QCoreApplication app(argc, argv);  // where the program is, for its help page
      const QString help = HelpPagePath();
      std::printf("Usage: melodrift [--trace]\n\n"
                  "The window of Melodrift: gets deleted music back from memory cards and disks.\n"
                  "  --trace    write the scan's sector number every 1000 sectors to standard output\n"
                  "  --version  show the version\n\n"
                  "The help page: %s\n",
                  help.isEmpty() ? "not found" : qPrintable(help));
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (Answered(argc, argv)) return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Melodrift");
  QApplication::setOrganizationName("Melodrift");  // where the window's size and columns are kept
  // No display name: the desktop would add it to the caption ("Melodrift 4.0 - Melodrift").
  InstallQtMessagePump();
  TfrmMain window;
  window.SetTrace(QApplication::arguments().contains("--trace"));
  // SIGTERM or SIGHUP (a session that ends) or Ctrl-C stop the work under
  // way at once, leaving no partial file, and then end the program.
  TInterruptGuard interrupts(window.StopRequest());
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (interrupts.Signal() != 0 && !window.Busy()) interrupts.EndBySignal();
  });
  watch.start(100);
  window.show();
  return QApplication::exec();
}
