// The window program: the application titled "Melodrift", its main window,
// and the message loop until the window closes.
#include <QApplication>

#include "QtMessagePump.h"
#include "frmMainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Melodrift");
  QApplication::setApplicationDisplayName("Melodrift");
  QApplication::setFont(QFont("MS Sans Serif", 8));
  InstallQtMessagePump();
  TfrmMain window;
  window.show();
  return QApplication::exec();
}
