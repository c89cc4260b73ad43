// The element as GStreamer registers it: its details and properties come from the module's own
// table (read here through our host, as the plug-in reads it), its enum, colour, boolean and
// event properties round-trip, and the module search skips broken modules, naming them.
#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gst/PropertyPlan.h"
#include "host/PluginHost.h"
#include "tests/gst/GstTestSupport.h"

namespace {

constexpr const char* kElement = "ffgl-vyr-fx-wisptrail";

// The module's table as a host reads it through plugMain.
fxhost::PluginDescription moduleTable() {
    fxhost::PluginHost host;
    fxhost::PluginDescription d;
    EXPECT_TRUE(host.load(VYRFX_GST_TEST_MODULE_PATH)) << host.error();
    EXPECT_TRUE(host.describe(d)) << host.error();
    host.unload();
    return d;
}

GstElement* makeElement() {
    gsttest::initGstreamer();
    GstElement* element = gst_element_factory_make(kElement, nullptr);
    EXPECT_NE(element, nullptr) << kElement << " is not registered";
    if (element != nullptr) gst_object_ref_sink(element);
    return element;
}

std::string hexColour(const std::vector<fxhost::ParameterInfo>& ps, std::size_t red) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x",
                  static_cast<int>(std::lround(ps[red].defaultValue * 255.0f)),
                  static_cast<int>(std::lround(ps[red + 1].defaultValue * 255.0f)),
                  static_cast<int>(std::lround(ps[red + 2].defaultValue * 255.0f)));
    return text;
}

TEST(GstRegistration, ElementDetailsAndPropertiesFollowTheModulesTable) {
    const fxhost::PluginDescription module = moduleTable();
    ASSERT_FALSE(module.parameters.empty());
    GstElement* element = makeElement();
    ASSERT_NE(element, nullptr);
    GstElementFactory* factory = gst_element_get_factory(element);
    EXPECT_EQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
              module.name);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS),
                 "Filter/Effect/Video");
    EXPECT_EQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION),
              module.description);
    EXPECT_TRUE(GST_IS_GL_FILTER(element));

    GObjectClass* klass = G_OBJECT_GET_CLASS(element);
    std::size_t moduleProperties = 0;
    const std::vector<fxhost::ParameterInfo>& ps = module.parameters;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const fxhost::ParameterInfo& p = ps[i];
        const std::string name = ffglgst::dashedName(p.name);
        GParamSpec* property = g_object_class_find_property(klass, name.c_str());
        if (p.type == fxhost::kTypeGreen || p.type == fxhost::kTypeBlue) {
            EXPECT_EQ(property, nullptr) << name << ": a colour channel has no property of its own";
            continue;
        }
        ASSERT_NE(property, nullptr) << "no property " << name << " for \"" << p.name << "\"";
        ++moduleProperties;
        EXPECT_EQ(g_param_spec_get_nick(property), p.name);
        EXPECT_NE(std::string(g_param_spec_get_blurb(property)).find("group \"" + p.group + "\""),
                  std::string::npos)
            << g_param_spec_get_blurb(property);
        EXPECT_TRUE(property->flags & GST_PARAM_CONTROLLABLE) << name;
        EXPECT_TRUE(property->flags & G_PARAM_WRITABLE) << name;
        switch (p.type) {
            case fxhost::kTypeStandard: {
                ASSERT_TRUE(G_IS_PARAM_SPEC_FLOAT(property)) << name;
                const GParamSpecFloat* f = G_PARAM_SPEC_FLOAT(property);
                EXPECT_EQ(f->minimum, p.rangeMin) << name;
                EXPECT_EQ(f->maximum, p.rangeMax) << name;
                EXPECT_EQ(f->default_value, p.defaultValue) << name;
                break;
            }
            case fxhost::kTypeOption: {
                ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(property)) << name;
                GEnumClass* options = G_PARAM_SPEC_ENUM(property)->enum_class;
                ASSERT_EQ(options->n_values, p.elementNames.size()) << name;
                for (guint e = 0; e < options->n_values; ++e) {
                    EXPECT_EQ(options->values[e].value_nick, p.elementNames[e]);
                    EXPECT_EQ(options->values[e].value, static_cast<gint>(e));
                }
                EXPECT_EQ(static_cast<float>(G_PARAM_SPEC_ENUM(property)->default_value),
                          p.defaultValue)
                    << name;
                break;
            }
            case fxhost::kTypeRed:
                ASSERT_TRUE(G_IS_PARAM_SPEC_STRING(property)) << name;
                ASSERT_TRUE(i + 2 < ps.size() && ps[i + 1].type == fxhost::kTypeGreen &&
                            ps[i + 2].type == fxhost::kTypeBlue);
                EXPECT_EQ(G_PARAM_SPEC_STRING(property)->default_value, hexColour(ps, i)) << name;
                break;
            case fxhost::kTypeBoolean:
                ASSERT_TRUE(G_IS_PARAM_SPEC_BOOLEAN(property)) << name;
                EXPECT_EQ(G_PARAM_SPEC_BOOLEAN(property)->default_value != FALSE,
                          p.defaultValue > 0.5f);
                break;
            case fxhost::kTypeEvent: {
                ASSERT_TRUE(G_IS_PARAM_SPEC_BOOLEAN(property)) << name;
                GSignalQuery query;
                g_signal_query(g_signal_lookup(name.c_str(), G_OBJECT_TYPE(element)), &query);
                EXPECT_NE(query.signal_id, 0u) << "no action signal " << name;
                EXPECT_TRUE(query.signal_flags & G_SIGNAL_ACTION) << name;
                break;
            }
            default:
                ADD_FAILURE() << name << ": a kind this test does not know, " << p.type;
        }
    }
    guint all = 0;
    g_free(g_object_class_list_properties(klass, &all));
    // Besides the module's: name, parent, qos, context (GStreamer's) and bpm, clock (ours).
    EXPECT_EQ(all, moduleProperties + 6);
    gst_object_unref(element);
}

TEST(GstRegistration, EnumColourBooleanAndEventPropertiesRoundTrip) {
    GstElement* element = makeElement();
    ASSERT_NE(element, nullptr);
    auto nick = [&](const char* property) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(
                                 G_OBJECT_GET_CLASS(element), property)));
        g_object_get_property(G_OBJECT(element), property, &value);
        gchar* text = gst_value_serialize(&value);
        std::string out = text != nullptr ? text : "";
        g_free(text);
        g_value_unset(&value);
        return out;
    };
    auto text = [&](const char* property) {
        gchar* raw = nullptr;
        g_object_get(element, property, &raw, nullptr);
        std::string out = raw != nullptr ? raw : "";
        g_free(raw);
        return out;
    };
    // Options by name (as gst-launch-1.0 passes them) and by number; read back by name.
    gst_util_set_object_arg(G_OBJECT(element), "style", "Neon Trails");
    EXPECT_EQ(nick("style"), "Neon Trails");
    gint style = -1;
    g_object_get(element, "style", &style, nullptr);
    EXPECT_EQ(style, 4);
    gst_util_set_object_arg(G_OBJECT(element), "style", "7");
    EXPECT_EQ(nick("style"), "X-Ray");
    gst_util_set_object_arg(G_OBJECT(element), "subject-key", "Bright Subject");
    EXPECT_EQ(nick("subject-key"), "Bright Subject");

    // Colours: any case in, lower case out; text that is no colour changes nothing.
    gst_util_set_object_arg(G_OBJECT(element), "background-color", "#12abEF");
    EXPECT_EQ(text("background-color"), "#12abef");
    g_object_set(element, "background-color", "#12ab", nullptr);
    EXPECT_EQ(text("background-color"), "#12abef");
    g_object_set(element, "fill-color", "#000000", nullptr);
    EXPECT_EQ(text("fill-color"), "#000000");

    gst_util_set_object_arg(G_OBJECT(element), "beat-flash", "true");
    gboolean flash = FALSE;
    g_object_get(element, "beat-flash", &flash, nullptr);
    EXPECT_TRUE(flash);
    gfloat delay = 0.0f;
    g_object_set(element, "echo-delay", 0.5, nullptr);  // varargs carry a float as double
    g_object_get(element, "echo-delay", &delay, nullptr);
    EXPECT_EQ(delay, 0.5f);

    // The event holds what it was set to (it fires on false -> true); the signal is callable
    // without GL.
    gboolean freeze = FALSE;
    g_object_set(element, "freeze-echo", TRUE, nullptr);
    g_object_get(element, "freeze-echo", &freeze, nullptr);
    EXPECT_TRUE(freeze);
    g_signal_emit_by_name(element, "freeze-echo");
    gst_object_unref(element);
}

// The search of a folder holding every kind of broken module next to a good one: each broken
// one is skipped with a warning that names it, the good one registers; then the registry notices
// the folder change by itself.
TEST(GstRegistration, BrokenModulesAreSkippedByNameAndTheGoodOneRegisters) {
    namespace fs = std::filesystem;
    gsttest::initGstreamer();
    gsttest::TempDir dir("search");
    ASSERT_FALSE(dir.path().empty());
    const fs::path modules = fs::path(dir.path()) / "modules";
    fs::create_directories(modules);
    std::vector<std::string> broken;
    std::ofstream(modules / "0-garbage.so") << "this is no shared library\n";
    broken.push_back((modules / "0-garbage.so").string());
    for (const char* fake : {"fake_source", "fake_two_inputs", "fake_ffgl1", "fake_no_info",
                             "fake_reversed_range", "fake_empty_option"}) {
        const fs::path copy = modules / (std::string("1-") + fake + ".so");
        fs::copy_file(fs::path(VYRFX_GST_FAKE_MODULE_DIR) / (std::string(fake) + ".so"), copy);
        broken.push_back(copy.string());
    }
    fs::copy_file(VYRFX_GST_NOT_A_PLUGIN_PATH, modules / "2-not-a-plugin.so");
    broken.push_back((modules / "2-not-a-plugin.so").string());
    const fs::path good = modules / "9-wisptrail.so";  // found after every broken one
    fs::copy_file(VYRFX_GST_TEST_MODULE_PATH, good);

    const std::string registry = "GST_REGISTRY=" + dir.path() + "/registry.bin";
    const std::string path = "FFGL_PLUGIN_PATH=" + modules.string();
    const std::string onlyPath = "FFGL_PLUGIN_SYSTEM_PATH=";

    // With the default folder searched too (in the build tree it holds a link to the built
    // module), the folder of FFGL_PLUGIN_PATH comes first and the module of the same name in the
    // default folder is skipped.
    const gsttest::ProcessResult both = gsttest::runProcess(
        {"gst-inspect-1.0", kElement}, {registry, path, "FFGL_PLUGIN_SYSTEM_PATH"});
    EXPECT_NE(both.output.find("Ffgl-module              " + good.string()), std::string::npos)
        << both.output;
    EXPECT_NE(both.output.find("skipping FFGL module '" VYRFX_GST_DEFAULT_MODULE_PATH
                               "': element ffgl-vyr-fx-wisptrail already runs '" +
                               good.string() + "'"),
              std::string::npos)
        << both.output;

    // The folder alone.
    const gsttest::ProcessResult plugin =
        gsttest::runProcess({"gst-inspect-1.0", "ffgl"}, {registry, path, onlyPath});
    EXPECT_EQ(plugin.exitCode, 0) << plugin.output;
    EXPECT_NE(plugin.output.find(std::string(kElement) + ": Vyr FX Wisptrail"), std::string::npos)
        << plugin.output;
    for (const std::string& file : broken) {
        EXPECT_NE(plugin.output.find("skipping FFGL module '" + file + "'"), std::string::npos)
            << file << " was not named:\n"
            << plugin.output;
    }
    const gsttest::ProcessResult element =
        gsttest::runProcess({"gst-inspect-1.0", kElement}, {registry, path, onlyPath});
    EXPECT_NE(element.output.find("Ffgl-module              " + good.string()), std::string::npos)
        << element.output;

    // The plug-in declared the folder as a dependency: with the same environment but without the
    // good module, the registry scans again and the element is gone.
    fs::remove(good);
    const gsttest::ProcessResult gone =
        gsttest::runProcess({"gst-inspect-1.0", "ffgl"}, {registry, path, onlyPath});
    EXPECT_EQ(gone.output.find(kElement), std::string::npos) << gone.output;
}

// The module reached three ways on FFGL_PLUGIN_PATH, through its folder, a link to that folder
// and a link to the file in another folder, is one module: the element runs it from the first
// place found, and nothing is skipped as a second module of the same name.
TEST(GstRegistration, AModuleReachedThroughLinksRegistersOnce) {
    namespace fs = std::filesystem;
    gsttest::initGstreamer();
    gsttest::TempDir dir("links");
    ASSERT_FALSE(dir.path().empty());
    const fs::path root = dir.path();
    fs::create_directories(root / "modules");
    fs::create_directories(root / "other");
    const fs::path module = root / "modules" / "wisptrail.so";
    fs::copy_file(VYRFX_GST_TEST_MODULE_PATH, module);
    fs::create_directory_symlink(root / "modules", root / "linked");
    fs::create_symlink(module, root / "other" / "alias.so");

    const gsttest::ProcessResult inspect =
        gsttest::runProcess({"gst-inspect-1.0", kElement},
                            {"GST_REGISTRY=" + (root / "registry.bin").string(),
                             "FFGL_PLUGIN_PATH=" + (root / "modules").string() + ":" +
                                 (root / "linked").string() + ":" + (root / "other").string(),
                             "FFGL_PLUGIN_SYSTEM_PATH="});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("Ffgl-module              " + module.string()), std::string::npos)
        << inspect.output;
    EXPECT_EQ(inspect.output.find("skipping FFGL module"), std::string::npos) << inspect.output;
}

}  // namespace
