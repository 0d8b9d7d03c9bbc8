/*
 * Keeps a copy of a frame and derives its CRC-32 from one stored term per row, so that unchanged
 * rows cost a comparison. prepare works out the new CRC and the list of changed rows without
 * touching the copy, and commit then applies that result; update does both. The next_ fields carry
 * the work from one to the other, so a commit belongs to the latest prepare. A change of mode,
 * width or height discards the row terms and rebuilds everything.
 */
#include "host/logic/kept_frame.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zelko::host {

namespace {

constexpr std::size_t palette_bytes = 256 * 3;

std::uint32_t crc_of(const std::uint8_t* bytes, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes, static_cast<uInt>(n)));
}

// The CRC `crc` moved on by the bytes that `op` stands for.
std::uint32_t moved(std::uint32_t crc, std::uint32_t op) {
    // With a second CRC of zero, combining leaves just the first CRC shifted past the bytes of op.
    // The terms of several rows can then be joined by XOR in any order.
    return static_cast<std::uint32_t>(::crc32_combine_op(crc, 0, op));
}

// A palette shorter than 768 bytes does not count as the same, so its header CRC is computed anew.
bool same_palette(const FrameView& f, const std::vector<std::uint8_t>& kept, int kept_size) {
    return f.palette_size == kept_size && f.palette.size() >= palette_bytes && kept.size() == palette_bytes &&
           std::equal(kept.begin(), kept.end(), f.palette.begin());
}

}  // namespace

void KeptFrame::Steps::make(int width, int height) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    const auto h = static_cast<std::size_t>(std::max(height, 0));
    row_ops.assign(h, 0);
    // The row at the bottom moves by nothing; each row above by one more row.
    const auto step = static_cast<std::uint32_t>(::crc32_combine_gen(static_cast<z_off_t>(w)));
    // The step for zero bytes leaves a CRC unchanged, which is right for the bottom row. For
    // 320x200, row 199 moves by 0 bytes, row 198 by 320 and row 0 by 63680; all_rows ends up at
    // 64000.
    std::uint32_t op = static_cast<std::uint32_t>(::crc32_combine_gen(0));
    for (std::size_t y = h; y-- > 0;) {
        row_ops[y] = op;
        // A step is itself a polynomial modulo the CRC's, so the multiplication that moves a CRC
        // also joins two steps into one for their summed length.
        op = moved(op, step);
    }
    all_rows = op;
}

std::uint32_t KeptFrame::header_crc(const FrameView& f) {
    std::uint8_t head[7 + palette_bytes] = {};
    head[0] = static_cast<std::uint8_t>(f.mode);
    const int fields[3] = {f.width, f.height, f.palette_size};
    for (int i = 0; i < 3; ++i) {
        head[1 + 2 * i] = static_cast<std::uint8_t>(fields[i]);
        head[2 + 2 * i] = static_cast<std::uint8_t>(fields[i] >> 8);
    }
    // A short palette leaves zeros behind it, so the header has the same length for every frame,
    // as commit's padded palette_ does.
    std::copy_n(f.palette.begin(), std::min(f.palette.size(), palette_bytes), head + 7);
    return crc_of(head, sizeof head);
}

std::uint32_t KeptFrame::prepare(const FrameView& f) {
    // Only the address is kept, so the frame object and what its spans point at must live
    // unchanged until commit.
    next_ = &f;
    reshape_ = !any_ || f.mode != mode_ || f.width != width_ || f.height != height_;
    const auto w = static_cast<std::size_t>(std::max(f.width, 0));
    const auto h = static_cast<std::size_t>(std::max(f.height, 0));
    const bool has_pixels = f.pixels.size() == w * h;
    next_header_ = !reshape_ && same_palette(f, palette_, palette_size_) ? header_crc_ : header_crc(f);
    changed_rows_.clear();
    if (reshape_) {
        // Another shape: every row counts again, with its own steps.
        next_steps_.make(f.width, f.height);
        next_rows_xor_ = 0;
        // A frame whose pixel count does not fit its shape counts as all zeros here, matching the
        // zeros commit fills in for it.
        const std::vector<std::uint8_t> zero(w, 0);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = has_pixels ? f.pixels.data() + y * w : zero.data();
            next_rows_xor_ ^= moved(crc_of(row, w), next_steps_.row_ops[y]);
        }
        return static_cast<std::uint32_t>(::crc32_combine_op(next_header_, next_rows_xor_, next_steps_.all_rows));
    }
    next_rows_xor_ = rows_xor_;
    if (has_pixels) {
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = f.pixels.data() + y * w;
            if (std::memcmp(row, pixels_.data() + y * w, w) == 0) continue;
            const std::uint32_t term = moved(crc_of(row, w), steps_.row_ops[y]);
            // XOR takes the old term out and puts the new one in. With terms 5 and 9 the sum is
            // 12; if the second becomes 3, 12 ^ 9 ^ 3 gives 6, which is 5 ^ 3.
            next_rows_xor_ ^= row_terms_[y] ^ term;
            changed_rows_.push_back({y, term});
        }
    }
    return static_cast<std::uint32_t>(::crc32_combine_op(next_header_, next_rows_xor_, steps_.all_rows));
}

void KeptFrame::commit() {
    // Without a prepare, or on a second commit, there is nothing to apply and the copy stays as it
    // is.
    if (next_ == nullptr) return;
    const FrameView& f = *next_;
    next_ = nullptr;
    // This must be decided before the kept fields are overwritten below, as afterwards old and new
    // would agree.
    bool changed = reshape_ || next_header_ != header_crc_ || !changed_rows_.empty();
    const auto w = static_cast<std::size_t>(std::max(f.width, 0));
    const auto h = static_cast<std::size_t>(std::max(f.height, 0));
    if (reshape_) {
        mode_ = f.mode;
        width_ = f.width;
        height_ = f.height;
        steps_ = std::move(next_steps_);
        pixels_.assign(w * h, 0);
        if (f.pixels.size() == w * h) std::copy(f.pixels.begin(), f.pixels.end(), pixels_.begin());
        row_terms_.assign(h, 0);
        // prepare kept only the XOR of a reshaped frame's rows. The single terms are needed from
        // now on, to take a row out when it changes.
        for (std::size_t y = 0; y < h; ++y) row_terms_[y] = moved(crc_of(pixels_.data() + y * w, w), steps_.row_ops[y]);
    } else {
        for (const auto& [y, term] : changed_rows_) {
            std::memcpy(pixels_.data() + y * w, f.pixels.data() + y * w, w);
            // The term from prepare is reused, so the row is not checksummed twice; it must be
            // stored together with the pixels it describes.
            row_terms_[y] = term;
        }
    }
    rows_xor_ = next_rows_xor_;
    if (reshape_ || !same_palette(f, palette_, palette_size_)) {
        palette_.assign(palette_bytes, 0);
        std::copy_n(f.palette.begin(), std::min(f.palette.size(), palette_bytes), palette_.begin());
        palette_size_ = f.palette_size;
    }
    header_crc_ = next_header_;
    if (f.mode == 0) {
        // The cells are not part of the CRC, so they are compared on their own. A change in them
        // alone moves the generation while the CRC stays the same.
        if (!std::equal(chars_.begin(), chars_.end(), f.text_chars.begin(), f.text_chars.end()) ||
            !std::equal(attrs_.begin(), attrs_.end(), f.text_attrs.begin(), f.text_attrs.end())) {
            chars_.assign(f.text_chars.begin(), f.text_chars.end());
            attrs_.assign(f.text_attrs.begin(), f.text_attrs.end());
            changed = true;
        }
    } else {
        chars_.clear();
        attrs_.clear();
    }
    any_ = true;
    crc_ = static_cast<std::uint32_t>(::crc32_combine_op(header_crc_, rows_xor_, steps_.all_rows));

    // The spans are set again on each commit, because assigning to the vectors may have moved
    // their storage.
    view_.mode = mode_;
    view_.width = width_;
    view_.height = height_;
    view_.pixels = pixels_;
    view_.palette = palette_;
    view_.palette_size = palette_size_;
    view_.text_cols = f.mode == 0 ? f.text_cols : 0;
    view_.text_rows = f.mode == 0 ? f.text_rows : 0;
    view_.text_chars = chars_;
    view_.text_attrs = attrs_;
    // The copy counts its own changes and does not take over the generation of f.
    if (changed) ++view_.generation;
}

std::uint32_t KeptFrame::update(const FrameView& f) {
    const std::uint32_t crc = prepare(f);
    commit();
    return crc;
}

}  // namespace zelko::host
