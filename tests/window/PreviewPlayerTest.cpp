// The real preview player plays a found song from memory, where this machine
// has somewhere to send sound, and says why it cannot where it has none.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QtTest>

#include "PreviewPlayer.h"
#include "TestVolumes.h"

class PreviewPlayerTest : public QObject {
  Q_OBJECT

 private slots:
  void aSongPlaysFromMemory() {
    if (QMediaDevices::defaultAudioOutput().isNull()) QSKIP("no audio output on this machine");
    std::unique_ptr<IPreviewPlayer> player = MakePreviewPlayer();
    QVERIFY(player->Available());
    QString error;
    player->OnError = [&](const QString& Reason) { error = Reason; };
    const std::vector<uint8_t> song = Song("mpeg1-128k-id3v1.mp3");
    player->Play(QByteArray(reinterpret_cast<const char*>(song.data()), static_cast<qsizetype>(song.size())),
                 "mp3");
    QTest::qWait(1500);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(player->Playing());
    player->Stop();
    QVERIFY(!player->Playing());
  }

  // Without a sound output, Play says so and plays nothing; the program
  // goes on (Qt's backend would crash in its audio thread).
  void withoutASoundOutputPlayTellsWhy() {
    if (!QMediaDevices::defaultAudioOutput().isNull()) QSKIP("this machine has an audio output");
    std::unique_ptr<IPreviewPlayer> player = MakePreviewPlayer();
    QString error;
    player->OnError = [&](const QString& Reason) { error = Reason; };
    const std::vector<uint8_t> song = Song("mpeg1-128k-id3v1.mp3");
    player->Play(QByteArray(reinterpret_cast<const char*>(song.data()), static_cast<qsizetype>(song.size())), "mp3");
    QTest::qWait(500);
    QCOMPARE(error, QString("This computer has no sound output to play the song on."));
    QVERIFY(!player->Playing());
  }
};

QTEST_MAIN(PreviewPlayerTest)
#include "PreviewPlayerTest.moc"
