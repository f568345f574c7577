// The program's entry on Windows: the command-line words as Windows splits them, in UTF-8.
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "text/wide_text_windows.hpp"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    texts.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
        texts.push_back(vrellix::utf8FromWide(argv[i]));
    }
    const std::vector<std::string_view> words(texts.begin(), texts.end());
    return vrellix::runVrellix(words);
}
