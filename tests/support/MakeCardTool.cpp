// Makes a FAT32 card image of deleted songs for test programs that cannot run
// mkfs.vfat and mtools themselves (those built for Windows, run under Wine),
// and writes each song's byte offset on it, one a line, to IMAGE.offsets.
// Usage: melodrift_make_card IMAGE SIZE_MIB SONG... -- DELETED_INDEX...
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "CardImage.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: melodrift_make_card IMAGE SIZE_MIB SONG... -- DELETED_INDEX...\n");
    return 2;
  }
  std::vector<std::string> songs;
  std::vector<size_t> deleted;
  bool afterSongs = false;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") afterSongs = true;
    else if (afterSongs) deleted.push_back(std::stoul(argument));
    else songs.push_back(argument);
  }
  try {
    const std::vector<uint64_t> offsets = MakeCardImage(argv[1], std::atoi(argv[2]), songs, deleted);
    std::ofstream out(std::string(argv[1]) + ".offsets");
    for (uint64_t offset : offsets) out << offset << '\n';
    return out ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "melodrift_make_card: %s\n", error.what());
    return 1;
  }
}
