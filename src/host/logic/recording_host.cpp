/*
 * Records a run while passing its host calls on. A call first goes through begin, which counts it
 * and may write a frame, a sync record or a flush; forward then runs the inner host's call, and an
 * answer the stream holds is appended to pending_. flush hands pending_ to the writer and, if
 * kept, to log_, so log_ followed by pending_ is the whole unpacked stream. Once full_ or
 * finished_ is set, recording stops but calls still go through. attach must come before the inner
 * host posts a key.
 */
#include "host/logic/recording_host.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

#include "common/program_end.hpp"

namespace zelko::host {

namespace {

constexpr std::int64_t flush_every_us = 1'000'000;
// Empty polls in a row after which the program is taken to idle.
constexpr int idle_polls = 100;
// Room kept below the stream's cap for the records of one call.
constexpr std::size_t call_room = 16384;

}  // namespace

RecordingHost::RecordingHost(Host& inner, const replay::ReplayHeader& header, std::vector<replay::ByteSink*> sinks,
                             bool keep_log)
    : inner_(inner),
      header_(header),
      writer_(header, std::move(sinks)),
      encoder_(header.start_time_us),
      keep_log_(keep_log),
      last_time_us_(header.start_time_us),
      timeline_(header.start_time_us) {}

RecordingHost::~RecordingHost() = default;

void RecordingHost::attach(Machine& machine) {
    machine_ = &machine;
    inner_.attach(proxy_);
}

// begin has already counted the call in progress, so calls_ is the number of the call during which
// the key came. The time is read from the inner host directly and adds no time record.
void RecordingHost::Proxy::post_key(KeyPress key) {
    RecordingHost& h = host_;
    if (!h.full_ && !h.finished_) h.encoder_.key(h.pending_, h.calls_, h.stamp(), key);
    h.machine_->post_key(key);
}

// Moving the timeline here lets the flush interval pass even while the program itself does not
// read the clock.
std::int64_t RecordingHost::stamp() {
    last_time_us_ = replay::to_us(inner_.time_of_day());
    timeline_.at(last_time_us_);
    return last_time_us_;
}

void RecordingHost::begin(bool shown, bool waiting) {
    // If the stream grew since the last begin, the call before this one wrote. calls_ is not yet
    // raised, so it still names that call: when call 7 wrote, quiet_since_ becomes 7 at the start
    // of call 8.
    if (const std::size_t size = unpacked_size(); size != seen_size_) {
        seen_size_ = size;
        quiet_since_ = calls_;
    }
    ++calls_;
    if (full_ || finished_) return;

    if (unpacked_size() + call_room > replay::longest_unpacked) {
        // The stream is as long as a replay may be: what is there stays
        // readable, the rest of the run is not recorded.
        flush();
        full_ = true;
        return;
    }
    const std::size_t before = unpacked_size();
    if (shown) check_frame();
    // A sync record is written only when no frame record was just added and the stream has been
    // quiet for sync_calls calls. It makes the stream grow, so the next begin restarts the count.
    if (unpacked_size() == before && calls_ - quiet_since_ >= replay::sync_calls) encoder_.sync(pending_, calls_);
    // This runs before the inner call, which may block for long or end the run.
    if (!pending_.empty() &&
        (waiting || timeline_.elapsed_us() - flushed_at_us_ >= flush_every_us)) {
        flush();
    }
}

void RecordingHost::check_frame() {
    if (machine_ == nullptr) return;
    const FrameView& f = machine_->frame();
    // The generation is the cheap test; the CRC below decides for frames drawn again. any_frame_
    // is needed because shown_generation_ starts at 0, which could be a real generation.
    if (any_frame_ && f.generation == shown_generation_) return;
    shown_generation_ = f.generation;
    const std::uint32_t before = kept_.crc();
    const std::uint32_t crc = kept_.update(f);
    if (any_frame_ && crc == before) return;  // drawn again as it was: no new frame
    any_frame_ = true;
    // Taken before encoding, so it is the offset of the frame record's first byte.
    const std::size_t offset = unpacked_size();
    encoder_.frame(pending_, stamp(), crc);
    if (on_frame) on_frame(f.mode, offset);
}

void RecordingHost::flush() {
    writer_.flush(pending_);
    // Moving the bytes from pending_ to written_ leaves unpacked_size() as it was, so offsets
    // already given out stay valid.
    written_ += pending_.size();
    if (keep_log_) log_.insert(log_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    flushed_at_us_ = timeline_.elapsed_us();
}

// The exception goes on after it is recorded, so the program ends as it would without a recording.
template <class Call>
auto RecordingHost::forward(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const ProgramEnd& end) {
        if (!full_ && !finished_) encoder_.end(pending_, calls_, stamp(), exit_code(end.status));
        throw;
    } catch (const std::exception& e) {
        if (!full_ && !finished_) encoder_.error(pending_, calls_, e.what());
        throw;
    } catch (...) {
        if (!full_ && !finished_) encoder_.error(pending_, calls_, "an unknown error");
        throw;
    }
}

double RecordingHost::time_of_day() {
    begin(false, false);
    const std::int64_t us = replay::to_us(forward([&] { return inner_.time_of_day(); }));
    if (!full_ && !finished_) {
        encoder_.time(pending_, us);
        last_time_us_ = us;
        timeline_.at(us);
    }
    return replay::from_us(us);
}

void RecordingHost::on_poll(bool key_waiting) {
    empty_polls_ = key_waiting ? 0 : empty_polls_ + 1;
    // From the 100th empty poll in a row, begin is told that the program waits and flushes
    // whatever is pending.
    begin(show_.poll(), empty_polls_ >= idle_polls);
    forward([&] { inner_.on_poll(key_waiting); });
}

void RecordingHost::on_clock_read(bool unchanged, double next_tick) {
    empty_polls_ = 0;
    // show_ is asked even when nothing more is recorded, so its count of still reads keeps in step
    // with the calls.
    begin(show_.clock_read(unchanged), false);
    forward([&] { inner_.on_clock_read(unchanged, next_tick); });
}

void RecordingHost::wait_for_key() {
    empty_polls_ = 0;
    begin(show_.wait_for_key(), true);
    forward([&] { inner_.wait_for_key(); });
}

void RecordingHost::queue_tone(double hz, double seconds) {
    empty_polls_ = 0;
    begin(show_.tone(), false);
    forward([&] { inner_.queue_tone(hz, seconds); });
}

double RecordingHost::sound_pending() {
    begin(false, false);
    // The negated test also catches NaN. RecordCursor refuses sound values outside 0 to 1e6, so
    // the answer is brought into that range before it is recorded and returned.
    double seconds = forward([&] { return inner_.sound_pending(); });
    // What a replay file can hold, and all a sound wait can mean.
    if (!(seconds >= 0)) seconds = 0;
    seconds = std::min(seconds, 1e6);
    if (!full_ && !finished_) encoder_.sound(pending_, seconds);
    return seconds;
}

void RecordingHost::pause(double seconds) {
    empty_polls_ = 0;
    begin(show_.pause(), true);
    forward([&] { inner_.pause(seconds); });
}

void RecordingHost::sound_note(std::string_view text) {
    begin(false, false);
    forward([&] { inner_.sound_note(text); });
}

std::string RecordingHost::files_changed(std::string_view name) {
    begin(false, false);
    std::string answer = forward([&] { return inner_.files_changed(name); });
    // Cut before recording, so the program gets exactly the text the stream holds.
    answer.resize(std::min(answer.size(), replay::longest_answer));
    if (!full_ && !finished_) encoder_.files(pending_, answer);
    if (on_files_changed) on_files_changed(name);
    return answer;
}

void RecordingHost::finish(int status) {
    // A second finish writes nothing and only reaches the inner host.
    if (!finished_) {
        if (!full_) {
            check_frame();
            encoder_.finish(pending_, stamp(), status);
        }
        finished_ = true;
        if (keep_log_) log_.insert(log_.end(), pending_.begin(), pending_.end());
        written_ += pending_.size();
        writer_.finish(pending_);
        pending_.clear();
    }
    inner_.finish(status);
}

std::vector<std::uint8_t> RecordingHost::kept_part(std::size_t mark_offset, const replay::ReplayHeader& header) const {
    if (!keep_log_) throw std::logic_error("recording host: a part of the run is kept only with its log");
    std::vector<std::uint8_t> records;
    records.reserve(log_.size() + pending_.size() + 16);
    auto add = [&](const std::vector<std::uint8_t>& part, std::size_t part_start) {
        const std::size_t end = part_start + part.size();
        // The end is exclusive, so a mark falls into one part at most. With 100 bytes in log_ and
        // 20 in pending_, offset 100 is the start of pending_, 110 is byte 10 of it, and 120 gives
        // no mark.
        if (mark_offset >= part_start && mark_offset < end) {
            const auto at = part.begin() + static_cast<std::ptrdiff_t>(mark_offset - part_start);
            records.insert(records.end(), part.begin(), at);
            replay::RecordEncoder::mark(records);
            records.insert(records.end(), at, part.end());
        } else {
            records.insert(records.end(), part.begin(), part.end());
        }
    };
    add(log_, 0);
    add(pending_, log_.size());
    // stop works on a copy of the encoder, so the recording goes on undisturbed.
    const std::vector<std::uint8_t> stop = encoder_.stop(calls_);
    records.insert(records.end(), stop.begin(), stop.end());
    return replay::whole_file(header, records);
}

}  // namespace zelko::host
