// A song cut into pieces at sector boundaries and laid on an image in any
// order, with random bytes between them: how a file system leaves a file
// written into holes, for the rejoining pass to put together again.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

struct TScatteredSong {
  std::vector<uint8_t> Image;
  int64_t Start = 0;  // where its first piece lies

  // Cuts: where each piece after the first begins in Song (sector multiples,
  // rising). Order: the pieces' numbers in the order they lie on the image.
  TScatteredSong(const std::vector<uint8_t>& Song, const std::vector<size_t>& Cuts, const std::vector<size_t>& Order,
                 uint32_t Sector = 512, uint32_t Seed = 1) {
    std::mt19937 random(Seed);
    auto noise = [&](size_t Sectors) {
      for (size_t i = 0; i < Sectors * Sector; ++i) Image.push_back(static_cast<uint8_t>(random()));
    };
    noise(16);
    for (const size_t piece : Order) {
      const size_t from = piece == 0 ? 0 : Cuts[piece - 1];
      const size_t to = piece < Cuts.size() ? Cuts[piece] : Song.size();
      if (piece == 0) Start = static_cast<int64_t>(Image.size());
      Image.insert(Image.end(), Song.begin() + static_cast<std::ptrdiff_t>(from),
                   Song.begin() + static_cast<std::ptrdiff_t>(to));
      Image.resize((Image.size() + Sector - 1) / Sector * Sector, 0);
      noise(8 + random() % 24);
    }
    Image.resize(Image.size() + 16 * Sector, 0);
  }
};
