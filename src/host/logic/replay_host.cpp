/*
 * Answers the program's calls from a stream of records instead of a real clock, keyboard or
 * speaker. A call runs between begin() and end_call(): begin() counts it, checks the frame where
 * one is due and takes the records bound to that call number; the method then takes the record
 * holding its own answer; end_call() looks for the end of a kept part or a program that has left
 * the recording. Records are read through peek() and next(), one ahead, so their order must match
 * the calls. Endings set outcome_ and unwind as ProgramEnd; finish() settles what is left and
 * tells the watchers.
 */
#include "host/logic/replay_host.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "common/program_end.hpp"

namespace zelko::host {

using replay::Record;
using Next = replay::RecordCursor::Next;

namespace {

const char* what_is(Record::Kind kind) {
    switch (kind) {
    case Record::Kind::time: return "a clock reading";
    case Record::Kind::frame: return "a frame";
    case Record::Kind::key: return "a key";
    case Record::Kind::sound: return "a sound wait";
    case Record::Kind::files: return "a file saved";
    case Record::Kind::end: return "the end of the run";
    case Record::Kind::error: return "an error";
    case Record::Kind::finish: return "the end of the run";
    case Record::Kind::mark: return "a mark";
    case Record::Kind::stop: return "the end of the kept part";
    case Record::Kind::sync: return "other calls";
    }
    return "a record";
}

// Records that begin() takes by their call number, unasked. A time, frame, sound or files record
// waits instead for the method that needs it.
bool positional(Record::Kind kind) {
    return kind == Record::Kind::key || kind == Record::Kind::end || kind == Record::Kind::error ||
           kind == Record::Kind::sync;
}

}  // namespace

// Reads with a cursor of its own, so the replay's stays at the start. A stream that ends or turns
// bad before a mark counts as having none.
bool holds_mark(const replay::ReplayFile& file) {
    replay::RecordCursor scan(file.records, file.header.start_time_us);
    for (Record r; scan.next(r) == Next::record;) {
        if (r.kind == Record::Kind::mark) return true;
    }
    return false;
}

ReplayHost::ReplayHost(const replay::ReplayFile& file, std::vector<ReplayWatcher*> watchers)
    : file_(file), watchers_(std::move(watchers)), cursor_(file.records, file.header.start_time_us),
      has_mark_(holds_mark(file)) {}

int ReplayHost::exit_status() const {
    switch (outcome_) {
    case Outcome::diverged: return 5;
    case Outcome::cut: return 6;
    case Outcome::damaged: return 2;
    default: return 0;
    }
}

template <class Each>
void ReplayHost::each(Each&& each) {
    // The first watcher to throw keeps the later ones from hearing of this event, and the throw
    // goes on to unwind the program.
    try {
        for (ReplayWatcher* w : watchers_) each(*w);
    } catch (const ProgramEnd&) {
        // A watcher ends the replay (Esc, a closed window, a signal).
        if (outcome_ == Outcome::playing) outcome_ = Outcome::stopped;
        throw;
    }
}

void ReplayHost::attach(Machine& machine) {
    machine_ = &machine;
    for (ReplayWatcher* w : watchers_) w->attach(kept_);
}

bool ReplayHost::peek(Record& r) {
    for (;;) {
        if (!have_ahead_) {
            // A failed read stays in ahead_state_ with have_ahead_ set, so the cursor is not moved
            // again and ran_out() can tell a bad record from the end.
            ahead_state_ = cursor_.next(ahead_);
            have_ahead_ = true;
        }
        if (ahead_state_ != Next::record) return false;
        if (ahead_.kind != Record::Kind::mark) break;
        // Dropped before the watchers hear of it: if one throws, the mark is not reported twice.
        have_ahead_ = false;
        each([&](ReplayWatcher& w) { w.mark(elapsed()); });
    }
    r = ahead_;
    return true;
}

bool ReplayHost::next(Record& r) {
    if (!peek(r)) return false;
    have_ahead_ = false;
    last_record_call_ = calls_;
    return true;
}

void ReplayHost::at_time(const Record& r) {
    // Time only moves forward: a record at the same or an earlier moment wakes no watcher.
    if (r.elapsed_us <= elapsed_us_) return;
    elapsed_us_ = r.elapsed_us;
    each([&](ReplayWatcher& w) { w.time_passes(elapsed()); });
}

void ReplayHost::end_with(Outcome outcome, const std::string& message) {
    outcome_ = outcome;
    message_ = message;
    // A file whose stream failed its checks diverges because it is damaged.
    if (outcome == Outcome::diverged && file_.end == replay::ReplayFile::End::damaged) {
        outcome_ = Outcome::damaged;
        message_ = file_.end_message + ", and " + message;
    }
    // The program unwinds as on a normal end; the true result is in outcome_ and message_, so both
    // are set first.
    throw ProgramEnd{ExitStatus::normal};
}

void ReplayHost::diverge(const std::string& what) {
    char where[96];
    std::snprintf(where, sizeof where, "the replay diverged at frame %llu, %.3f s into the recording: ",
                  static_cast<unsigned long long>(frames_), elapsed());
    end_with(Outcome::diverged, where + what);
}

void ReplayHost::ran_out() {
    char where[96];
    std::snprintf(where, sizeof where, "%.3f s into the recording (frame %llu)", elapsed(),
                  static_cast<unsigned long long>(frames_));
    // A bad record outranks the way the file ended. A complete file that still runs out lacks the
    // end of its run and counts as damaged.
    if (ahead_state_ == Next::bad) end_with(Outcome::damaged, "the replay is damaged " + std::string(where) + ": " + cursor_.why());
    switch (file_.end) {
    case replay::ReplayFile::End::cut:
        end_with(Outcome::cut, std::string("the recording stops ") + where +
                                   ", before the run ended: it was played to its last complete record");
    case replay::ReplayFile::End::damaged: end_with(Outcome::damaged, file_.end_message + " (" + where + ")");
    case replay::ReplayFile::End::complete: break;
    }
    end_with(Outcome::damaged, std::string("the replay's stream ends ") + where + " without the end of its run");
}

void ReplayHost::expect(Record& r, Record::Kind kind, const char* asked) {
    if (!next(r)) ran_out();
    if (r.kind != kind) diverge(std::string("the program asks for ") + asked + " where the recording has " + what_is(r.kind));
}

void ReplayHost::check_frame() {
    if (machine_ == nullptr) return;
    const FrameView& f = machine_->frame();
    // any_frame_ is needed because the first frame could carry generation 0, the value
    // shown_generation_ starts with.
    if (any_frame_ && f.generation == shown_generation_) return;
    any_frame_ = true;
    shown_generation_ = f.generation;
    const std::uint32_t crc = kept_.prepare(f);
    if (frames_ > 0 && crc == kept_.crc()) {
        kept_.commit();  // drawn again as it was: no new frame
        return;
    }
    Record r;
    if (!next(r)) ran_out();
    if (r.kind != Record::Kind::frame) {
        diverge(std::string("the program shows a frame where the recording has ") + what_is(r.kind));
    }
    // The time comes to the frame while the one before is still shown.
    at_time(r);
    kept_.commit();
    // Counted before the comparison, so diverge() names the frame that differs: a mismatch in the
    // third reads "frame 3". Watchers are not told of that frame.
    ++frames_;
    if (crc != r.crc) diverge("the frame shown differs from the recorded one");
    each([&](ReplayWatcher& w) { w.frame_shown(kept_.view(), elapsed()); });
}

void ReplayHost::begin(bool shown) {
    // A program that catches ProgramEnd and calls again is ended again here, before another record
    // is taken.
    if (outcome_ != Outcome::playing) throw ProgramEnd{ExitStatus::normal};
    if (stop_) end_with(Outcome::stopped, "stopped");
    ++calls_;
    if (shown) check_frame();
    // Takes what is due by this call: with calls_ at 12, two keys recorded at call 12 are posted
    // in order and one at call 13 stays ahead. The loop also stops at a record the calling method
    // must take itself, such as a clock reading.
    for (Record r; peek(r) && positional(r.kind) && r.call <= calls_;) {
        next(r);
        switch (r.kind) {
        case Record::Kind::key:
            at_time(r);
            machine_->post_key(r.key);
            break;
        case Record::Kind::end:
            // The run ended here as recorded; finish() checks the rest.
            at_time(r);
            throw ProgramEnd{static_cast<ExitStatus>(r.status)};
        case Record::Kind::error:
            // Thrown as its own type, so that a handler for std::bad_alloc catches it; other
            // errors come back as a runtime_error with the recorded text.
            if (r.text == "std::bad_alloc") throw std::bad_alloc();
            throw std::runtime_error(r.text);
        // A sync record only has to be taken: next() has noted the call, which restarts the count
        // in end_call().
        default: break;
        }
    }
}

void ReplayHost::end_call() {
    Record r;
    if (peek(r) && r.kind == Record::Kind::stop && r.call <= calls_) {
        next(r);
        end_with(Outcome::kept_end, "");
    }
    // A program stuck in calls that take no record would otherwise play on for ever. Whether a
    // record is still ahead decides between a divergence and a recording that ran out.
    if (calls_ - last_record_call_ >= replay::sync_calls) {
        if (peek(r)) diverge(std::string("the program goes on where the recording has ") + what_is(r.kind));
        ran_out();
    }
}

double ReplayHost::time_of_day() {
    begin(false);
    Record r;
    expect(r, Record::Kind::time, "the time");
    at_time(r);
    end_call();
    return replay::from_us(r.time_us);
}

void ReplayHost::on_poll(bool) {
    begin(show_.poll());
    end_call();
}

void ReplayHost::on_clock_read(bool unchanged, double) {
    begin(show_.clock_read(unchanged));
    end_call();
}

void ReplayHost::wait_for_key() {
    // Does not block: a key comes only if begin() finds one due by this call.
    begin(show_.wait_for_key());
    end_call();
}

void ReplayHost::queue_tone(double hz, double seconds) {
    begin(show_.tone());
    each([&](ReplayWatcher& w) { w.tone(hz, seconds); });
    end_call();
}

double ReplayHost::sound_pending() {
    begin(false);
    Record r;
    expect(r, Record::Kind::sound, "the sound's time");
    end_call();
    return r.seconds;
}

void ReplayHost::pause(double) {
    // The length is ignored; a watcher that wants the recorded pace waits in time_passes().
    begin(show_.pause());
    end_call();
}

void ReplayHost::sound_note(std::string_view text) {
    begin(false);
    each([&](ReplayWatcher& w) { w.note(text); });
    end_call();
}

std::string ReplayHost::files_changed(std::string_view) {
    begin(false);
    Record r;
    expect(r, Record::Kind::files, "a file saved");
    end_call();
    return r.text;
}

void ReplayHost::finish(int status) {
    if (outcome_ == Outcome::playing) {
        try {
            // The last frame may have had no later call to check it.
            check_frame();
            Record r;
            if (!next(r)) ran_out();
            if (r.kind != Record::Kind::finish) {
                diverge(std::string("the run ended where the recording has ") + what_is(r.kind));
            }
            at_time(r);
            if (r.status != status) {
                diverge("the run ended with status " + std::to_string(status) + ", the recorded one with " +
                        std::to_string(r.status));
            }
            outcome_ = Outcome::finished;
            // The run matched, yet damage overrides finished, so exit_status() gives 2 rather than
            // 0.
            if (file_.end == replay::ReplayFile::End::damaged) {
                outcome_ = Outcome::damaged;
                message_ = "the run played to its end, but the file is damaged: " + file_.end_message;
            }
        } catch (const ProgramEnd&) {
            // The outcome says how it ended.
        }
    }
    for (ReplayWatcher* w : watchers_) {
        // Not through each(): a watcher that throws ProgramEnd must not keep the rest from
        // finishing, nor change the outcome.
        try {
            w->finish(status, elapsed());
        } catch (const ProgramEnd&) {
        }
    }
}

}  // namespace zelko::host
