// The speaker: note strings and single tones.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "device/devices.hpp"
#include "device/private/vga.hpp"

namespace zelko {

using device::detail::the_host;
using device::detail::illegal;
using device::detail::vga;

namespace {

// Asks the host again after each pause, so it returns only once nothing is pending.
void wait_for_sound() {
    while (the_host().sound_pending() > 0) the_host().pause(the_host().sound_pending());
}

// Reads a decimal number at `i`, if one is there.
bool number_at(const std::string& s, std::size_t& i, int& value) {
    // Without a digit at i, both i and value stay as they were, so a caller can treat the number
    // as optional.
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // The cap keeps a long run of digits from overflowing int, and 100000 still fails the
        // range check of each caller.
        value = std::min(value * 10 + (s[i] - '0'), 100000);
        ++i;
    }
    return true;
}

// C of octave n sounds at 4186 / 2^(6-n) Hz; other notes are equal-tempered
// steps above it. Frequencies are whole hertz, as the speaker's divider gives.
double note_hz(int octave, int semitone) {
    // Octave 2, semitone 9 gives 4186 / 16 * 2^(9/12), rounded to 440 Hz. Semitone may be -1 (c
    // flat) or 12 (b sharp), which the power carries into the neighbouring octave.
    return std::round(4186.0 / std::pow(2.0, 6 - octave) * std::pow(2.0, semitone / 12.0));
}

}  // namespace

// Runs the string one command at a time, either case. Octave, length, tempo and articulation live
// in the shared state, so they carry over to the next call.
void playnotes(const std::string& notes) {
    auto& v = vga();
    the_host().sound_note("playnotes " + notes);
    // Semitones above c, where the octave starts, so a and b are the highest.
    static constexpr int steps[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < notes.size() && notes[i] == ' ') ++i;
    };
    while (skip_blanks(), i < notes.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(notes[i++])));
        int n = 0;
        if (c == 'o') {
            skip_blanks();
            if (!number_at(notes, i, n) || n > 6) illegal();
            v.octave = n;
        } else if (c == 'l') {
            skip_blanks();
            if (!number_at(notes, i, n) || n < 1 || n > 64) illegal();
            v.note_length = n;
        } else if (c == 't') {
            skip_blanks();
            if (!number_at(notes, i, n) || n < 32 || n > 255) illegal();
            v.tempo = n;
        } else if (c == '>') {
            v.octave = std::min(v.octave + 1, 6);
        } else if (c == '<') {
            v.octave = std::max(v.octave - 1, 0);
        } else if (c == 'm') {
            skip_blanks();
            // A string that ends after m yields 0 here and is rejected below; mf and mb are
            // accepted but change nothing.
            const char m = i < notes.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(notes[i++]))) : 0;
            if (m == 'n') v.articulation = 7.0 / 8.0;
            else if (m == 'l') v.articulation = 1.0;
            else if (m == 's') v.articulation = 3.0 / 4.0;
            else if (m != 'f' && m != 'b') illegal();
        } else if ((c >= 'a' && c <= 'g') || c == 'p') {
            int semitone = c == 'p' ? 0 : steps[c - 'a'];
            skip_blanks();
            if (c != 'p' && i < notes.size() && (notes[i] == '#' || notes[i] == '+')) {
                ++semitone;
                ++i;
            } else if (c != 'p' && i < notes.size() && notes[i] == '-') {
                --semitone;
                ++i;
            }
            // A number after the note overrides the length for this note only.
            int length = v.note_length;
            skip_blanks();
            if (number_at(notes, i, n)) {
                if (n < 1 || n > 64) illegal();
                length = n;
            } else if (c == 'p') {
                // A pause has no default length: a bare p is an error.
                illegal();
            }
            // A whole note is four beats at the tempo's quarter notes a minute.
            double seconds = 4.0 / length * 60.0 / v.tempo;
            // Each dot adds half of what the one before added: a quarter note at tempo 120 lasts
            // 0.5 s, with one dot 0.75 s, with two 0.875 s.
            double dots = 1.0;
            while (skip_blanks(), i < notes.size() && notes[i] == '.') {
                dots /= 2.0;
                seconds += 4.0 / length * 60.0 / v.tempo * dots;
                ++i;
            }
            if (c == 'p') {
                the_host().queue_tone(0, seconds);
            } else {
                the_host().queue_tone(note_hz(v.octave, semitone), seconds * v.articulation);
                // Silence fills the rest of the note's time, so articulation never shifts the
                // beat: at 7/8, 0.5 s becomes 0.4375 s of tone and 0.0625 s of rest.
                if (v.articulation < 1.0) the_host().queue_tone(0, seconds * (1.0 - v.articulation));
            }
        } else {
            illegal();
        }
    }
    // The call returns after its notes have sounded.
    wait_for_sound();
}

// Waits for earlier sound, then queues its tone and returns without waiting for it, unlike
// playnotes.
void playtone(float hz, float ticks) {
    // NaN would pass the range comparisons, hence the finite checks.
    if (!std::isfinite(hz) || !std::isfinite(ticks) || hz < 37 || hz > 32767 || ticks < 0 || ticks > 65535) illegal();
    char text[64];
    std::snprintf(text, sizeof text, "playtone %g %g", static_cast<double>(hz), static_cast<double>(ticks));
    the_host().sound_note(text);
    wait_for_sound();
    // A tick is 65536 / 1193182 s, about 0.055 s, so 18.2 ticks last about a second.
    the_host().queue_tone(std::round(hz), ticks * 65536.0 / 1193182.0);
}

}  // namespace zelko
