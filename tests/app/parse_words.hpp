// Runs a command-line parser on words as a shell would hand them over:
// argv[0] the program's name, then the words, then a null pointer.
#pragma once

#include <string>
#include <vector>

namespace zelko::testing {

template <class Parser>
auto parse_words(Parser parser, const char* program, std::vector<std::string> words) {
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parser(static_cast<int>(words.size()), argv.data());
}

}  // namespace zelko::testing
