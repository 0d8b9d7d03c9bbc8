// zelko-headless recording a scripted run and playing it again: the same
// shots, files and final screen; its animation frame by frame as the shots;
// damaged, cut and foreign files refused with their statuses; the folders a
// replay may use.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "host/logic/gif_decode.hpp"
#include "host/logic/png.hpp"
#include "support/harness.hpp"
#include "support/sessions.hpp"
#include "support/spawn.hpp"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
namespace png = host::png;

constexpr const char* data_files[] = {"asetus.dat", "301.dat", "501.dat"};

Ran runner(const std::vector<std::string>& args, const TempDir& scratch, const std::vector<std::string>& env = {}) {
    return run_program(beside_tests("zelko-headless"), args, scratch, env);
}

// The session recorded once in a scratch folder: its replay file, its
// shots, and the files as it left them.
struct Recording {
    TempDir scratch;
    fs::path file = scratch / "session.zrp";
    fs::path shots = scratch / "recorded";
    fs::path data = scratch / "data";
    int status = -1;
    Recording() {
        fs::create_directory(data);
        for (const char* name : data_files) fs::copy_file(fs::path(ZELKO_SOURCE_DIR) / "data" / name, data / name);
        scratch.write("session.script", session_script);
        status = runner({"--dir", data.string(), "--out", shots.string(), "--record", file.string(),
                         (scratch / "session.script").string()},
                        scratch)
                     .status;
    }
};

const Recording& recording() {
    static const Recording r;
    return r;
}

std::string bytes_of(const fs::path& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
        std::fclose(f);
    }
    return s;
}

TEST(RunnerReplay, AScriptedRunRecordedAndReplayedGivesTheSameShotsFilesAndFinalScreen) {
    // Given a session recorded by the runner
    const Recording& rec = recording();
    ASSERT_EQ(rec.status, 0);

    // When it is replayed into a fresh folder with its shots alone
    TempDir scratch;
    scratch.write("shots.script", without_keys(session_script));
    const Ran r = runner({"--replay", rec.file.string(), "--dir", (scratch / "played").string(), "--out",
                          (scratch / "out").string(), (scratch / "shots.script").string()},
                         scratch);

    // Then it matched to the end: the same pictures byte for byte, the
    // final text, and the files as the recorded run left them
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* shot : session_shots) {
        EXPECT_EQ(bytes_of(scratch / "out" / (std::string(shot) + ".png")), bytes_of(rec.shots / (std::string(shot) + ".png")))
            << shot;
    }
    EXPECT_EQ(bytes_of(scratch / "out" / "final.txt"), bytes_of(rec.shots / "final.txt"));
    for (const char* name : data_files) EXPECT_EQ(bytes_of(scratch / "played" / name), bytes_of(rec.data / name)) << name;
}

// The colour of a shot's pixel, as r,g,b.
const std::uint8_t* colour(const png::IndexedImage& shot, int x, int y) {
    return shot.palette.data() + 3 * shot.pixels[static_cast<std::size_t>(y * shot.width + x)];
}

TEST(RunnerReplay, TheGifShowsEachShotAtItsMomentAndEndsOnTheFinalScreen) {
    // Given the session, replayed with an animation and its shots
    const Recording& rec = recording();
    TempDir scratch;
    scratch.write("shots.script", without_keys(session_script));
    const fs::path gif = scratch / "session.gif";
    const Ran r = runner({"--replay", rec.file.string(), "--out", (scratch / "out").string(), "--gif", gif.string(),
                          (scratch / "shots.script").string()},
                         scratch);
    ASSERT_EQ(r.status, 0) << r.err;

    // When the GIF is decoded
    const std::string bytes = bytes_of(gif);
    const host::testing::DecodedGif decoded = host::testing::decode_gif(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_GT(decoded.frames.size(), 100u);
    EXPECT_EQ(decoded.width, 720);   // the text screen's width
    EXPECT_EQ(decoded.height, 480);  // the game screen's height

    // Then just before each shot's moment (the keys after a shot come at the
    // same moment; the first frame is shown at the run's start) the GIF
    // shows the shot's pixels in the shot's colours
    struct Moment {
        const char* shot;
        double at;
    };
    const Moment moments[] = {{"menu", 1}, {"settings", 2}, {"saved", 4}, {"name", 5.5}, {"aiming", 8.5}, {"after", 17.5}, {"back", 19.5}};
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.shot);
        long shown_cs = 0;
        std::size_t i = 0;
        while (i + 1 < decoded.frames.size() && shown_cs + decoded.frames[i].delay_cs <= std::lround((m.at - 0.1) * 100)) {
            shown_cs += decoded.frames[i].delay_cs;
            ++i;
        }
        const png::IndexedImage shot = png::read_indexed(scratch / "out" / (std::string(m.shot) + ".png"));
        long wrong = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) wrong += std::memcmp(decoded.at(i, x, y), colour(shot, x, y), 3) != 0;
        }
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
    // and its last frame is the final screen, after the run's whole length
    const png::IndexedImage last = png::read_indexed(scratch / "out" / "final.png");
    long wrong = 0;
    for (int y = 0; y < last.height; ++y) {
        for (int x = 0; x < last.width; ++x) wrong += std::memcmp(decoded.at(decoded.frames.size() - 1, x, y), colour(last, x, y), 3) != 0;
    }
    EXPECT_EQ(wrong, 0);
    long total = 0;
    for (const auto& f : decoded.frames) total += f.delay_cs;
    EXPECT_NEAR(static_cast<double>(total) / 100, 20.0, 0.5);  // Enter on "Lopeta" at 20 s
}

// The recording with a change made to its bytes.
std::string changed(const std::function<void(std::string&)>& change) {
    std::string b = bytes_of(recording().file);
    change(b);
    return b;
}

TEST(RunnerReplay, DamagedCutAndForeignFilesEndWithTheirStatusAndSayWhy) {
    const std::string good = bytes_of(recording().file);
    std::uint32_t header_length = 0;
    std::memcpy(&header_length, good.data() + 10, 4);
    const std::size_t stream_at = 14 + header_length;
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"a flipped byte in the stream", changed([&](std::string& b) { b[stream_at + (b.size() - stream_at) / 2] ^= 0x20; }), 2, "damaged"},
        {"a flipped byte in the header", changed([](std::string& b) { b[30] ^= 0x01; }), 2, "header is damaged"},
        {"cut in the middle", good.substr(0, stream_at + (good.size() - stream_at) / 2), 6, "before the run ended"},
        {"cut in the header", good.substr(0, 20), 2, "cut short"},
        {"of another format version", changed([](std::string& b) { b[8] = 9; }), 2, "format version 9"},
        {"a PNG", bytes_of(recording().shots / "menu.png"), 2, "not a replay file"},
        {"empty", "", 2, "not a replay file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir scratch;
        scratch.write("bad.zrp", c.bytes);
        const Ran r = runner({"--replay", (scratch / "bad.zrp").string(), "--out", (scratch / "out").string()}, scratch);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(RunnerReplay, AReplaysFolderIsMadeWhenMissingAndNeverOneHoldingTheGamesFiles) {
    const Recording& rec = recording();
    TempDir scratch;
    // A folder holding any of the three files is refused, untouched
    for (const char* name : data_files) {
        const fs::path dir = scratch / ("with-" + std::string(name));
        fs::create_directories(dir);
        scratch.write(("with-" + std::string(name) + "/" + name).c_str(), "mine");
        const Ran r = runner({"--replay", rec.file.string(), "--dir", dir.string(), "--out", (scratch / "out").string()}, scratch);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(std::string("already holds ") + name), std::string::npos) << r.err;
        EXPECT_EQ(bytes_of(dir / name), "mine");
    }
    // Without --dir, the private folder goes afterwards
    const fs::path tmp = scratch / "tmp";
    fs::create_directory(tmp);
    const Ran r = runner({"--replay", rec.file.string(), "--out", (scratch / "out").string()}, scratch, {"TMPDIR=" + tmp.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    // and a script that presses keys is refused, naming its line
    scratch.write("keys.script", "wait 1\nshot a\ntype abc\n");
    const Ran keys = runner({"--replay", rec.file.string(), "--out", (scratch / "out").string(),
                             (scratch / "keys.script").string()},
                            scratch);
    EXPECT_EQ(keys.status, 2);
    EXPECT_NE(keys.err.find("keys.script:3: a replay's script holds only wait, shot and text lines"), std::string::npos)
        << keys.err;
}

TEST(RunnerReplay, TheGifAndTheShotsReplaceALinkUnderTheirNameWithoutWritingThroughIt) {
    // Given links planted where the GIF and the final screen go, to a file
    // outside
    const Recording& rec = recording();
    TempDir scratch;
    scratch.write("outside", "keep");
    fs::create_directory(scratch / "out");
    fs::create_symlink(scratch / "outside", scratch / "out" / "final.png");
    fs::create_symlink(scratch / "outside", scratch / "session.gif");

    // When the replay writes them
    const Ran r = runner({"--replay", rec.file.string(), "--out", (scratch / "out").string(), "--gif",
                          (scratch / "session.gif").string()},
                         scratch);

    // Then the links are files of their own and the file outside is as it was
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(scratch / "outside"), "keep");
    EXPECT_FALSE(fs::is_symlink(scratch / "out" / "final.png"));
    EXPECT_FALSE(fs::is_symlink(scratch / "session.gif"));
    EXPECT_EQ(bytes_of(scratch / "session.gif").substr(0, 6), "GIF89a");
}

}  // namespace
}  // namespace zelko::testing
