#include "device/numbers.hpp"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelko::numbers {

namespace {

// The exact decimal digits of |value| (a float is a finite binary fraction,
// so its decimal expansion is finite): all digits without the point, and the
// power of ten of the first one.
struct Decimal {
    std::string digits;  // no leading zeros; "0" for zero
    int exponent = 0;    // value = 0.d1d2d3... * 10^(exponent+1), i.e. d1 is at 10^exponent
};

Decimal exact(float value) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.120e", std::fabs(static_cast<double>(value)));
    Decimal d;
    const char* p = buf;
    for (; *p != 'e'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) d.digits.push_back(*p);
    }
    d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Rounds to `keep` digits half-up (on the exact value), adjusting the exponent
// when the rounding carries into a new digit. Trailing zeros are dropped.
Decimal round_digits(Decimal d, std::size_t keep) {
    if (d.digits.size() > keep) {
        const bool up = d.digits[keep] >= '5';
        d.digits.resize(keep);
        if (up) {
            int i = static_cast<int>(keep) - 1;
            while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                d.digits.pop_back();
                ++d.exponent;
            } else {
                ++d.digits[static_cast<std::size_t>(i)];
            }
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

}  // namespace

std::string standard(float value) {
    if (std::isnan(value)) return " NaN ";
    if (std::isinf(value)) return value < 0 ? "-Inf " : " Inf ";
    std::string out(1, std::signbit(value) && value != 0 ? '-' : ' ');
    if (value == 0) return " 0 ";
    const Decimal d = round_digits(exact(value), 7);
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    // Digit positions of the fixed form: integer digits, or the zeros after the point.
    const int positions = e >= 0 ? std::max(e + 1, n) : -e - 1 + n;
    if (positions <= 7) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) out.push_back(i < n ? d.digits[static_cast<std::size_t>(i)] : '0');
            if (n > e + 1) out += "." + d.digits.substr(static_cast<std::size_t>(e + 1));
        } else {
            out += "." + std::string(static_cast<std::size_t>(-e - 1), '0') + d.digits;
        }
    } else {
        out.push_back(d.digits[0]);
        if (n > 1) out += "." + d.digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
        out += exp;
    }
    return out + " ";
}

std::string formatted(float value) {
    if (!std::isfinite(value)) {
        // The standard form without its blanks, keeping the sign: "%Inf", "%-Inf", "%NaN".
        const std::string form = standard(value);
        return "%" + form.substr(form[0] == ' ' ? 1 : 0, form[0] == ' ' ? form.size() - 2 : form.size() - 1);
    }
    // The exact value to 150 places (enough for any float), rounded half-up to one.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.150f", std::fabs(static_cast<double>(value)));
    std::string text(buf);
    const std::size_t point = text.find('.');
    std::string integer = text.substr(0, point);
    char tenth = text[point + 1];
    if (text[point + 2] >= '5') {
        if (tenth == '9') {
            tenth = '0';
            int i = static_cast<int>(integer.size()) - 1;
            while (i >= 0 && integer[static_cast<std::size_t>(i)] == '9') integer[static_cast<std::size_t>(i--)] = '0';
            if (i < 0) {
                integer.insert(integer.begin(), '1');
            } else {
                ++integer[static_cast<std::size_t>(i)];
            }
        } else {
            ++tenth;
        }
    }
    const bool negative = std::signbit(value) && value != 0;
    std::string out = (negative ? "-" : "") + integer + "." + tenth;
    if (out.size() > 5) return "%" + out;
    return std::string(5 - out.size(), ' ') + out;
}

std::optional<float> parse(std::string_view text) {
    std::size_t i = 0;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number.push_back(text[i++]);
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number.push_back(text[i++]);
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number.push_back(text[i++]);
            digits = true;
        }
    }
    if (!digits) return 0.0f;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::string exponent = "e";
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
        bool exp_digits = false;
        std::size_t kept = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            // Leading zeros say nothing; of the other digits six are enough
            // for strtod (a longer exponent only overflows or underflows).
            if ((kept > 0 || text[j] != '0') && kept < 6) {
                exponent.push_back(text[j]);
                ++kept;
            }
            ++j;
            exp_digits = true;
        }
        if (exp_digits) number += kept > 0 ? exponent : "e0";
    }
    const double v = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return std::nullopt;
    return static_cast<float>(v);
}

}  // namespace zelko::numbers
