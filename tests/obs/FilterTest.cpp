// The OBS plug-in in OBS's own core: the filters it registers, their properties, and pictures
// drawn through the module inside OBS's OpenGL context, compared with wisptrail-render.
#include <gtest/gtest.h>
#include <obs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DemoClip.h"
#include "Image.h"
#include "Sources.h"
#include "host/ModuleSearch.h"
#include "obs/SettingsPlan.h"
#include "tests/obs/ObsTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using obstest::demoFrames;
using obstest::kFilterId;
using obstest::run;

class ObsFilterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(obstest::requireObs()); }
};

// Settings that touch every kind of setting: options, numbers, a colour, a check box; the
// tempo at 0, so that the module's beat runs on its own (fixed-step) clock as the renderer's
// does without --bpm.
obs_data_t* lookSettings() {
    obs_data_t* s = obs_data_create();
    obs_data_set_string(s, "Style", "Rainbow Echo");
    obs_data_set_double(s, "Echoes", 6.0);
    obs_data_set_double(s, "Echo Delay", 0.1);
    obs_data_set_double(s, "Echo Offset X", -0.02);
    obs_data_set_double(s, "Echo Offset Y", 0.04);
    obs_data_set_string(s, "Background", "Custom Color");
    obs_data_set_int(s, "Background Color", 0xff604020);  // #204060 as OBS stores it
    obs_data_set_bool(s, "Beat Flash", true);
    obs_data_set_double(s, "BPM", 0.0);
    return s;
}

const std::vector<std::string> kLookArguments = {
    "--set", "Style=Rainbow Echo",       "--set", "Echoes=6",
    "--set", "Echo Delay=0.1",           "--set", "Echo Offset X=-0.02",
    "--set", "Echo Offset Y=0.04",       "--set", "Background=Custom Color",
    "--set", "Background Color=#204060", "--set", "Beat Flash=on"};

TEST_F(ObsFilterTest, OneFilterPerEffectModuleAndEverySkippedModuleLogged) {
    std::vector<std::string> filters;
    const char* id = nullptr;
    for (std::size_t i = 0; obs_enum_filter_types(i, &id); ++i) {
        if (std::string(id).rfind("ffgl_", 0) == 0) filters.emplace_back(id);
    }
    // The filter OBS offers, and the same filter under its plain id for collections saved
    // before the settings had a version, kept out of OBS's list of filters to add.
    EXPECT_EQ(filters, (std::vector<std::string>{kFilterId, obstest::kUnversionedFilterId}));
    for (const char* filter : {kFilterId, obstest::kUnversionedFilterId}) {
        EXPECT_STREQ(obs_source_get_display_name(filter), "Vyr FX Wisptrail");
    }
    EXPECT_EQ(obs_get_source_output_flags(kFilterId) & OBS_SOURCE_CAP_OBSOLETE, 0u);
    EXPECT_NE(obs_get_source_output_flags(obstest::kUnversionedFilterId) & OBS_SOURCE_CAP_OBSOLETE,
              0u);

    const std::vector<std::string> log = obstest::logLines();
    auto logged = [&](const std::string& file, const std::string& reason) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("skipping FFGL module") != std::string::npos &&
                   line.find(file) != std::string::npos && line.find(reason) != std::string::npos;
        });
    };
    EXPECT_TRUE(logged("not-a-plugin.so", "no plugMain"));
    EXPECT_TRUE(logged("two-inputs.so", "not one"));
    EXPECT_FALSE(logged("VyrFXWisptrail.so", ""));
}

// Every parameter of the module's table is a property of OBS's kind for it, in the module's
// group, with the module's range, options and default.
TEST_F(ObsFilterTest, PropertiesAndDefaultsFollowTheModulesTable) {
    fxhost::EffectModule module;
    std::string reason;
    ASSERT_TRUE(fxhost::loadEffectModule(VYRFX_OBS_TEST_MODULE_PATH, module, reason)) << reason;
    const std::vector<fxhost::ParameterInfo> table = module.description.parameters;
    module.host->unload();

    obs_properties_t* props = obs_get_source_properties(kFilterId);
    obs_data_t* defaults = obs_get_source_defaults(kFilterId);
    ASSERT_NE(props, nullptr);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const fxhost::ParameterInfo& p = table[i];
        if (p.type == fxhost::kTypeGreen || p.type == fxhost::kTypeBlue) continue;
        SCOPED_TRACE(p.name);
        obs_property_t* group = obs_properties_get(props, ("group: " + p.group).c_str());
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(obs_property_description(group), p.group.c_str());
        obs_property_t* prop =
            obs_properties_get(obs_property_group_content(group), p.name.c_str());
        ASSERT_NE(prop, nullptr);
        EXPECT_STREQ(obs_property_description(prop), p.name.c_str());
        const char* key = p.name.c_str();
        switch (p.type) {
            case fxhost::kTypeOption: {
                ASSERT_EQ(obs_property_get_type(prop), OBS_PROPERTY_LIST);
                ASSERT_EQ(obs_property_list_item_count(prop), p.elementNames.size());
                for (std::size_t e = 0; e < p.elementNames.size(); ++e) {
                    EXPECT_EQ(obs_property_list_item_string(prop, e), p.elementNames[e]);
                }
                EXPECT_EQ(obs_data_get_string(defaults, key),
                          p.elementNames[static_cast<std::size_t>(p.defaultValue)]);
                break;
            }
            case fxhost::kTypeRed: {
                ASSERT_EQ(obs_property_get_type(prop), OBS_PROPERTY_COLOR);
                const std::uint32_t want = vyrobs::obsColourOf(
                    p.defaultValue, table[i + 1].defaultValue, table[i + 2].defaultValue);
                EXPECT_EQ(static_cast<std::uint32_t>(obs_data_get_int(defaults, key)), want);
                break;
            }
            case fxhost::kTypeBoolean:
                ASSERT_EQ(obs_property_get_type(prop), OBS_PROPERTY_BOOL);
                EXPECT_EQ(obs_data_get_bool(defaults, key), p.defaultValue > 0.5f);
                break;
            case fxhost::kTypeEvent:
                EXPECT_EQ(obs_property_get_type(prop), OBS_PROPERTY_BUTTON);
                break;
            default:
                if (obs_property_get_type(prop) == OBS_PROPERTY_INT) {  // a count
                    EXPECT_EQ(obs_property_int_min(prop), static_cast<int>(p.rangeMin));
                    EXPECT_EQ(obs_property_int_max(prop), static_cast<int>(p.rangeMax));
                    EXPECT_EQ(obs_data_get_int(defaults, key), static_cast<int>(p.defaultValue));
                    break;
                }
                ASSERT_EQ(obs_property_get_type(prop), OBS_PROPERTY_FLOAT);
                EXPECT_EQ(obs_property_float_type(prop), OBS_NUMBER_SLIDER);
                EXPECT_FLOAT_EQ(static_cast<float>(obs_property_float_min(prop)), p.rangeMin);
                EXPECT_FLOAT_EQ(static_cast<float>(obs_property_float_max(prop)), p.rangeMax);
                EXPECT_FLOAT_EQ(static_cast<float>(obs_data_get_double(defaults, key)),
                                p.defaultValue);
                break;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 26u - 2u * 4u);  // 26 parameters, four of them colour triples
    obs_property_t* bpm = obs_properties_get(props, "BPM");
    ASSERT_NE(bpm, nullptr);
    EXPECT_EQ(obs_property_get_type(bpm), OBS_PROPERTY_FLOAT);
    EXPECT_EQ(obs_data_get_double(defaults, "BPM"), 120.0);
    obs_data_release(defaults);
    obs_properties_destroy(props);
}

// Every setting as a person meets it in OBS's filter dialog: the kind of control, its range and
// step, and a value typed between the ends that comes back, unchanged, from the saved settings.
// The rows are the module's settings as its documentation describes them; the steps are the
// precision of the module's own display (two decimals), a count moves in whole numbers.
TEST_F(ObsFilterTest, EveryValueOfEverySettingCanBeSetInObsDialog) {
    enum Kind { Number, Count, List, Colour, Check, Button };
    struct Row {
        const char* key;
        Kind kind;
        double minimum, maximum, step;
        double typed;  // Number, Count: 0.6 into the range, on the step
    };
    const Row rows[] = {
        {"Style", List, 0, 0, 0, 0},
        {"Fill Color", Colour, 0, 0, 0, 0},
        {"Shadow Color", Colour, 0, 0, 0, 0},
        {"Ghost Tint", Colour, 0, 0, 0, 0},
        {"Detail", Number, 0.0, 1.0, 0.01, 0.6},
        {"Background", List, 0, 0, 0, 0},
        {"Background Color", Colour, 0, 0, 0, 0},
        {"Echoes", Count, 1, 8, 1, 5},
        {"Echo Delay", Number, 0.03, 1.0, 0.01, 0.61},
        {"Echo Fade", Number, 0.0, 1.0, 0.01, 0.6},
        {"Echo Offset X", Number, -0.1, 0.1, 0.01, 0.02},
        {"Echo Offset Y", Number, -0.1, 0.1, 0.01, 0.02},
        {"Beat Flash", Check, 0, 0, 0, 0},
        {"Freeze Echo", Button, 0, 0, 0, 0},
        {"Subject Key", List, 0, 0, 0, 0},
        {"Key Threshold", Number, 0.0, 1.0, 0.01, 0.6},
        {"Key Softness", Number, 0.0, 0.5, 0.01, 0.3},
        {"Mix", Number, 0.0, 1.0, 0.01, 0.6},
    };
    obstest::PictureSource source(32, 24);
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, nullptr);
    ASSERT_NE(filter, nullptr);
    obs_properties_t* props = obs_source_properties(filter);
    ASSERT_NE(props, nullptr);
    // The module's description opens the dialog.
    obs_property_t* first = obs_properties_first(props);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(obs_property_get_type(first), OBS_PROPERTY_TEXT);
    EXPECT_EQ(obs_property_text_type(first), OBS_TEXT_INFO);
    EXPECT_STREQ(obs_property_description(first),
                 "Red-pop duotone performer with delayed ghost echoes (negative, RGB, neon, "
                 "rainbow, x-ray...).");

    const auto current = [&](const char* key) {
        obs_data_t* settings = obs_source_get_settings(filter);
        const double value = obs_data_get_double(settings, key);
        obs_data_release(settings);
        return value;
    };
    std::size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        obs_property_t* prop = obs_properties_get(props, row.key);
        ASSERT_NE(prop, nullptr);
        ++seen;
        EXPECT_STREQ(obs_property_description(prop), row.key);
        const obs_property_type type = obs_property_get_type(prop);
        obs_data_t* typed = obs_data_create();
        switch (row.kind) {
            case Number:
                ASSERT_EQ(type, OBS_PROPERTY_FLOAT);
                EXPECT_EQ(obs_property_float_type(prop), OBS_NUMBER_SLIDER);
                EXPECT_DOUBLE_EQ(obs_property_float_min(prop), row.minimum);
                EXPECT_DOUBLE_EQ(obs_property_float_max(prop), row.maximum);
                EXPECT_DOUBLE_EQ(obs_property_float_step(prop), row.step);
                obs_data_set_double(typed, row.key,
                                    obstest::typedIntoDialog(prop, current(row.key), row.typed));
                break;
            case Count:
                ASSERT_EQ(type, OBS_PROPERTY_INT);
                EXPECT_EQ(obs_property_int_min(prop), row.minimum);
                EXPECT_EQ(obs_property_int_max(prop), row.maximum);
                EXPECT_EQ(obs_property_int_step(prop), row.step);
                obs_data_set_int(typed, row.key,
                                 static_cast<long long>(
                                     obstest::typedIntoDialog(prop, current(row.key), row.typed)));
                break;
            case List:
                EXPECT_EQ(type, OBS_PROPERTY_LIST);
                break;
            case Colour:
                EXPECT_EQ(type, OBS_PROPERTY_COLOR);
                break;
            case Check:
                EXPECT_EQ(type, OBS_PROPERTY_BOOL);
                break;
            case Button:
                EXPECT_EQ(type, OBS_PROPERTY_BUTTON);
                break;
        }
        if (row.kind == Number || row.kind == Count) {
            obs_source_update(filter, typed);
            obs_data_t* saved = obs_save_source(filter);
            obs_data_t* settings = obs_data_get_obj(saved, "settings");
            EXPECT_DOUBLE_EQ(obs_data_get_double(settings, row.key), row.typed)
                << obs_data_get_json(settings);
            obs_data_release(settings);
            obs_data_release(saved);
        }
        obs_data_release(typed);
    }
    // Every property of the module's settings has a row (the groups and the description and
    // the filter's own tempo group apart).
    std::size_t properties = 0;
    for (obs_property_t* p = obs_properties_first(props); p != nullptr; obs_property_next(&p)) {
        if (obs_property_get_type(p) != OBS_PROPERTY_GROUP ||
            std::string(obs_property_name(p)) == "tempo: group") {
            continue;
        }
        obs_properties_t* content = obs_property_group_content(p);
        for (obs_property_t* q = obs_properties_first(content); q != nullptr;
             obs_property_next(&q)) {
            ++properties;
        }
    }
    EXPECT_EQ(properties, seen);
    obs_properties_destroy(props);
    obstest::removeFilter(source.get(), filter);
}

// The demo figure with its real alpha matte through the filter in OBS and through
// wisptrail-render: the same pictures, frame for frame, with every kind of setting and a
// "Freeze Echo" press from the filter's button.
TEST_F(ObsFilterTest, DrawsTheSameFramesAsWisptrailRender) {
    constexpr int kFrames = 36, kWidth = 96, kHeight = 72, kFreezeFrame = 18;
    const std::vector<render::Image> input = demoFrames(kFrames, kWidth, kHeight);
    std::vector<std::string> arguments = {"--freeze-at", "0.6"};
    arguments.insert(arguments.end(), kLookArguments.begin(), kLookArguments.end());
    const std::vector<render::Image> reference = obstest::renderedByTheTool(input, arguments);
    ASSERT_EQ(reference.size(), input.size());

    obstest::PictureSource source(kWidth, kHeight);
    obs_data_t* settings = lookSettings();
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    const std::vector<render::Image> frames = run(source, input, filter, kFreezeFrame);
    obstest::removeFilter(source.get(), filter);

    int largest = 0;
    for (int f = 0; f < kFrames; ++f) {
        const int difference = obstest::largestDifference(frames[static_cast<std::size_t>(f)],
                                                          reference[static_cast<std::size_t>(f)]);
        EXPECT_LE(difference, 1) << "frame " << f;
        largest = std::max(largest, difference);
    }
    // The filter drew: the output is not the input.
    EXPECT_GT(obstest::largestDifference(frames.back(), input.back()), 64);
    std::printf("largest difference from wisptrail-render over %d frames: %d / 255\n", kFrames,
                largest);
}

// The settings as OBS saves them in a scene collection, loaded into a new filter, give the same
// pictures; a hand-edited collection with values out of range is clamped to the module's
// range (and saved so), and draws as the clamped values do. (The tempo stays 0: a tempo makes
// the beat follow OBS's clock, which the pictures of two runs cannot share.)
TEST_F(ObsFilterTest, SettingsRoundTripAndOutOfRangeValuesAreClamped) {
    constexpr int kFrames = 12;
    const std::vector<render::Image> input = demoFrames(kFrames, 64, 48);
    obstest::PictureSource source(64, 48);

    obs_data_t* settings = lookSettings();
    obs_source_t* original = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    ASSERT_NE(original, nullptr);
    const std::vector<render::Image> first = run(source, input, original);
    obs_data_t* saved = obs_save_source(original);
    const std::string json = obs_data_get_json(saved);
    obs_data_release(saved);
    obstest::removeFilter(source.get(), original);
    EXPECT_NE(json.find("\"Style\":\"Rainbow Echo\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Echo Delay\":0.1"), std::string::npos) << json;

    obs_data_t* reread = obs_data_create_from_json(json.c_str());
    obs_source_t* loaded = obs_load_private_source(reread);
    obs_data_release(reread);
    ASSERT_NE(loaded, nullptr);
    obs_source_filter_add(source.get(), loaded);
    const std::vector<render::Image> second = run(source, input, loaded);
    obstest::removeFilter(source.get(), loaded);
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(obstest::largestDifference(first[static_cast<std::size_t>(f)],
                                             second[static_cast<std::size_t>(f)]),
                  0)
            << "frame " << f;
    }

    struct Edit {
        const char* key;
        double stored;
        double clamped;
    };
    const Edit edits[] = {{"Echoes", 99.0, 8.0},
                          {"Echo Delay", -5.0, 0.03},
                          {"Echo Offset Y", 0.5, 0.1},
                          {"BPM", -50.0, 0.0}};
    obs_data_t* edited = obs_data_create_from_json(json.c_str());
    obs_data_t* editedSettings = obs_data_get_obj(edited, "settings");
    obs_data_t* clampedSettings = lookSettings();
    for (const Edit& e : edits) {
        obs_data_set_double(editedSettings, e.key, e.stored);
        obs_data_set_double(clampedSettings, e.key, e.clamped);
    }
    obs_data_set_string(editedSettings, "Style", "No Such Style");
    obs_data_set_string(clampedSettings, "Style", "Red Pop");
    // Words where numbers belong: the default, not the range's minimum.
    obs_data_set_string(editedSettings, "Echo Fade", "strong");
    obs_data_set_string(editedSettings, "Key Threshold", "");
    obs_data_release(editedSettings);
    obs_source_t* handEdited = obs_load_private_source(edited);
    obs_data_release(edited);
    ASSERT_NE(handEdited, nullptr);
    obs_data_t* now = obs_source_get_settings(handEdited);
    for (const Edit& e : edits) {
        EXPECT_FLOAT_EQ(static_cast<float>(obs_data_get_double(now, e.key)),
                        static_cast<float>(e.clamped))
            << e.key;
    }
    EXPECT_STREQ(obs_data_get_string(now, "Style"), "Red Pop");
    EXPECT_EQ(obs_data_get_double(now, "Echo Fade"), 0.25);
    EXPECT_EQ(obs_data_get_double(now, "Key Threshold"), 0.35);
    // Saved as the module's range says it (0.03 as a person types it), not as the single
    // precision end 0.029999999329447746.
    obs_data_t* resaved = obs_data_create_from_json(obs_data_get_json(now));
    EXPECT_EQ(obs_data_get_double(resaved, "Echo Delay"), 0.03);
    EXPECT_EQ(obs_data_get_double(resaved, "Echo Offset Y"), 0.1);
    obs_data_release(resaved);
    obs_data_release(now);
    obs_source_filter_add(source.get(), handEdited);
    const std::vector<render::Image> fromEdited = run(source, input, handEdited);
    obstest::removeFilter(source.get(), handEdited);

    obs_source_t* direct = obstest::addFilter(source.get(), kFilterId, clampedSettings);
    obs_data_release(clampedSettings);
    const std::vector<render::Image> fromClamped = run(source, input, direct);
    obstest::removeFilter(source.get(), direct);
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(obstest::largestDifference(fromEdited[static_cast<std::size_t>(f)],
                                             fromClamped[static_cast<std::size_t>(f)]),
                  0)
            << "frame " << f;
    }
}

// The filter's tempo reaches the module: with "Beat Flash" on, the same frames at 300 BPM flash
// on other frames than at 0 (the module's own 120 on its own clock), and the beat a tempo gives
// follows OBS's frame times.
TEST_F(ObsFilterTest, TheTempoSettingGivesTheBeat) {
    constexpr int kFrames = 16;
    const std::vector<render::Image> input = demoFrames(kFrames, 64, 48);
    obstest::PictureSource source(64, 48);
    std::vector<render::Image> runs[2];
    const double tempos[2] = {0.0, 300.0};
    for (int r = 0; r < 2; ++r) {
        obs_data_t* settings = lookSettings();
        obs_data_set_double(settings, "BPM", tempos[r]);
        obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
        obs_data_release(settings);
        runs[r] = run(source, input, filter);
        obstest::removeFilter(source.get(), filter);
    }
    int differing = 0;
    for (int f = 0; f < kFrames; ++f) {
        differing += obstest::largestDifference(runs[0][static_cast<std::size_t>(f)],
                                                runs[1][static_cast<std::size_t>(f)]) > 8;
    }
    EXPECT_GT(differing, 0);
}

// The GL state OBS finds after drawing a source through the filter is the state it finds after
// drawing the source alone: the state its renderer caches or set once (framebuffers, program,
// culling, blending, the textures on the units the filter does not draw with) included.
TEST_F(ObsFilterTest, GlStateAfterTheFilterIsTheStateWithoutIt) {
    const std::vector<render::Image> input = demoFrames(2, 64, 48);
    obstest::PictureSource source(64, 48);
    obstest::GlStateProbe probe;
    const std::vector<std::int64_t> plain = probe.after(source, input[0]);
    obs_data_t* settings = lookSettings();
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    const std::vector<std::int64_t> filtered = probe.after(source, input[1]);
    obstest::removeFilter(source.get(), filter);
    ASSERT_EQ(plain.size(), filtered.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i], filtered[i]) << obstest::GlStateProbe::name(i);
    }
}

// On an OpenGL context older than 4.1 (OBS itself needs only 3.3) the filter cannot run an FFGL
// module: the source shows unchanged and the log says why, once. Mesa's version override gives
// OBS such a context; OBS starts once per process, so this test runs itself again in a child
// process with the override and checks the child's verdict.
TEST_F(ObsFilterTest, BelowOpenGl41TheSourceShowsUnchangedAndTheLogSaysWhyOnce) {
    constexpr const char* kChild = "VYRFX_OBS_TEST_GL_BELOW_41";
    if (!obstest::inChild(kChild)) {
        const obstest::ProcessResult child = obstest::runThisTestInChild(
            kChild, {"MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=330"});
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        return;
    }
    ASSERT_EQ(obstest::openGlVersion(), std::make_pair(3, 3))
        << "the version override did not reach OBS's context";
    const std::vector<render::Image> input = demoFrames(4, 64, 48);
    obstest::PictureSource source(64, 48);
    std::vector<render::Image> plain;
    for (const render::Image& picture : input) {
        source.show(picture);
        plain.push_back(obstest::renderFrame(source.get()));
    }
    obs_data_t* settings = lookSettings();
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    const std::vector<render::Image> filtered = run(source, input, filter);
    obstest::removeFilter(source.get(), filter);
    for (std::size_t f = 0; f < input.size(); ++f) {
        EXPECT_EQ(obstest::largestDifference(filtered[f], plain[f]), 0) << "frame " << f;
    }
    const std::vector<std::string> log = obstest::logLines();
    const auto said = std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(
                   "[vyrfx-ffgl] Vyr FX Wisptrail: OBS's OpenGL context is version 3.3; "
                   "FFGL modules need 4.1 or later") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
}

// After the filter has not drawn for longer than its module's longest echo reaches back (its
// source hidden, the filter disabled, the scene switched away), the next frames are those of a
// fresh start: no echo of the pictures before the gap. A shorter pause keeps the trail.
TEST_F(ObsFilterTest, AfterAGapTheTrailStartsAfresh) {
    constexpr int kFrames = 20;
    const auto frames = [](double start) {
        std::vector<render::Image> out(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            render::drawDemoFrame(start + f / 30.0, 48, 36, render::DemoScreen::Transparent,
                                  out[static_cast<std::size_t>(f)]);
        }
        return out;
    };
    const std::vector<render::Image> before = frames(0.0), after = frames(2.5);
    const auto look = [] {
        obs_data_t* s = obs_data_create();
        obs_data_set_string(s, "Style", "Neon Trails");
        obs_data_set_int(s, "Echoes", 6);
        obs_data_set_double(s, "Echo Delay", 0.1);
        obs_data_set_double(s, "BPM", 0.0);
        return s;
    };
    // The frames after the gap as a fresh filter draws them.
    obstest::PictureSource freshSource(48, 36);
    obs_data_t* settings = look();
    obs_source_t* fresh = obstest::addFilter(freshSource.get(), kFilterId, settings);
    const std::vector<render::Image> wanted = run(freshSource, after, fresh);
    obstest::removeFilter(freshSource.get(), fresh);

    const struct {
        const char* what;
        int framesWithoutDrawing;  // OBS frames at 30 a second
        bool afresh;
    } gaps[] = {{"a gap of 2 s", 60, true}, {"a pause of 0.3 s", 10, false}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.what);
        obstest::PictureSource source(48, 36);
        obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
        run(source, before, filter);
        obstest::letFramesPass(gap.framesWithoutDrawing);
        const std::vector<render::Image> drawn = run(source, after, filter);
        obstest::removeFilter(source.get(), filter);
        int differing = 0;
        for (int f = 0; f < kFrames; ++f) {
            const int difference = obstest::largestDifference(drawn[static_cast<std::size_t>(f)],
                                                              wanted[static_cast<std::size_t>(f)]);
            if (gap.afresh) {
                EXPECT_LE(difference, 1) << "frame " << f << " after the gap";
            }
            differing += difference > 1;
        }
        if (!gap.afresh) {
            EXPECT_GT(differing, 0) << "the trail was not kept";
        }
    }
    obs_data_release(settings);
}

// The filter follows its source's size, one side at a time: with "Mix" at 0 it shows each
// opaque picture as it is at the source's new size.
TEST_F(ObsFilterTest, FollowsAChangeOfEitherSideOfItsSource) {
    obstest::PictureSource source(64, 48);
    obs_data_t* settings = obs_data_create();
    obs_data_set_double(settings, "Mix", 0.0);
    obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
    obs_data_release(settings);
    ASSERT_NE(filter, nullptr);
    const std::pair<int, int> sizes[] = {{64, 48}, {64, 80}, {64, 48}, {96, 48}, {96, 80}};
    double time = 0.0;
    for (const auto& size : sizes) {
        render::Image picture;
        render::drawDemoFrame(time, size.first, size.second, render::DemoScreen::Green, picture);
        time += 0.25;
        source.resize(size.first, size.second);
        source.show(picture);
        const render::Image drawn = obstest::renderFrame(source.get());
        EXPECT_EQ(drawn.width, size.first);
        EXPECT_EQ(drawn.height, size.second);
        EXPECT_LE(obstest::largestDifference(drawn, picture), 1)
            << size.first << "x" << size.second;
    }
    obstest::removeFilter(source.get(), filter);
}

// A program that drives OBS's core and shuts it down with filters still alive (they are destroyed
// inside obs_shutdown, after OBS has freed the filter types): each module stays loaded until the
// last of its filters has let go of its instance. "Copy", a strict stand-in, stops the process
// when it is deinitialised before its instances are gone. Run in a child process, which shuts
// OBS down.
TEST_F(ObsFilterTest, ShutdownWithFiltersAliveUnloadsTheModuleAfterTheLast) {
    constexpr const char* kChild = "VYRFX_OBS_TEST_SHUTDOWN_CHILD";
    if (!obstest::inChild(kChild)) {
        const obstest::ProcessResult child =
            obstest::runThisTestInChild(kChild, {std::string(obstest::kWithCopyModule) + "=1"});
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("OBS shut down with 4 filters alive"), std::string::npos)
            << child.output;
        return;
    }
    const std::vector<render::Image> input = demoFrames(1, 32, 24);
    // Released by nobody: OBS destroys them at shutdown.
    auto* source = new obstest::PictureSource(32, 24);
    source->show(input[0]);
    for (const char* id : {kFilterId, kFilterId, "ffgl_copy_v2", "ffgl_copy_v2"}) {
        obs_data_t* settings = lookSettings();
        ASSERT_NE(obstest::addFilter(source->get(), id, settings), nullptr) << id;
        obs_data_release(settings);
    }
    ASSERT_GT(obstest::largestDifference(obstest::renderFrame(source->get()), input[0]), 64);
    obs_shutdown();
    std::printf("OBS shut down with 4 filters alive\n");
    obstest::exitAfterShutdown(0);
}

// A filter added, drawn and removed 100 times, at two sizes, leaves OBS's context with the GL
// objects it had before.
TEST_F(ObsFilterTest, HundredAddRemoveCyclesLeaveNoGlObject) {
    const std::vector<render::Image> input = demoFrames(1, 64, 48);
    const std::vector<render::Image> wide = demoFrames(1, 80, 40);
    obstest::PictureSource source(64, 48);
    source.show(input[0]);
    obstest::renderFrame(source.get());
    const fxtest::GlObjectCounts before = obstest::countGlObjects();
    for (int cycle = 0; cycle < 100; ++cycle) {
        obs_data_t* settings = lookSettings();
        obs_source_t* filter = obstest::addFilter(source.get(), kFilterId, settings);
        obs_data_release(settings);
        ASSERT_NE(filter, nullptr);
        const render::Image drawn = obstest::renderFrame(source.get());
        ASSERT_GT(obstest::largestDifference(drawn, input[0]), 64) << "cycle " << cycle;
        if (cycle % 10 == 0) {
            // The filter follows its source to another size and back.
            source.resize(80, 40);
            source.show(wide[0]);
            const render::Image resized = obstest::renderFrame(source.get());
            EXPECT_EQ(resized.width, 80);
            EXPECT_GT(obstest::largestDifference(resized, wide[0]), 64);
            source.resize(64, 48);
            source.show(input[0]);
        }
        obstest::removeFilter(source.get(), filter);
    }
    EXPECT_EQ(obstest::countGlObjects(), before);
}

}  // namespace
