// The window program: the application titled "Melodrift", its main window,
// and the message loop until the window closes. "--trace" writes the scan's
// trace line to standard output.
#include <QApplication>
#include <QTimer>

#include "Interrupt.h"
#include "QtMessagePump.h"
#include "frmMainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Melodrift");
  QApplication::setApplicationDisplayName("Melodrift");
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
