/*
 * Turns the words of the command line into a TCliArguments, builds the help text, and turns a list
 * of file numbers into the numbers themselves. ParseArguments settles help, version and the
 * command first, then walks the remaining words, and looks for what is still lacking once the walk
 * is over. A usage error comes back as an empty optional with one line in Error. A file list goes
 * through Ranges twice: for its form before the scan, and in ParseFileList once the number of
 * found files is known.
 */
#include "CliArguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "FormatList.h"
#include "Recovery.h"

std::string UsageText() {
  std::string text = R"(Usage:
  melodrift-cli scan SOURCE [--thorough] [--sector-size N] [--mapfile FILE] [--kind KIND]
                    [--min-seconds N] [--json] [--trace] [--stats] [--plain-reads]
  melodrift-cli recover SOURCE --output DIR [--files all|LIST] [--thorough] [--name-by-tags]
                    [--folders] [--report FILE] [--sector-size N] [--mapfile FILE]
                    [--kind KIND] [--min-seconds N] [--json]
  melodrift-cli drives [--json]
  melodrift-cli --help | --version

Finds deleted music (MP3 and M4A; with --thorough also THOROUGH) on a drive or
disk image and copies it out.
SOURCE is a block device (/dev/sdb, /dev/sdb1; on Windows a drive root such as E:\)
or a disk image file. The source is only ever read.

  scan      list the music files found, numbered from 0
  recover   scan, then write the chosen files into DIR as NAME
  drives    list the drives that can be scanned

  --thorough       search thoroughly: songs behind ID3v2 tags, of any length, with
                   tags behind them, MPEG-4 audio of any brand, more kinds of file,
                   and songs split in pieces rejoined; each file is said to be
                   whole, rebuilt, partial or unchecked (slower; the standard
                   search is the default)
  --sector-size N  512, 1024, 2048 or 4096 (images only; default 512)
  --files LIST     file numbers of the scan, e.g. 0,3,5-7 (default: all)
  --name-by-tags   name files "Artist - Title.mp3" from their tags (the plain name
                   when a file has no title); a taken name is never replaced
  --folders        put files in "Artist/Album/" folders
  --report FILE    write a DFXML report: the source, and each file's name, size,
                   tags, length, byte run, SHA-256 and damaged sectors
  --mapfile FILE   GNU ddrescue's mapfile for an image: areas it could not read
                   count as unreadable, so files over them are marked damaged
  --kind KIND      list and recover only files of that kind: STANDARDKINDS, and
                   with --thorough THOROUGHKINDS
  --min-seconds N  list and recover only files that play at least N seconds
  --json           one JSON document on standard output instead of a table
  --trace          write the sector number every 1000 sectors to standard output
  --stats          print time, throughput and read amplification on standard error
  --plain-reads    read each window whole when it is loaded (no read-ahead, no reuse
                   of overlapping sectors): slower, the same results; for comparison

Exit status: 0 success, 1 source unreadable or a file not written, 2 bad usage.
)";
  // Each find takes the first match, and case counts: the bare THOROUGH has to stay ahead of
  // THOROUGHKINDS in the text, and no capital NAME may come before the one meant here. If a
  // placeholder is gone, find returns npos and replace throws std::out_of_range.
  text.replace(text.find("NAME"), 4, RecoveredNamePattern);
  std::string thorough = KindNames(true, ", ");
  // toupper is undefined for negative values other than EOF, and a plain char can be negative,
  // hence the step through unsigned char.
  for (char& c : thorough) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text.replace(text.find("THOROUGH"), 8, thorough);
  text.replace(text.find("STANDARDKINDS"), 13, KindNames(false, ", "));
  text.replace(text.find("THOROUGHKINDS"), 13, KindNames(true, ", "));
  return text;
}

namespace {

// Accepts decimal digits and nothing else: from_chars takes no leading space or plus sign, and no
// minus for an unsigned type. The ptr test refuses "12x", where parsing stops after 12, and a
// number beyond 64 bits comes back as an error code. Value may have changed even when the answer
// is false, as with "12x".
bool ParseNumber(const std::string& Text, uint64_t& Value) {
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
  return ec == std::errc() && ptr == end && !Text.empty();
}

}  // namespace

std::optional<TCliArguments> ParseArguments(const std::vector<std::string>& Words, std::string& Error) {
  TCliArguments args;
  if (Words.empty()) {
    Error = "no command given";
    return std::nullopt;
  }
  const std::string& command = Words[0];
  // Help asked for anywhere, after a command too, is help.
  for (const std::string& word : Words) {
    // The bare word help counts only in first place, told by its address, so a source of that name
    // still works after a command. The two options count even where a value is expected: "--output
    // -h" gives help.
    if (word == "--help" || word == "-h" || (&word == &command && word == "help")) {
      args.Command = TCommand::Help;
      return args;
    }
  }
  if (command == "--version") {
    args.Command = TCommand::Version;
    return args;
  }
  if (command == "scan") args.Command = TCommand::Scan;
  else if (command == "recover") args.Command = TCommand::Recover;
  else if (command == "drives") args.Command = TCommand::Drives;
  else {
    Error = "unknown command '" + command + "'";
    return std::nullopt;
  }

  bool filesGiven = false;
  for (size_t i = 1; i < Words.size(); ++i) {
    const std::string& word = Words[i];
    // Takes the next word as the option's value, whatever it looks like, and moves i past it so
    // the loop does not read it again. word was bound before the move, so it still names the
    // option.
    auto value = [&](std::string& Into) {
      if (i + 1 >= Words.size()) {
        Error = word + " needs a value";
        return false;
      }
      Into = Words[++i];
      return true;
    };
    const bool scanning = args.Command != TCommand::Drives;
    if (word == "--json") {
      args.Json = true;
    } else if (word == "--thorough" && scanning) {
      args.Thorough = true;
    } else if (word == "--trace" && args.Command == TCommand::Scan) {
      args.Trace = true;
    } else if (word == "--stats" && args.Command == TCommand::Scan) {
      args.Stats = true;
    } else if (word == "--plain-reads" && args.Command == TCommand::Scan) {
      args.PlainReads = true;
    } else if (word == "--sector-size" && scanning) {
      std::string text;
      uint64_t size = 0;
      if (!value(text)) return std::nullopt;
      if (!ParseNumber(text, size) || (size != 512 && size != 1024 && size != 2048 && size != 4096)) {
        Error = "--sector-size must be 512, 1024, 2048 or 4096, not '" + text + "'";
        return std::nullopt;
      }
      args.SectorSize = static_cast<uint32_t>(size);
    } else if (word == "--output" && args.Command == TCommand::Recover) {
      if (!value(args.Output)) return std::nullopt;
    } else if (word == "--files" && args.Command == TCommand::Recover) {
      if (!value(args.Files)) return std::nullopt;
      filesGiven = true;
    } else if (word == "--name-by-tags" && args.Command == TCommand::Recover) {
      args.NameByTags = true;
    } else if (word == "--folders" && args.Command == TCommand::Recover) {
      args.Folders = true;
    } else if (word == "--report" && args.Command == TCommand::Recover) {
      if (!value(args.Report)) return std::nullopt;
    } else if (word == "--mapfile" && scanning) {
      if (!value(args.Mapfile)) return std::nullopt;
    } else if (word == "--kind" && scanning) {
      std::string kind;
      if (!value(kind)) return std::nullopt;
      const TFormat* format = FormatByKind(kind);
      if (format == nullptr) {
        Error = "--kind must be one of " + KindNames(false, ", ") + ", " + KindNames(true, ", ") + ", not '" + kind + "'";
        return std::nullopt;
      }
      args.Kind = format->Kind;
    } else if (word == "--min-seconds" && scanning) {
      std::string text;
      uint64_t seconds = 0;
      if (!value(text)) return std::nullopt;
      if (!ParseNumber(text, seconds) || seconds > 1'000'000) {
        Error = "--min-seconds takes a whole number of seconds, not '" + text + "'";
        return std::nullopt;
      }
      args.MinSeconds = static_cast<double>(seconds);
    } else if (word.rfind("-", 0) == 0 && word != "-") {
      // An option that belongs to another command ends up here too: --trace is unknown for
      // recover. A lone "-" is let past and can be the source.
      Error = "unknown option '" + word + "' for " + command;
      return std::nullopt;
    } else if (scanning && args.Source.empty()) {
      args.Source = word;
    } else {
      Error = "unexpected argument '" + word + "'";
      return std::nullopt;
    }
  }
  // These checks wait for the end of the loop because the source and the options may come in
  // either order. An empty string counts as not given.
  if (args.Command != TCommand::Drives && args.Source.empty()) {
    Error = command + " needs a SOURCE (a device or a disk image file)";
    return std::nullopt;
  }
  if (args.Command == TCommand::Recover && args.Output.empty()) {
    Error = "recover needs --output DIR";
    return std::nullopt;
  }
  // A list that is not well formed is refused now, not after the scan.
  if (filesGiven && !CheckFileList(args.Files, Error)) return std::nullopt;
  return args;
}

namespace {

struct TRange {
  uint64_t First = 0, Last = 0;
};

// The ranges of a list such as "0,3,5-7", or nothing when it is not one.
std::optional<std::vector<TRange>> Ranges(const std::string& List, std::string& Error) {
  std::vector<TRange> ranges;
  size_t start = 0;
  // The bound is <= so that an empty last item is still looked at and refused: in "3," the second
  // round starts at 2, the size, and finds nothing to parse. In "0,3,5-7" the last item ends at
  // the size, 7, and start becomes 8, which ends the loop.
  while (start <= List.size()) {
    const size_t comma = std::min(List.find(',', start), List.size());
    const std::string item = List.substr(start, comma - start);
    const size_t dash = item.find('-');
    TRange range;
    // A single number becomes a range of one, 3 to 3; the comma expression sets Last and yields
    // true. The first dash splits, so "-5" fails on its empty left half and "5-7-9" on its right
    // half, "7-9".
    const bool ok = dash == std::string::npos
                        ? ParseNumber(item, range.First) && (range.Last = range.First, true)
                        : ParseNumber(item.substr(0, dash), range.First) &&
                              ParseNumber(item.substr(dash + 1), range.Last);
    if (!ok || range.First > range.Last) {
      Error = "--files takes 'all' or numbers and ranges such as 0,3,5-7, not '" + List + "'";
      return std::nullopt;
    }
    ranges.push_back(range);
    start = comma + 1;
  }
  return ranges;
}

}  // namespace

bool CheckFileList(const std::string& List, std::string& Error) { return List == "all" || Ranges(List, Error); }

std::optional<std::vector<uint64_t>> ParseFileList(const std::string& List, uint64_t Count, std::string& Error) {
  std::vector<uint64_t> chosen;
  if (List == "all") {
    chosen.reserve(static_cast<size_t>(Count));
    for (uint64_t n = 0; n < Count; ++n) chosen.push_back(n);
    return chosen;
  }
  const auto ranges = Ranges(List, Error);
  if (!ranges) return std::nullopt;
  // The set sorts and drops repeats: "5-7,6,0" gives 0, 5, 6, 7. ScanAndRecover relies on the
  // ascending order.
  std::set<uint64_t> numbers;
  for (const TRange& range : *ranges) {
    // Testing Last is enough, as Ranges refuses a First above it. With 10 files, 9 is the highest
    // number allowed. The test also bounds the loop below: Last is under Count, so n passes Last
    // before it could wrap around.
    if (range.Last >= Count) {
      Error = "there is no file number " + std::to_string(range.Last) + " (the scan found " + std::to_string(Count) +
              (Count == 1 ? " file)" : " files)");
      return std::nullopt;
    }
    for (uint64_t n = range.First; n <= range.Last; ++n) numbers.insert(n);
  }
  return std::vector<uint64_t>(numbers.begin(), numbers.end());
}
