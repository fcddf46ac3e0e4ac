// The drive list and the opening of a drive through the desktop's disk
// service, against a stand-in for UDisks2 (python-dbusmock) on a private bus
// (tests/udisks/on-private-bus.sh runs this program there).
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>

#include "DesktopDisks.h"
#include "WindowFixture.h"

class DesktopDisksTest : public TWindowFixture {
  Q_OBJECT

  QProcess standIn;

  // Starts the stand-in with Parameters (JSON) and waits for it on the bus.
  void StartStandIn(const QString& Parameters) {
    StopStandIn();
    standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standIn.start("/usr/bin/python3", {"-m", "dbusmock", "--template", MELODRIFT_UDISKS_STAND_IN, "--parameters", Parameters});
    QVERIFY(standIn.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::systemBus().interface()->isServiceRegistered("org.freedesktop.UDisks2").value(), 20000);
  }
  void StopStandIn() {
    if (standIn.state() == QProcess::NotRunning) return;
    standIn.terminate();
    standIn.waitForFinished();
    QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered("org.freedesktop.UDisks2").value());
  }
  QString Answer(const char* What) {
    return QString(R"({"image": "%1", "answer": "%2"})").arg(QString::fromStdString(card), What);
  }
  // The stand-in's record of the calls made to the card's block device.
  QStringList CallsToCard() {
    // A plain message: a QDBusInterface would build a meta-object that Qt
    // keeps for ever, which the leak checker reports.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2/block_devices/sdb", "org.freedesktop.DBus.Mock", "GetCalls");
    QStringList calls;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      quint64 time;
      QString method;
      QVariantList arguments;
      list.beginStructure();
      list >> time >> method;
      list.beginArray();
      QStringList texts;
      while (!list.atEnd()) {
        QDBusVariant argument;
        list >> argument;
        const QVariant value = argument.variant();
        texts << (value.userType() == QMetaType::QString ? value.toString()
                                                          : value.value<QDBusArgument>().currentSignature());
      }
      list.endArray();
      list.endStructure();
      calls << method + "(" + texts.join(", ") + ")";
    }
    list.endArray();
    return calls;
  }
  void ChooseDrive(TfrmMain& Window, const QString& Start) {
    auto* box = Find<QComboBox>(Window, "cbDriveBox");
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).startsWith(Start)) box->setCurrentIndex(i);
    QVERIFY(box->currentText().startsWith(Start));
  }

 private slots:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"), "run on a private bus: tests/udisks/on-private-bus.sh");
    SetUpSeams();
  }
  void init() {
    Reset();
    UseDesktopDisks() = true;
  }
  void cleanupTestCase() { StopStandIn(); }

  // Drives and partitions by device name with their model and size; the
  // optical drive, the loop device and the one to ignore are left out.
  void theDriveListComesFromTheService() {
    StartStandIn(Answer("allow"));
    const auto drives = ListDesktopDrives();
    QVERIFY(drives.has_value());
    QStringList entries;
    for (const TDesktopDrive& drive : *drives) entries << QString::fromStdString(DesktopDriveEntry(drive));
    QCOMPARE(entries, QStringList({"/dev/sda [Hard Disk] ATA Samsung SSD 870, 500.1 GB",
                                   "/dev/sdb [Memory Card] Generic SD Card Reader, 67 MB",
                                   "/dev/sdb1 [Memory Card] Generic SD Card Reader, 66 MB"}));
    TfrmMain window;
    auto* box = Find<QComboBox>(window, "cbDriveBox");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(1), entries[1]);
    QVERIFY(Find<QLabel>(window, "lblDriveRights")->isHidden());
  }

  // The card is opened by the service, read-only, and its songs recovered.
  void aChosenDriveIsOpenedReadOnlyByTheService() {
    for (const bool old : {false, true}) {
      StartStandIn(old ? QString(R"({"image": "%1", "old": true})").arg(QString::fromStdString(card)) : Answer("allow"));
      Reset();
      TfrmMain window;
      ChooseDrive(window, "/dev/sdb ");
      SetFolder(window, folder + "/out");
      Click(window, "btnScan");
      QCOMPARE(messages, QStringList());
      QCOMPARE(Page(window), QString("tsShowFiles"));
      QCOMPARE(Rows(window, "lvfileselect"), 3);
      QCOMPARE(CallsToCard(), QStringList({old ? "OpenForBackup(a{sv})" : "OpenDevice(r, a{sv})"}));
      window.btnSelectAllClick();
      window.RecoverFiles();
      QCOMPARE(Names(folder + "/out").size(), size_t{3});
    }
  }

  // A refused or cancelled prompt says so, and the window goes back to the
  // drive list.
  void aRefusalIsShownPlainly() {
    const std::pair<const char*, QString> cases[] = {
        {"refuse",
         "Melodrift: Melodrift may not read /dev/sdb: the system refused permission. Give an administrator's password "
         "when asked, or start Melodrift as root."},
        {"cancel", "Melodrift: Melodrift may not read /dev/sdb: the request for permission was cancelled."},
    };
    for (const auto& [answer, message] : cases) {
      StartStandIn(Answer(answer));
      Reset();
      TfrmMain window;
      ChooseDrive(window, "/dev/sdb ");
      SetFolder(window, folder + "/out");
      Click(window, "btnScan");
      QCOMPARE(messages, QStringList({message}));
      QCOMPARE(Page(window), QString("tsSelectDrive"));
      QVERIFY(Names(folder + "/out").empty());
    }
  }

  // Without the service the window lists the drives itself.
  void withoutTheServiceTheDrivesAreListedHere() {
    StopStandIn();
    QVERIFY(!ListDesktopDrives().has_value());
    TfrmMain window;
    for (int i = 0; i < Find<QComboBox>(window, "cbDriveBox")->count(); ++i)
      QVERIFY(!Find<QComboBox>(window, "cbDriveBox")->itemText(i).contains("SD Card Reader"));
  }
};

QTEST_MAIN(DesktopDisksTest)
#include "DesktopDisksTest.moc"
