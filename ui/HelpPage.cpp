/*
 * Finds the help page on disk and composes the About text, with fallbacks for the two macros when
 * the build does not define them.
 */
#include "HelpPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef MELODRIFT_BUILD_HELP_PAGE
#define MELODRIFT_BUILD_HELP_PAGE ""
#endif
#ifndef MELODRIFT_VERSION
#define MELODRIFT_VERSION "dev"
#endif

QString HelpPagePath() {
  const QDir program(QCoreApplication::applicationDirPath());
  // The first candidate that exists wins. For a program in /usr/bin the first one is
  // /usr/bin/../share/doc/melodrift/help.html, which canonicalFilePath turns into
  // /usr/share/doc/melodrift/help.html, with symbolic links resolved.
  for (const QString& candidate : {program.filePath("../share/doc/melodrift/help.html"), program.filePath("help.html"),
                                   QString::fromUtf8(MELODRIFT_BUILD_HELP_PAGE)}) {
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  }
  return QString();
}

QString AboutText() {
  return QString("Melodrift %1\n\n"
                 "Gets deleted music back: finds the MP3 and M4A files a card's or disk's file system no "
                 "longer lists, and copies them out. The card is only ever read.\n\n"
                 "Licence: GNU General Public License, version 3 or later. There is no warranty.")
      .arg(MELODRIFT_VERSION);
}
