#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace dialogs {

TSeams& Seams() {
  static TSeams seams;
  return seams;
}

namespace {
void Show(QWidget* Parent, const QString& Caption, const QString& Text) {
  if (Seams().Message) {
    Seams().Message(Caption, Text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, Caption, Text, QMessageBox::Ok, Parent);
  box.exec();
}
}  // namespace

void ShowError(QWidget* Parent, const QString& Text) { Show(Parent, "Error", Text); }

void ShowDefaultError(QWidget* Parent, const QString& Text) {
  QString text = Text.trimmed();
  if (!text.endsWith('.')) text += '.';
  Show(Parent, QApplication::applicationDisplayName(), text);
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

}  // namespace dialogs
