// The program's entry on POSIX: the command-line words as the shell split them.
#include <string_view>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    return vrellix::runVrellix(words);
}
