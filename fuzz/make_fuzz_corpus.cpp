// Writes the fuzzing seed corpus into a directory: replays of both layouts made by the tests'
// replay builder, each with command lines and machines that reach every branch of a run (the
// report, the usage text, the track file and its refusals, no terminal, failing calls).
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_case.hpp"
#include "fuzz/seed_corpus.hpp"
#include "support/replay_builder.hpp"

namespace {

using vrellix::HeaderLayout;
using vrellix::memory::Call;
using vrellix::memory::FuzzCase;
using vrellix::memory::FuzzSetting;
using vrellix::memory::SeedCorpus;
using vrellix::testing::ReplayBuilder;

std::vector<std::vector<std::uint8_t>> replays() {
    std::vector<std::vector<std::uint8_t>> all;
    for (const HeaderLayout layout : {HeaderLayout::Header24, HeaderLayout::Header26}) {
        ReplayBuilder plain;
        plain.layout = layout;
        plain.frameCount = 40;
        all.push_back(plain.bytes());

        ReplayBuilder race = plain;
        race.finished = true;
        race.opponent = 3;
        race.playerCar = "CDIA";
        race.playerColour = 2;
        all.push_back(race.bytes());
    }
    ReplayBuilder hostile;
    hostile.trackName = "a/\x1b[2J\x9b\a";
    hostile.playerCar = std::string("\x00\x1b\x7f\xff", 4);
    hostile.opponent = 200;
    hostile.opponentCar = "\x9b[31";
    hostile.opponentColour = 99;
    hostile.frameCount = 25;
    all.push_back(hostile.bytes());

    ReplayBuilder few;
    few.frameCount = 3; // the finish test reads nothing; a cut block fails in the copy
    auto cut = few.bytes();
    cut.resize(26 + 700);
    all.push_back(cut);
    return all;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_fuzz_corpus DIRECTORY\n", stderr);
        return 2;
    }
    const std::vector<FuzzSetting> settings = {
        {{"race"}, 0},
        {{"race.rpl", "-t"}, 0},
        {{"race", "-t", "-tn", "sub/mine"}, FuzzCase::SUBDIRECTORY},
        {{"race", "-t", "-tn", "taken.trk"}, FuzzCase::LAST_WORD_TAKEN},
        {{"race", "-o", "-t", "-tn", "taken"}, FuzzCase::LAST_WORD_TAKEN},
        {{"race", "-t", "-o", "-tn", "place"},
         FuzzCase::LAST_WORD_TAKEN | FuzzCase::TAKEN_BY_DIRECTORY},
        {{"race", "-t", "-tn", "race.rpl", "-o"}, 0},
        {{"race", "-t", "-tn", "/dev/full", "-o"}, 0},
        {{"race", "-t"}, FuzzCase::NO_TERMINAL},
        {{"race"}, FuzzCase::NO_TERMINAL | FuzzCase::STANDARD_ERROR_BROKEN},
        {{"missing"}, 0},
        {{}, 0},
    };
    SeedCorpus corpus(argv[1], "seed");
    const auto allReplays = replays();
    if (!corpus.addEach(allReplays, settings)) {
        return 1;
    }
    // Each call failing at its first and second use, with a few errnos, one with an interrupt.
    for (int call = 0; call < static_cast<int>(Call::None); ++call) {
        for (const int occurrence : {1, 2}) {
            for (const int errnoIndex : {0, 2, 3, 4, 5 | 0x80}) {
                FuzzCase input;
                input.words = {"race", "-t", "-o"};
                input.replay = allReplays[1];
                input.faultCall = static_cast<Call>(call);
                input.faultOccurrence = static_cast<std::uint8_t>(occurrence);
                input.faultErrno = static_cast<std::uint8_t>(errnoIndex);
                input.chunk = occurrence == 2 ? 7 : 0;
                if (!corpus.add(input)) {
                    return 1;
                }
            }
        }
    }
    std::printf("%d seeds in %s\n", corpus.written(), argv[1]);
    return 0;
}
