// The element class for one FFGL module: its details, its own properties ("bpm", "clock"), one
// property per PropertyPlan and an action signal per event, and its registration with
// GStreamer (once per module, at plug-in load); and the life of its instances, each with its
// state.
#include "gst/ElementClass.h"

#include <gst/gl/gl.h>

#include <string>
#include <vector>

#include "gst/Element.h"
#include "gst/FrameStep.h"

namespace ffglgst {

namespace {

// Registers the "clock" enum type once per process; g_once_init_enter makes concurrent first
// callers wait, and the value table is static because GLib keeps pointing at it after
// registration; the all-zero entry ends the table.
GType clockModeType() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {static_cast<gint>(ClockMode::Auto),
             "Fixed step of one frame when upstream is not live, else monotonic", "auto"},
            {static_cast<gint>(ClockMode::FrameStep), "Fixed step of one frame of the input rate",
             "frame-step"},
            {static_cast<gint>(ClockMode::Monotonic), "The module's monotonic clock", "monotonic"},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("GstFfglClock", values));
    }
    return type;
}

// Makes one enum type per element and option property, and returns the registered one when the
// same name was already made, so a class built twice never registers twice.
GType optionEnumType(const std::string& elementName, const PropertyPlan& plan) {
    const std::string typeName = "GstFfglOption-" + elementName + "-" + plan.name;
    if (GType existing = g_type_from_name(typeName.c_str())) return existing;
    const std::vector<std::string>& options = plan.control.options;
    // One entry more than the options, zeroed by g_new0, ends the table; it is never freed because
    // the registered type keeps using it.
    auto* values = g_new0(GEnumValue, options.size() + 1);
    for (std::size_t e = 0; e < options.size(); ++e) {
        // The value is the option's index: options {"a", "b", "c"} become 0, 1 and 2, so a
        // property value picks its option by position.
        values[e].value = static_cast<gint>(e);
        // Interned strings live for the process, unlike `options`, which the table must outlive.
        values[e].value_name = g_intern_string(options[e].c_str());
        values[e].value_nick = values[e].value_name;
    }
    return g_enum_register_static(g_intern_string(typeName.c_str()), values);
}

// Chooses the GParamSpec for a plan by its control kind; the flags leave out
// G_PARAM_STATIC_STRINGS, so GLib keeps its own copies of nick and blurb and the temporary `blurb`
// may go when this returns.
GParamSpec* propertySpec(const std::string& elementName, const PropertyPlan& plan) {
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE |
                                                GST_PARAM_MUTABLE_PLAYING);
    const fxhost::ParameterControl& c = plan.control;
    const char* name = plan.name.c_str();
    const char* nick = c.label.c_str();
    const std::string blurb = plan.blurb();
    switch (c.kind) {
        case fxhost::ControlKind::Float:
            return g_param_spec_float(name, nick, blurb.c_str(), c.minimum, c.maximum,
                                      c.defaultValue, flags);
        case fxhost::ControlKind::Option:
            return g_param_spec_enum(name, nick, blurb.c_str(), optionEnumType(elementName, plan),
                                     c.defaultOption, flags);
        case fxhost::ControlKind::Colour:
        case fxhost::ControlKind::Text:
            return g_param_spec_string(name, nick, blurb.c_str(), plan.defaultString().c_str(),
                                       flags);
        case fxhost::ControlKind::Bool:
            // The module's float default is read as a boolean: above 0.5 is TRUE.
            return g_param_spec_boolean(name, nick, blurb.c_str(), c.defaultValue > 0.5f, flags);
        case fxhost::ControlKind::Event:
            // An event has no lasting value: its property starts FALSE, and an action signal is
            // installed beside it in classInit.
            return g_param_spec_boolean(name, nick, blurb.c_str(), FALSE, flags);
    }
    // Reached only with a kind outside the cases above.
    return nullptr;
}

// Names the element class has before the module's: its ancestors' properties and signals, and
// its own.
std::vector<std::string> reservedNames(GObjectClass* klass) {
    // The names are passed to planProperties so that no module property takes a name the class
    // already uses.
    std::vector<std::string> names;
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(klass, &count);
    for (guint i = 0; i < count; ++i) names.emplace_back(specs[i]->name);
    g_free(specs);
    // Walks from this type up through each parent until g_type_parent gives 0, collecting each
    // level's signal names.
    for (GType type = G_TYPE_FROM_CLASS(klass); type != 0; type = g_type_parent(type)) {
        guint signalCount = 0;
        guint* ids = g_signal_list_ids(type, &signalCount);
        for (guint i = 0; i < signalCount; ++i) names.emplace_back(g_signal_name(ids[i]));
        g_free(ids);
    }
    return names;
}

void initInstance(GTypeInstance* instance, gpointer klass) {
    // Each instance gets its own ElementState, built from the class's module data; finalize
    // deletes it.
    const ElementClassData& data = *static_cast<GstFfglFilterClass*>(klass)->data;
    reinterpret_cast<GstFfglFilter*>(instance)->state = new ElementState(data);
}

void finalize(GObject* object) {
    auto* filter = reinterpret_cast<GstFfglFilter*>(object);
    // The state goes before the parent's finalize runs, and the pointer is cleared so nothing
    // later sees freed memory.
    delete filter->state;
    filter->state = nullptr;
    G_OBJECT_CLASS(parentClass())->finalize(object);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    ElementState& s = stateOf(element);
    AudioSide& audio = s.audio;
    // Each run asks whether its video upstream is live with its first frame.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) s.upstreamLive = -1;
    audioBeforeStateChange(audio, transition);
    // The parent's result is returned whatever the audio side does before and after it.
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(parentClass())->change_state(element, transition);
    audioAfterStateChange(audio, transition);
    return result;
}

void classInit(gpointer klass, gpointer classData) {
    auto* data = static_cast<ElementClassData*>(classData);
    auto* own = static_cast<GstFfglFilterClass*>(klass);
    // Stored first, so the instances and the functions installed below can reach the module data
    // through the class.
    own->data = data;
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->finalize = finalize;
    installPropertyFunctions(objectClass);
    installFrameFunctions(klass);
    gst_gl_filter_add_rgba_pad_templates(GST_GL_FILTER_CLASS(klass));
    installAudioPad(GST_ELEMENT_CLASS(klass));
    GST_ELEMENT_CLASS(klass)->change_state = changeState;

    const fxhost::PluginDescription& d = data->module->description;
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    const std::string description =
        d.description.empty() ? "FFGL effect module " + d.name : d.description;
    gst_element_class_set_metadata(elementClass, d.name.c_str(), "Filter/Effect/Video",
                                   description.c_str(),
                                   d.about.empty() ? "unknown" : d.about.c_str());
    gst_element_class_add_metadata(elementClass, "ffgl-module", data->module->path.c_str());

    // These strings are literals, so G_PARAM_STATIC_STRINGS lets GLib use them without copying.
    const auto ownFlags =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                 GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        objectClass, kPropBpm,
        g_param_spec_double("bpm", "BPM",
                            "Typed tempo sent to the module with its bar phase (4 beats a bar, "
                            "a beat where it is set); 0 is no tempo: nothing is sent before a "
                            "tempo, and the last tempo keeps running after one. Music on the "
                            "audio pad takes over while the pad is there",
                            0.0, fxhost::kMaxBpm, 0.0, ownFlags));
    g_object_class_install_property(
        objectClass, kPropClock,
        g_param_spec_enum("clock", "Clock",
                          "How the module's clock steps: auto is one frame of the input rate "
                          "per frame when upstream is not live (frame-exact offline), else the "
                          "module's monotonic clock. Decided once per process, by the first "
                          "element to run a frame",
                          clockModeType(), static_cast<gint>(ClockMode::Auto), ownFlags));

    // The tempo controls, as action signals: each counts from the next frame.
    struct TempoSignal {
        // The signal's name, which reservedNames later sees as taken.
        const char* name;
        // Carried in the closure's data as an integer (GINT_TO_POINTER), so one handler,
        // onTempoSignal, serves all four signals.
        fxhost::TempoPress press;
    };
    const TempoSignal tempoSignals[] = {{"tap-tempo", fxhost::TempoPress::Tap},
                                        {"double-tempo", fxhost::TempoPress::Double},
                                        {"halve-tempo", fxhost::TempoPress::Halve},
                                        {"downbeat", fxhost::TempoPress::Downbeat}};
    for (const TempoSignal& t : tempoSignals) {
        GClosure* closure = g_cclosure_new(G_CALLBACK(onTempoSignal),
                                           GINT_TO_POINTER(static_cast<int>(t.press)), nullptr);
        // Action signals with no arguments and no return value, so an application emits them by
        // name to press the control.
        g_signal_newv(t.name, G_TYPE_FROM_CLASS(klass),
                      static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), closure,
                      nullptr, nullptr, nullptr, G_TYPE_NONE, 0, nullptr);
    }

    // Runs after bpm, clock and the tempo signals are installed, so their names are among the
    // reserved ones. Each event closure below keeps a pointer into data->plans, so that vector
    // must not grow or move once this loop has run.
    data->plans = planProperties(d, reservedNames(objectClass));
    for (std::size_t p = 0; p < data->plans.size(); ++p) {
        const PropertyPlan& plan = data->plans[p];
        // Property ids follow the plans in order: the plan at index 2 is id kFirstModuleProperty +
        // 2, which is 5.
        g_object_class_install_property(objectClass, kFirstModuleProperty + static_cast<guint>(p),
                                        propertySpec(data->module->elementName, plan));
        if (plan.control.kind == fxhost::ControlKind::Event) {
            GClosure* closure = g_cclosure_new(G_CALLBACK(onEventSignal),
                                               const_cast<PropertyPlan*>(&plan), nullptr);
            g_signal_newv(plan.name.c_str(), G_TYPE_FROM_CLASS(klass),
                          static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), closure,
                          nullptr, nullptr, nullptr, G_TYPE_NONE, 0, nullptr);
        }
    }
}

}  // namespace

bool registerEffectElement(GstPlugin* plugin, std::unique_ptr<LoadedModule> module,
                           std::string& reason) {
    const std::string elementName = module->elementName;
    // Drops the first five characters of the element name; substr throws std::out_of_range when
    // the name is shorter than five.
    const std::string typeName = "GstFfgl-" + elementName.substr(5);
    // A type of this name already exists when the same element name was registered earlier in the
    // process; it is reused instead of being registered again.
    GType type = g_type_from_name(typeName.c_str());
    if (type == 0) {
        // Owns the module from here on; the type's class_data points at it.
        auto* data = new ElementClassData();  // kept for the process, like the type itself
        data->module = std::move(module);
        GTypeInfo info{};
        info.class_size = sizeof(GstFfglFilterClass);
        info.class_init = classInit;
        info.class_data = data;
        info.instance_size = sizeof(GstFfglFilter);
        info.instance_init = initInstance;
        type = g_type_register_static(GST_TYPE_GL_FILTER, typeName.c_str(), &info,
                                      static_cast<GTypeFlags>(0));
        // On failure the data made above stays allocated and the caller gets the reason.
        if (type == 0) {
            reason = "GLib refused the type " + typeName;
            return false;
        }
    } else {
        // The type runs the module loaded when it was made; this copy is not needed either way.
        module->host->unload();
    }
    // Both branches reach here, so an existing type is still registered as an element with
    // `plugin`, at no rank.
    if (!gst_element_register(plugin, elementName.c_str(), GST_RANK_NONE, type)) {
        reason = "GStreamer refused the element " + elementName;
        return false;
    }
    return true;
}

}  // namespace ffglgst
