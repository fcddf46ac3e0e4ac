// The desktop's disk service is UDisks2: its object manager lists block
// devices and the drives they are on; a block device's OpenDevice (or, on
// versions before 2.7.3, OpenForBackup) asks polkit and returns an open file.
#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>

#include "DesktopDisks.h"
#include "FileVolume.h"

namespace {

const QString Service = "org.freedesktop.UDisks2";
const QString BlockInterface = "org.freedesktop.UDisks2.Block";
const QString DriveInterface = "org.freedesktop.UDisks2.Drive";
const QString PartitionInterface = "org.freedesktop.UDisks2.Partition";
constexpr int ListTimeoutMs = 5000;
// Opening waits for the user to answer the authorization prompt.
constexpr int OpenTimeoutMs = 10 * 60 * 1000;

using TProperties = QMap<QString, QVariantMap>;  // interface → its properties
using TObjects = QMap<QDBusObjectPath, TProperties>;

// A D-Bus byte string ("ay"), as UDisks gives device names: NUL-terminated.
std::string ByteString(const QVariant& Value) {
  QByteArray bytes = Value.toByteArray();
  if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
  return bytes.toStdString();
}

std::string Trimmed(const QString& Text) { return Text.simplified().toStdString(); }

bool Refused(const QString& ErrorName) {
  return ErrorName.startsWith("org.freedesktop.UDisks2.Error.NotAuthorized") ||
         ErrorName == "org.freedesktop.DBus.Error.AccessDenied";
}

// Waits for the reply with the window still drawn (user input held back, so
// nothing is clicked twice). Qt's own QDBus::BlockWithGui can miss a reply
// that arrives just as its wait begins and then sits out the whole timeout;
// a watcher made after the call learns of a reply already in.
QDBusMessage CallOpen(const QString& Object, const QString& Method, const QVariantList& Arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Object, BlockInterface, Method);
  call.setArguments(Arguments);
  QDBusPendingCallWatcher watcher(QDBusConnection::systemBus().asyncCall(call, OpenTimeoutMs));
  if (!watcher.isFinished()) {
    QEventLoop wait;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &wait, &QEventLoop::quit);
    if (!watcher.isFinished()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return watcher.reply();
}

}  // namespace

std::optional<std::vector<TDesktopDrive>> ListDesktopDrives() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  qDBusRegisterMetaType<TProperties>();
  qDBusRegisterMetaType<TObjects>();
  const QDBusMessage call = QDBusMessage::createMethodCall(Service, "/org/freedesktop/UDisks2",
                                                           "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
  const QDBusMessage reply = bus.call(call, QDBus::Block, ListTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
  TObjects objects;
  reply.arguments().at(0).value<QDBusArgument>() >> objects;

  std::vector<TDesktopDrive> drives;
  for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
    const QVariantMap block = object->value(BlockInterface);
    if (block.isEmpty() || block.value("HintIgnore").toBool()) continue;
    const QString drivePath = block.value("Drive").value<QDBusObjectPath>().path();
    const QVariantMap drive = objects.value(QDBusObjectPath(drivePath)).value(DriveInterface);
    if (drive.isEmpty()) continue;  // loop devices, device-mapper and the like are on no drive
    const bool optical = drive.value("Optical").toBool() ||
                         drive.value("MediaCompatibility").toStringList().filter("optical").size() > 0;
    const uint64_t size = block.value("Size").toULongLong();
    if (optical || size == 0) continue;
    TDesktopDrive entry;
    entry.Device = ByteString(block.value("PreferredDevice"));
    if (entry.Device.empty()) entry.Device = ByteString(block.value("Device"));
    if (entry.Device.empty()) continue;
    entry.Object = object.key().path().toStdString();
    entry.Size = size;
    entry.Model = Trimmed(drive.value("Vendor").toString() + " " + drive.value("Model").toString());
    entry.Removable = drive.value("Removable").toBool() || drive.value("MediaRemovable").toBool();
    drives.push_back(std::move(entry));
  }
  std::sort(drives.begin(), drives.end(),
            [](const TDesktopDrive& A, const TDesktopDrive& B) { return A.Device < B.Device; });
  return drives;
}

std::string DesktopDriveEntry(const TDesktopDrive& Drive) {
  char size[32];
  const double bytes = static_cast<double>(Drive.Size);
  if (bytes >= 1e9) std::snprintf(size, sizeof size, "%.1f GB", bytes / 1e9);
  else std::snprintf(size, sizeof size, "%.0f MB", bytes / 1e6);
  std::string entry = Drive.Device + (Drive.Removable ? " [Memory Card] " : " [Hard Disk] ");
  if (!Drive.Model.empty()) entry += Drive.Model + ", ";
  return entry + size;
}

std::unique_ptr<TVolume> OpenDesktopDrive(const TDesktopDrive& Drive) {
  const QString object = QString::fromStdString(Drive.Object);
  QDBusMessage reply = CallOpen(object, "OpenDevice", {QString("r"), QVariantMap()});
  if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod")
    reply = CallOpen(object, "OpenForBackup", {QVariantMap()});
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")
      throw TVolumeError("Melodrift may not read " + Drive.Device + ": the request for permission was cancelled.");
    if (Refused(reply.errorName()))
      throw TVolumeError("Melodrift may not read " + Drive.Device +
                         ": the system refused permission. Give an administrator's password when asked, or "
                         "start Melodrift as root.");
    throw TVolumeError("cannot open " + Drive.Device + ": " + reply.errorMessage().toStdString());
  }
  const QDBusUnixFileDescriptor handed =
      reply.arguments().isEmpty() ? QDBusUnixFileDescriptor() : reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
  if (!handed.isValid()) throw TVolumeError("cannot open " + Drive.Device + ": the disk service handed back no file");
  // The descriptor belongs to the reply; the volume keeps a copy of its own.
  const int descriptor = fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) throw TVolumeError("cannot open " + Drive.Device + ": out of file descriptors");
  return std::make_unique<TFileVolume>(plainfile::TFile(descriptor), Drive.Device, 0);
}

bool& UseDesktopDisks() {
  static bool use = geteuid() != 0;
  return use;
}
