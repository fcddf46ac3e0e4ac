// The window as a person uses it: stopping, the progress figures, the
// keyboard, small and scaled screens, results kept between pages, sorting,
// filtering, listening, and what the pages say when work ends.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "Elevation.h"
#include "MessagePump.h"
#include "SelectDrivePage.h"
#include "WindowFixture.h"

namespace fs = std::filesystem;

namespace {

// A player that keeps what it was handed.
class TRecordingPlayer : public IPreviewPlayer {
 public:
  static inline QByteArray Bytes;
  static inline QString Kind;
  static inline int Plays = 0;
  bool Available() const override { return true; }
  void Play(QByteArray Data, const QString& Extension) override {
    Bytes = Data;
    Kind = Extension;
    ++Plays;
    FPlaying = true;
    if (OnStateChanged) OnStateChanged();
  }
  void Stop() override { FPlaying = false; }
  bool Playing() const override { return FPlaying; }

 private:
  bool FPlaying = false;
};


QByteArray Bytes(const std::vector<uint8_t>& Data) {
  return QByteArray(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
}

}  // namespace

class WindowUsabilityTest : public TWindowFixture {
  Q_OBJECT

  // The three songs, then 6 GB of nothing to scan: long enough, read from the
  // page cache of a fast machine, for the figures (refreshed every quarter of
  // a second) to show the songs before the scan is a third of the way.
  std::string bigCard;

  void ScanCard(TfrmMain& Window, const std::string& Image) {
    Open(Window, Image);
    Click(Window, "btnScan");
  }

  // The card as the window names it.
  QString ShownCard() const { return QDir::toNativeSeparators(QString::fromStdString(card)); }

  // The focus chain of the current page, from the focused control round to it again.
  QStringList TabRound(TfrmMain& Window) {
    QStringList names;
    QWidget* first = QApplication::focusWidget();
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      names << (now != nullptr ? now->objectName() : QString("(none)"));
      if (now == first) break;
    }
    (void)Window;
    return names;
  }

 private slots:
  void initTestCase() {
    SetUpSeams();
    TfrmMain::PlayerSeam() = [] { return std::make_unique<TRecordingPlayer>(); };
    bigCard = folder + "/big.img";
    fs::copy_file(card, bigCard, fs::copy_options::overwrite_existing);
    fs::resize_file(bigCard, uint64_t{6144} << 20);
  }
  void init() { Reset(); }

  // "Stop" (or Escape) ends a scan at once and shows the files found so far,
  // saying where it stopped; the figures under the bar were shown meanwhile.
  void aScanStopsAndShowsWhatWasFound() {
    for (const bool escape : {false, true}) {
      TfrmMain window;
      window.show();
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      Open(window, bigCard);
      QString figures;
      QProgressBar* bar = Find<QProgressBar>(window, "pbProgress");
      QLabel* line = Find<QLabel>(window, "lblProgress");
      {
        // A third of the way, well past the three songs, once the figures
        // have been refreshed since the last song was found.
        TPumpHook hook([&] { return bar->value() > bar->maximum() / 3 && line->text().endsWith("3 files found"); },
                       [&] {
                         figures = line->text();
                         if (escape) QTest::keyClick(&window, Qt::Key_Escape);
                         else QTest::mouseClick(Find<QPushButton>(window, "btnStop"), Qt::LeftButton);
                       });
        Click(window, "btnScan");
        QVERIFY(TPumpHook::Done);
      }
      QCOMPARE(Page(window), QString("tsShowFiles"));
      QCOMPARE(Rows(window, "lvfileselect"), 3);
      QLabel* stopped = Find<QLabel>(window, "lblScanStopped");
      QVERIFY(stopped->isVisibleTo(&window));
      QVERIFY2(stopped->text().startsWith("The scan was stopped at sector "), qPrintable(stopped->text()));
      QVERIFY(Find<QProgressBar>(window, "pbProgress")->value() < Find<QProgressBar>(window, "pbProgress")->maximum());
      // percent, MB read of the total, rate, time, files found
      QVERIFY2(QRegularExpression("^\\d+\\.\\d % \u00b7 [\\d.]+ of 6\\.4 GB \u00b7 [\\d.]+ MB/s \u00b7 \\d+:\\d\\d elapsed.* "
                                  "\u00b7 3 files found$")
                   .match(figures)
                   .hasMatch(),
               qPrintable(figures));
    }
  }

  // Closing the window during a scan asks; "no" lets the scan run on, "yes"
  // stops it and the window closes.
  void closingDuringAScanAsksAndQuits() {
    for (const bool quit : {false, true}) {
      TfrmMain window;
      window.show();
      Open(window, card);
      answers = {quit};
      {
        int calls = 0;
        TPumpHook hook([&] { return ++calls == 2'000; }, [&] { window.close(); });
        Click(window, "btnScan");
      }
      QCOMPARE(questions.size(), 1);
      QCOMPARE(questions[0], QString("A scan is running. Stop it and quit?"));
      QCOMPARE(window.isVisible(), !quit);
      if (!quit) {
        QVERIFY(!Find<QLabel>(window, "lblScanStopped")->isVisibleTo(&window));
        QCOMPARE(Rows(window, "lvfileselect"), 3);
      }
      questions.clear();
    }
  }

  // A selected row keeps its text and its tick box, with and without focus:
  // its title is drawn in the highlighted text's colour on the highlight.
  void aSelectedRowKeepsItsText() {
    TfrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScanCard(window, card);
    QTreeWidget* list = Find<QTreeWidget>(window, "lvfileselect");
    for (const bool focused : {true, false}) {
      list->setCurrentItem(list->topLevelItem(1));
      list->topLevelItem(1)->setSelected(true);
      if (focused) list->setFocus();
      else Find<QPushButton>(window, "btnRecover")->setFocus();
      const QImage picture = list->viewport()->grab().toImage();
      const QColor highlight = list->palette().color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
      const QRect title = list->visualItemRect(list->topLevelItem(1)).intersected(
          QRect(list->header()->sectionViewportPosition(2), 0, list->columnWidth(2), picture.height()));
      int ink = 0, background = 0;
      for (int y = title.top() + 2; y < title.bottom() - 1; ++y)
        for (int x = title.left() + 2; x < title.right() - 2; ++x) {
          const QColor pixel = picture.pixelColor(x, y);
          if (std::abs(pixel.lightness() - highlight.lightness()) > 60) ++ink;
          else ++background;
        }
      QVERIFY2(ink > 30, qPrintable(QString("%1 text pixels in the selected title").arg(ink)));
      QVERIFY(background > ink);  // the row is highlighted, not blank
    }
  }

  // Focus starts in the drive box; Tab goes round each page in screen order;
  // Enter presses the page's main button, but in the filter box; Alt+F and Alt+H open the menus,
  // Ctrl+O opens a disk image and F1 the help.
  void theKeyboardReachesEverything() {
    TfrmMain window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("cbDriveBox"));
    QCOMPARE(TabRound(window),
             (QStringList{"btnRefresh", "txtOutputFolder", "btnBrowse", "chkThorough", "btnScan", "cbDriveBox"}));

    imageToOpen = QString::fromStdString(card);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(Find<QComboBox>(window, "cbDriveBox")->currentText().endsWith("card.img [Disk Image]"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Start Scan
    QCOMPARE(Page(window), QString("tsShowFiles"));
    Find<QLineEdit>(window, "txtFilter")->setFocus();
    QCOMPARE(TabRound(window), (QStringList{"lvfileselect", "btnSelectAll", "btnDeselect", "btnPlay", "chkNameByTags",
                                            "chkReport", "btnRestart", "btnRecover", "txtFilter"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // in the filter box: it filters, no more
    QVERIFY(messages.isEmpty());
    QCOMPARE(Page(window), QString("tsShowFiles"));
    Find<QTreeWidget>(window, "lvfileselect")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Recover, with nothing ticked
    QCOMPARE(messages, QStringList{"Error: Please Select At Least One File To Recover"});

    opened.clear();
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0].toLocalFile().endsWith("help.html"));
    QVERIFY(QFileInfo::exists(opened[0].toLocalFile()));

    for (const auto& [key, menu] : {std::pair{Qt::Key_F, "File1"}, std::pair{Qt::Key_H, "Help1"}}) {
      QTest::keyClick(&window, key, Qt::AltModifier);
      QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
      QCOMPARE(QApplication::activePopupWidget()->objectName(), QString(menu));
      QApplication::activePopupWidget()->close();
    }
  }

  // The window grows and shrinks: on a 1366 x 768 screen at 100, 150 and 200 %
  // every control of every page can be reached (the page scrolls), and the
  // lists take the room there is. The desktop's font is used.
  void everyControlIsReachableOnSmallAndScaledScreens() {
    const QFont desktopFont = QApplication::font();
    TfrmMain window;
    QCOMPARE(QApplication::font(), desktopFont);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScanCard(window, card);
    for (const double scale : {1.0, 1.5, 2.0}) {
      // The screen's room in the window's own pixels, less a task bar and a title bar.
      const QSize room(static_cast<int>(1366 / scale), static_cast<int>((768 - 40) / scale) - 30);
      window.resize(room);
      for (const char* pageName : {"tsSelectDrive", "tsInProgress", "tsShowFiles", "tsSaveFiles"}) {
        QWidget* page = Find<QWidget>(window, pageName);
        Find<QTabWidget>(window, "pcMain")->setCurrentWidget(page);
        QApplication::processEvents();
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr);
        for (QWidget* control : page->findChildren<QWidget*>()) {
          const bool interactive = qobject_cast<QPushButton*>(control) || qobject_cast<QCheckBox*>(control) ||
                                   qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                                   qobject_cast<QTreeWidget*>(control);
          if (!interactive || !control->isVisibleTo(page) || control->objectName().isEmpty()) continue;
          scroll->ensureWidgetVisible(control, 0, 0);
          QApplication::processEvents();
          const QRect shown(control->mapTo(&window, QPoint(0, 0)), control->size());
          const QRect viewport(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
          QVERIFY2(window.rect().contains(shown.center()) && viewport.contains(shown.center()),
                   qPrintable(QString("%1 on %2 at %3 % is out of reach").arg(control->objectName(), pageName).arg(scale * 100)));
        }
      }
    }
    // At the classic size and more, the list grows with the window.
    Find<QTabWidget>(window, "pcMain")->setCurrentWidget(Find<QWidget>(window, "tsShowFiles"));
    window.resize(548, 560);
    QApplication::processEvents();
    const int before = Rows(window, "lvfileselect") >= 0 ? Find<QTreeWidget>(window, "lvfileselect")->height() : 0;
    window.resize(900, 760);
    QApplication::processEvents();
    QVERIFY(Find<QTreeWidget>(window, "lvfileselect")->height() > before + 150);
  }

  // When the files are written the page says so, the reasons are readable in
  // full, "Open Folder" opens the folder; the results stay for another
  // recovery into another folder, from "Saving Files" and from "Select Drive".
  void resultsStayForAnotherRecovery() {
    TfrmMain window;
    ScanCard(window, card);
    QTreeWidget* files = Find<QTreeWidget>(window, "lvfileselect");
    files->topLevelItem(0)->setCheckState(0, Qt::Checked);
    files->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QCOMPARE(Find<QLabel>(window, "lblSummary")->text(), "3 files found on " + ShownCard() + " \u00b7 2 ticked \u00b7 2.6 MB");
    Click(window, "btnRecover");
    QGroupBox* group = Find<QGroupBox>(window, "gbRecovering");
    QCOMPARE(group->title(), QString("Recovery Finished"));
    QCOMPARE(Find<QLabel>(window, "lblRecoverSummary")->text(),
             "2 of 2 files written into " + QDir::toNativeSeparators(QString::fromStdString(folder + "/out")) + ".");
    QTreeWidget* rows = Find<QTreeWidget>(window, "lvRecovering");
    QCOMPARE(rows->topLevelItem(0)->text(2).size(), 64);  // the SHA-256
    Click(window, "btnOpenFolder");
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder + "/out"))});

    // Back to the files, untouched by the recovery, and into another folder.
    Click(window, "btnBackToFiles");
    QCOMPARE(Page(window), QString("tsShowFiles"));
    QCOMPARE(window.CountCheckedFiles(), uint64_t{2});
    Click(window, "btnRestart");
    QCOMPARE(Page(window), QString("tsSelectDrive"));
    QVERIFY(Find<QPushButton>(window, "btnShowResults")->isEnabled());
    const std::string other = folder + "/out/second";
    SetFolder(window, other);
    Click(window, "btnShowResults");
    QCOMPARE(Page(window), QString("tsShowFiles"));
    QCOMPARE(window.focusWidget(), Find<QTreeWidget>(window, "lvfileselect"));  // the list, not Restart
    answers = {true};  // create the folder
    Click(window, "btnRecover");
    QCOMPARE(Names(other), (std::vector<std::string>{"RECOVEREDFILE0.MP3", "RECOVEREDFILE2.MP3"}));
    QVERIFY(ReadFileBytes(other + "/RECOVEREDFILE2.MP3") == Song("vbr.mp3"));

#ifndef _WIN32  // a full card is played by a file size limit, which Windows lacks
    // A file that cannot be written: its reason, in full, in the row's tip.
    {
      const TFileSizeLimit full(1'290'000);
      Click(window, "btnBackToFiles");
      Click(window, "btnRecover");
    }
    QVERIFY(rows->topLevelItem(1)->toolTip(1).endsWith("(not written: File too large)"));
    QCOMPARE(Find<QLabel>(window, "lblRecoverSummary")->text(),
             "1 of 2 files written into " + QDir::toNativeSeparators(QString::fromStdString(other)) + "; 1 could not be written.");
#endif
  }

  // Sorting by a column keeps each number with its file; the filter narrows
  // the rows by title, artist or album, and Select All ticks the rows shown.
  void sortingAndFilteringTheList() {
    TfrmMain window;
    ScanCard(window, card);
    QTreeWidget* list = Find<QTreeWidget>(window, "lvfileselect");
    list->sortByColumn(5, Qt::DescendingOrder);  // by size: vbr 1328491, moov-last 1297504, 128k 1281171
    QStringList order;
    for (int i = 0; i < 3; ++i) order << list->topLevelItem(i)->text(0) + ":" + list->topLevelItem(i)->text(1);
    QCOMPARE(order, (QStringList{"2:MP3 Music File", "1:Ipod / ITunes AAC M4A File", "0:MP3 Music File"}));
    list->sortByColumn(7, Qt::AscendingOrder);  // by length: 80.0 s (m4a), 80.065 s, 100 s
    QCOMPARE(list->topLevelItem(0)->text(0), QString("1"));
    QCOMPARE(list->topLevelItem(2)->text(0), QString("2"));

    Find<QLineEdit>(window, "txtFilter")->setText("driftwood");
    int shown = 0;
    for (int i = 0; i < 3; ++i) shown += !list->topLevelItem(i)->isHidden();
    QCOMPARE(shown, 1);
    Click(window, "btnSelectAll");
    QCOMPARE(window.CountCheckedFiles(), uint64_t{1});
    QCOMPARE(Find<QLabel>(window, "lblSummary")->text(), "3 files found on " + ShownCard() + ", 1 shown \u00b7 1 ticked \u00b7 1.3 MB");
    Click(window, "btnRecover");
    QCOMPARE(Names(folder + "/out"), std::vector<std::string>{"RECOVEREDFILE0.MP3"});

    // The next scan's list is shown whole.
    Click(window, "btnMainMenu");
    Click(window, "btnScan");
    QCOMPARE(Find<QLineEdit>(window, "txtFilter")->text(), QString());
    QCOMPARE(Find<QLabel>(window, "lblSummary")->text(), "3 files found on " + ShownCard() + " \u00b7 0 ticked \u00b7 0.0 MB");
  }

  // A folder typed as a person types it: "~" is the home folder, and what
  // the window shows is where the files go. An empty file or a few bytes of
  // text opened as a disk image are refused with a word, not scanned.
  void typedFoldersAndSourcesWithNothingToScan() {
    TfrmMain window;
#ifndef _WIN32  // Windows' home folder is not $HOME's
    const QString home = QDir::homePath();
    qputenv("HOME", QByteArray::fromStdString(folder + "/out"));
    Open(window, card);
    Find<QLineEdit>(window, "txtOutputFolder")->setText("~/music");
    answers = {true};  // create it
    Click(window, "btnScan");
    qputenv("HOME", home.toUtf8());
    QCOMPARE(Find<QLineEdit>(window, "txtOutputFolder")->text(),
             QDir::toNativeSeparators(QString::fromStdString(folder + "/out/music")));
    QVERIFY(std::filesystem::is_directory(folder + "/out/music"));
    QVERIFY(!std::filesystem::exists("~"));
    // A relative path starts at the home folder too, not where the program was started.
    qputenv("HOME", QByteArray::fromStdString(folder + "/out"));
    Find<QLineEdit>(window, "txtOutputFolder")->setText("songs/back");
    answers = {true};
    Click(window, "btnScan");
    qputenv("HOME", home.toUtf8());
    QCOMPARE(Find<QLineEdit>(window, "txtOutputFolder")->text(),
             QDir::toNativeSeparators(QString::fromStdString(folder + "/out/songs/back")));
    QVERIFY(std::filesystem::is_directory(folder + "/out/songs/back"));
#endif

    for (const std::string& bytes : {std::string(), std::string("not a card, only 33 bytes of text")}) {
      messages.clear();
      const std::string image = folder + "/out/small.img";
      WriteFileBytes(image, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      Open(window, image);
      Click(window, "btnScan");
      QCOMPARE(Page(window), QString("tsSelectDrive"));
      QCOMPARE(messages.size(), 1);
      const QString what = bytes.empty() ? "the file is empty" : "the file holds only 33 bytes";
      QVERIFY2(messages[0].contains("has no sectors to scan (" + what + "; is it the image you meant?)"),
               qPrintable(messages[0]));
    }
  }

  // "Play" hands the player the found file's own bytes, read from the
  // scanned drive into memory; "Stop" ends it; nothing is written.
  void listeningBeforeRecovering() {
    TfrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScanCard(window, card);
    QTreeWidget* list = Find<QTreeWidget>(window, "lvfileselect");
    QPushButton* play = Find<QPushButton>(window, "btnPlay");
    QPushButton* stop = Find<QPushButton>(window, "btnStopPlaying");
    QVERIFY(play->isVisible());
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(play->isEnabled());
    QVERIFY(!stop->isEnabled());
    Click(window, "btnPlay");
    QVERIFY(TRecordingPlayer::Bytes == Bytes(Song("moov-last.m4a")));
    QCOMPARE(TRecordingPlayer::Kind, QString("m4a"));
    QVERIFY(stop->isEnabled());
    Click(window, "btnStopPlaying");
    QVERIFY(!stop->isEnabled());
#ifndef _WIN32  // under Wine, the test's synthetic clicks do not reach the list
    // A double-click plays too.
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QVERIFY(TRecordingPlayer::Bytes == Bytes(Song("mpeg1-128k-id3v1.mp3")));
    QCOMPARE(TRecordingPlayer::Kind, QString("mp3"));
#endif
    QVERIFY(Names(folder + "/out").empty());
  }

  // Names from tags and a report, chosen on "Show Files".
  void namesFromTagsAndAReportFromTheWindow() {
    TfrmMain window;
    ScanCard(window, card);
    Click(window, "btnSelectAll");
    Find<QCheckBox>(window, "chkNameByTags")->setChecked(true);
    Find<QCheckBox>(window, "chkFolders")->setChecked(true);
    Find<QCheckBox>(window, "chkReport")->setChecked(true);
    Click(window, "btnRecover");
    const std::string out = folder + "/out";
    QVERIFY(ReadFileBytes(out + "/The Driftwood Trio/Harbour Lights/The Driftwood Trio - Morning Tide.mp3") ==
            Song("mpeg1-128k-id3v1.mp3"));
    QVERIFY(ReadFileBytes(out + "/Ana Quill/Night Market/Ana Quill - Lantern Walk.m4a") == Song("moov-last.m4a"));
    QVERIFY(fs::exists(out + "/Unknown Artist/Unknown Album/RECOVEREDFILE2.MP3"));
#ifdef _WIN32
    QVERIFY(ReadFileBytes(out + "/report.xml").size() > 0);  // checked by xmllint in the Linux build
#else
    QCOMPARE(RunCommand("xmllint --noout '" + out + "/report.xml'"), 0);
#endif
    QVERIFY(Find<QLabel>(window, "lblRecoverSummary")->text().endsWith(
        "The report is " + QDir::toNativeSeparators(QString::fromStdString(out + "/report.xml")) + "."));
  }

  // "Thorough search" finds a song behind an ID3v2 tag, which the standard
  // search misses, and the list says what each file is.
  void aThoroughSearchFromTheWindow() {
    const std::string image = folder + "/tagged.img";
    std::vector<uint8_t> bytes(2048 * 512, 0);
    Place(bytes, 2048 * 512, Song("id3v24-ffmpeg.mp3"));
    bytes.resize(bytes.size() + (1 << 20), 0);
    WriteFileBytes(image, bytes);
    TfrmMain window;
    ScanCard(window, image);
    QCOMPARE(Rows(window, "lvfileselect"), 0);
    QTreeWidget* list = Find<QTreeWidget>(window, "lvfileselect");
    QVERIFY(list->isColumnHidden(8));
    Click(window, "btnRestart");
    Find<QCheckBox>(window, "chkThorough")->setChecked(true);
    Click(window, "btnScan");
    QCOMPARE(Rows(window, "lvfileselect"), 1);
    QCOMPARE(list->topLevelItem(0)->text(2), QString("Tidewater"));
    QVERIFY(!list->isColumnHidden(8));
    QCOMPARE(list->headerItem()->text(8), QString("Status"));
    QCOMPARE(list->topLevelItem(0)->text(8), QString("whole"));
  }

  // The first page: Refresh keeps the images opened, Browse opens at the
  // folder in the box, the window writes no trace unless asked, and the
  // About box names the program, its version and licence.
  void theFirstPageAndTheHelpMenu() {
    TfrmMain window;
    Open(window, card);
    Click(window, "btnRefresh");
    QComboBox* drives = Find<QComboBox>(window, "cbDriveBox");
    QVERIFY(drives->findText(QString::fromStdString(card) + " [Disk Image]") >= 0);

    dialogs::Seams().Folder = [&](const QString&) {
      browsedFrom = Find<QLineEdit>(window, "txtOutputFolder")->text();
      return QString();
    };
    Click(window, "btnBrowse");
    QCOMPARE(browsedFrom, QString::fromStdString(folder + "/out"));
    dialogs::Seams().Folder = nullptr;

    std::ostringstream trace;
    std::streambuf* standard = std::cout.rdbuf(trace.rdbuf());
    drives->setCurrentIndex(drives->findText(QString::fromStdString(card) + " [Disk Image]"));
    Click(window, "btnScan");
    std::cout.rdbuf(standard);
    QCOMPARE(trace.str(), std::string());
    QCOMPARE(Rows(window, "lvfileselect"), 3);

    window.About1Click();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith("About Melodrift: Melodrift 4.0.0"));
    QVERIFY(messages[0].contains("GNU General Public License"));
  }
  // Every button and tick box can be reached with Alt and a letter of its
  // own: one mnemonic each, none used twice on a page or taken by the menus
  // (Alt+F, Alt+H); and pressing one does what a click does.
  void everyControlHasAMnemonicOfItsOwn() {
    TfrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (const char* pageName : {"tsSelectDrive", "tsInProgress", "tsShowFiles", "tsSaveFiles"}) {
      QSet<QChar> taken{'F', 'H'};
      for (QAbstractButton* control : Find<QWidget>(window, pageName)->findChildren<QAbstractButton*>()) {
        if (control->objectName().isEmpty()) continue;
        const QString text = control->text();
        const qsizetype at = text.indexOf('&');
        QVERIFY2(at >= 0 && at + 1 < text.size() && text.count('&') == 1,
                 qPrintable(control->objectName() + " has no mnemonic: " + text));
        const QChar key = text[at + 1].toUpper();
        QVERIFY2(!taken.contains(key), qPrintable(control->objectName() + " takes Alt+" + key + " twice on " + pageName));
        taken.insert(key);
      }
    }
    for (QAction* action : Find<QMenu>(window, "File1")->actions() + Find<QMenu>(window, "Help1")->actions())
      QVERIFY2(action->isSeparator() || action->text().contains('&'), qPrintable(action->text()));

    // A mnemonic clicks as the mouse does, a moment later (the button is seen pressed).
    Open(window, card);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);  // Start Scan
    QTRY_COMPARE(Page(window), QString("tsShowFiles"));
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);  // Select All
    QTRY_COMPARE(window.CountCheckedFiles(), uint64_t{3});
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);  // Deselect All
    QTRY_COMPARE(window.CountCheckedFiles(), uint64_t{0});
    QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);  // Restart
    QTRY_COMPARE(Page(window), QString("tsSelectDrive"));
  }

  // The window opens where and as large as it was closed, and the found
  // files' columns keep the widths the user gave them, in this run and the next.
  void sizePlaceAndColumnsAreKeptBetweenRuns() {
    QRect closedAt;
    {
      TfrmMain window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      window.setGeometry(60, 70, 700, 640);
      ScanCard(window, card);
      Find<QTreeWidget>(window, "lvfileselect")->header()->resizeSection(2, 222);
      closedAt = window.geometry();
      window.close();
    }
    TfrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.geometry(), closedAt);
    ScanCard(window, card);
    QCOMPARE(Find<QTreeWidget>(window, "lvfileselect")->header()->sectionSize(2), 222);
    // Widths changed now stay for the next scan, not those of the last run.
    Find<QTreeWidget>(window, "lvfileselect")->header()->resizeSection(2, 180);
    ScanCard(window, card);
    QCOMPARE(Find<QTreeWidget>(window, "lvfileselect")->header()->sectionSize(2), 180);
  }

  // Drives refused for lack of rights are named; where the program can be
  // started again with the rights, a button does it (and this window closes),
  // elsewhere the note says how to get them.
  void drivesThatNeedRightsAreNamedWithTheWayRound() {
    TSelectDrivePage::DriveListSeam() = [](IDriveBox& Box, TDriveArray& Drives, TDriveListReport& Report) {
      Box.AddEntry("/dev/sdb1 [Memory Card]");
      Drives.push_back("/dev/sdb1");
      Report.NeedRights = 1;
      Report.Refused = {"/dev/sdc"};
    };
    int restarts = 0;
    elevation::Seams().Restart = [&] { return ++restarts == 1; };
    for (const bool canRestart : {false, true}) {
      elevation::Seams().Available = [canRestart] { return canRestart; };
      TfrmMain window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      const QString note = Find<QLabel>(window, "lblDriveRights")->text();
      QVERIFY2(note.startsWith("1 drive (/dev/sdc) could not be opened"), qPrintable(note));
      QVERIFY2(note.contains("File > Open Disk Image"), qPrintable(note));
      QCOMPARE(note.contains("press Restart as Administrator"), canRestart);
      QCOMPARE(note.contains("sudo"), !canRestart);
      QCOMPARE(Find<QPushButton>(window, "btnElevate")->isVisible(), canRestart);
      if (canRestart) {
        Click(window, "btnElevate");
        QCOMPARE(restarts, 1);
        QVERIFY(!window.isVisible());  // the new one takes over
      }
    }
    TSelectDrivePage::DriveListSeam() = nullptr;
    elevation::Seams() = {};
  }
};

QTEST_MAIN(WindowUsabilityTest)
#include "WindowUsabilityTest.moc"
