// melodrift-cli end to end: FAT32 card images with deleted songs, and the
// command line's contract (output, exit codes, refusals).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>


#include <filesystem>
#include <regex>

#include "CardImage.h"
#include "Mp3Frames.h"
#include "Mp4Boxes.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> CardSongs{"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "mpeg1-320k-48k.mp3",
                                         "faststart.m4a", "vbr.mp3"};

// Songs copied onto a card and then deleted are found where their clusters
// are and recovered byte for byte; the card image itself is not changed.
TEST(Cli, RecoversDeletedSongsFromACardImage) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  const std::vector<uint64_t> offsets = MakeCardImage(image, 64, CardSongs, {0, 1, 3, 4});
  const std::vector<uint8_t> before = ReadFileBytes(image);
  fs::create_directory(folder + "/out");

  std::string out, err;
  ASSERT_EQ(RunCli("recover " + image + " --output " + folder + "/out --json", &out, &err), 0) << err;
  EXPECT_EQ(ReadFileBytes(image), before);

  const std::regex startByte("\"start_byte\": (\\d+)");
  std::vector<uint64_t> starts;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), startByte);
       it != std::sregex_iterator(); ++it)
    starts.push_back(std::stoull((*it)[1]));
  ASSERT_EQ(starts, offsets) << out;
  for (size_t i = 0; i < CardSongs.size(); ++i) {
    const std::string extension = CardSongs[i].substr(CardSongs[i].size() - 3);
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string recovered = folder + "/out/RECOVEREDFILE" + std::to_string(i) + "." + upper;
    EXPECT_EQ(ReadFileBytes(recovered), Song(CardSongs[i])) << recovered;
  }
  EXPECT_NE(out.find("\"written\": true"), std::string::npos);
  EXPECT_EQ(out.find("\"written\": false"), std::string::npos);
}

TEST(Cli, ScanPrintsTheTableAndJson) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a"}, {0, 1});

  std::string table;
  ASSERT_EQ(RunCli("scan " + image, &table), 0);
  EXPECT_NE(table.find("File Number  File Type"), std::string::npos) << table;
  EXPECT_NE(table.find("Morning Tide"), std::string::npos);
  EXPECT_NE(table.find("Ipod / ITunes AAC M4A File  Lantern Walk"), std::string::npos);
  EXPECT_NE(table.find("2 files found"), std::string::npos);

  std::string json;
  ASSERT_EQ(RunCli("scan " + image + " --json", &json), 0);
  EXPECT_NE(json.find("{\"source\": \"" + image + "\", \"sector_size\": 512, \"total_sectors\": 131072"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"number\": 0, \"extension\": \"MP3\", \"description\": \"MP3 Music File\", "
                      "\"title\": \"Morning Tide\""),
            std::string::npos);
  // The stored ID3v1 field is 30 bytes: 60 hex digits with its zero filling.
  EXPECT_NE(json.find("\"title_hex\": \"4d6f726e696e672054696465000000000000000000000000000000000000\""),
            std::string::npos);
  EXPECT_NE(json.find("\"album_hex\": \"4e69676874204d61726b6574\""), std::string::npos);
  EXPECT_EQ(json.find("\"written\""), std::string::npos);

  std::string sectors;
  ASSERT_EQ(RunCli("scan " + image + " --sector-size 4096 --json", &sectors), 0);
  EXPECT_NE(sectors.find("\"sector_size\": 4096, \"total_sectors\": 16384"), std::string::npos) << sectors;
}

TEST(Cli, RecoverWritesOnlyTheChosenFiles) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "vbr.mp3"}, {0, 1, 2});
  fs::create_directory(folder + "/out");
  std::string out;
  ASSERT_EQ(RunCli("recover " + image + " --output " + folder + "/out --files 0,2", &out), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder + "/out")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"RECOVEREDFILE0.MP3", "RECOVEREDFILE2.MP3"}));
  EXPECT_NE(out.find("written: " + folder + "/out/RECOVEREDFILE2.MP3"), std::string::npos) << out;

  std::string err;
  EXPECT_EQ(RunCli("recover " + image + " --output " + folder + "/out --files 7", nullptr, &err), 2);
  EXPECT_NE(err.find("there is no file number 7 (the scan found 3 files)"), std::string::npos) << err;
}

TEST(Cli, UsageErrorsAndUnreadableSources) {
  struct TCase {
    std::string Arguments;
    int Status;
    std::string Error;  // part of the one line on standard error
  };
  const std::string folder = TestFolder();
  WriteFileBytes(folder + "/empty.img", {});
  const std::string note = "not a card, only 33 bytes of text";
  WriteFileBytes(folder + "/note.img", std::vector<uint8_t>(note.begin(), note.end()));
  const std::vector<TCase> cases{
      {"", 2, "no command given"},
      {"carve x.img", 2, "unknown command 'carve'"},
      {"scan", 2, "scan needs a SOURCE"},
      {"scan a.img --sector-size 600", 2, "--sector-size must be 512, 1024, 2048 or 4096"},
      {"scan a.img --bogus", 2, "unknown option '--bogus'"},
      {"recover a.img", 2, "recover needs --output DIR"},
      {"recover a.img --output " + folder + " --files 3-1", 2, "--files takes"},
      {"scan " + folder + "/missing.img", 1, "cannot open " + folder + "/missing.img: No such file or directory"},
      {"scan " + folder, 1, "cannot read " + folder + ": not a block device or a disk image file"},
      {"recover " + folder + "/empty.img --output " + folder + "/nowhere", 1, "cannot write to " + folder + "/nowhere"},
      // An empty or tiny image has nothing to scan, in words for a file (a
      // device says "is the card in?").
      {"scan " + folder + "/empty.img", 1,
       folder + "/empty.img has no sectors to scan (the file is empty; is it the image you meant?)"},
      {"scan " + folder + "/note.img", 1,
       folder + "/note.img has no sectors to scan (the file holds only 33 bytes; is it the image you meant?)"},
      // A malformed list is refused before anything is read.
      {"recover " + folder + "/missing.img --output " + folder + " --files 1,,2", 2, "--files takes"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunCli(c.Arguments, &out, &err), c.Status) << c.Arguments;
    EXPECT_NE(err.find("melodrift-cli: " + c.Error), std::string::npos) << c.Arguments << ": " << err;
  }
  std::string out;
  for (const char* help : {"--help", "scan --help", "recover x.img -h --bogus"}) {
    EXPECT_EQ(RunCli(help, &out), 0) << help;
    EXPECT_NE(out.find("Usage:"), std::string::npos) << help;
  }

  // An image its owner keeps to themselves: the advice fits a file, not a disk.
  if (geteuid() != 0) {
    WriteFileBytes(folder + "/locked.img", std::vector<uint8_t>(4096, 0));
    fs::permissions(folder + "/locked.img", fs::perms::none);
    std::string err;
    EXPECT_EQ(RunCli("scan " + folder + "/locked.img", &out, &err), 1);
    EXPECT_NE(err.find("Permission denied (the file's permissions do not let you read it"), std::string::npos) << err;
    EXPECT_EQ(err.find("disk group"), std::string::npos) << err;
  }
}

// A file that cannot be written (the output card fills up) fails the run;
// the files that fit are whole.
TEST(Cli, AFileThatCannotBeWrittenFailsTheRun) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "vbr.mp3"}, {0, 1});
  fs::create_directory(folder + "/out");
  std::string out, err;
  {
    const TFileSizeLimit full(1'300'000);  // the first song fits, the second does not
    EXPECT_EQ(RunCli("recover " + image + " --output " + folder + "/out --json", &out, &err), 1);
  }
  EXPECT_NE(out.find("\"written\": false, \"error\": \"File too large\""), std::string::npos) << out;
  EXPECT_NE(err.find("could not write " + folder + "/out/RECOVEREDFILE1.MP3: File too large"), std::string::npos)
      << err;
  EXPECT_EQ(ReadFileBytes(folder + "/out/RECOVEREDFILE0.MP3"), Song("mpeg1-128k-id3v1.mp3"));
  EXPECT_FALSE(fs::exists(folder + "/out/RECOVEREDFILE1.MP3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/out"), fs::directory_iterator()), 1);
}

// --folders: an artist folder's name taken by a file gives the next
// numbered name; folders made for a song that did not fit are removed; the
// hidden files a killed run left are removed, those of a running program
// and the user's own kept.
TEST(Cli, FoldersTakeAFreeNameCleanUpAndRemoveOnlyDeadRunsLeftovers) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img", out = folder + "/out";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "vbr.mp3"}, {0, 1});
  fs::create_directory(out);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);  // a process that ran and is gone
  const std::string dead = "." + std::string("RECOVEREDFILE0.M4A.partial-") + std::to_string(child) + "-0";
  const std::string running = ".RECOVEREDFILE1.M4A.partial-1-0";
  for (const std::string& name : {dead, running, std::string(".notes.partial-x"), std::string("The Driftwood Trio")})
    WriteFileBytes(out + "/" + name, {1, 2, 3});
  std::string json, err;
  {
    const TFileSizeLimit full(1'300'000);  // the first song fits, the second does not
    EXPECT_EQ(RunCli("recover " + image + " --output " + out + " --folders --json", &json, &err), 1) << err;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(out)) names.push_back(fs::relative(entry.path(), out).string());
  std::sort(names.begin(), names.end());
  // The second song (no tags: "Unknown Artist/Unknown Album") did not fit.
  EXPECT_EQ(names, (std::vector<std::string>{running, ".notes.partial-x", "The Driftwood Trio", "The Driftwood Trio (2)",
                                             "The Driftwood Trio (2)/Harbour Lights",
                                             "The Driftwood Trio (2)/Harbour Lights/RECOVEREDFILE0.MP3"}));
}

std::string Xpath(const std::string& Report, const std::string& Expression) {
  std::string value;
  RunCommand("xmllint --xpath '" + Expression + "' '" + Report + "' 2>/dev/null", &value);
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string Sha256Of(const std::string& Path) {
  std::string line;
  RunCommand("sha256sum '" + Path + "'", &line);
  return line.substr(0, 64);
}

// Names from tags, a DFXML report and checksums: the names are the tags',
// the JSON's SHA-256 is sha256sum's, and every name, size, hash and byte run
// the report gives is true of the written files and the image.
TEST(Cli, NamesFromTagsAndAReportThatReadsBackTrue) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img", out = folder + "/out", report = out + "/r.xml";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "vbr.mp3"}, {0, 1, 2});
  fs::create_directory(out);
  std::string json, err;
  ASSERT_EQ(RunCli("recover " + image + " --output " + out + " --name-by-tags --report " + report + " --json", &json,
                   &err),
            0)
      << err;
  const std::vector<std::string> names{"The Driftwood Trio - Morning Tide.mp3", "Ana Quill - Lantern Walk.m4a",
                                       "RECOVEREDFILE2.MP3"};  // the VBR song has no tag
  const std::vector<std::string> songs{"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "vbr.mp3"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(out + "/" + names[i]), Song(songs[i])) << names[i];
    EXPECT_NE(json.find("\"path\": \"" + out + "/" + names[i] + "\", \"written\": true, \"sha256\": \"" +
                        Sha256Of(out + "/" + names[i]) + "\""),
              std::string::npos)
        << names[i] << "\n" << json;
  }
  EXPECT_NE(json.find("\"duration_seconds\": 80.065, \"bitrate_kbps\": 128"), std::string::npos) << json;

  ASSERT_EQ(RunCommand("xmllint --noout '" + report + "'"), 0);
  EXPECT_EQ(Xpath(report, "count(/dfxml/fileobject)"), "3");
  EXPECT_EQ(Xpath(report, "string(/dfxml/creator/program)"), "Melodrift");
  EXPECT_EQ(Xpath(report, "string(/dfxml/source/image_filename)"), image);
  EXPECT_EQ(Xpath(report, "string(/dfxml/source/sectorsize)"), "512");
  EXPECT_NE(Xpath(report, "string(/dfxml/creator/execution_environment/command_line)").find("--name-by-tags"),
            std::string::npos);
  const std::vector<uint8_t> card = ReadFileBytes(image);
  for (int k = 1; k <= 3; ++k) {
    const std::string object = "/dfxml/fileobject[" + std::to_string(k) + "]";
    const std::string name = Xpath(report, "string(" + object + "/filename)");
    const std::string path = out + "/" + name;
    ASSERT_TRUE(fs::exists(path)) << name;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(Xpath(report, "string(" + object + "/filesize)"), std::to_string(bytes.size())) << name;
    EXPECT_EQ(Xpath(report, "string(" + object + "/hashdigest[@type=\"sha256\"])"), Sha256Of(path)) << name;
    const uint64_t offset = std::stoull(Xpath(report, "string(" + object + "/byte_runs/byte_run/@img_offset)"));
    const uint64_t length = std::stoull(Xpath(report, "string(" + object + "/byte_runs/byte_run/@len)"));
    ASSERT_EQ(length, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), card.begin() + static_cast<std::ptrdiff_t>(offset))) << name;
  }
}

// Tags built to escape the folder, or to be names Windows refuses: every
// file lands inside the output folder under a safe name.
TEST(Cli, HostileTagsStayOneSafeFileInsideTheFolder) {
  const std::string folder = TestFolder();
  std::vector<uint8_t> image(2048 * 512, 0);
  auto m4a = [](const std::string& Title, const std::string& Artist, const std::string& Album) {
    std::vector<uint8_t> file = Ftyp() + Moov(Item("nam", Title) + Item("ART", Artist) + Item("alb", Album));
    file += MdatHeader(1'300'000);
    file.resize(file.size() + 1'300'000, 0);
    return file;
  };
  Place(image, 2048 * 512, m4a("../../../../tmp/escaped", "..", "/etc"));
  Place(image, 8192 * 512, m4a("CON", "", std::string(300, 'A')));
  Place(image, 14336 * 512, m4a("a\x01\x1b[2J\\b", "COM1", "x:y"));
  image.resize(image.size() + (1 << 20), 0);
  WriteFileBytes(folder + "/card.img", image);
  fs::create_directory(folder + "/out");
  std::string err;
  ASSERT_EQ(RunCli("recover " + folder + "/card.img --output " + folder + "/out --name-by-tags --folders", nullptr, &err),
            0)
      << err;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder + "/out"))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder + "/out").string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Unknown Artist/" + std::string(248, 'A') + "/_CON.m4a",
                                             "Unknown Artist/_etc/_._.._.._.._tmp_escaped.m4a",
                                             "_COM1/x_y/COM1 - a [2J_b.m4a"}));
  EXPECT_FALSE(fs::exists(folder + "/escaped"));
}

// --kind and --min-seconds narrow what is listed and recovered; the numbers
// stay the scan's.
TEST(Cli, FiltersByKindAndLength) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "faststart.m4a", "mpeg1-320k-48k.mp3"},
                {0, 1, 2, 3});
  std::string json;
  ASSERT_EQ(RunCli("scan " + image + " --json --kind m4a", &json), 0);
  EXPECT_EQ(json.find("\"extension\": \"MP3\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"number\": 1,"), std::string::npos);
  EXPECT_NE(json.find("\"number\": 2,"), std::string::npos);
  std::string table;
  ASSERT_EQ(RunCli("scan " + image + " --min-seconds 78", &table), 0);  // 80, 80, 75 and 30 seconds long
  EXPECT_NE(table.find("4 files found on " + image + ", 2 of them listed"), std::string::npos) << table;
  fs::create_directory(folder + "/out");
  ASSERT_EQ(RunCli("recover " + image + " --output " + folder + "/out --kind mp3 --min-seconds 60"), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder + "/out")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"RECOVEREDFILE0.MP3"});
}

// GNU ddrescue's mapfile of an image whose copy missed an area inside one
// song: that song, and only it, is marked damaged.
TEST(Cli, ADdrescueMapfileMarksTheSongOverItsUnreadArea) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img", copy = folder + "/copy.img", map = folder + "/copy.map";
  const std::vector<uint64_t> starts = MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "vbr.mp3"},
                                                     {0, 1, 2});
  // Copy all but 4 KiB inside the M4A's media, in two runs of ddrescue.
  const uint64_t gap = starts[1] + 65536;
  ASSERT_EQ(RunCommand("ddrescue -q -s " + std::to_string(gap) + " " + image + " " + copy + " " + map +
                       " && ddrescue -q -i " + std::to_string(gap + 4096) + " " + image + " " + copy + " " + map),
            0);
  std::string json, err;
  ASSERT_EQ(RunCli("scan " + copy + " --mapfile " + map + " --json", &json, &err), 0) << err;
  const std::regex damaged("\"damaged_sectors\": (\\d+)");
  std::vector<std::string> counts;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), damaged); it != std::sregex_iterator(); ++it)
    counts.push_back((*it)[1]);
  EXPECT_EQ(counts, (std::vector<std::string>{"0", "8", "0"})) << json;
  WriteFileBytes(folder + "/bad.map", std::vector<uint8_t>{'0', 'x', '0', ' ', '+', '\n', 'x', ' ', '1', ' ', '+'});
  EXPECT_EQ(RunCli("scan " + copy + " --mapfile " + folder + "/bad.map", nullptr, &err), 1);
  EXPECT_NE(err.find("mapfile " + folder + "/bad.map, line 2: not a block line"), std::string::npos) << err;
}

// --thorough: a song split in two on a FAT32 card comes back whole; the JSON
// and the table say it was rebuilt and from which pieces, and the report
// gives both byte runs.
TEST(Cli, AThoroughSearchRebuildsASplitSongAndSaysSo) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img", out = folder + "/out";
  TCardBuilder card(image, 300, 8);
  card.PutBytes("HOLE", std::vector<uint8_t>(200'000, 0x5A));
  card.PutBytes("GAP", Pattern(300'000));
  card.Delete("HOLE");
  card.PutSong("SPLIT.MP3", "vbr.mp3");
  const auto runs = card.Runs("SPLIT.MP3", Song("vbr.mp3").size());
  card.Delete("SPLIT.MP3");
  card.Delete("GAP");
  ASSERT_EQ(runs.size(), 2u);
  fs::create_directory(out);
  std::string json, table, err;
  ASSERT_EQ(RunCli("recover " + image + " --thorough --output " + out + " --json --report " + out + "/r.xml", &json, &err),
            0)
      << err;
  const std::string pieces = "[[" + std::to_string(runs[0].first) + ", " + std::to_string(runs[0].second) + "], [" +
                             std::to_string(runs[1].first) + ", " + std::to_string(runs[1].second) + "]]";
  EXPECT_NE(json.find("\"status\": \"rebuilt\", \"fragments\": " + pieces), std::string::npos) << json;
  EXPECT_EQ(ReadFileBytes(out + "/RECOVEREDFILE0.MP3"), Song("vbr.mp3"));
  EXPECT_EQ(Xpath(out + "/r.xml", "count(/dfxml/fileobject/byte_runs/byte_run)"), "2");
  EXPECT_EQ(Xpath(out + "/r.xml", "string(/dfxml/fileobject/byte_runs/byte_run[2]/@offset)"),
            std::to_string(runs[0].second));
  EXPECT_EQ(Xpath(out + "/r.xml", "string(/dfxml/fileobject/byte_runs/byte_run[2]/@img_offset)"),
            std::to_string(runs[1].first));
  ASSERT_EQ(RunCli("scan " + image + " --thorough", &table), 0);
  EXPECT_NE(table.find("Length  Status"), std::string::npos) << table;
  EXPECT_NE(table.find("rebuilt"), std::string::npos) << table;
  // The standard search does not say such things, and finds the head alone too short.
  ASSERT_EQ(RunCli("scan " + image + " --json", &json), 0);
  EXPECT_EQ(json.find("\"status\""), std::string::npos);
}

// What is neither a disk image nor a block device is refused at once: a
// named pipe is not waited on, a character device is not read for ever.
TEST(Cli, ANamedPipeOrACharacterDeviceIsRefusedWithoutWaiting) {
  const std::string folder = TestFolder();
  ASSERT_EQ(RunCommand("mkfifo " + folder + "/pipe"), 0);
  for (const std::string& source : {folder + "/pipe", std::string("/dev/zero"), std::string("/dev/null")}) {
    std::string out;
    const int status = RunCommand("timeout 20 " + MELODRIFT_SETTING(MELODRIFT_CLI) + " scan " + source + " 2>&1", &out);
    EXPECT_EQ(status, 1) << source << ": " << out;
    EXPECT_NE(out.find("cannot read " + source + ": not a block device or a disk image file"), std::string::npos)
        << out;
  }
}

// Titles built to steer a terminal (C1 controls such as CSI, bidirectional
// overrides) are shown as U+FFFD in the table, and escaped in the JSON.
TEST(Cli, TagTextsCannotSteerTheTerminal) {
  const std::string folder = TestFolder();
  std::vector<uint8_t> image(2048 * 512, 0);
  std::vector<uint8_t> mp3 = Mp3Stream(1'200'000);
  std::string tag = std::string("TAG") + "\x9b" "2J\x1b[31mRed";
  tag.resize(33, '\0');
  tag += std::string("Left\x85Side");
  tag.resize(128, '\0');
  mp3.insert(mp3.end(), tag.begin(), tag.end());
  Place(image, 2048 * 512, mp3);
  std::vector<uint8_t> m4a = Ftyp() + Moov(Item("nam", "abc\xE2\x80\xAE" "fed\xE2\x81\xA6x"));
  m4a += MdatHeader(1'300'000);
  m4a.resize(m4a.size() + 1'300'000, 0);
  Place(image, 8192 * 512, m4a);
  image.resize(image.size() + (1 << 20), 0);
  WriteFileBytes(folder + "/card.img", image);

  std::string table, json;
  ASSERT_EQ(RunCli("scan " + folder + "/card.img", &table), 0);
  ASSERT_EQ(RunCli("scan " + folder + "/card.img --json", &json), 0);
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_NE(table.find(replacement + "2J [31mRed"), std::string::npos) << table;
  EXPECT_NE(table.find("Left" + replacement + "Side"), std::string::npos) << table;
  EXPECT_NE(table.find("abc" + replacement + "fed" + replacement + "x"), std::string::npos) << table;
  for (const std::string raw : {"\x1b", "\xC2\x9B", "\xC2\x85", "\xE2\x80\xAE", "\xE2\x81\xA6"})
    EXPECT_EQ(table.find(raw), std::string::npos) << "raw control in the table";
  EXPECT_NE(json.find("\"title\": \"\\u009b2J\\u001b[31mRed\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"artist\": \"Left\\u0085Side\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"title\": \"abc\\u202efed\\u2066x\""), std::string::npos) << json;
}

// An output folder on a btrfs file system that lives on the device being
// scanned: its files' device numbers are btrfs's own, not the disk's, yet the
// folder is refused. Needs loop devices and btrfs (root); skipped elsewhere.
TEST(Cli, AFolderOnBtrfsOnTheScannedDeviceIsRefused) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/btrfs.img", mounted = folder + "/mnt";
  fs::create_directory(mounted);
  std::string device;
  if (RunCommand("truncate -s 200M " + image + " && mkfs.btrfs -q " + image + " >/dev/null 2>&1") != 0 ||
      RunCommand("losetup -f --show " + image + " 2>/dev/null", &device) != 0 || device.empty())
    GTEST_SKIP() << "no btrfs on a loop device here";
  device.pop_back();
  if (RunCommand("mount " + device + " " + mounted + " 2>/dev/null") != 0) {
    RunCommand("losetup -d " + device);
    GTEST_SKIP() << "btrfs cannot be mounted here";
  }
  fs::create_directory(mounted + "/out");
  std::string out, err;
  const int status = RunCli("recover " + device + " --output " + mounted + "/out", &out, &err);
  RunCommand("umount " + mounted + " && losetup -d " + device);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(mounted + "/out lies on " + device + ", the drive being scanned"), std::string::npos) << err;
}

// A loop device over the card image, read-only: the scan finds what the image
// file gives. Skipped where the machine allows no loop devices.
TEST(Cli, ABlockDeviceScansLikeItsImage) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3", "faststart.m4a"}, {0});
  std::string device;
  if (RunCommand("losetup -r -f --show " + image + " 2>/dev/null", &device) != 0 || device.empty())
    GTEST_SKIP() << "no loop device here";
  device.pop_back();
  std::string fromDevice, fromImage;
  const int status = RunCli("scan " + device + " --json", &fromDevice);
  RunCommand("losetup -d " + device);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(RunCli("scan " + image + " --json", &fromImage), 0);
  EXPECT_EQ(fromDevice.substr(fromDevice.find("\"sector_size\"")), fromImage.substr(fromImage.find("\"sector_size\"")));
}

// The scanned image file itself, mounted: through a loop device (and a
// second one, and a bind mount of the first), and by ntfs-3g straight from
// the file (FUSE). An output folder or a report there is refused before
// anything is read, and the image is not written. Skipped where the machine
// allows no loop devices or FUSE.
TEST(Cli, FoldersOnTheScannedImageMountedAreRefused) {
  const std::string folder = TestFolder();
  const std::string ext4 = folder + "/ext4.img", ntfs = folder + "/ntfs.img";
  const std::string mounted = folder + "/mnt", second = folder + "/mnt2", bound = folder + "/bound";
  for (const std::string& point : {mounted, second, bound}) fs::create_directory(point);
  std::string device, device2;
  if (RunCommand("truncate -s 64M " + ext4 + " && mkfs.ext4 -q " + ext4 + " 2>/dev/null") != 0 ||
      RunCommand("losetup -f --show " + ext4 + " 2>/dev/null", &device) != 0 || device.empty())
    GTEST_SKIP() << "no ext4 on a loop device here";
  device.pop_back();
  if (RunCommand("mount " + device + " " + mounted + " 2>/dev/null") != 0) {
    RunCommand("losetup -d " + device);
    GTEST_SKIP() << "ext4 cannot be mounted here";
  }
  fs::create_directory(mounted + "/out");
  std::vector<std::pair<std::string, std::string>> runs{
      {"--output " + mounted + "/out", mounted + "/out lies on " + ext4 + ", the drive being scanned"},
      {"--output " + folder + " --report " + mounted + "/report.xml",
       "the report " + mounted + "/report.xml would lie on " + ext4 + ", the drive being scanned"},
  };
  if (RunCommand("mount --bind " + mounted + "/out " + bound + " 2>/dev/null") == 0)
    runs.push_back({"--output " + bound, bound + " lies on " + ext4});
  for (const auto& [words, refusal] : runs) {
    std::string out, err;
    EXPECT_EQ(RunCli("recover " + ext4 + " " + words, &out, &err), 1) << words;
    EXPECT_NE(err.find(refusal), std::string::npos) << err;
  }
  RunCommand("umount " + bound + " 2>/dev/null; umount " + mounted);
  // A second loop device over the same file.
  if (RunCommand("losetup -f --show " + ext4 + " 2>/dev/null", &device2) == 0 && !device2.empty()) {
    device2.pop_back();
    RunCommand("mount " + device2 + " " + second);
    std::string out, err;
    EXPECT_EQ(RunCli("recover " + ext4 + " --output " + second + "/out", &out, &err), 1);
    EXPECT_NE(err.find(second + "/out lies on " + ext4), std::string::npos) << err;
    RunCommand("umount " + second + "; losetup -d " + device2);
  }
  RunCommand("losetup -d " + device);
  // ntfs-3g reads the file itself.
  if (RunCommand("truncate -s 32M " + ntfs + " && mkfs.ntfs -q -F " + ntfs + " >/dev/null 2>&1") != 0 ||
      RunCommand("ntfs-3g " + ntfs + " " + mounted + " 2>/dev/null") != 0)
    GTEST_SKIP() << "no ntfs-3g through FUSE here";
  std::string out, err;
  const int status = RunCli("recover " + ntfs + " --output " + mounted, &out, &err);
  const bool nothingWritten = !fs::exists(mounted + "/RECOVEREDFILE0.MP3");
  RunCommand("umount " + mounted);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(mounted + " lies on " + ntfs + ", the drive being scanned"), std::string::npos) << err;
  EXPECT_TRUE(nothingWritten);
}

// A report into a folder that cannot be written is refused before the scan;
// one to /dev/stdout goes there, and no file "/dev/stdout (2)" is made.
TEST(Cli, TheReportsPlaceIsCheckedFirstAndAStreamIsWrittenInPlace) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  MakeCardImage(image, 64, {"mpeg1-128k-id3v1.mp3"}, {0});
  std::string out, err;
  EXPECT_EQ(RunCli("recover " + image + " --output " + folder + " --report " + folder + "/none/report.xml", &out, &err), 1);
  EXPECT_NE(err.find("cannot write the report " + folder + "/none/report.xml"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(folder + "/RECOVEREDFILE0.MP3"));  // refused before the scan
  const std::string written = folder + "/out";
  fs::create_directory(written);
  ASSERT_EQ(RunCli("recover " + image + " --output " + written + " --report /dev/stdout", &out, &err), 0) << err;
  EXPECT_NE(out.find("<dfxml"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists("/dev/stdout (2)"));
}

}  // namespace
