// Paths are UTF-8 text throughout the program (names from tags are UTF-8).
// std::filesystem reads narrow text in the system's code page on Windows,
// so paths go through these two on their way in and out.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path PathOf(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}
