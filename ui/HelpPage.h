// Where the help page is: beside the installed program (share/doc/melodrift
// on Linux, next to the program on Windows), else in the build tree.
#pragma once

#include <QString>

QString HelpPagePath();

// The About box's text: name, version, licence.
QString AboutText();
