// Draws the game's icon with the game's own code: the dartboard of the game
// screen, painted by the real drawing procedures into the software VGA, cut
// out as a disc (the board with its ring of numbers) and scaled down by area
// averaging, so every size stays crisp and its edge smooth.
//
//   zelko-icongen ICON_DIR SOURCE_FILE [SIZE...]
//
// writes ICON_DIR/NxN/apps/zelko.png for N = 32, 48, 64, 128, 256, or for the
// SIZEs given (RGBA), and SOURCE_FILE, a C++ source holding the 64-pixel icon
// for the window.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/machine.hpp"
#include "device/screen.hpp"
#include "game/board.hpp"
#include "host/host.hpp"
#include "host/logic/vga_colour.hpp"

namespace {

namespace fs = std::filesystem;

// The board needs no time, keys or sound: a host that has none.
class StillHost final : public zelko::host::Host {
public:
    void attach(zelko::host::Machine&) override {}
    double time_of_day() override { return 12 * 3600.0; }
    void on_poll(bool) override {}
    void on_clock_read(bool, double) override {}
    void wait_for_key() override { throw std::runtime_error("the board asked for a key"); }
    void queue_tone(double, double) override {}
    double sound_pending() override { return 0; }
    void pause(double) override {}
};

// The board's centre on the 640x480 screen; the large icons take in the ring
// of numbers, the small ones (where digits would be a grey blur) only the
// board inside its double ring.
constexpr int centre_x = 395;
constexpr int centre_y = 240;
constexpr double disc_radius(int size) { return size > 64 ? 200.5 : 171.5; }

struct Rgba {
    std::vector<std::uint8_t> pixels;  // size*size*4
    int size = 0;
};

std::uint8_t eight_bits(int six_bits) { return zelko::host::scale_6_to_8(static_cast<unsigned>(six_bits)); }

Rgba scaled_icon(int size) {
    // Each output pixel averages a grid of samples over the area it covers;
    // samples outside the disc are transparent.
    const double radius = disc_radius(size);
    const double span = 2 * radius;
    const int grid = static_cast<int>(std::ceil(span / size)) * 3;
    Rgba icon;
    icon.size = size;
    icon.pixels.resize(static_cast<std::size_t>(size) * size * 4);
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    // Offsets from the centre of the board's centre pixel.
                    const double dx = (ox + (sx + 0.5) / grid) * span / size - radius;
                    const double dy = (oy + (sy + 0.5) / grid) * span / size - radius;
                    if (dx * dx + dy * dy > radius * radius) continue;
                    const int px = centre_x + static_cast<int>(std::floor(dx + 0.5));
                    const int py = centre_y + static_cast<int>(std::floor(dy + 0.5));
                    const zelko::device::Rgb c = zelko::device::palette(zelko::device::pixel(px, py));
                    r += eight_bits(c.r);
                    g += eight_bits(c.g);
                    b += eight_bits(c.b);
                    covered += 1;
                }
            }
            std::uint8_t* out = &icon.pixels[(static_cast<std::size_t>(oy) * size + ox) * 4];
            if (covered > 0) {
                out[0] = static_cast<std::uint8_t>(std::lround(r / covered));
                out[1] = static_cast<std::uint8_t>(std::lround(g / covered));
                out[2] = static_cast<std::uint8_t>(std::lround(b / covered));
            }
            out[3] = static_cast<std::uint8_t>(std::lround(255 * covered / (grid * grid)));
        }
    }
    return icon;
}

void write_png(const fs::path& path, const Rgba& icon) {
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("cannot encode " + path.string());
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(icon.size), static_cast<png_uint_32>(icon.size), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < icon.size; ++y) {
        png_write_row(png, &icon.pixels[static_cast<std::size_t>(y) * icon.size * 4]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path.string());
}

void write_source(const fs::path& path, const Rgba& icon) {
    std::ofstream out(path, std::ios::binary);
    out << "// Made by zelko-icongen from the dartboard; not edited by hand.\n"
           "#include \"app/window_icon.hpp\"\n\n"
           "namespace zelko::app {\n\n"
        << "const int window_icon_size = " << icon.size << ";\n"
        << "const unsigned char window_icon_rgba[] = {";
    for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(icon.pixels[i]) << ",";
    }
    out << "\n};\n\n}  // namespace zelko::app\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (argc < 3 || std::any_of(sizes.begin(), sizes.end(), [](int s) { return s < 16 || s > 1024; })) {
        std::fprintf(stderr, "usage: %s ICON_DIR SOURCE_FILE [SIZE...]\n", argv[0]);
        return 2;
    }
    if (sizes.empty()) sizes = {32, 48, 64, 128, 256};
    try {
        StillHost host;
        zelko::device::run(host, [] {
            zelko::setmode(12);
            zelko::drawboard();
        });
        for (const int size : sizes) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            write_png(fs::path(argv[1]) / folder / "apps" / "zelko.png", scaled_icon(size));
        }
        write_source(argv[2], scaled_icon(64));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
