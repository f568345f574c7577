// Writes the listing's fuzzing seed corpus into a directory: replays made by the tests' replay
// builder, each with command lines that reach every format, sort and output of the listing, on
// one worker and on three, and calls failing at their first uses. Also writes the dictionary of
// the fuzzer's words: every option that the listing's --help names, so that a new one is fuzzed
// as soon as it is documented, and the names of the fuzzed tree.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_case.hpp"
#include "fuzz/seed_corpus.hpp"
#include "listing/listing_options.hpp"
#include "support/replay_builder.hpp"

namespace {

using vrellix::HeaderLayout;
using vrellix::memory::Call;
using vrellix::memory::FuzzCase;
using vrellix::memory::FuzzSetting;
using vrellix::memory::SeedCorpus;
using vrellix::testing::ReplayBuilder;

// The flags as fuzz_listing.cpp reads them.
constexpr std::uint8_t NO_TERMINAL = 1;
constexpr std::uint8_t THREE_JOBS = 2;
constexpr std::uint8_t OUTPUT_TERMINAL = 4;
constexpr std::uint8_t OUTPUT_PIPE = 8;
constexpr std::uint8_t PROGRESS_AT_ONCE = 16;
constexpr std::uint8_t TRACKS_TAKEN = 64;

std::vector<std::vector<std::uint8_t>> replays() {
    ReplayBuilder race;
    race.finished = true;
    race.opponent = 3;
    race.frameCount = 60;
    ReplayBuilder old = race;
    old.layout = HeaderLayout::Header24;
    old.finished = false;
    ReplayBuilder hostile;
    hostile.trackName = "a/\x1b[2J\x9b\a";
    hostile.playerCar = std::string("\x00\x1b\x7f\xff", 4);
    hostile.opponent = 200;
    hostile.opponentCar = "\x9b[31";
    hostile.opponentColour = 99;
    hostile.frameCount = 25;
    return {race.bytes(), old.bytes(), hostile.bytes()};
}

// "--name" and "--name=" for every option the usage text shows, values of the options, and the
// entries of the tree that fuzz_listing.cpp makes.
std::set<std::string> dictionaryWords() {
    std::set<std::string> words = {"--",
                                   "-",
                                   "tree",
                                   "tree/sub",
                                   "race.rpl",
                                   "paths.txt",
                                   "paths0",
                                   "tracks",
                                   "missing",
                                   "input",
                                   "name",
                                   "time",
                                   "auto",
                                   "always",
                                   "never",
                                   "rank,time,file",
                                   "3",
                                   "0",
                                   "tree/a.rpl",
                                   "tree/B.RPL",
                                   "folder",
                                   "file",
                                   "gear",
                                   "car",
                                   "/(x)/",
                                   "/([^/]+)/",
                                   "/(/",
                                   "driver,rank",
                                   "excluded.txt",
                                   "2.5"};
    const std::string_view usage = vrellix::listing::usageText();
    for (std::size_t at = usage.find("--"); at != std::string_view::npos;
         at = usage.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < usage.size() &&
               (std::isalnum(static_cast<unsigned char>(usage[end])) != 0 || usage[end] == '-')) {
            ++end;
        }
        if (end > at + 2) {
            words.emplace(usage.substr(at, end - at));
            // "--name=FILE" and "--name[=FILE]" alike
            if (end < usage.size() && (usage[end] == '=' || usage.substr(end, 2) == "[=")) {
                words.emplace(std::string(usage.substr(at, end - at)) + "=");
            }
        }
    }
    return words;
}

// libFuzzer's dictionary format: one quoted word a line, with \ and \" escaped.
bool writeDictionary(const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    for (const std::string& word : dictionaryWords()) {
        std::string quoted = "\"";
        for (const char character : word) {
            if (character == '\\' || character == '"') {
                quoted += '\\';
            }
            quoted += character;
        }
        quoted += "\"\n";
        (void)std::fputs(quoted.c_str(), file);
    }
    return std::fclose(file) == 0;
}

// Inputs the fuzzer found that broke a promise, kept so that every run tries them first.
const std::vector<std::vector<std::uint8_t>> FINDINGS = {
    // The 101st write fails with EINTR though no interrupt came: the run once died by SIGINT.
    {'t', 'r', 'e', 'e', 0x02, 0x10, 0x00, '-', '-', 'o', '=', 'l'},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fputs("usage: make_listing_corpus DIRECTORY DICTIONARY\n", stderr);
        return 2;
    }
    if (!writeDictionary(argv[2])) {
        return 1;
    }
    const std::vector<FuzzSetting> settings = {
        {{"--table", "tree", "race.rpl"}, 0},
        {{"--table", "--sort=time", "tree"}, OUTPUT_TERMINAL},
        {{"--table", "--columns=rank,time,track,file", "--sort=time", "--color=always", "tree"},
         THREE_JOBS},
        {{"--json", "tree"}, THREE_JOBS | OUTPUT_PIPE},
        {{"--json", "--save-tracks=tracks", "--sort=name", "tree"}, THREE_JOBS},
        {{"--json", "--save-tracks=tracks", "tree"}, TRACKS_TAKEN},
        {{"--csv", "--track=race.rpl", "tree", "race.rpl"}, OUTPUT_PIPE},
        {{"--csv", "--files-from=paths.txt"}, 0},
        {{"--json", "--files-from=-", "tree/sub"}, NO_TERMINAL | PROGRESS_AT_ONCE},
        {{"--json", "--null", "--files-from=paths0"}, THREE_JOBS},
        {{"--html", "--title=<b>&", "--output=page.html", "tree"}, 0},
        {{"--csv", "--output=race.rpl", "--force", "tree"}, 0},
        {{"--table", "tree"}, PROGRESS_AT_ONCE | THREE_JOBS},
        {{"--json", "--", "--x", "tree/a.rpl"}, 0},
        {{"--leaderboard", "--driver=folder", "tree"}, OUTPUT_TERMINAL},
        {{"--leaderboard", "--json", "--driver=/([a-z]+)\\.rpl/", "--per=gear", "tree"},
         THREE_JOBS},
        {{"--leaderboard", "--csv", "--driver=file", "--track=race.rpl", "--all-tracks", "tree"},
         OUTPUT_PIPE},
        {{"--leaderboard", "--html", "--per=car", "--output=page.html", "tree"}, 0},
        {{"--table", "--json=list.json", "--html=page.html", "--sort=time", "tree"}, THREE_JOBS},
        {{"--leaderboard", "--csv=boards.csv", "--json", "--driver=folder", "tree"}, OUTPUT_PIPE},
        {{"--leaderboard", "--json", "--left-off", "--far-ahead=0.5", "--driver=folder",
          "--exclude-from=excluded.txt", "tree", "race.rpl"},
         THREE_JOBS},
        {{"--leaderboard", "--table", "--left-off", "--track=race.rpl",
          "--exclude-from=excluded.txt", "tree"},
         OUTPUT_TERMINAL},
        {{"--help"}, 0},
        {{"--sort=fastest", "tree"}, 0},
    };
    SeedCorpus corpus(argv[1], "listing");
    const auto allReplays = replays();
    if (!corpus.addEach(allReplays, settings)) {
        return 1;
    }
    // Each call failing at its first and third use, once with an interrupt, on one worker and
    // on three.
    for (int call = 0; call < static_cast<int>(Call::None); ++call) {
        for (const int occurrence : {1, 3}) {
            for (const int errnoIndex : {2, 5 | 0x80}) {
                FuzzCase input;
                input.flags = occurrence == 3 ? THREE_JOBS | OUTPUT_PIPE : 0;
                input.words = {"--json", "--save-tracks=tracks", "--output=list.json", "tree"};
                input.replay = allReplays[0];
                input.faultCall = static_cast<Call>(call);
                input.faultOccurrence = static_cast<std::uint8_t>(occurrence);
                input.faultErrno = static_cast<std::uint8_t>(errnoIndex);
                input.chunk = occurrence == 3 ? 7 : 0;
                if (!corpus.add(input)) {
                    return 1;
                }
            }
        }
    }
    // Findings kept as they were found, bytes for bytes.
    for (const std::vector<std::uint8_t>& finding : FINDINGS) {
        if (!corpus.addBytes(finding)) {
            return 1;
        }
    }
    std::printf("%d seeds in %s\n", corpus.written(), argv[1]);
    return 0;
}
