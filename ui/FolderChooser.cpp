/*
 * Passes folder requests on to the dialogs module and looks up the documents folder, which a test
 * can replace through a seam.
 */
#include "FolderChooser.h"

#include <QApplication>
#include <QStandardPaths>
#include <stdexcept>

#include "Dialogs.h"

QString BrowseForFolder(const QString& DialogTitle, const QString& InitialFolder, bool AllowNewFolder) {
  return dialogs::ChooseFolder(QApplication::activeWindow(), DialogTitle, InitialFolder, AllowNewFolder);
}

std::function<QString()>& DocumentsFolderSeam() {
  static std::function<QString()> seam;
  return seam;
}

QString GetMyDocumentsFolder() {
  // The first pair of parentheses fetches the seam, the second calls it.
  const QString folder = DocumentsFolderSeam() ? DocumentsFolderSeam()()
                                               : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // An empty answer from the seam throws too, so callers never receive an empty path.
  if (folder.isEmpty()) throw std::runtime_error("Could not find My Documents folder location.");
  return folder;
}
