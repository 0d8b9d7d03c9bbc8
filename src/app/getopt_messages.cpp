#include "app/getopt_messages.hpp"

namespace zelko::app {

std::string long_option_name(const option* long_options, int val) {
    for (const option* o = long_options; o->name != nullptr; ++o) {
        if (o->val == val) return std::string("--") + o->name;
    }
    return "?";
}

std::string unrecognised_option(std::string_view given, int refused, const option* long_options) {
    if (given.substr(0, 2) != "--") return std::string("unrecognised option -") + char(refused);
    // A known option that takes no value comes back with its own value in optopt.
    if (refused != 0) return "option " + long_option_name(long_options, refused) + " takes no value";
    return "unrecognised option " + std::string(given.substr(0, given.find('=')));
}

}  // namespace zelko::app
