/*
 * Turns the frames shown into GIF bytes, running one picture behind: add holds a picture back
 * until a differing one arrives and fixes its delay, and only then does write encode it. write
 * compares it with the last picture encoded and stores the changed rectangle, or the full screen
 * area when size or colours changed. giflib is opened by the first write, so that picture's
 * colours become the global table. Its output goes through a callback into a vector the Writer
 * owns. finish encodes the picture still held, closes giflib and then patches the final screen
 * size into the bytes. Failures of giflib during encoding are thrown as Error.
 */
#include "host/logic/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "host/logic/vga_colour.hpp"

namespace zelko::host::gif {

namespace {

// giflib's write callback. UserData is the address open gave to EGifOpen, so the vector must stay
// where it is while the file is open. Returning n reports that all the bytes were taken.
int output(GifFileType* file, const GifByteType* bytes, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(file->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

[[noreturn]] void fail(const char* what, int code) {
    const char* why = GifErrorString(code);
    throw Error(std::string("GIF: ") + what + ": " + (why != nullptr ? why : "giflib error"));
}

// Holds a giflib colour map for one scope. GifMakeMapObject copies the colours, so the local
// vector may go; it also refuses a count that is not a power of two, which is why colour_table
// pads. Copying is deleted because two owners would free the map twice.
struct MapObject {
    explicit MapObject(const std::vector<std::uint8_t>& colours) {
        const int n = static_cast<int>(colours.size() / 3);
        std::vector<GifColorType> c(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
        map = GifMakeMapObject(n, c.data());
        if (map == nullptr) throw Error("GIF: out of memory");
    }
    ~MapObject() { GifFreeMapObject(map); }
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;
    ColorMapObject* map;
};

}  // namespace

struct Writer::Gif {
    GifFileType* file = nullptr;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> colour_table(const FrameView& f) {
    int used = std::clamp(f.palette_size, 1, 256);
    // A pixel may use an index past palette_size, and the table must cover it. With palette_size
    // 16 and a highest pixel of 20, used is 21 and the table grows to 32 entries, 96 bytes.
    if (!f.pixels.empty()) used = std::max(used, *std::max_element(f.pixels.begin(), f.pixels.end()) + 1);
    int entries = 2;
    while (entries < used) entries *= 2;
    std::vector<std::uint8_t> colours(static_cast<std::size_t>(entries) * 3, 0);
    // The padding, and whatever a short palette does not supply, stays at zero from the vector's
    // construction.
    const std::size_t given = std::min(f.palette.size(), static_cast<std::size_t>(used) * 3);
    for (std::size_t i = 0; i < given; ++i) colours[i] = scale_6_to_8(f.palette[i]);
    return colours;
}

bool Writer::Picture::same_as(const Picture& other) const {
    return width == other.width && height == other.height && colours == other.colours && pixels == other.pixels;
}

Writer::Writer() : gif_(new Gif) {}

Writer::~Writer() {
    // The file is still open here when finish was not reached. Closing writes its last bytes
    // through output, so it must come before the vector is deleted.
    if (gif_->file != nullptr) EGifCloseFile(gif_->file, nullptr);
    delete gif_;
}

void Writer::open(const Picture& first) {
    int error = 0;
    gif_->file = EGifOpen(&gif_->bytes, output, &error);
    if (gif_->file == nullptr) fail("cannot start", error);
    // The delays travel in graphics control extensions, which belong to GIF89a. The version has to
    // be chosen before the screen descriptor, because the signature is written with it.
    EGifSetGifVersion(gif_->file, true);
    global_ = first.colours;
    // giflib makes its own copy of the map, so this one may be freed when open returns.
    const MapObject map(global_);
    // The screen's size is set at the end, once the largest frame is known.
    if (EGifPutScreenDesc(gif_->file, 4096, 4096, 8, 0, map.map) != GIF_OK) {
        fail("cannot write the screen", gif_->file->Error);
    }
}

void Writer::add(const FrameView& f, double seconds) {
    if (f.width <= 0 || f.height <= 0 ||
        f.pixels.size() != static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height)) {
        return;
    }
    if (!any_) {
        any_ = true;
        first_seconds_ = seconds;
    }
    Picture p;
    p.width = f.width;
    p.height = f.height;
    p.colours = colour_table(f);
    // Each time is rounded from the first frame, not from the one before. Frames at 0, 1/60, 2/60
    // and 3/60 s start at 0, 2, 3 and 5 hundredths, so the delays are 2, 1 and 2 and no error
    // builds up.
    p.start_cs = std::max<long long>(0, std::llround((seconds - first_seconds_) * 100));
    if (have_pending_) {
        // Equal sizes make the two pixel arrays equally long, since the check at the top of add
        // held for both; std::equal relies on that.
        if (p.colours == pending_.colours && p.width == pending_.width && p.height == pending_.height &&
            std::equal(f.pixels.begin(), f.pixels.end(), pending_.pixels.begin())) {
            return;  // drawn again as it was: the frame shown goes on
        }
        const long long delay = p.start_cs - pending_.start_cs;
        // write moves pending_ into shown_, so pending_ may be refilled only after this. With no
        // delay shown_ stays as it was, and the next picture is still compared with what the GIF
        // really holds.
        if (delay > 0) write(pending_, delay);
        // A frame of no hundredth is replaced by this one.
    }
    p.pixels.assign(f.pixels.begin(), f.pixels.end());
    pending_ = std::move(p);
    have_pending_ = true;
}

void Writer::write(Picture& p, long long delay_cs) {
    if (gif_->file == nullptr) open(p);
    GifFileType* file = gif_->file;

    // What of the screen to store: all of it where the size or the colours
    // changed, else the rectangle of the pixels that differ.
    const bool whole = !have_shown_ || p.width != shown_.width || p.height != shown_.height || p.colours != shown_.colours;
    int left = 0, top = 0, right = p.width, bottom = p.height;
    int out_w = p.width, out_h = p.height;
    if (whole) {
        // A frame smaller than the screen so far covers the rest in black.
        out_w = std::max(p.width, screen_w_);
        out_h = std::max(p.height, screen_h_);
        // A 320x200 frame after a 640x480 one is stored as 640x480. The pixel loop below fills
        // what lies outside the frame's own area.
        right = out_w;
        bottom = out_h;
    } else {
        const auto w = static_cast<std::size_t>(p.width);
        // The bounds start inside out so that the first differing row sets them all; a bottom
        // still at -1 afterwards means no row differed.
        top = p.height;
        bottom = -1;
        left = p.width;
        right = -1;
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* a = p.pixels.data() + static_cast<std::size_t>(y) * w;
            const std::uint8_t* b = shown_.pixels.data() + static_cast<std::size_t>(y) * w;
            if (std::memcmp(a, b, w) == 0) continue;
            top = std::min(top, y);
            bottom = y;
            // memcmp has shown that the row differs somewhere, so both scans stop at a differing
            // pixel and need no bounds check.
            int x0 = 0;
            while (a[x0] == b[x0]) ++x0;
            int x1 = p.width - 1;
            while (a[x1] == b[x1]) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
        }
        if (bottom < 0) {
            // Nothing differs (a frame between was left out): one pixel
            // carries the delay.
            top = left = 0;
            bottom = right = 0;
        }
        // From inclusive to exclusive bounds: differences in row 7 at columns 10 and 14 give left
        // 10, right 15, top 7, bottom 8, an image of 5x1.
        ++bottom;
        ++right;
    }
    // Pixels are indices, so the filler has to be looked up in this frame's own table: the first
    // entry that is 0,0,0.
    std::uint8_t black = 0;
    if (whole) {
        for (std::size_t i = 0; i * 3 < p.colours.size(); ++i) {
            if (p.colours[3 * i] == 0 && p.colours[3 * i + 1] == 0 && p.colours[3 * i + 2] == 0) {
                black = static_cast<std::uint8_t>(i);
                break;
            }
        }
    }

    GraphicsControlBlock gcb{};
    // The earlier picture must remain on the screen, because a partial rectangle replaces just its
    // own pixels.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    // The delay field has 16 bits, so one frame lasts at most 65535 hundredths, 655.35 s.
    gcb.DelayTime = static_cast<int>(std::min<long long>(delay_cs, 65535));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = EGifGCBToExtension(&gcb, extension);
    // The extension applies to the image that follows it, so it must be written before the image
    // descriptor.
    if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) {
        fail("cannot write a frame's delay", file->Error);
    }
    const bool local = p.colours != global_;
    std::optional<MapObject> map;
    if (local) map.emplace(p.colours);
    // giflib 5.2.1 forgets, without freeing it, the colour table of the
    // frame before when the next one has none of its own.
    if (!local && file->Image.ColorMap != nullptr) {
        GifFreeMapObject(file->Image.ColorMap);
        file->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(file, left, top, right - left, bottom - top, false, local ? map->map : nullptr) != GIF_OK) {
        fail("cannot write a frame", file->Error);
    }
    // giflib takes a writable line, so each row is built in a buffer and p.pixels, soon to be
    // shown_, stays untouched. The rows must add up to exactly the size announced in the
    // descriptor.
    std::vector<GifPixelType> line(static_cast<std::size_t>(right - left));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            line[static_cast<std::size_t>(x - left)] =
                x < p.width && y < p.height ? p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)]
                                            : black;
        }
        if (EGifPutLine(file, line.data(), right - left) != GIF_OK) fail("cannot write a frame's pixels", file->Error);
    }
    screen_w_ = std::max(screen_w_, out_w);
    screen_h_ = std::max(screen_h_, out_h);
    // shown_ keeps the frame at its own size without the black filler. That is enough, because a
    // later frame of another size is stored whole.
    shown_ = std::move(p);
    have_shown_ = true;
    ++frames_;
}

std::vector<std::uint8_t> Writer::finish(double seconds) {
    if (!have_pending_) throw Error("GIF: no frame was shown");
    const long long end_cs = std::llround((seconds - first_seconds_) * 100);
    // If the last frame starts at 250 hundredths and the run ends at 2.5 s, the difference is 0
    // and it is given 1.
    write(pending_, std::max<long long>(1, end_cs - pending_.start_cs));
    have_pending_ = false;
    int error = 0;
    // Closing writes the GIF's trailer into gif_->bytes, so the bytes are moved out only
    // afterwards. The pointer is cleared so that the destructor does not close the file again.
    const int closed = EGifCloseFile(gif_->file, &error);
    gif_->file = nullptr;
    if (closed != GIF_OK) fail("cannot finish", error);
    std::vector<std::uint8_t> bytes = std::move(gif_->bytes);
    // The logical screen: the largest frame.
    if (bytes.size() >= 10) {
        // After the six bytes of the signature come width and height, each 16 bits with the low
        // byte first: 640 is stored as 0x80, 0x02.
        bytes[6] = static_cast<std::uint8_t>(screen_w_);
        bytes[7] = static_cast<std::uint8_t>(screen_w_ >> 8);
        bytes[8] = static_cast<std::uint8_t>(screen_h_);
        bytes[9] = static_cast<std::uint8_t>(screen_h_ >> 8);
    }
    return bytes;
}

}  // namespace zelko::host::gif
