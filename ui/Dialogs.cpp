/*
 * Puts up the message boxes, questions and file pickers, and opens links. Each kind of call looks
 * first at its entry in the one shared TSeams object: a filled entry gives the answer and no Qt
 * dialog appears. The three message functions meet in Show and so share the Message entry.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace dialogs {

TSeams& Seams() {
  static TSeams seams;
  return seams;
}

namespace {
// The seam gets the caption and text but not the icon, so a test tells an error from plain
// information by its caption.
void Show(QWidget* Parent, QMessageBox::Icon Icon, const QString& Caption, const QString& Text) {
  if (Seams().Message) {
    Seams().Message(Caption, Text);
    return;
  }
  QMessageBox box(Icon, Caption, Text, QMessageBox::Ok, Parent);
  box.exec();
}
}  // namespace

void ShowError(QWidget* Parent, const QString& Text) { Show(Parent, QMessageBox::Critical, "Error", Text); }

void ShowDefaultError(QWidget* Parent, const QString& Text) {
  // Trimmed first so that a trailing line break cannot hide a full stop: "Disk full.\n" becomes
  // "Disk full." and "Disk full" gains its stop.
  QString text = Text.trimmed();
  if (!text.endsWith('.')) text += '.';
  Show(Parent, QMessageBox::Critical, QApplication::applicationDisplayName(), text);
}

void ShowInformation(QWidget* Parent, const QString& Caption, const QString& Text) {
  Show(Parent, QMessageBox::Information, Caption, Text);
}

bool Ask(QWidget* Parent, const QString& Caption, const QString& Text) {
  if (Seams().Question) return Seams().Question(Caption, Text);
  // No is the default button, so pressing Enter without reading does not agree.
  return QMessageBox::question(Parent, Caption, Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

QString ChooseFolder(QWidget* Parent, const QString& Title, const QString& Initial, bool AllowNewFolder) {
  if (Seams().Folder) return Seams().Folder(Title);
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  if (!AllowNewFolder) options |= QFileDialog::ReadOnly;
  return QFileDialog::getExistingDirectory(Parent, Title, Initial, options);
}

QString ChooseImageFile(QWidget* Parent) {
  if (Seams().ImageFile) return Seams().ImageFile();
  return QFileDialog::getOpenFileName(Parent, "Open Disk Image", QString(),
                                      "Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)");
}

QString ChooseMapfile(QWidget* Parent, const QString& Image) {
  if (Seams().Mapfile) return Seams().Mapfile();
  // For "/data/card.img" the dialog opens in "/data".
  return QFileDialog::getOpenFileName(Parent, "Open ddrescue Mapfile", QFileInfo(Image).absolutePath(),
                                      "ddrescue mapfiles (*.map *.mapfile *.log);;All files (*)");
}

bool OpenUrl(const QUrl& Url) {
  if (Seams().Open) return Seams().Open(Url);
  return QDesktopServices::openUrl(Url);
}

}  // namespace dialogs
