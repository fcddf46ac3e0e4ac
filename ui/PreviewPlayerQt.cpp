// The preview player on Qt Multimedia: the bytes are handed to the player
// through a buffer in memory. The player is made when first asked to play,
// so a system whose media backend is missing or broken still starts.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <memory>

#include "PreviewPlayer.h"

namespace {

class TQtPreviewPlayer : public IPreviewPlayer {
 public:
  bool Available() const override { return true; }
  void Play(QByteArray Bytes, const QString& Extension) override {
    Stop();
    // Qt's FFmpeg backend crashes in its audio thread when there is no
    // output to play to: asked first, so the scan's results are never lost.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
      if (OnError) OnError("This computer has no sound output to play the song on.");
      if (OnStateChanged) OnStateChanged();
      return;
    }
    if (FPlayer == nullptr) Make();
    FBytes = std::move(Bytes);
    FBuffer.close();
    FBuffer.setBuffer(&FBytes);
    FBuffer.open(QIODevice::ReadOnly);
    // The name tells the player the kind; nothing is opened by it.
    FPlayer->setSourceDevice(&FBuffer, QUrl("preview." + Extension.toLower()));
    FPlaying = true;
    FPlayer->play();
    if (OnStateChanged) OnStateChanged();
  }
  void Stop() override {
    if (FPlayer != nullptr) FPlayer->stop();
    FPlaying = false;
  }
  bool Playing() const override { return FPlaying; }

 private:
  void Make() {
    // FFmpeg's backend decodes every kind by itself; GStreamer's needs plugins
    // that a desktop may lack.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    FPlayer = std::make_unique<QMediaPlayer>();
    FOutput = std::make_unique<QAudioOutput>();
    FPlayer->setAudioOutput(FOutput.get());
    QObject::connect(FPlayer.get(), &QMediaPlayer::playbackStateChanged, [this] {
      if (FPlayer->playbackState() == QMediaPlayer::StoppedState) FPlaying = false;
      if (OnStateChanged) OnStateChanged();
    });
    QObject::connect(FPlayer.get(), &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString& Reason) {
      FPlaying = false;
      if (OnError) OnError(Reason);
      if (OnStateChanged) OnStateChanged();
    });
  }

  QByteArray FBytes;
  QBuffer FBuffer;
  std::unique_ptr<QAudioOutput> FOutput;
  std::unique_ptr<QMediaPlayer> FPlayer;  // goes first: it reads the buffer
  bool FPlaying = false;
};

}  // namespace

std::unique_ptr<IPreviewPlayer> MakePreviewPlayer() { return std::make_unique<TQtPreviewPlayer>(); }
