// Writes the bundled demo replay, made with the same builder the tests use.
#include <cstdio>

#include "support/replay_builder.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo_replay OUTPUT.rpl\n", stderr);
        return 2;
    }
    const auto bytes = vrellix::testing::demoRace().bytes();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
