// Indexed PNG through libpng. libpng reports errors by longjmp; each function
// that calls it keeps the objects it changes after setjmp outside its own
// frame (reached through references), so nothing is left stale when an error
// jumps back, and turns the error into a png::Error once libpng is released.
#include "host/logic/png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zelko::host::png {

namespace {

// The buffer is fixed so that on_error can fill it just before a longjmp without allocating. The
// default text remains when a create call returns null without having reported an error.
struct ErrorText {
    char text[200] = "unknown libpng error";
};

// libpng requires an error handler not to return, so this one ends in the jump to the setjmp of
// encode_rows or decode_into. The message is copied first, and snprintf cuts it at 199 characters.
void on_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped. A null handler would make libpng print them to stderr.
void on_warning(png_structp, png_const_charp) {}

// libpng hands over the file in order, piece by piece, so appending to the caller's vector builds
// the finished PNG.
void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A vector has nothing to flush, but the function has to exist: for a null one libpng falls back
// to its default flush, which takes the io pointer for a FILE*.
void flush_nothing(png_structp) {}

// A read position in borrowed bytes; the vector must outlive the reading. `pos` does not pass the
// vector's size.
struct Source {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos;
};

void take_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Subtracting cannot wrap, because pos stays within the size. With 100 bytes and pos at 96, a
    // request for 8 finds 4 left and fails here, before the copy.
    if (source->bytes->size() - source->pos < size) png_error(png, "PNG data ends early");
    std::memcpy(data, source->bytes->data() + source->pos, size);
    source->pos += size;
}

// encode_rows checks none of this itself: it reads width*height bytes and fills an array of 256
// colours, so these tests have to pass first.
void check_image(const IndexedImage& image) {
    if (image.width <= 0 || image.height <= 0) throw Error("PNG: empty picture");
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        throw Error("PNG: pixel count does not match the picture's size");
    }
    const int entries = image.palette_entries();
    if (image.palette.size() % 3 != 0 || entries < 1 || entries > 256) throw Error("PNG: palette needs 1 to 256 entries");
    // The range cannot be empty here: both sides are above zero and the pixel count matches them.
    const std::uint8_t highest = *std::max_element(image.pixels.begin(), image.pixels.end());
    // Indices count from 0, so with 16 entries 15 passes and 16 is refused.
    if (highest >= entries) throw Error("PNG: a pixel's index lies beyond the palette");
}

// The one libpng writer: 8-bit rows of `bytes_per_pixel` bytes, in the given
// colour type, with a palette when there is one. Returns false with `error`
// filled when libpng fails.
bool encode_rows(int width, int height, int colour_type, std::size_t bytes_per_pixel,
                 const std::uint8_t* pixels, const std::vector<std::uint8_t>* palette,
                 std::vector<std::uint8_t>& out, ErrorText& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in the calls below comes back here with a nonzero value. `png` and `info` are
    // not changed after this point, so both can still be released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_color colours[256];
        const int entries = static_cast<int>(palette->size() / 3);
        for (int i = 0; i < entries; ++i) {
            const auto at = static_cast<std::size_t>(i) * 3;
            // Entry i takes bytes 3i to 3i+2, so entry 2 is bytes 6, 7 and 8. png_set_PLTE copies
            // the entries, so the array may end with this block.
            colours[i] = {(*palette)[at], (*palette)[at + 1], (*palette)[at + 2]};
        }
        png_set_PLTE(png, info, colours, entries);
        // Palette pictures compress best unfiltered; fixing the filter and
        // level also keeps the output independent of libpng's heuristics.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // At 8 bits a sample there is no packing or padding between rows: 320 pixels take 320 bytes
    // with a palette and 960 as RGB.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::size_t>(y) * row_bytes);
    // With a null info libpng adds no text or time chunks before IEND.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// On failure `image` may be partly filled; decode_indexed drops it by throwing.
bool decode_into(const std::vector<std::uint8_t>& bytes, IndexedImage& image, ErrorText& error) {
    // The length is tested first because the comparison reads 8 bytes. It consumes nothing, so
    // libpng reads the signature again from position 0.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        std::snprintf(error.text, sizeof error.text, "not a PNG file");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source source{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, take_bytes);
    png_read_info(png, info);
    // png_error called from here takes the same way out as libpng's own errors: on_error, then the
    // setjmp above.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) png_error(png, "not a palette PNG");
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced PNG");
    // Depths of 1, 2 and 4 bits hold several pixels in a byte. Unpacking gives one index per byte,
    // which the row reads below count on.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_colorp colours = nullptr;
    int entries = 0;
    // `colours` points into memory owned by `info`, so the entries are copied out before the
    // structs are destroyed.
    if (png_get_PLTE(png, info, &colours, &entries) != PNG_INFO_PLTE) png_error(png, "palette PNG without PLTE");
    // This has to follow png_set_packing and precede the first row, so that the rows come out in
    // the unpacked layout.
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.palette.resize(static_cast<std::size_t>(entries) * 3);
    for (int i = 0; i < entries; ++i) {
        image.palette[static_cast<std::size_t>(i) * 3] = colours[i].red;
        image.palette[static_cast<std::size_t>(i) * 3 + 1] = colours[i].green;
        image.palette[static_cast<std::size_t>(i) * 3 + 2] = colours[i].blue;
    }
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                     nullptr);
    }
    // Reading on to IEND makes a file that is cut or damaged after its last row fail as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_indexed(const IndexedImage& image) {
    check_image(image);
    std::vector<std::uint8_t> out;
    ErrorText error;
    if (!encode_rows(image.width, image.height, PNG_COLOR_TYPE_PALETTE, 1, image.pixels.data(), &image.palette, out,
                     error)) {
        throw Error(std::string("PNG: ") + error.text);
    }
    return out;
}

std::vector<std::uint8_t> encode_rgb(const RgbImage& image) {
    if (image.width <= 0 || image.height <= 0) throw Error("PNG: empty picture");
    // Three bytes per pixel: a 2 by 2 picture needs 12.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
        throw Error("PNG: byte count does not match the picture's size");
    }
    std::vector<std::uint8_t> out;
    ErrorText error;
    if (!encode_rows(image.width, image.height, PNG_COLOR_TYPE_RGB, 3, image.pixels.data(), nullptr, out, error)) {
        throw Error(std::string("PNG: ") + error.text);
    }
    return out;
}

IndexedImage decode_indexed(const std::vector<std::uint8_t>& bytes) {
    IndexedImage image;
    ErrorText error;
    if (!decode_into(bytes, image, error)) throw Error(std::string("PNG: ") + error.text);
    return image;
}

void write_indexed(const std::filesystem::path& path, const IndexedImage& image) {
    // Encoding comes before the file is opened, so a malformed image throws while an existing file
    // still has its contents.
    const std::vector<std::uint8_t> bytes = encode_indexed(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the test after it also catches a failure of
    // that last write.
    file.close();
    if (!file) throw Error("cannot write " + path.string());
}

IndexedImage read_indexed(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Error("cannot read " + path.string());
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The path goes in front of the decoder's message, as in "a.png: PNG: not a PNG file".
    try {
        return decode_indexed(bytes);
    } catch (const Error& e) {
        throw Error(path.string() + ": " + e.what());
    }
}

}  // namespace zelko::host::png
