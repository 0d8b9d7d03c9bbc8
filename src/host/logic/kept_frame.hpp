// A copy of the frame last shown, and its CRC-32, kept up to date cheaply:
// each update compares the new frame with the copy row by row and only the
// rows that differ are copied and checksummed again.
//
// The CRC-32 is zlib's, over these bytes in order: the mode, the width, the
// height and the palette size (one byte, then three 16-bit little-endian
// numbers), the 256 palette entries as r,g,b of 6 bits (768 bytes), then the
// pixels row by row. It is computed as the CRC of those bytes would be, but
// from a CRC per row: with every row the same length, the CRC of the whole
// is the header's CRC moved on by the rows' length, XORed with each row's
// CRC moved on by the rows below it (crc32_combine_gen/crc32_combine_op),
// so a changed row costs its own CRC and one step.
//
// As a Machine it shows the copy (text mode with its cells), for a host or a
// script that shows or photographs what was shown; keys posted to it go
// nowhere.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/host.hpp"

namespace zelko::host {

class KeptFrame final : public Machine {
public:
    // Makes the copy equal to `f` and returns its CRC-32.
    std::uint32_t update(const FrameView& f);
    // The same in two steps: the CRC of `f`, the copy left as it was; then
    // the copy made equal to that `f` (which must not have changed since).
    std::uint32_t prepare(const FrameView& f);
    void commit();

    std::uint32_t crc() const { return crc_; }
    bool empty() const { return !any_; }

    // The copy; its generation moves with every update that changed it.
    const FrameView& frame() override { return view_; }
    const FrameView& view() const { return view_; }
    void post_key(KeyPress) override {}

private:
    // The steps that move each row's CRC on by the rows below it, for one shape.
    struct Steps {
        std::vector<std::uint32_t> row_ops;  // crc32_combine_gen(width * rows below)
        std::uint32_t all_rows = 0;          // crc32_combine_gen(width * height)
        void make(int width, int height);
    };
    static std::uint32_t header_crc(const FrameView& f);

    bool any_ = false;
    int mode_ = -1, width_ = 0, height_ = 0, palette_size_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> palette_;
    std::vector<std::uint8_t> chars_, attrs_;
    Steps steps_;
    std::vector<std::uint32_t> row_terms_;  // each row's CRC moved on by the rows below it
    std::uint32_t rows_xor_ = 0;            // the XOR of row_terms_: the CRC of all the rows
    std::uint32_t header_crc_ = 0;
    std::uint32_t crc_ = 0;
    FrameView view_;

    // Between prepare and commit.
    const FrameView* next_ = nullptr;
    bool reshape_ = false;
    Steps next_steps_;
    std::uint32_t next_header_ = 0;
    std::uint32_t next_rows_xor_ = 0;
    std::vector<std::pair<std::size_t, std::uint32_t>> changed_rows_;
};

}  // namespace zelko::host
