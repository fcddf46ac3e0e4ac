/*
 * Reads and writes whole files for tests and finds their songs, collection and scratch folders.
 * Each location comes from a build setting that the environment can override at run time. File
 * errors are thrown, so a missing input stops a test instead of passing as empty data.
 */
#include "TestVolumes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  // Opened at the end, so tellg gives the size to allocate before going back to read.
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + Path);
  return bytes;
}

void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path);
}

std::string Setting(const char* Name, const char* Default) {
  const char* value = std::getenv(Name);
  // A variable set to nothing still counts as set.
  return value != nullptr ? value : Default;
}

std::string SongPath(const std::string& Name) { return MELODRIFT_SETTING(MELODRIFT_SONGS) + "/" + Name; }

std::vector<uint8_t> Song(const std::string& Name) { return ReadFileBytes(SongPath(Name)); }

std::vector<uint8_t> CollectionFile(const std::string& Name) {
  return ReadFileBytes(MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + Name);
}

std::string TemporaryFolder(const std::string& Name) {
  std::filesystem::path folder = std::filesystem::path(MELODRIFT_SETTING(MELODRIFT_TMP)) / Name;
  // Removes what an earlier call with this name left, so paths from that call become invalid.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Works only while a test is running.
std::string TestFolder() { return TemporaryFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

