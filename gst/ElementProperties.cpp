// The element's properties and action signals at run time. Any thread may set or read them;
// values go to the element's parameter mailbox, which the GL thread takes from before each
// frame.
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

#include "gst/Element.h"
#include "host/ColourText.h"

namespace ffglgst {

namespace {

// The module parameter behind property `id`; null, with GLib's warning, for an id the class
// never installed.
const PropertyPlan* planOf(GObject* object, guint id, GParamSpec* pspec) {
    const ElementClassData& data = classDataOf(object);
    // The subtraction is done only after `id` is known to be at least kFirstModuleProperty, so it
    // cannot wrap; the difference is the plan's position in installation order.
    if (id >= kFirstModuleProperty && id - kFirstModuleProperty < data.plans.size()) {
        return &data.plans[id - kFirstModuleProperty];
    }
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return nullptr;
}

// Turns a GValue into the mailbox call that matches the control's kind, using the control's
// parameter index. Input that is invalid or out of range leaves the mailbox as it was.
void setModuleProperty(fxhost::ParameterMailbox& mailbox, const PropertyPlan& plan,
                       const GValue* value) {
    const fxhost::ParameterControl& c = plan.control;
    const std::uint32_t i = c.index;
    switch (c.kind) {
        case fxhost::ControlKind::Float:
            mailbox.setValue(i, g_value_get_float(value));
            break;
        case fxhost::ControlKind::Option: {
            const gint option = g_value_get_enum(value);
            // The enum value is a position in optionValues, not the module's value. A position
            // outside the list is dropped without a warning, and the stored value stays as it was.
            if (option < 0 || static_cast<std::size_t>(option) >= c.optionValues.size()) break;
            mailbox.setValue(i, c.optionValues[static_cast<std::size_t>(option)]);
            break;
        }
        case fxhost::ControlKind::Colour: {
            const gchar* text = g_value_get_string(value);
            float rgb[3];
            // Null or unparsable text leaves the stored colour unchanged; the warning lists the
            // accepted forms.
            if (text == nullptr || !fxhost::parseColour(text, rgb)) {
                g_warning("%s: \"%s\" is no colour; give it as %s", plan.name.c_str(),
                          text != nullptr ? text : "(null)", fxhost::kColourForms);
                break;
            }
            mailbox.setColour(i, rgb);
            break;
        }
        case fxhost::ControlKind::Bool:
            mailbox.setValue(i, g_value_get_boolean(value) ? 1.0f : 0.0f);
            break;
        case fxhost::ControlKind::Event:
            // Only the held state is passed on; the mailbox decides whether this is a new press.
            mailbox.setEventHeld(i, g_value_get_boolean(value) != FALSE);
            break;
        case fxhost::ControlKind::Text: {
            const gchar* text = g_value_get_string(value);
            // Null text is stored as an empty string, so reading the property back never yields
            // null.
            mailbox.setText(i, text != nullptr ? text : "");
            break;
        }
    }
}

// The reverse of setModuleProperty, read from the mailbox. An option reads back as the position
// whose value is nearest the stored float, so a value stored between two options still maps to a
// valid enum position.
void getModuleProperty(const fxhost::ParameterMailbox& mailbox, const PropertyPlan& plan,
                       GValue* value) {
    const fxhost::ParameterControl& c = plan.control;
    const std::uint32_t i = c.index;
    switch (c.kind) {
        case fxhost::ControlKind::Float:
            g_value_set_float(value, mailbox.value(i));
            break;
        case fxhost::ControlKind::Option:
            g_value_set_enum(value, fxhost::nearestOption(c.optionValues, mailbox.value(i)));
            break;
        case fxhost::ControlKind::Colour: {
            float rgb[3];
            mailbox.colour(i, rgb);
            g_value_set_string(value, fxhost::colourText(rgb[0], rgb[1], rgb[2]).c_str());
            break;
        }
        case fxhost::ControlKind::Bool:
            // The 0.5 threshold turns the stored 1.0 and 0.0 back into true and false; a value
            // such as 0.7 reads as true.
            g_value_set_boolean(value, mailbox.value(i) > 0.5f);
            break;
        case fxhost::ControlKind::Event:
            g_value_set_boolean(value, mailbox.eventHeld(i));
            break;
        case fxhost::ControlKind::Text:
            g_value_set_string(value, mailbox.text(i).c_str());
            break;
    }
}

// Only bpm and clock are handled here; every other id is looked up as a module property.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    ElementState& s = stateOf(object);
    switch (id) {
        case kPropBpm:
            s.mailbox.setBpm(g_value_get_double(value));
            break;
        case kPropClock:
            // The enum value is cast straight to ClockMode; the param spec limits it to the
            // registered values.
            s.clock = static_cast<ClockMode>(g_value_get_enum(value));
            break;
        default:
            if (const PropertyPlan* plan = planOf(object, id, pspec)) {
                setModuleProperty(s.mailbox, *plan, value);
            }
            break;
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    const ElementState& s = stateOf(object);
    switch (id) {
        case kPropBpm:
            g_value_set_double(value, s.mailbox.bpm());
            break;
        case kPropClock:
            g_value_set_enum(value, static_cast<gint>(s.clock.load()));
            break;
        default:
            if (const PropertyPlan* plan = planOf(object, id, pspec)) {
                getModuleProperty(s.mailbox, *plan, value);
            }
            break;
    }
}

}  // namespace

// Class closure of an event's action signal. `plan` is the PropertyPlan bound when the signal was
// made, and its control index names the event to fire.
void onEventSignal(gpointer instance, gpointer plan) {
    stateOf(instance).mailbox.fireEvent(static_cast<const PropertyPlan*>(plan)->control.index);
}

// `press` carries a TempoPress packed as an integer into the signal's pointer argument.
void onTempoSignal(gpointer instance, gpointer press) {
    ElementState& s = stateOf(instance);
    // Live, the press is timed on the running time now; otherwise frames do not follow the
    // clock, and it counts from the frame after the last one drawn.
    double seconds = s.lastBeatSeconds.load();
    // Only a confirmed live upstream (1) uses the clock; -1 (not asked yet) and 0 keep the time of
    // the last beat. An invalid running time also keeps it.
    if (s.upstreamLive.load() == 1) {
        const GstClockTime now = gst_element_get_current_running_time(GST_ELEMENT(instance));
        if (GST_CLOCK_TIME_IS_VALID(now)) seconds = static_cast<double>(now) / GST_SECOND;
    }
    s.mailbox.pressTempo(static_cast<fxhost::TempoPress>(GPOINTER_TO_INT(press)), seconds);
}

void installPropertyFunctions(GObjectClass* klass) {
    klass->set_property = setProperty;
    klass->get_property = getProperty;
}

}  // namespace ffglgst
