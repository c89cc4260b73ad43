// The parameter mailbox the live hosts share between the threads that set values and the GL
// thread that sends them: what a take hands over and when, events, the starting values,
// setting everything at once, and that neither setting nor taking allocates once sized.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/ParameterMailbox.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ParameterInfo.h"

namespace {

using fxtest::parameter;

// A colour (0..2), a standard value, an event, a text and another standard value.
std::vector<fxhost::ParameterInfo> table() {
    std::vector<fxhost::ParameterInfo> ps;
    ps.push_back(parameter(0, "", fxhost::kTypeRed, "", 1.0f));
    ps.push_back(parameter(1, "", fxhost::kTypeGreen, "", 0.5f));
    ps.push_back(parameter(2, "", fxhost::kTypeBlue, "", 0.0f));
    ps.push_back(parameter(3, "", fxhost::kTypeStandard, "", 0.25f));
    ps.push_back(parameter(4, "", fxhost::kTypeEvent, "", 0.0f));
    ps.push_back(parameter(5, "", fxhost::kTypeText, "", 0.0f));
    ps[5].defaultText = "hello";
    ps.push_back(parameter(6, "", fxhost::kTypeStandard, "", 0.5f));
    return ps;
}

// What one take hands the GL thread, as "index=value" words in index order (texts quoted,
// events as "index!"), then the pending flags cleared as the GL thread does when it sends.
std::string taken(fxhost::ParameterMailbox& mailbox, fxhost::PendingValues& pending,
                  const std::vector<fxhost::ParameterInfo>& parameters) {
    mailbox.take(pending);
    std::string out;
    for (const fxhost::ParameterInfo& p : parameters) {
        const std::uint32_t i = p.index;
        if (pending.changed[i] != 0) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", static_cast<double>(pending.values[i]));
            out += (out.empty() ? "" : " ") + std::to_string(i) + "=" +
                   (p.isText() ? "\"" + pending.texts[i] + "\"" : std::string(value));
            pending.changed[i] = 0;
        }
    }
    for (const fxhost::ParameterInfo& p : parameters) {
        if (pending.fired[p.index] == 0) continue;
        out += (out.empty() ? "" : " ") + std::to_string(p.index) + "!";
        pending.fired[p.index] = 0;
    }
    return out;
}

TEST(ParameterMailbox, ChangesReachTheGlThreadOnceWithTheLatestValue) {
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterMailbox mailbox(parameters, fxhost::moduleDefaults(parameters));
    fxhost::PendingValues pending(parameters.size());

    // The module's defaults, nothing pending yet.
    EXPECT_EQ(mailbox.value(3), 0.25f);
    EXPECT_EQ(mailbox.text(5), "hello");
    EXPECT_EQ(taken(mailbox, pending, parameters), "");

    // A new instance gets every value but the event's.
    mailbox.markAllChanged();
    EXPECT_EQ(taken(mailbox, pending, parameters), "0=1 1=0.5 2=0 3=0.25 5=\"hello\" 6=0.5");
    EXPECT_EQ(taken(mailbox, pending, parameters), "");

    // Only what was set, the latest value of each, one take only.
    mailbox.setValue(3, 1.0f);
    mailbox.setValue(3, -1.5f);
    const float rgb[3] = {0.25f, 0.5f, 1.0f};
    mailbox.setColour(0, rgb);
    mailbox.setText(5, "first");
    mailbox.setText(5, "");
    EXPECT_EQ(taken(mailbox, pending, parameters), "0=0.25 1=0.5 2=1 3=-1.5 5=\"\"");
    EXPECT_EQ(taken(mailbox, pending, parameters), "");
    float back[3] = {};
    mailbox.colour(0, back);
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(rgb, rgb + 3));

    // The tempo travels with every take.
    mailbox.setBpm(128.0);
    mailbox.take(pending);
    EXPECT_EQ(pending.bpm, 128.0);
}

// A host starts the values where its controls start (saved settings, say), not at the
// module's defaults; setAll() hands every value over in one step.
TEST(ParameterMailbox, StartsAtTheHostsValuesAndSetsAllAtOnce) {
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterValues start = fxhost::moduleDefaults(parameters);
    start.values[3] = 0.75f;
    start.values[6] = 0.125f;
    start.texts[5] = "saved";
    start.bpm = 120.0;
    fxhost::ParameterMailbox mailbox(parameters, start);
    fxhost::PendingValues pending(parameters.size());

    EXPECT_EQ(mailbox.bpm(), 120.0);
    EXPECT_EQ(taken(mailbox, pending, parameters), "");
    mailbox.markAllChanged();
    EXPECT_EQ(taken(mailbox, pending, parameters), "0=1 1=0.5 2=0 3=0.75 5=\"saved\" 6=0.125");
    EXPECT_EQ(pending.bpm, 120.0);

    fxhost::ParameterValues all = start;
    all.values[0] = 0.0f;
    all.values[4] = 1.0f;  // an event's entry: not a press
    all.texts[5] = "changed";
    all.bpm = 90.0;
    mailbox.setAll(all);
    EXPECT_EQ(all.texts[5], "saved");  // the replaced text, handed back to be freed
    EXPECT_EQ(taken(mailbox, pending, parameters), "0=0 1=0.5 2=0 3=0.75 5=\"changed\" 6=0.125");
    EXPECT_EQ(pending.bpm, 90.0);
    EXPECT_EQ(mailbox.text(5), "changed");
}

TEST(ParameterMailbox, AnEventFiresWhenHeldHighOrFiredOncePerTake) {
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterMailbox mailbox(parameters, fxhost::moduleDefaults(parameters));
    fxhost::PendingValues pending(parameters.size());
    struct Step {
        const char* what;
        int held;  // -1: fired; else held at this
        const char* fires;
    };
    const Step steps[] = {
        {"held high", 1, "4!"},        {"high again", 1, ""},       {"low", 0, ""},
        {"fired while low", -1, "4!"}, {"high after low", 1, "4!"}, {"fired while high", -1, "4!"},
    };
    for (const Step& step : steps) {
        if (step.held < 0) {
            mailbox.fireEvent(4);
        } else {
            mailbox.setEventHeld(4, step.held != 0);
        }
        EXPECT_EQ(taken(mailbox, pending, parameters), step.fires) << step.what;
    }
    EXPECT_TRUE(mailbox.eventHeld(4));
    // Several presses between two frames are one press.
    mailbox.fireEvent(4);
    mailbox.setEventHeld(4, false);
    mailbox.setEventHeld(4, true);
    EXPECT_EQ(taken(mailbox, pending, parameters), "4!");
}

// Tempo presses reach the GL thread once each, in order, with their times; a host that does not
// draw for a while gets the last kTempoPressesKept.
TEST(ParameterMailbox, TempoPressesReachTheGlThreadOnceInOrder) {
    using P = fxhost::TempoPress;
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterMailbox mailbox(parameters, fxhost::moduleDefaults(parameters));
    fxhost::PendingValues pending(parameters.size());
    const auto presses = [&] {
        mailbox.take(pending);
        std::string out;
        for (std::size_t i = 0; i < pending.tempoPressCount; ++i) {
            const char* names[] = {"tap", "x2", "/2", "downbeat"};
            out += (out.empty() ? "" : " ") +
                   std::string(names[static_cast<int>(pending.tempoPresses[i].press)]) + "@" +
                   std::to_string(static_cast<int>(pending.tempoPresses[i].seconds));
        }
        return out;
    };
    mailbox.pressTempo(P::Tap, 1.0);
    mailbox.pressTempo(P::Double, 2.0);
    mailbox.pressTempo(P::Halve, 3.0);
    mailbox.pressTempo(P::Downbeat, 4.0);
    EXPECT_EQ(presses(), "tap@1 x2@2 /2@3 downbeat@4");
    EXPECT_EQ(presses(), "");
    for (int t = 0; t < 20; ++t) mailbox.pressTempo(P::Tap, t);
    EXPECT_EQ(pending.tempoPresses.size(), fxhost::kTempoPressesKept);
    EXPECT_EQ(presses(),
              "tap@4 tap@5 tap@6 tap@7 tap@8 tap@9 tap@10 tap@11 tap@12 tap@13 tap@14 tap@15 "
              "tap@16 tap@17 tap@18 tap@19");
}

TEST(ParameterMailbox, ValuesSetOnAnotherThreadWhileTakingAreNotLost) {
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterMailbox mailbox(parameters, fxhost::moduleDefaults(parameters));
    fxhost::PendingValues pending(parameters.size());
    constexpr int kSets = 20000;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int n = 1; n <= kSets; ++n) {
            mailbox.setValue(6, static_cast<float>(n));
            if (n % 1000 == 0) mailbox.fireEvent(4);
        }
        done = true;
    });
    float last = 0.0f;
    int fired = 0;
    bool increasing = true;
    auto takeOnce = [&] {
        mailbox.take(pending);
        if (pending.changed[6] != 0) {
            increasing = increasing && pending.values[6] > last;
            last = pending.values[6];
            pending.changed[6] = 0;
        }
        fired += pending.fired[4];
        pending.fired[4] = 0;
    };
    while (!done) takeOnce();
    setter.join();
    takeOnce();
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, static_cast<float>(kSets));
    EXPECT_GE(fired, 1);
    EXPECT_LE(fired, kSets / 1000);
}

// The setters hold the lock only to copy or swap, and the GL thread's take reuses its
// strings: once a text has been taken at its length, neither side allocates.
TEST(ParameterMailbox, SettingAndTakingAllocateNothingOnceSized) {
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::ParameterMailbox mailbox(parameters, fxhost::moduleDefaults(parameters));
    fxhost::PendingValues pending(parameters.size());
    const std::string longText(100, 'x');  // beyond any string's own small buffer
    fxhost::ParameterValues all = fxhost::moduleDefaults(parameters);
    all.texts[5] = longText;
    mailbox.setAll(all);
    mailbox.take(pending);  // sizes the GL thread's text

    all.texts[5] = longText;
    std::string text = longText;
    const float rgb[3] = {0.1f, 0.2f, 0.3f};
    fxalloc::AllocationScope scope;
    mailbox.setAll(all);
    mailbox.take(pending);
    mailbox.setText(5, std::move(text));
    mailbox.setValue(3, 0.5f);
    mailbox.setColour(0, rgb);
    mailbox.setEventHeld(4, true);
    mailbox.fireEvent(4);
    mailbox.setBpm(100.0);
    for (int t = 0; t < 20; ++t) mailbox.pressTempo(fxhost::TempoPress::Tap, t);
    mailbox.markAllChanged();
    mailbox.take(pending);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(pending.texts[5], longText);
    EXPECT_EQ(pending.values[3], 0.5f);
}

// Which tempo a live host runs, frame by frame, as a user sets it: the typed tempo, then music
// found at 128 (its grid invalid until the first beats), typed tempos and taps that give way to
// the music, x2 scaling it, a silence, the music gone (the typed tempo back), a typed 0 (the last
// tempo runs on), and taps and x2 with no music, which the host may show.
TEST(ParameterMailbox, TheMusicWinsWhileThereAndTheTypedTempoAfterIt) {
    using P = fxhost::TempoPress;
    fxhost::BeatGrid music128;
    music128.valid = true;
    music128.anchor = 0.25;
    music128.period = 60.0 / 128.0;
    music128.version = 1;
    const fxhost::BeatGrid silence;  // not valid: nothing found
    struct Step {
        const char* what;
        double typed;
        std::vector<P> presses;  // a press each 0.5 s from the frame's time
        const fxhost::BeatGrid* music;
        double bpm;  // running after the step
        bool shown;  // the host may show the tempo
    };
    const Step steps[] = {
        {"typed 100", 100.0, {}, nullptr, 100.0, false},
        {"music chosen, no beat yet", 100.0, {}, &silence, 100.0, false},
        {"music's beats found", 100.0, {}, &music128, 128.0, false},
        {"typed 90 under the music", 90.0, {}, &music128, 128.0, false},
        {"taps at 120 under the music",
         90.0,
         {P::Tap, P::Tap, P::Tap, P::Tap},
         &music128,
         128.0,
         false},
        {"x2 of the music", 90.0, {P::Double}, &music128, 256.0, false},
        {"silence in the music", 90.0, {}, &silence, 256.0, false},
        {"music gone", 90.0, {}, nullptr, 90.0, false},
        {"typed 0", 0.0, {}, nullptr, 90.0, false},
        {"taps at 120", 0.0, {P::Tap, P::Tap, P::Tap, P::Tap}, nullptr, 120.0, true},
        {"x2", 0.0, {P::Double}, nullptr, 240.0, true},
        {"music again", 0.0, {}, &music128, 128.0, false},
    };
    const std::vector<fxhost::ParameterInfo> parameters = table();
    fxhost::PendingValues taken(parameters.size());
    fxhost::LiveTempo tempo;
    double t = 0.0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        taken.bpm = step.typed;
        taken.tempoPressCount = step.presses.size();
        for (std::size_t i = 0; i < step.presses.size(); ++i) {
            taken.tempoPresses[i] = {step.presses[i], t + 0.5 * static_cast<double>(i)};
        }
        t += 0.5 * static_cast<double>(step.presses.size()) + 1.0;
        EXPECT_EQ(fxhost::takeTempo(tempo, taken, step.music, t), step.shown);
        EXPECT_NEAR(tempo.clock.bpm(), step.bpm, 1e-9);
        tempo.clock.frame(t);
    }
}

}  // namespace
