#include "QtMessagePump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "MessagePump.h"

namespace {

constexpr qint64 PumpIntervalMs = 25;

void PumpQtEvents() {
  // Events are the window's thread's: work on another thread leaves them.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  static QElapsedTimer sinceLast;
  static unsigned calls = 0;
  // Reading the clock costs more than most calls do; look at it every 64th call.
  if ((++calls & 63) != 0) return;
  if (sinceLast.isValid() && sinceLast.elapsed() < PumpIntervalMs) return;
  QCoreApplication::processEvents();
  sinceLast.start();
}

}  // namespace

void InstallQtMessagePump() { SetMessagePump(PumpQtEvents); }
