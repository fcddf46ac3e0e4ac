// The command line's words, parsed: every form of a file list, good and bad,
// and what each command accepts. Nothing here reads a source.
#include <gtest/gtest.h>

#include "CliArguments.h"

namespace {

// Runs each list through both ParseFileList, which knows the count, and CheckFileList, which does
// not, and holds their answers against each other.
TEST(FileList, EveryFormGoodAndBad) {
  struct TCase {
    std::string List;
    uint64_t Count;
    std::optional<std::vector<uint64_t>> Chosen;  // nothing: refused
  };
  using V = std::vector<uint64_t>;
  // Count is one past the highest number, so 4 files allow 0 to 3 and "4" is refused. Of the two
  // huge numbers, the first is the largest a uint64_t holds; the second is one more and would wrap
  // round to 0, a file that exists, if the overflow went unnoticed.
  const std::vector<TCase> cases{
      {"all", 4, V{0, 1, 2, 3}},
      {"all", 0, V{}},
      {"0", 4, V{0}},
      {"3,0,2", 4, V{0, 2, 3}},                // ascending
      {"1-3", 4, V{1, 2, 3}},
      {"2-2", 4, V{2}},
      {"0-1,1-2,2", 4, V{0, 1, 2}},            // repeats once
      {"007", 8, V{7}},
      {"65534-65536,69999,3", 70'000, V{3, 65'534, 65'535, 65'536, 69'999}},
      {"4", 4, std::nullopt},                  // beyond the files found
      {"0-4", 4, std::nullopt},
      {"18446744073709551615", 4, std::nullopt},
      {"18446744073709551616", 4, std::nullopt},  // too large for a number
      {"3-1", 4, std::nullopt},
      {"", 4, std::nullopt},
      {",", 4, std::nullopt},
      {"1,", 4, std::nullopt},
      {",1", 4, std::nullopt},
      {"1,,2", 4, std::nullopt},
      {"-1", 4, std::nullopt},
      {"1-", 4, std::nullopt},
      {"1-2-3", 4, std::nullopt},
      {" 1", 4, std::nullopt},
      {"1 ", 4, std::nullopt},
      {"+1", 4, std::nullopt},
      {"0x1", 4, std::nullopt},
      {"one", 4, std::nullopt},
      {"ALL", 4, std::nullopt},
      {"all,1", 4, std::nullopt},
  };
  for (const TCase& c : cases) {
    std::string error;
    const auto chosen = ParseFileList(c.List, c.Count, error);
    EXPECT_EQ(chosen, c.Chosen) << "'" << c.List << "' of " << c.Count;
    // An error text and a result exclude each other: a refusal has to say why, and an accepted
    // list has to leave the string empty. The string is new for each row, so no earlier message
    // can stand in.
    EXPECT_EQ(chosen.has_value(), error.empty()) << "'" << c.List << "': " << error;
    // Whether the list is well formed is known before the scan; a number
    // beyond the files found only after it.
    std::string syntax;
    const bool wellFormed = CheckFileList(c.List, syntax);
    // Checked in one direction only: a chosen list must be well formed, but a well-formed one may
    // still be refused, as "0-4" is when there are 4 files.
    if (chosen) {
      EXPECT_TRUE(wellFormed) << c.List;
    }
    if (!wellFormed) {
      EXPECT_NE(syntax.find("--files takes"), std::string::npos) << c.List;
    }
  }
  // Three files are numbered 0 to 2, so 7 is out of range. The whole sentence is compared here,
  // where the rows above only ask that there be one.
  std::string error;
  EXPECT_FALSE(ParseFileList("7", 3, error));
  EXPECT_EQ(error, "there is no file number 7 (the scan found 3 files)");
}

// "all" chooses from the files found, whatever their number, and costs
// nothing before the scan.
TEST(FileList, AllIsCheckedWithoutBeingCounted) {
  std::string error;
  EXPECT_TRUE(CheckFileList("all", error));
  // Numbers start at 0, so the last of 70,000 is 69,999. The ASSERT that follows keeps an empty
  // optional from being dereferenced.
  const auto many = ParseFileList("all", 70'000, error);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 70'000u);
  EXPECT_EQ(many->back(), 69'999u);
}

// Parses word lists without the program's name. Asking for help wins over other mistakes: "carve"
// alone is an unknown command, yet "carve --help" gives Help, and "recover card.img -h" needs no
// --output.
TEST(Arguments, WhatEachCommandAccepts) {
  struct TCase {
    std::vector<std::string> Words;
    std::optional<TCommand> Command;  // nothing: a usage error
    // Left empty in the accepted rows, where it is not looked at.
    std::string Error;                // part of the usage error
  };
  // Options belong to a command: --trace passes for scan and is refused for recover, --output the
  // other way round. A malformed --files list is already refused here, though its numbers cannot
  // yet be held against a count.
  const std::vector<TCase> cases{
      {{"scan", "card.img"}, TCommand::Scan, ""},
      {{"scan", "card.img", "--json", "--trace", "--stats", "--plain-reads", "--sector-size", "4096"},
       TCommand::Scan, ""},
      {{"recover", "card.img", "--output", "out", "--files", "all"}, TCommand::Recover, ""},
      {{"recover", "card.img", "--output", "out", "--files", "0,3,5-7", "--json"}, TCommand::Recover, ""},
      {{"drives", "--json"}, TCommand::Drives, ""},
      {{"--version"}, TCommand::Version, ""},
      {{"--help"}, TCommand::Help, ""},
      {{"help"}, TCommand::Help, ""},
      {{"scan", "--help"}, TCommand::Help, ""},
      {{"recover", "card.img", "-h"}, TCommand::Help, ""},
      {{"carve", "--help"}, TCommand::Help, ""},
      {{}, std::nullopt, "no command given"},
      {{"carve"}, std::nullopt, "unknown command 'carve'"},
      {{"scan"}, std::nullopt, "scan needs a SOURCE"},
      {{"scan", "a.img", "b.img"}, std::nullopt, "unexpected argument 'b.img'"},
      {{"scan", "a.img", "--output", "out"}, std::nullopt, "unknown option '--output' for scan"},
      {{"scan", "a.img", "--sector-size"}, std::nullopt, "--sector-size needs a value"},
      {{"scan", "a.img", "--sector-size", "513"}, std::nullopt, "--sector-size must be 512, 1024, 2048 or 4096"},
      {{"recover", "a.img"}, std::nullopt, "recover needs --output DIR"},
      {{"recover", "a.img", "--output", "out", "--files"}, std::nullopt, "--files needs a value"},
      {{"recover", "a.img", "--output", "out", "--files", "1,,2"}, std::nullopt, "--files takes"},
      {{"recover", "a.img", "--output", "out", "--trace"}, std::nullopt, "unknown option '--trace' for recover"},
      {{"drives", "a.img"}, std::nullopt, "unexpected argument 'a.img'"},
      {{"scan", "a.img", "--kind", "FLAC"}, TCommand::Scan, ""},
      {{"scan", "a.img", "--kind", "aac"}, std::nullopt, "--kind must be one of mp3, m4a, flac"},
  };
  for (const TCase& c : cases) {
    std::string error;
    const auto args = ParseArguments(c.Words, error);
    std::string words;
    for (const std::string& w : c.Words) words += w + " ";
    // ASSERT rather than EXPECT, since the branches below rely on both sides agreeing: c.Command
    // is dereferenced whenever args holds a value. The first row to disagree therefore ends the
    // test.
    ASSERT_EQ(args.has_value(), c.Command.has_value()) << words << ": " << error;
    if (args) {
      EXPECT_EQ(args->Command, *c.Command) << words;
    } else {
      // Only a part is searched for, so the wording around it may change without breaking the row.
      EXPECT_NE(error.find(c.Error), std::string::npos) << words << ": " << error;
    }
  }
  std::string error;
  // The table compares nothing but the command, so the stored values are checked from here on.
  // Files keeps the word "all" as text, to be turned into numbers once the count is known.
  const auto all = ParseArguments({"recover", "card.img", "--output", "out", "--files", "all"}, error);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Files, "all");
  EXPECT_EQ(all->Output, "out");
  // A kind is named in any case, and kept as the list names it.
  const auto kind = ParseArguments({"scan", "card.img", "--kind", "Flac"}, error);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->Kind, "flac");
}

}  // namespace
