// The output folder's two services: the folder dialog and the user's
// documents folder, the default output folder.
#pragma once

#include <QString>
#include <functional>

// The chosen folder's path, or empty when the user cancels.
QString BrowseForFolder(const QString& DialogTitle, const QString& InitialFolder, bool AllowNewFolder);

// The user's documents folder. Throws std::runtime_error("Could not find My
// Documents folder location.") when the system has none.
QString GetMyDocumentsFolder();

// Test seam: answers in place of the system when set.
std::function<QString()>& DocumentsFolderSeam();
