#include "ports/sim/tear_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr int W = Lcd::XSIZE, H = Lcd::YSIZE;
constexpr size_t ROW_BYTES = (size_t)W * sizeof(uint16_t);

bool same_row(const uint16_t *a, const uint16_t *b, int line)
{
    return memcmp(a + (size_t)line * W, b + (size_t)line * W, ROW_BYTES) == 0;
}

void copy_row(uint16_t *to, const uint16_t *from, int line)
{
    memcpy(to + (size_t)line * W, from + (size_t)line * W, ROW_BYTES);
}

}   // namespace

TearCheck::TearCheck(Trace &trace)
    : trace_(trace), glass_((size_t)W * H, 0), start_((size_t)W * H, 0), ahead_(H, 0),
      behind_(H, 0), last_((size_t)W * H, 0), early_(H, 0), late_(H, 0)
{}

TearCheck::~TearCheck()
{
    detach();
}

void TearCheck::attach(Lcd &lcd, Time now, std::function<uint64_t()> host_lines)
{
    detach();
    lcd_ = &lcd;
    host_lines_ = std::move(host_lines);
    start_up_ = !lcd.on();
    lines_at_start_ = host_lines_ ? host_lines_() : 0;
    lcd.watch(this);
    on_ = false;
    if (lcd.on())
        begin(lcd, lcd.frame_start(now));
    else
        std::copy(lcd.pixels().begin(), lcd.pixels().end(), glass_.begin());
}

void TearCheck::detach()
{
    if (lcd_ && lcd_->watched() == this)
        lcd_->watch(nullptr);
    lcd_ = nullptr;
}

// A fresh start: the glass catches up with the frame buffer, nothing is
// pending from before.
void TearCheck::begin(const Lcd &lcd, Time frame)
{
    const std::vector<uint16_t> &fb = lcd.pixels();
    std::copy(fb.begin(), fb.end(), glass_.begin());
    std::copy(fb.begin(), fb.end(), start_.begin());
    std::copy(fb.begin(), fb.end(), last_.begin());
    std::fill(ahead_.begin(), ahead_.end(), 0);
    std::fill(behind_.begin(), behind_.end(), 0);
    std::fill(early_.begin(), early_.end(), 0);
    std::fill(late_.begin(), late_.end(), 0);
    drawn_first_ = 0;
    drawn_last_ = -1;
    drawn_sent_ = 0;
    frame_torn_ = false;
    frame_ = frame;
    frame_start_up_ = starting();
    sent_lines_ = 0;
    on_ = true;
}

void TearCheck::restarted(const Lcd &lcd, Time now)
{
    // The frame cut short is not judged: its lines not yet sent were never
    // scanned with the old timing's picture.
    begin(lcd, now);
}

// What the firmware changed since the last look, with the scan where it has
// been since then (sent_lines_ lines of the frame out).
void TearCheck::look(const uint16_t *fb, Time now)
{
    if (memcmp(fb, last_.data(), (size_t)W * H * sizeof(uint16_t)) == 0)
        return;
    // Changes made less than three lines of the scan after the drawing's
    // last go on with it (drawing that takes its time); after a longer
    // pause, or over lines it changed already, they are a drawing of their
    // own.
    bool apart = sent_lines_ - drawn_sent_ >= 3;
    for (int y = drawn_first_; y <= drawn_last_ && !apart; y++)
        apart = (early_[y] || late_[y]) && !same_row(fb, last_.data(), y);
    if (apart)
        judge(now);
    drawn_sent_ = sent_lines_;
    for (int y = 0; y < H; y++) {
        if (same_row(fb, last_.data(), y))
            continue;
        (y < sent_lines_ ? late_ : early_)[y] = 1;
        if (drawn_first_ > drawn_last_)
            drawn_first_ = drawn_last_ = y;
        drawn_first_ = std::min(drawn_first_, y);
        drawn_last_ = std::max(drawn_last_, y);
        copy_row(last_.data(), fb, y);
    }
}

// The open drawing, closed: each run of lines it changed tears where lines
// changed ahead of the scan border on lines changed behind it.
void TearCheck::judge(Time now)
{
    bool start_up = frame_start_up_;
    for (int y = drawn_first_; y <= drawn_last_;) {
        if (!early_[y] && !late_[y]) {
            y++;
            continue;
        }
        int first = y, border = -1, late = 0;
        for (uint8_t above = early_[y]; y <= drawn_last_ && (early_[y] || late_[y]); y++) {
            late += late_[y];
            if (border < 0 && early_[y] != above)
                border = y;
            above = early_[y];
            early_[y] = late_[y] = 0;
        }
        if (border < 0)
            continue;
        Tear t{frame_, first, y - 1, border, late, start_up};
        trace_.event(now, "lcd",
                     "tear in the frame from %.3f ms%s: lines %d-%d changed while the scan was "
                     "at line %d; %d of them show the change a frame late",
                     (double)frame_ / 1e6, start_up ? " (start-up, not counted)" : "", t.first,
                     t.last, t.line, t.late);
        if (!start_up && torn_frames_ == 0 && !frame_torn_)
            first_ = t;
        frame_torn_ = frame_torn_ || !start_up;
        if (tears_.size() < KEPT)
            tears_.push_back(t);
    }
    drawn_first_ = 0;
    drawn_last_ = -1;
}

void TearCheck::line_sent(const uint16_t *fb, int line)
{
    if (!same_row(fb, start_.data(), line)) {
        ahead_[line] = 1;
        copy_row(glass_.data(), fb, line);
    } else if (behind_[line]) {
        // Changed behind the scan last frame: on the glass from now on.
        copy_row(glass_.data(), fb, line);
    }
    behind_[line] = 0;
}

bool TearCheck::starting()
{
    if (start_up_ && (!host_lines_ || host_lines_() != lines_at_start_))
        start_up_ = false;
    return start_up_;
}

void TearCheck::frame_end(const uint16_t *fb, Time end)
{
    judge(end);
    if (!frame_start_up_)
        frames_++;
    if (frame_torn_)
        torn_frames_++;
    frame_torn_ = false;
    // The next frame begins with the buffer as it is now; only lines changed
    // during this frame differ from its beginning.
    for (int y = 0; y < H; y++) {
        behind_[y] = !same_row(fb, glass_.data(), y);
        if (ahead_[y] || behind_[y])
            copy_row(start_.data(), fb, y);
        ahead_[y] = 0;
    }
}

void TearCheck::scan_to(const Lcd &lcd, Time now)
{
    if (!lcd.on()) {
        // Off, or starting again: the next picture is start-up's.
        start_up_ = true;
        lines_at_start_ = host_lines_ ? host_lines_() : 0;
        return;
    }
    if (!on_ || now < frame_)
        return;
    const uint16_t *fb = lcd.pixels().data();
    // Until the scan sends another line, what the firmware changes meanwhile
    // meets the scan where it is now: the look can wait for that line.
    if (lcd.frame_start(now) != frame_ ||
        (sent_lines_ < H && lcd.line_done(sent_lines_, frame_) <= now))
        look(fb, now);
    for (;;) {
        Time current = lcd.frame_start(now);
        bool ended = current != frame_;
        while (sent_lines_ < H && (ended || lcd.line_done(sent_lines_, frame_) <= now))
            line_sent(fb, sent_lines_++);
        if (!ended)
            return;
        Time period = lcd.frame_period();
        Time next = lcd.frame_start(frame_ + period + 1);
        frame_end(fb, next);
        if (next != current) {
            // Whole frames went by with the buffer still: each line they
            // sent is what the buffer holds, and none of them tore.
            for (int y = 0; y < H; y++)
                if (behind_[y]) {
                    copy_row(glass_.data(), fb, y);
                    behind_[y] = 0;
                }
            if (!starting())
                frames_ += (current - next + period / 2) / period;
        }
        frame_ = current;
        frame_start_up_ = starting();
        sent_lines_ = 0;
    }
}

std::string TearCheck::summary() const
{
    char buf[256];
    if (torn_frames_ == 0) {
        snprintf(buf, sizeof buf, "tear check: no frame tore (%llu frames)",
                 (unsigned long long)frames_);
        return buf;
    }
    const Tear &t = first_;
    snprintf(buf, sizeof buf,
             "tear check: %llu of %llu frames tore; the first, from %.3f ms: lines %d-%d "
             "changed while the scan was at line %d",
             (unsigned long long)torn_frames_, (unsigned long long)frames_, (double)t.frame / 1e6,
             t.first, t.last, t.line);
    return buf;
}

int TearCheck::end_of_run(int status) const
{
    fprintf(stderr, "voxa-sim: %s\n", summary().c_str());
    return status == 0 && torn_frames_ != 0 ? TORN_STATUS : status;
}

}   // namespace sim
