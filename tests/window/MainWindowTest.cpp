// The window, headless: widgets found by their names, modal boxes and
// dialogs answered through seams, scans run on real FAT32 card images.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <cstring>
#include <filesystem>

#include "MessagePump.h"
#include "QtScanView.h"
#include "WindowFixture.h"

namespace fs = std::filesystem;

class MainWindowTest : public TWindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpSeams(); }
  void init() { Reset(); }

  void theWindowAsItOpens() {
    TfrmMain window;
    QCOMPARE(window.windowTitle(), QString("Melodrift 4.0"));
    // The classic size to begin with, where the screen is no larger (800 x 800 here).
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.centralWidget()->size(), QSize(548, 533));
    QCOMPARE(Page(window), QString("tsSelectDrive"));
    QCOMPARE(Find<QLineEdit>(window, "txtOutputFolder")->text(), QString::fromStdString(folder + "/out"));
    QVERIFY(!Find<QPushButton>(window, "btnMainMenu")->isEnabled());
    QCOMPARE(Find<QTreeWidget>(window, "lvfileselect")->headerItem()->text(6), QString("Sector Start"));
    QCOMPARE(Find<QTreeWidget>(window, "lvfileselect")->headerItem()->text(7), QString("Length"));
    window.RecoverFiles();  // nothing scanned yet: nothing to write, and no crash
    QCOMPARE(Page(window), QString("tsSelectDrive"));
    QVERIFY(messages.isEmpty());
  }

  // Open an image, scan, tick all, recover: the files are the songs, byte for byte.
  void theWholeRoad() {
    TfrmMain window;
    Open(window, card);
    QVERIFY(Find<QComboBox>(window, "cbDriveBox")->currentText().endsWith("card.img [Disk Image]"));
    Click(window, "btnScan");
    QCOMPARE(Page(window), QString("tsShowFiles"));
    QCOMPARE(Rows(window, "lvFoundFiles"), 3);
    QCOMPARE(Rows(window, "lvfileselect"), 3);
    QTreeWidget* files = Find<QTreeWidget>(window, "lvfileselect");
    QCOMPARE(Find<QTreeWidget>(window, "lvFoundFiles")->topLevelItem(0)->text(0), QString("1"));
    QCOMPARE(files->topLevelItem(0)->text(0), QString("0"));
    QCOMPARE(files->topLevelItem(0)->text(2), QString("Morning Tide"));
    QCOMPARE(files->topLevelItem(1)->text(4), QString("Night Market"));
    Click(window, "btnSelectAll");
    QCOMPARE(window.CountCheckedFiles(), uint64_t{3});
    Click(window, "btnRecover");
    QCOMPARE(Page(window), QString("tsSaveFiles"));
    QCOMPARE(Rows(window, "lvRecovering"), 3);
    QCOMPARE(Find<QProgressBar>(window, "pbRecoverProgress")->value(), 3);
    QVERIFY(Find<QPushButton>(window, "btnMainMenu")->isEnabled());
    QVERIFY(ReadFileBytes(folder + "/out/RECOVEREDFILE0.MP3") == Song("mpeg1-128k-id3v1.mp3"));
    QVERIFY(ReadFileBytes(folder + "/out/RECOVEREDFILE1.M4A") == Song("moov-last.m4a"));
    QVERIFY(ReadFileBytes(folder + "/out/RECOVEREDFILE2.MP3") == Song("vbr.mp3"));
    QVERIFY(messages.isEmpty());
    Click(window, "btnMainMenu");
    QCOMPARE(Page(window), QString("tsSelectDrive"));

    // A second scan empties the lists and numbers from 0 again.
    Click(window, "btnScan");
    QCOMPARE(Rows(window, "lvfileselect"), 3);
    QCOMPARE(Rows(window, "lvRecovering"), 0);
    QCOMPARE(files->topLevelItem(0)->text(0), QString("0"));
    Click(window, "btnRestart");
    QCOMPARE(Page(window), QString("tsSelectDrive"));
  }

  void theChecksInTheirOrder() {
    TfrmMain window;
    Find<QComboBox>(window, "cbDriveBox")->clear();
    SetFolder(window, folder + "/missing");
    Click(window, "btnScan");
    SetFolder(window, "");
    Click(window, "btnScan");
    SetFolder(window, folder + "/out");
    Click(window, "btnScan");
    QCOMPARE(messages, (QStringList{"Error: Cannot Write To Output Folder ,Please Select A Writeable Folder",
                                    "Error: Cannot Write To Output Folder ,Please Select A Writeable Folder",
                                    "Error: Please Select A Memory Stick"}));
    // A missing folder was offered to be made (and the offer declined).
    QCOMPARE(questions, QStringList{"The folder " + QString::fromStdString(folder + "/missing") +
                                    " does not exist. Create it?"});
    QCOMPARE(Page(window), QString("tsSelectDrive"));
    // The user's own check.DAT survives the probe.
    WriteFileBytes(folder + "/out/check.DAT", {1, 2, 3});
    Open(window, card);
    Click(window, "btnScan");
    QVERIFY(ReadFileBytes(folder + "/out/check.DAT") == (std::vector<uint8_t>{1, 2, 3}));
  }

  void recoverWithNothingTickedAndAnEmptyScan() {
    TfrmMain window;
    const std::string empty = folder + "/empty.img";
    WriteFileBytes(empty, std::vector<uint8_t>(4 * 1024 * 1024, 0));
    Open(window, empty);
    Click(window, "btnScan");
    QCOMPARE(Page(window), QString("tsShowFiles"));
    QCOMPARE(Rows(window, "lvfileselect"), 0);
    Click(window, "btnSelectAll");
    Click(window, "btnRecover");
    QCOMPARE(messages, QStringList{"Error: Please Select At Least One File To Recover"});
    QCOMPARE(Page(window), QString("tsShowFiles"));
  }

  void aFileThatCannotBeWrittenSaysSo() {
#ifdef _WIN32
    QSKIP("a full card is played by a file size limit, which Windows lacks");
#else
    TfrmMain window;
    Open(window, card);
    Click(window, "btnScan");
    Click(window, "btnSelectAll");
    {
      const TFileSizeLimit full(1'290'000);  // song 0 (1,281,171 bytes) fits, 1 and 2 do not
      Click(window, "btnRecover");
    }
    QTreeWidget* rows = Find<QTreeWidget>(window, "lvRecovering");
    QCOMPARE(rows->topLevelItemCount(), 3);
    QVERIFY(!rows->topLevelItem(0)->text(1).contains("not written"));
    QVERIFY(rows->topLevelItem(1)->text(1).contains("not written: File too large"));
    QVERIFY(rows->topLevelItem(2)->text(1).contains("not written: File too large"));
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("Error: 2 of 3 files could not be written"));
    QVERIFY(Find<QPushButton>(window, "btnMainMenu")->isEnabled());
#endif
  }

  // A card that fails: a sector the scan could not read marks the file over
  // it in the list before anything is ticked (the Damage column shows only
  // then); a file whose sectors no longer read is written with them as
  // zeros, and its row on "Saving Files" and the closing message say so.
  void damagedFilesSaySo() {
    const uint64_t inLantern = songStarts[1] / 512 + 800, inMorning = songStarts[0] / 512 + 40;
    TfrmMain::VolumeSeam() = [&](const std::string&) {
      auto volume = std::make_unique<TFailingVolume>(ReadFileBytes(card));
      volume->FailAlways({inLantern});
      volume->FailAfterFirstRead({inMorning});
      return volume;
    };
    TfrmMain window;
    Open(window, card);
    Click(window, "btnScan");
    TfrmMain::VolumeSeam() = nullptr;
    QTreeWidget* files = Find<QTreeWidget>(window, "lvfileselect");
    QCOMPARE(files->topLevelItemCount(), 3);
    QVERIFY(!files->isColumnHidden(9));
    QCOMPARE(files->headerItem()->text(9), QString("Damage"));
    QCOMPARE(files->topLevelItem(0)->text(9), QString());
    QCOMPARE(files->topLevelItem(1)->text(9), QString("DAMAGED: 1 sector unreadable"));
    Click(window, "btnSelectAll");
    Click(window, "btnRecover");
    QTreeWidget* rows = Find<QTreeWidget>(window, "lvRecovering");
    QCOMPARE(rows->topLevelItemCount(), 3);
    QVERIFY(rows->topLevelItem(0)->text(1).endsWith("(DAMAGED: 1 sector unreadable, written as zeros)"));
    QVERIFY(rows->topLevelItem(1)->text(1).endsWith("(DAMAGED: 1 sector unreadable, written as zeros)"));
    QVERIFY(!rows->topLevelItem(2)->text(1).contains("DAMAGED"));
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("Error: 2 of 3 files are damaged"));
    std::vector<uint8_t> expected = Song("mpeg1-128k-id3v1.mp3");
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(inMorning * 512 - songStarts[0]), 512, 0);
    QVERIFY(ReadFileBytes(folder + "/out/RECOVEREDFILE0.MP3") == expected);

    // An intact card hides the column again.
    Click(window, "btnMainMenu");
    Click(window, "btnScan");
    QVERIFY(files->isColumnHidden(9));
  }

  // A card copied by ddrescue that missed an area inside a song: with its
  // mapfile (found beside the image, and accepted) the song is listed, and
  // marked damaged before anything is ticked; the other songs are not.
  void aMapfilesUnreadAreaMarksTheSongOverIt() {
    const std::string image = folder + "/copy.img", map = image + ".map";
    std::filesystem::copy_file(card, image, std::filesystem::copy_options::overwrite_existing);
    const uint64_t size = std::filesystem::file_size(image), gap = songStarts[0] + 65536;
    char text[512];
    std::snprintf(text, sizeof text,
                  "# Mapfile. Created by GNU ddrescue version 1.27\n0x00000000     +               1\n"
                  "0x00000000  0x%08llX  +\n0x%08llX  0x00001000  -\n0x%08llX  0x%08llX  +\n",
                  static_cast<unsigned long long>(gap), static_cast<unsigned long long>(gap),
                  static_cast<unsigned long long>(gap + 4096), static_cast<unsigned long long>(size - gap - 4096));
    WriteFileBytes(map, std::vector<uint8_t>(text, text + std::strlen(text)));
    TfrmMain window;
    answers = {true};  // use the mapfile
    Open(window, image);
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions[0].contains("Songs over the areas it could not read are then marked damaged"));
    Click(window, "btnScan");
    QTreeWidget* files = Find<QTreeWidget>(window, "lvfileselect");
    QCOMPARE(files->topLevelItemCount(), 3);
    QVERIFY(!files->isColumnHidden(9));
    QCOMPARE(files->topLevelItem(0)->text(9), QString("DAMAGED: 8 sectors unreadable"));
    QCOMPARE(files->topLevelItem(1)->text(9), QString());
    QCOMPARE(files->topLevelItem(2)->text(9), QString());
    QVERIFY(Find<QLabel>(window, "lblUnreadable")->text().startsWith("8 sectors could not be read"));
  }

  // Closing the window while files are written: the file being written is
  // finished, no other is begun, nothing partial is left, and the window closes.
  void closingDuringARecoveryFinishesTheFileBeingWritten() {
    TfrmMain window;
    window.show();
    Open(window, card);
    Click(window, "btnScan");
    Click(window, "btnSelectAll");
    answers = {true};  // "Stop after the file being written, and quit?"
    // The files are written on a thread of their own, which asks the pump
    // at each window it loads: the second call comes while the first file is
    // written, and the window is closed then, on its own thread, while the
    // writer waits.
    int calls = 0;
    {
      TPumpHook hook([&] { return window.Busy() && ++calls == 2; },
                     [&] { QMetaObject::invokeMethod(&window, [&] { window.close(); }, Qt::BlockingQueuedConnection); });
      Click(window, "btnRecover");
    }
    QVERIFY(calls >= 2);
    QVERIFY(!window.isVisible());
    QCOMPARE(Rows(window, "lvRecovering"), 1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "/out")) names.push_back(entry.path().filename().string());
    QCOMPARE(names, std::vector<std::string>{"RECOVEREDFILE0.MP3"});
    QVERIFY(ReadFileBytes(folder + "/out/RECOVEREDFILE0.MP3") == Song("mpeg1-128k-id3v1.mp3"));
    QVERIFY(messages.isEmpty());
    QCOMPARE(questions.size(), 1);
  }

  // Escape while files are written (they are written on a thread of their
  // own): heard at once, the file being written is finished and no other
  // begun; a click on "Back to Files" meanwhile does nothing, then or later.
  void escapeDuringARecoveryStopsItAtOnce() {
    TfrmMain window;
    window.show();
    Open(window, card);
    Click(window, "btnScan");
    Click(window, "btnSelectAll");
    int calls = 0;
    {
      TPumpHook hook([&] { return window.Busy() && ++calls == 2; }, [&] {
        QMetaObject::invokeMethod(&window, [&] {
          QTest::keyClick(&window, Qt::Key_Escape);
          QTest::mouseClick(Find<QPushButton>(window, "btnBackToFiles"), Qt::LeftButton);
        }, Qt::BlockingQueuedConnection);
      });
      Click(window, "btnRecover");
    }
    QVERIFY(calls >= 2);
    QCOMPARE(Page(window), QString("tsSaveFiles"));
    QCOMPARE(Rows(window, "lvRecovering"), 1);
    QVERIFY(Find<QLabel>(window, "lblRecoverSummary")->text().endsWith("Stopped: 2 not begun."));
    QCoreApplication::processEvents();
    QCOMPARE(Page(window), QString("tsSaveFiles"));  // the click was not kept for later
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "/out")) names.push_back(entry.path().filename().string());
    QCOMPARE(names, std::vector<std::string>{"RECOVEREDFILE0.MP3"});
  }

  // Stop in a long recovery (800 short songs, found by the thorough search):
  // it takes effect after the file being written, the page says how many
  // were not begun, and the files on disk are exactly the rows, all whole.
  void stopInAnEightHundredFileRecovery() {
    const std::vector<uint8_t> song = Song("mpeg25-8k-8k.mp3");
    const size_t step = (song.size() + 4095) / 4096 * 4096;
    std::vector<uint8_t> image(801 * step);  // the first sector is not scanned: the songs begin behind it
    for (size_t i = 1; i <= 800; ++i) std::copy(song.begin(), song.end(), image.begin() + static_cast<std::ptrdiff_t>(i * step));
    const std::string many = folder + "/many.img";
    WriteFileBytes(many, image);
    TfrmMain window;
    window.show();
    Open(window, many);
    Find<QCheckBox>(window, "chkThorough")->setChecked(true);
    Click(window, "btnScan");
    QCOMPARE(Rows(window, "lvfileselect"), 800);
    Click(window, "btnSelectAll");
    const std::string out = folder + "/out";
    auto filesWritten = [&] { return static_cast<int>(std::distance(fs::directory_iterator(out), fs::directory_iterator())); };
    int rowsAtStop = -1;
    {
      TPumpHook hook([&] { return window.Busy() && filesWritten() >= 100; }, [&] {
        QMetaObject::invokeMethod(&window, [&] {
          // What is on disk once Stop is clicked (the rows come a moment behind
          // the files): all written before it, and maybe the file being written.
          Find<QPushButton>(window, "btnStopRecovery")->click();
          rowsAtStop = filesWritten();
        }, Qt::QueuedConnection);
      });
      Click(window, "btnRecover");
    }
    QVERIFY(rowsAtStop >= 90);
    const int rows = Rows(window, "lvRecovering");
    // At most the file being written when the stop came, if it was not yet on disk at the count.
    QVERIFY2(rows < 800 && rows <= rowsAtStop + 1, qPrintable(QString("%1 rows, %2 at the stop").arg(rows).arg(rowsAtStop)));
    QVERIFY(Find<QLabel>(window, "lblRecoverSummary")->text().endsWith(QString("Stopped: %1 not begun.").arg(800 - rows)));
    const std::vector<std::string> names = Names(out);
    QCOMPARE(names.size(), static_cast<size_t>(rows));
    for (const std::string& name : names) QVERIFY2(ReadFileBytes(out + "/" + name) == song, name.c_str());
  }

  // More files than a 16-bit count holds: all are listed, ticked and counted.
  void moreThan65535Files() {
    TfrmMain window;
    TRecoveredFiles files(70'000);
    for (size_t i = 0; i < files.size(); ++i) {
      files[i].FileType = {"MP3", "MP3 Music File"};
      files[i].FileSize = 1'100'000;
      files[i].StartByte = static_cast<int64_t>(i) * 1'100'160;
    }
    window.ShowFoundFiles(files, 0);
    QCOMPARE(Rows(window, "lvfileselect"), 70'000);
    QCOMPARE(Find<QTreeWidget>(window, "lvfileselect")->topLevelItem(69'999)->text(0), QString("69999"));
    Click(window, "btnSelectAll");
    QCOMPARE(window.CountCheckedFiles(), uint64_t{70'000});
    Click(window, "btnDeselect");
    QCOMPARE(window.CountCheckedFiles(), uint64_t{0});
  }

  // The scan's list has its newest row in view when the scan ends, however
  // fast the rows came (its scrolling is spaced out in time).
  void theFoundListFollowsTheNewestRow() {
    QTreeWidget list;
    list.setColumnCount(4);
    list.resize(400, 200);
    list.show();
    TQtFoundList rows(list);
    auto visible = [&](int Row) {
      return list.viewport()->rect().intersects(list.visualItemRect(list.topLevelItem(Row)));
    };
    for (int i = 0; i < 5000; ++i) rows.ScrollIntoView(rows.AddRow(std::to_string(i + 1), {"MP3 Music File", "1", "2"}));
    rows.Flush();
    QVERIFY(visible(4999));
    QVERIFY(!visible(0));
  }

  // The bar fits sector counts beyond its 32 bits by a power of two, and
  // stands at its end when the scanner puts it there.
  void theProgressBarFitsLargeVolumes() {
    struct TCase {
      int64_t Sectors;
      unsigned Shift;
    };
    for (const TCase& c : {TCase{1000, 0}, TCase{INT32_MAX, 0}, TCase{int64_t{1} << 31, 1},
                           TCase{(int64_t{1} << 32) + 5, 2}, TCase{int64_t{1} << 40, 10}}) {
      QProgressBar widget;
      TQtProgressBar bar(widget);
      bar.SetMin(1);
      bar.SetMax(c.Sectors);
      QCOMPARE(bar.Shift(), c.Shift);
      QCOMPARE(bar.Max(), c.Sectors);
      QCOMPARE(widget.maximum(), static_cast<int>(c.Sectors >> c.Shift));
      bar.SetPosition(c.Sectors / 2);
      QCOMPARE(widget.value(), static_cast<int>((c.Sectors / 2) >> c.Shift));
      bar.SetPosition(bar.Max());
      QCOMPARE(widget.value(), widget.maximum());
    }
  }

  // A drive that cannot be read: the error is shown and the user is back
  // on the first page, not stranded on the scan page.
  void anUnreadableDriveLeadsBack() {
    TfrmMain window;
    const std::string gone = folder + "/gone.img";
    WriteFileBytes(gone, {});
    Open(window, gone);
    fs::remove(gone);
    Click(window, "btnScan");
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("Melodrift: cannot open " + QString::fromStdString(gone)));
    QVERIFY(messages[0].endsWith("."));
    QCOMPARE(Page(window), QString("tsSelectDrive"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
