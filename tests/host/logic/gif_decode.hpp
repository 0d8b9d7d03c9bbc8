// A GIF decoded with giflib into the pictures it shows: each frame composed
// onto the screen as a viewer would, with its delay. For the tests that
// check the animations made of replays.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelko::host::testing {

// The whole byte vector is read through giflib in one go, then the stored images are painted in
// order onto a single r,g,b canvas that starts black. Each frame keeps a copy of that canvas taken
// after its own rectangle is painted, so pixels outside the rectangle carry over from earlier
// frames. Lookups therefore go by screen position and screen width, whatever rectangle the frame
// stored.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;  // the stored rectangle
    bool interlaced = false;
    bool local_colours = false;
    int delay_cs = 0;
    std::vector<std::uint8_t> screen;  // the whole screen after this frame, r,g,b
};

struct DecodedGif {
    int width = 0, height = 0;
    std::vector<GifFrame> frames;
    // r,g,b of the screen after frame i at (x, y)
    const std::uint8_t* at(std::size_t i, int x, int y) const {
        // Nothing checks i, x or y here. On a screen 64 wide, (30, 20) is pixel 20 * 64 + 30 =
        // 1310, which starts at byte 3930.
        return frames[i].screen.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    }
};

inline DecodedGif decode_gif(const std::vector<std::uint8_t>& bytes) {
    struct Input {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos = 0;
    } input{&bytes};
    auto read = [](GifFileType* gif, GifByteType* out, int n) -> int {
        auto* in = static_cast<Input*>(gif->UserData);
        const std::size_t left = in->bytes->size() - in->pos;
        // Near the end of the bytes this is less than n, down to 0; giflib takes a short count as
        // a failed read, so a truncated file ends in one of the throws below.
        const std::size_t take = std::min(left, static_cast<std::size_t>(n));
        std::memcpy(out, in->bytes->data() + in->pos, take);
        in->pos += take;
        return static_cast<int>(take);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&input, read, &error);
    if (gif == nullptr) throw std::runtime_error("DGifOpen failed");
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp failed");
    }
    DecodedGif out;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(out.width * out.height) * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& img = gif->SavedImages[i];
        GifFrame f;
        f.left = img.ImageDesc.Left;
        f.top = img.ImageDesc.Top;
        f.width = img.ImageDesc.Width;
        f.height = img.ImageDesc.Height;
        f.interlaced = img.ImageDesc.Interlace;
        f.local_colours = img.ImageDesc.ColorMap != nullptr;
        GraphicsControlBlock gcb{};
        // An image without a graphics control block keeps a delay of 0.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) f.delay_cs = gcb.DelayTime;
        const ColorMapObject* map = f.local_colours ? img.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int index = img.RasterBits[y * f.width + x];
                const GifColorType c = map->Colors[index];
                // Raster rows are f.width long but canvas rows are out.width long, hence the two
                // different strides.
                std::uint8_t* p = screen.data() + (static_cast<std::size_t>((f.top + y) * out.width + f.left + x)) * 3;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        }
        // Copied, not moved, because the next frame paints over this same canvas.
        f.screen = screen;
        out.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return out;
}

}  // namespace zelko::host::testing
