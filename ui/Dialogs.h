// The window's modal boxes and dialogs, behind seams that tests can answer.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace dialogs {

// "Error" box with the error icon and one "OK".
void ShowError(QWidget* Parent, const QString& Text);
// The application's default error report: captioned with the application
// title, the error's text ending with a full stop.
void ShowDefaultError(QWidget* Parent, const QString& Text);
// A box with the information icon and one "OK".
void ShowInformation(QWidget* Parent, const QString& Caption, const QString& Text);
// A question with "Yes" and "No"; true for yes.
bool Ask(QWidget* Parent, const QString& Caption, const QString& Text);
// A folder chosen in the folder dialog, opening at Initial; empty on cancel.
QString ChooseFolder(QWidget* Parent, const QString& Title, const QString& Initial, bool AllowNewFolder);
// A disk image file chosen in the file dialog; empty on cancel.
QString ChooseImageFile(QWidget* Parent);
// A ddrescue mapfile chosen in the file dialog, opening beside Image; empty on cancel.
QString ChooseMapfile(QWidget* Parent, const QString& Image);
// Opens a page or a folder in the desktop's browser or file manager.
bool OpenUrl(const QUrl& Url);

// Test seams: when set, called instead of showing anything.
struct TSeams {
  std::function<void(const QString& Caption, const QString& Text)> Message;
  std::function<bool(const QString& Caption, const QString& Text)> Question;
  std::function<QString(const QString& Title)> Folder;
  std::function<QString()> ImageFile;
  std::function<QString()> Mapfile;
  std::function<bool(const QUrl& Url)> Open;
};
TSeams& Seams();

}  // namespace dialogs
