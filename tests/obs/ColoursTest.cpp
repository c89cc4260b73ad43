// The source's own colours through the OBS filter, with OBS's real source kinds (its image
// source from a PNG of mid-tones, its colour source, its media source, its text source, a
// source already under one of OBS's own filters) in a scene, as a canvas shows them: at "Mix"
// 0 each comes out as it does without the filter, and the module takes the bytes the renderer
// gives it for the same picture.
#include <gtest/gtest.h>
#include <obs.h>

#include <string>
#include <vector>

#include "Image.h"
#include "tests/obs/ObsTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using obstest::kFilterId;

constexpr int kWidth = 320, kHeight = 240;  // the tests' canvas

class ObsColoursTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(obstest::requireObsPlugins()); }
};

// Blocks of mid-tones and near-ends in every channel, opaque, and a large block of a light skin
// tone (232, 221, 217), which the sRGB-to-linear curve turns into (206, 184, 177).
render::Image midTones() {
    render::Image picture;
    picture.resize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            const int block = (y / 20) * 16 + x / 20;
            p[0] = static_cast<std::uint8_t>((block * 37 + 11) % 256);
            p[1] = static_cast<std::uint8_t>((block * 59 + 101) % 256);
            p[2] = static_cast<std::uint8_t>((block * 83 + 200) % 256);
            p[3] = 255;
            if (x >= 200 && y >= 120) {
                p[0] = 232;
                p[1] = 221;
                p[2] = 217;
            }
        }
    }
    return picture;
}

// A scene of the canvas's size holding `source` at its top left corner.
class Scene {
  public:
    explicit Scene(obs_source_t* source) : scene_(obs_scene_create_private("colours")) {
        obs_scene_add(scene_, source);
    }
    ~Scene() { obs_scene_release(scene_); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    render::Image draw() const { return obstest::renderFrame(obs_scene_get_source(scene_)); }

  private:
    obs_scene_t* scene_;
};

bool blank(const render::Image& picture) {
    for (std::uint8_t byte : picture.rgba) {
        if (byte != 0) return false;
    }
    return true;
}

// Every kind of source OBS has (a browser source only where OBS has the plug-in: Debian's has
// not), at "Mix" 0: the canvas with the filter is the canvas without it.
TEST_F(ObsColoursTest, EveryKindOfSourceKeepsItsColoursAtMixZero) {
    fxtest::TempDir dir("obs-colours");
    const std::string png = dir.path() + "/mid-tones.png";
    std::string error;
    ASSERT_TRUE(render::writePng(png, midTones(), error)) << error;

    struct Kind {
        const char* what;
        const char* id;
        std::string json;       // its settings
        const char* ownFilter;  // one of OBS's filters under ours, or null
        const char* ownFilterJson;
    };
    const Kind kinds[] = {
        {"image source", "image_source", "{\"file\": \"" + png + "\"}", nullptr, nullptr},
        {"colour source", "color_source_v3",
         "{\"color\": 4292468200, \"width\": 200, \"height\": 150}", nullptr, nullptr},
        {"media source", "ffmpeg_source",
         "{\"is_local_file\": true, \"local_file\": \"" + png +
             "\", \"looping\": true, \"restart_on_activate\": false}",
         nullptr, nullptr},
        {"text source", "text_ft2_source_v2",
         "{\"text\": \"Wisptrail\", \"font\": {\"face\": \"DejaVu Sans\", \"size\": 48}, "
         "\"color1\": 4292468200, \"color2\": 4290019554}",
         nullptr, nullptr},
        {"image source under OBS's colour correction", "image_source",
         "{\"file\": \"" + png + "\"}", "color_filter_v2", "{\"brightness\": 0.1}"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        obs_data_t* settings = obs_data_create_from_json(kind.json.c_str());
        obs_source_t* source = obs_source_create_private(kind.id, kind.what, settings);
        obs_data_release(settings);
        ASSERT_NE(source, nullptr);
        obs_source_t* own = nullptr;
        if (kind.ownFilter != nullptr) {
            obs_data_t* ownSettings = obs_data_create_from_json(kind.ownFilterJson);
            own = obs_source_create_private(kind.ownFilter, "own", ownSettings);
            obs_data_release(ownSettings);
            ASSERT_NE(own, nullptr);
            obs_source_filter_add(source, own);
        }
        Scene scene(source);
        // A media source decodes on a thread of its own: its first picture comes a few frames
        // after it is made.
        render::Image plain = scene.draw();
        for (int frame = 0; frame < 300 && blank(plain); ++frame) plain = scene.draw();
        ASSERT_FALSE(blank(plain)) << "the source showed nothing";
        plain = scene.draw();

        obs_data_t* mixZero = obs_data_create();
        obs_data_set_double(mixZero, "Mix", 0.0);
        obs_source_t* filter = obstest::addFilter(source, kFilterId, mixZero);
        obs_data_release(mixZero);
        ASSERT_NE(filter, nullptr);
        const render::Image filtered = scene.draw();
        EXPECT_LE(obstest::largestDifference(filtered, plain), 1);
        const std::uint8_t* skin = filtered.pixel(260, 180);
        if (kind.id == std::string("image_source") && kind.ownFilter == nullptr) {
            EXPECT_EQ(skin[0], 232);
            EXPECT_EQ(skin[1], 221);
            EXPECT_EQ(skin[2], 217);
        }
        obstest::removeFilter(source, filter);
        if (own != nullptr) obs_source_filter_remove(source, own);
        obs_source_release(own);
        obs_source_release(source);
    }
    obs_wait_for_destroy_queue();
}

// The module takes from OBS's image source the bytes wisptrail-render gives it for the same
// PNG: the filter's frames are the renderer's.
TEST_F(ObsColoursTest, TheModuleGetsTheRenderersBytesFromAnImageSource) {
    constexpr int kFrames = 4;
    fxtest::TempDir dir("obs-image");
    const std::string png = dir.path() + "/mid-tones.png";
    const render::Image picture = midTones();
    std::string error;
    ASSERT_TRUE(render::writePng(png, picture, error)) << error;
    const std::vector<render::Image> reference = obstest::renderedByTheTool(
        std::vector<render::Image>(kFrames, picture), {"--set", "Style=Duotone Custom"});
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames));

    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "file", png.c_str());
    obs_source_t* source = obs_source_create_private("image_source", "image", settings);
    obs_data_release(settings);
    ASSERT_NE(source, nullptr);
    Scene scene(source);
    scene.draw();  // the image source loads its file at its first tick
    obs_data_t* look = obs_data_create();
    obs_data_set_string(look, "Style", "Duotone Custom");
    obs_data_set_double(look, "BPM", 0.0);
    obs_source_t* filter = obstest::addFilter(source, kFilterId, look);
    obs_data_release(look);
    ASSERT_NE(filter, nullptr);
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_LE(obstest::largestDifference(scene.draw(), reference[static_cast<std::size_t>(f)]),
                  1)
            << "frame " << f;
    }
    obstest::removeFilter(source, filter);
    obs_source_release(source);
    obs_wait_for_destroy_queue();
}

}  // namespace
