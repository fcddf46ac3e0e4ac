// What the window's tests share: widgets found by their object names, modal
// boxes and dialogs answered through seams, a FAT32 card image of three
// deleted songs made with mkfs.vfat and mtools (built for Windows, the tests
// take the card a Linux tool made before them: melodrift_make_card).
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <QMenuBar>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>

#include "CardImage.h"
#include "DesktopDisks.h"
#include "Dialogs.h"
#include "FolderChooser.h"
#include "MessagePump.h"
#include "TestVolumes.h"
#include "frmMainWindow.h"

// Runs Action once, at the first message pump call of a scan or recovery
// at which When holds (a recovery's calls come from its writing thread).
struct TPumpHook {
  static inline std::function<bool()> When;
  static inline std::function<void()> Action;
  static inline bool Done = false;
  TMessagePump Previous;
  TPumpHook(std::function<bool()> Condition, std::function<void()> What) {
    When = std::move(Condition);
    Action = std::move(What);
    Done = false;
    Previous = SetMessagePump([] {
      if (!Done && When()) {
        Done = true;
        Action();
      }
    });
  }
  ~TPumpHook() {
    SetMessagePump(Previous);
    When = nullptr;
    Action = nullptr;
  }
};

class TWindowFixture : public QObject {
 protected:
  QStringList messages;            // "Caption: text" of each box shown
  QStringList questions;           // each question asked
  std::deque<bool> answers;        // the answers to give, in turn (no when none is left)
  QList<QUrl> opened;              // pages and folders handed to the desktop
  QString imageToOpen, mapToOpen;  // what the file dialogs answer
  QString browsedFrom;             // where the folder dialog was opened
  std::string folder, card;
  std::vector<uint64_t> songStarts;  // each song's byte offset on the card

  void SetUpSeams() {
    QApplication::setApplicationName("Melodrift");
    QApplication::setOrganizationName("Melodrift");
    UseDesktopDisks() = false;  // the drives of the machine the tests run on, not of its desktop
    dialogs::Seams().Message = [this](const QString& Caption, const QString& Text) {
      messages << Caption + ": " + Text;
    };
    dialogs::Seams().Question = [this](const QString&, const QString& Text) {
      questions << Text;
      if (answers.empty()) return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
    dialogs::Seams().ImageFile = [this] { return imageToOpen; };
    dialogs::Seams().Mapfile = [this] { return mapToOpen; };
    dialogs::Seams().Open = [this](const QUrl& Url) {
      opened << Url;
      return true;
    };
    folder = TemporaryFolder(std::string("window-") + metaObject()->className());  // one for each test program
    // What the window keeps between runs goes to a file of the test's own.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder + "/settings"));
    DocumentsFolderSeam() = [this] { return QString::fromStdString(folder + "/out"); };
    std::filesystem::create_directories(folder + "/out");
    card = folder + "/card.img";
#ifdef MELODRIFT_WINDOW_CARD
    std::filesystem::copy_file(MELODRIFT_WINDOW_CARD, card, std::filesystem::copy_options::overwrite_existing);
    std::ifstream offsets(MELODRIFT_WINDOW_CARD ".offsets");
    for (uint64_t offset; offsets >> offset;) songStarts.push_back(offset);
    if (songStarts.size() != 3) qFatal("no card from melodrift_make_card at %s", MELODRIFT_WINDOW_CARD);
#else
    songStarts = MakeCardImage(card, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "vbr.mp3"}, {0, 1, 2});
#endif
  }
  void Reset() {
    messages.clear();
    questions.clear();
    answers.clear();
    opened.clear();
    QSettings().clear();  // each test's window opens as on a first run
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out")) std::filesystem::remove_all(entry.path());
  }

  template <typename T>
  T* Find(TfrmMain& Window, const char* Name) {
    T* widget = Window.findChild<T*>(Name);
    if (widget == nullptr) qFatal("no widget %s", Name);
    return widget;
  }
  QString Page(TfrmMain& Window) { return Find<QTabWidget>(Window, "pcMain")->currentWidget()->objectName(); }
  void Open(TfrmMain& Window, const std::string& Image) {
    imageToOpen = QString::fromStdString(Image);
    Window.OpenDiskImage1Click();
  }
  void SetFolder(TfrmMain& Window, const std::string& Folder) {
    Find<QLineEdit>(Window, "txtOutputFolder")->setText(QString::fromStdString(Folder));
  }
  void Click(TfrmMain& Window, const char* Button) { QTest::mouseClick(Find<QPushButton>(Window, Button), Qt::LeftButton); }
  int Rows(TfrmMain& Window, const char* List) { return Find<QTreeWidget>(Window, List)->topLevelItemCount(); }
  std::vector<std::string> Names(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};
