#pragma once

#include <string>


struct TFolderProbe {
  bool Writable = false;
  std::string Reason;  // why not, when not
};

// Whether a file can be created in Folder: creates a probe file new and
// exclusively (check.DAT, or another unique name when the user already keeps
// one there; never through a link), then deletes it. An existing file of the
// user's is never touched.
TFolderProbe ProbeFolderWritable(const std::string& Folder);
