// The window's modal boxes and dialogs, behind seams that tests can answer.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dialogs {

// "Error" box with the error icon and one "OK".
void ShowError(QWidget* Parent, const QString& Text);
// The application's default error report: captioned with the application
// title, the error's text ending with a full stop.
void ShowDefaultError(QWidget* Parent, const QString& Text);
// A folder chosen in the folder dialog; empty on cancel.
QString ChooseFolder(QWidget* Parent, const QString& Title, const QString& Initial, bool AllowNewFolder);
// A disk image file chosen in the file dialog; empty on cancel.
QString ChooseImageFile(QWidget* Parent);

// Test seams: when set, called instead of showing anything.
struct TSeams {
  std::function<void(const QString& Caption, const QString& Text)> Message;
  std::function<QString(const QString& Title)> Folder;
  std::function<QString()> ImageFile;
};
TSeams& Seams();

}  // namespace dialogs
