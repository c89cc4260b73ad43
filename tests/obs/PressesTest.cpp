// What a person presses on the OBS filter: its hotkeys (found, bound and fired through OBS's
// hotkey API, kept with the scene collection), the "Freeze Echo" event, and the tempo controls
// (typed tempo, tap tempo, x2, /2, downbeat).
#include <gtest/gtest.h>
#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"
#include "tests/obs/ObsTestSupport.h"

namespace {

using obstest::kFilterId;

class ObsPressesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(obstest::requireObs()); }
};

// A filter with a name of its own, as OBS's dialog gives it.
obs_source_t* addNamedFilter(obs_source_t* source, const char* name, obs_data_t* settings) {
    obs_source_t* filter = obs_source_create_private(kFilterId, name, settings);
    if (filter != nullptr) obs_source_filter_add(source, filter);
    return filter;
}

void removeFilter(obs_source_t* source, obs_source_t* filter) {
    obstest::removeFilter(source, filter);
}

struct FoundHotkey {
    obs_hotkey_id id;
    std::string description;
};

// The hotkeys OBS lists for the filter called `filter` (on the source called `parent`, once the
// filter has been drawn), by name.
std::map<std::string, FoundHotkey> hotkeysOf(const std::string& parent, const std::string& filter) {
    struct Search {
        std::string prefix;
        std::map<std::string, FoundHotkey> found;
    } search{parent + ": " + filter + ": ", {}};
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id id, obs_hotkey_t* key) {
            auto& s = *static_cast<Search*>(data);
            const std::string description = obs_hotkey_get_description(key);
            if (description.rfind(s.prefix, 0) == 0) {
                s.found[obs_hotkey_get_name(key)] = {id, description.substr(s.prefix.size())};
            }
            return true;
        },
        &search);
    return search.found;
}

// Binds `key` to the hotkey `id`, as OBS's settings do.
void bind(obs_hotkey_id id, obs_key_t key) {
    obs_data_array_t* bindings = obs_data_array_create();
    obs_data_t* binding = obs_data_create();
    obs_data_set_string(binding, "key", obs_key_to_name(key));
    obs_data_array_push_back(bindings, binding);
    obs_hotkey_load(id, bindings);
    obs_data_release(binding);
    obs_data_array_release(bindings);
}

// A key pressed and let go, as OBS's hotkey thread hands a key to the hotkeys bound to it.
void strike(obs_key_t key) {
    obs_key_combination_t combination = {0, key};
    obs_hotkey_inject_event(combination, true);
    obs_hotkey_inject_event(combination, false);
}

const char* const kFreezeHotkey = "vyrfx.event.Freeze Echo";

// One hotkey per event parameter and per tempo control, under the names the scene collection
// keeps them by and the descriptions OBS's settings show; their keys are saved with the
// collection and come back with it.
TEST_F(ObsPressesTest, HotkeysOfAFilterAreFoundAndKeptWithTheCollection) {
    obstest::PictureSource source(32, 24);
    obs_source_t* filter = addNamedFilter(source.get(), "Wisptrail with hotkeys", nullptr);
    ASSERT_NE(filter, nullptr);
    obstest::letFramesPass(2);
    std::map<std::string, FoundHotkey> found = hotkeysOf("pictures", "Wisptrail with hotkeys");
    const std::map<std::string, std::string> wanted = {
        {kFreezeHotkey, "Freeze Echo"},
        {"vyrfx.tempo.tap", "Tap tempo"},
        {"vyrfx.tempo.double",
         "Tempo \xC3\x97"
         "2"},
        {"vyrfx.tempo.halve",
         "Tempo \xC3\xB7"
         "2"},
        {"vyrfx.tempo.downbeat", "Downbeat"},
    };
    ASSERT_EQ(found.size(), wanted.size());
    obs_key_t key = OBS_KEY_F13;
    std::map<std::string, std::string> boundTo;
    for (const auto& w : wanted) {
        SCOPED_TRACE(w.first);
        ASSERT_EQ(found.count(w.first), 1u);
        EXPECT_EQ(found[w.first].description, w.second);
        bind(found[w.first].id, key);
        boundTo[w.first] = obs_key_to_name(key);
        key = static_cast<obs_key_t>(key + 1);
    }

    obs_data_t* saved = obs_save_source(filter);
    removeFilter(source.get(), filter);
    // Gone with the filter (once OBS's video thread has let go of it).
    obstest::letFramesPass(2);
    obs_wait_for_destroy_queue();
    EXPECT_TRUE(hotkeysOf("pictures", "Wisptrail with hotkeys").empty());
    obs_data_t* savedSettings = obs_data_get_obj(saved, "settings");
    obs_data_t* keptHotkeys = obs_data_get_obj(savedSettings, "hotkeys");
    obs_data_release(savedSettings);
    ASSERT_NE(keptHotkeys, nullptr) << obs_data_get_json(saved);
    for (const auto& b : boundTo) {
        obs_data_array_t* bindings = obs_data_get_array(keptHotkeys, b.first.c_str());
        ASSERT_NE(bindings, nullptr) << b.first << " in " << obs_data_get_json(keptHotkeys);
        ASSERT_EQ(obs_data_array_count(bindings), 1u);
        obs_data_t* binding = obs_data_array_item(bindings, 0);
        EXPECT_EQ(std::string(obs_data_get_string(binding, "key")), b.second) << b.first;
        obs_data_release(binding);
        obs_data_array_release(bindings);
    }
    obs_data_release(keptHotkeys);

    // The collection loaded again: the new filter's hotkeys have the same keys.
    obs_source_t* loaded = obs_load_private_source(saved);
    obs_data_release(saved);
    ASSERT_NE(loaded, nullptr);
    obs_source_filter_add(source.get(), loaded);
    obstest::letFramesPass(2);
    const std::map<std::string, FoundHotkey> reloaded =
        hotkeysOf("pictures", "Wisptrail with hotkeys");
    EXPECT_EQ(reloaded.size(), wanted.size());
    for (const auto& h : reloaded) {
        obs_data_array_t* bindings = obs_hotkey_save(h.second.id);
        ASSERT_EQ(obs_data_array_count(bindings), 1u) << h.first;
        obs_data_t* binding = obs_data_array_item(bindings, 0);
        EXPECT_EQ(std::string(obs_data_get_string(binding, "key")), boundTo[h.first]) << h.first;
        obs_data_release(binding);
        obs_data_array_release(bindings);
    }
    removeFilter(source.get(), loaded);
}

// "Freeze Echo" pressed once with its hotkey holds the echoes for the module's two seconds from
// the next frame drawn, and then they follow the figure again: the filter draws what
// wisptrail-render draws with one freeze at that frame, also well after the hold.
TEST_F(ObsPressesTest, AFreezeByHotkeyReachesTheNextFrameAndEndsAfterItsHold) {
    constexpr int kFrames = 84, kPressFrame = 3;  // the hold ends at frame 63
    const std::vector<render::Image> input = obstest::demoFrames(kFrames, 48, 36);
    const std::vector<std::string> look = {"--set", "Style=Neon Trails", "--set", "Echoes=6",
                                           "--set", "Echo Delay=0.1"};
    std::vector<std::string> arguments = look;
    arguments.insert(arguments.end(), {"--freeze-at", "0.1"});
    const std::vector<render::Image> reference = obstest::renderedByTheTool(input, arguments);
    ASSERT_EQ(reference.size(), input.size());

    obstest::PictureSource source(48, 36);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "Style", "Neon Trails");
    obs_data_set_int(settings, "Echoes", 6);
    obs_data_set_double(settings, "Echo Delay", 0.1);
    obs_data_set_double(settings, "BPM", 0.0);
    obs_source_t* filter = addNamedFilter(source.get(), "Wisptrail freeze", settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    obstest::letFramesPass(2);  // OBS's ticks name the hotkeys after the source
    const std::map<std::string, FoundHotkey> hotkeys = hotkeysOf("pictures", "Wisptrail freeze");
    ASSERT_EQ(hotkeys.count(kFreezeHotkey), 1u);
    bind(hotkeys.at(kFreezeHotkey).id, OBS_KEY_F13);
    const std::vector<render::Image> frames = obstest::run(source, input, [](int f) {
        if (f == kPressFrame) strike(OBS_KEY_F13);
    });
    removeFilter(source.get(), filter);

    for (int f = 0; f < kFrames; ++f) {
        EXPECT_LE(obstest::largestDifference(frames[static_cast<std::size_t>(f)],
                                             reference[static_cast<std::size_t>(f)]),
                  1)
            << "frame " << f << (f > kPressFrame + 60 ? ", after the hold" : "");
    }
}

// The typed tempo is a number with one decimal in a musician's range; four taps or more give the
// tempo, x2 and /2 double and halve it, downbeat leaves it, and the BPM setting shows what runs.
// Once a tempo has run the beat never stops: "Beat Flash" keeps the picture of a still figure
// changing after the BPM is set to 0.
TEST_F(ObsPressesTest, TempoControlsSetTheBeatAndItNeverStops) {
    obstest::PictureSource source(32, 24);
    const std::vector<render::Image> still = obstest::demoFrames(1, 32, 24);
    source.show(still[0]);
    obs_data_t* settings = obs_data_create();
    obs_data_set_bool(settings, "Beat Flash", true);
    obs_data_set_double(settings, "BPM", 0.0);
    obs_source_t* filter = addNamedFilter(source.get(), "Wisptrail tempo", settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    const auto bpmSetting = [&] {
        obs_data_t* now = obs_source_get_settings(filter);
        const double bpm = obs_data_get_double(now, "BPM");
        obs_data_release(now);
        return bpm;
    };

    obs_properties_t* props = obs_source_properties(filter);
    obs_property_t* bpm = obs_properties_get(props, "BPM");
    ASSERT_NE(bpm, nullptr);
    EXPECT_EQ(obs_property_get_type(bpm), OBS_PROPERTY_FLOAT);
    EXPECT_EQ(obs_property_float_type(bpm), OBS_NUMBER_SCROLLER);
    EXPECT_EQ(obs_property_float_min(bpm), 0.0);
    EXPECT_EQ(obs_property_float_max(bpm), 300.0);
    EXPECT_EQ(obs_property_float_step(bpm), 0.1);
    // OBS's spin box shows two decimals at least, and its arrows move by a tenth.
    EXPECT_EQ(obstest::typedIntoDialog(bpm, 0.0, 128.47), 128.47);
    EXPECT_EQ(obstest::typedIntoDialog(bpm, 0.0, 420.0), 300.0);
    for (const char* button : {"tempo: tap", "tempo: x2", "tempo: /2", "tempo: downbeat"}) {
        obs_property_t* p = obs_properties_get(props, button);
        ASSERT_NE(p, nullptr) << button;
        EXPECT_EQ(obs_property_get_type(p), OBS_PROPERTY_BUTTON) << button;
    }
    obs_properties_destroy(props);
    obstest::renderFrame(source.get());

    // Five taps on the tap hotkey, half a second apart; each press is timed between the two
    // clock readings around it, so the tempo lies between those the readings allow.
    obstest::letFramesPass(2);  // OBS's ticks name the hotkeys after the source
    const std::map<std::string, FoundHotkey> hotkeys = hotkeysOf("pictures", "Wisptrail tempo");
    ASSERT_EQ(hotkeys.count("vyrfx.tempo.tap"), 1u);
    bind(hotkeys.at("vyrfx.tempo.tap").id, OBS_KEY_F14);
    std::vector<double> before, after;
    for (int t = 0; t < 5; ++t) {
        if (t > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        before.push_back(static_cast<double>(os_gettime_ns()) / 1e9);
        strike(OBS_KEY_F14);
        after.push_back(static_cast<double>(os_gettime_ns()) / 1e9);
    }
    double shortest = 1e9, longest = 0.0;
    for (std::size_t t = 1; t < before.size(); ++t) {
        shortest = std::min(shortest, before[t] - after[t - 1]);
        longest = std::max(longest, after[t] - before[t - 1]);
    }
    ASSERT_LT(longest, 2.0) << "a pause of two seconds between taps starts a new count";
    obstest::renderFrame(source.get());
    const double tapped = bpmSetting();
    EXPECT_GE(tapped, 60.0 / longest);
    EXPECT_LE(tapped, 60.0 / shortest);

    const struct {
        const char* button;
        double bpm;
    } presses[] = {{"tempo: x2", 2.0 * tapped},
                   {"tempo: /2", tapped},
                   {"tempo: /2", tapped / 2.0},
                   {"tempo: downbeat", tapped / 2.0}};
    for (const auto& p : presses) {
        obstest::pressButton(filter, p.button);
        obstest::renderFrame(source.get());
        EXPECT_NEAR(bpmSetting(), p.bpm, 1e-6 * p.bpm) << p.button;
    }

    // No tempo of its own: the last keeps running.
    obs_data_t* none = obs_data_create();
    obs_data_set_double(none, "BPM", 0.0);
    obs_source_update(filter, none);
    obs_data_release(none);
    render::Image previous = obstest::renderFrame(source.get());
    int changes = 0;
    for (int f = 0; f < 30; ++f) {
        const render::Image next = obstest::renderFrame(source.get());
        changes += obstest::largestDifference(previous, next) > 2;
        previous = next;
    }
    EXPECT_GT(changes, 0) << "the beat stopped at BPM 0";
    EXPECT_EQ(bpmSetting(), 0.0);
    removeFilter(source.get(), filter);
}

}  // namespace
