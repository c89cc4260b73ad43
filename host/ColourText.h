// Colours as people type them, for every host that takes a colour parameter as text (the
// renderer's --set, the GStreamer element's colour properties; the OBS filter's colours round
// their channels as these do). Independent of the locale: the decimal point is always '.'.
// Pure functions; any thread; no GL.
#pragma once

#include <string>

namespace fxhost {

// The accepted forms, as error messages name them.
constexpr const char* kColourForms = "#rrggbb, #rgb or three numbers r,g,b in 0..1";

// "#rrggbb" or "#rgb" (hex digits in either case; "#rgb" is "#rrggbb" with each digit
// doubled), or three decimal numbers in 0..1 separated by commas and/or blanks; blanks around
// the text are ignored. Writes the channels (k / 255 for the hex forms) to rgb and returns
// true; returns false, leaving rgb as it was, for anything else.
bool parseColour(const std::string& text, float rgb[3]);

// One channel value clamped to 0..1 (NaN as 0) as the nearest k / 255: k in 0..255.
int channelByte(float value);

// Three channel values (clamped to 0..1, NaN as 0, rounded to the nearest k / 255) ->
// "#rrggbb" in lower case.
std::string colourText(float red, float green, float blue);

}  // namespace fxhost
