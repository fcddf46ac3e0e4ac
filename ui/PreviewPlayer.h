// Plays a found song from memory, straight from the scanned medium, so the
// user can listen before recovering; nothing is written to disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class IPreviewPlayer {
 public:
  virtual ~IPreviewPlayer() = default;
  // Whether this program can play at all (built with Qt Multimedia).
  virtual bool Available() const = 0;
  // Plays Bytes, a whole file whose kind its Extension tells ("mp3", "flac").
  // Where the machine has no sound output, nothing plays and OnError tells.
  virtual void Play(QByteArray Bytes, const QString& Extension) = 0;
  virtual void Stop() = 0;
  virtual bool Playing() const = 0;
  // Called when playing starts or ends (by Stop, the song's end, or an error).
  std::function<void()> OnStateChanged;
  // Called with the reason when the song cannot be played.
  std::function<void(const QString& Reason)> OnError;
};

// Qt Multimedia's player where the program was built with it; otherwise one
// that is not Available.
std::unique_ptr<IPreviewPlayer> MakePreviewPlayer();
