// The tear check: finds the frames in which the glass showed part of a
// drawing and not the rest, because the firmware drew while the scan ran
// through the lines it changed.
//
// The frame buffer is plain firmware RAM; the kit writes it with no board
// call, so the simulator cannot see single writes. It can see the scan: the
// firmware only runs while the clock stands, so between two steps of the
// clock the frame buffer holds still, and every line the scan finishes
// sending meanwhile carries what the buffer holds then. So the check looks
// at the buffer whenever the scan has sent another line since it last
// looked: the lines changed since then were changed with the scan where it
// was, those above it behind the scan (they show a frame late), those below
// it ahead of the scan (they show in this frame).
//
// A drawing is the changes that follow one another while the scan sends
// fewer than three lines; a longer pause, changes to lines the drawing
// already changed (the firmware drew there again) and the end of the frame
// close it. A
// drawing with lines changed ahead of the scan next to lines changed behind
// it is a tear: the scan overtook it or it overtook the scan. Drawings that
// are each whole do not tear, however many a frame holds: a slider's knob
// moved ahead of the scan and again behind it shows its first move in this
// frame and its second in the next, a whole picture each time.
//
// The glass keeps each line as the scan last sent it, against the buffer as
// it was when the frame began: a line sent that differs from the frame's
// beginning shows at once, one that differs at the frame's end from what
// was sent shows a frame later.
//
// The start-up screen is drawn before the host has any say, and at whatever
// point of the scan start-up reaches it; its frames are traced but not
// counted. Counted are the frames that begin after the firmware has taken a
// command line since the controller was last off (power-on, restart).
//
// The cost is a comparison of the whole buffer with the last look at each
// clock step that finds another line sent, and two line comparisons per
// line per frame, done lazily as the clock moves: nothing is added to the
// event queue, and without the check nothing is done at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/sim/devices.h"
#include "ports/sim/trace.h"

namespace sim {

// One band of lines one drawing changed across the scan.
struct Tear {
    Time frame = 0;   // start of the frame
    int first = 0, last = 0;   // the lines changed, one run of them
    int line = 0;   // the first line below the border between early and late lines
    int late = 0;   // lines of the band that show their change only a frame later
    bool start_up = false;   // before the first command line: not counted
};

class TearCheck : public ScanWatch {
public:
    static constexpr size_t KEPT = 1000;   // tears kept for tests and the summary

    explicit TearCheck(Trace &trace);
    ~TearCheck() override;
    TearCheck(const TearCheck &) = delete;
    TearCheck &operator=(const TearCheck &) = delete;

    // Starts watching `lcd` (at `now`, the machine's time), or stops.
    // `host_lines` counts the command lines the firmware has taken (the
    // start-up rule above); without it every frame counts.
    void attach(Lcd &lcd, Time now, std::function<uint64_t()> host_lines = {});
    void detach();

    void scan_to(const Lcd &lcd, Time now) override;
    void restarted(const Lcd &lcd, Time now) override;
    const uint16_t *sent() const override
    {
        return glass_.data();
    }

    // Frames judged so far, start-up's excepted (nor is a frame cut short by
    // a new timing).
    uint64_t frames() const
    {
        return frames_;
    }
    uint64_t torn_frames() const
    {
        return torn_frames_;
    }
    // The first KEPT tears, oldest first, those of start-up included.
    const std::vector<Tear> &tears() const
    {
        return tears_;
    }
    // "tear check: ..." for standard error at the end of a run.
    std::string summary() const;
    // The end of a voxa-sim run: the summary on standard error; a run that
    // would end with 0 ends with TORN_STATUS when a frame tore.
    static constexpr int TORN_STATUS = 4;
    int end_of_run(int status) const;

private:
    void begin(const Lcd &lcd, Time frame);
    void look(const uint16_t *fb, Time now);
    void judge(Time now);
    void line_sent(const uint16_t *fb, int line);
    void frame_end(const uint16_t *fb, Time end);
    bool starting();

    Trace &trace_;
    Lcd *lcd_ = nullptr;
    std::vector<uint16_t> glass_;   // each line as the scan last sent it
    std::vector<uint16_t> start_;   // the frame buffer when the frame began
    std::vector<uint8_t> ahead_;   // changed in this frame before the scan sent it
    std::vector<uint8_t> behind_;   // changed after the scan sent it (at the frame's end)
    std::vector<uint16_t> last_;   // the frame buffer at the last look
    // The drawing open: its lines changed before the scan sent them (early)
    // and after (late), all within first..last (none: first > last).
    std::vector<uint8_t> early_, late_;
    int drawn_first_ = 0, drawn_last_ = -1;
    int drawn_sent_ = 0;   // lines the scan had sent at the drawing's last change
    bool frame_torn_ = false;   // a drawing of this frame tore
    bool on_ = false;
    std::function<uint64_t()> host_lines_;
    bool start_up_ = true;   // the controller was off, no command line since
    uint64_t lines_at_start_ = 0;
    Time frame_ = 0;   // start of the frame being judged
    bool frame_start_up_ = false;   // it began before the first command line
    int sent_lines_ = 0;   // lines of it the scan has sent
    uint64_t frames_ = 0, torn_frames_ = 0;
    std::vector<Tear> tears_;
    Tear first_;   // the first counted
};

}   // namespace sim
