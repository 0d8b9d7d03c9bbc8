// Names and printouts of parameterized cases that stay the same on every
// build, made from the label each case already carries:
//
//   void PrintTo(const HitCase& c, std::ostream* os) { testing::print_case(c.what, os); }
//   INSTANTIATE_TEST_SUITE_P(Board, ScorehitTable, ::testing::Values(...),
//                            testing::named_by(&HitCase::what));
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace zelko::testing {

// A test name from a label. A label that is already a valid name stays as it
// is ("SoundOnTurnsOff"); otherwise its words are joined, each starting with
// a capital ("3 left, single 2 leaves 1" is "3LeftSingle2Leaves1"), Finnish
// letters in UTF-8 or code page 437 lose their dots ("päällä" is "Paalla"),
// and digits on both sides of a gap keep an underscore ("8.98" is "8_98").
std::string case_name(std::string_view label);

// The name generator of INSTANTIATE_TEST_SUITE_P for cases labelled by `field`.
template <class Case, class Field>
auto named_by(Field Case::*field) {
    return [field](const ::testing::TestParamInfo<Case>& info) { return case_name(info.param.*field); };
}

// What a failure message shows of a case: its label, quoted.
inline void print_case(std::string_view label, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(label));
}

}  // namespace zelko::testing
