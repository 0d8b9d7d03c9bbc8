// What both programs say when getopt_long refuses an argument, so the game
// and the runner word their usage errors alike.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>

namespace zelko::app {

// "--NAME" for the long option whose value is `val` in `long_options`
// (terminated by a zero entry), or "?" when there is none.
std::string long_option_name(const option* long_options, int val);

// The one-line message for getopt_long's '?' result: `given` is the argument
// it was looking at (for a cluster of short options, the whole cluster) and
// `refused` its optopt. Unknown short options are named by their letter, a
// known long option given a value it does not take by its full name, and an
// unknown long option as written, without any "=VALUE".
std::string unrecognised_option(std::string_view given, int refused, const option* long_options);

}  // namespace zelko::app
