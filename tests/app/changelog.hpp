// The releases of dist/changelog, read as a packager's tool reads them: the
// version from each entry's first line, the date from its trailer line. The
// tests hold what the build made (--version, the metainfo) against them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace zelko::testing {

struct Release {
    std::string version;
    std::string date;  // YYYY-MM-DD
    bool operator==(const Release&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Release& r) { return out << r.version << " of " << r.date; }

// Every entry, newest first; a changelog without one fails the test.
inline std::vector<Release> changelog_releases() {
    std::ifstream file(std::string(ZELKO_SOURCE_DIR) + "/dist/changelog");
    const std::regex first(R"(^zelko \(([^)]+)\) .*)");
    const std::regex trailer(R"(^ -- .+  [A-Z][a-z]{2}, (\d{1,2}) ([A-Z][a-z]{2}) (\d{4}) \d\d:\d\d:\d\d [+-]\d{4}$)");
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::vector<Release> releases;
    std::string line;
    std::smatch m;
    while (std::getline(file, line)) {
        if (std::regex_match(line, m, first)) {
            releases.push_back({m.str(1), ""});
        } else if (std::regex_match(line, m, trailer) && !releases.empty()) {
            const std::size_t month = months.find(m.str(2)) / 3 + 1;
            const std::string day = m.str(1).size() == 1 ? "0" + m.str(1) : m.str(1);
            releases.back().date = m.str(3) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
        }
    }
    EXPECT_FALSE(releases.empty()) << "no release in dist/changelog";
    return releases;
}

// The version of the newest entry: the one the programs and the package give.
inline std::string released_version() {
    const std::vector<Release> releases = changelog_releases();
    return releases.empty() ? std::string("(none)") : releases.front().version;
}

}  // namespace zelko::testing
