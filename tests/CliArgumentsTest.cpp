// The command line's choice of files among those found.
#include <gtest/gtest.h>

#include "CliArguments.h"

namespace {

TEST(FileList, ChoosesAmongMoreThan65535Files) {
  std::string error;
  const auto all = ParseFileList("all", 70'000, error);
  ASSERT_TRUE(all) << error;
  ASSERT_EQ(all->size(), 70'000u);
  EXPECT_EQ(all->back(), 69'999u);

  const auto some = ParseFileList("65534-65536,69999,3", 70'000, error);
  ASSERT_TRUE(some) << error;
  EXPECT_EQ(*some, (std::vector<uint64_t>{3, 65'534, 65'535, 65'536, 69'999}));

  EXPECT_FALSE(ParseFileList("70000", 70'000, error));
  EXPECT_NE(error.find("70000"), std::string::npos) << error;
}

}  // namespace
