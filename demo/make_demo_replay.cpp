// Writes the bundled demo replay: a finished race of the Ferrari GTO against Helen Wheels in a
// Porsche Carrera 4, made with the same builder the tests use.
#include <cstdio>

#include "support/replay_builder.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo_replay OUTPUT.rpl\n", stderr);
        return 2;
    }
    vrellix::testing::ReplayBuilder demo;
    demo.playerCar = "FGTO";
    demo.playerColour = 0;
    demo.playerGear = 1;
    demo.opponent = 5;
    demo.opponentCar = "PC04";
    demo.opponentColour = 6;
    demo.opponentGear = 0;
    demo.trackName = "DEMO";
    demo.frameCount = 3 * 1200 + 705 + 20; // 3:35.25 of racing, then the 20 still frames
    demo.finished = true;
    const auto bytes = demo.bytes();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
