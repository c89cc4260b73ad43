/*
 * Turns the command line into an Options value, throwing InputError with a one-line message at the
 * first bad argument. parseOptions walks the arguments once, handing each flag's value to small
 * parsers that check ranges as they read, then checks the options that only make sense together
 * and that no two outputs share a file. parseNumber is also used beyond the command line, for
 * ffprobe's duration.
 */
#include "Options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "beat/TempoFit.h"

namespace render {

// Accepts what strtod reads, followed only by spaces: '12 ' and '1e3' pass, while '12x', '' and
// anything that overflows to infinity or reads as NaN fail; value is left untouched on failure.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    while (end != nullptr && *end == ' ') ++end;
    if (end == begin || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {

// Takes the next argument as the flag's value and moves i onto it so the main loop skips it; the
// flag is read first for the message.
std::string need(int& i, int argc, char** argv) {
    std::string flag = argv[i];
    if (i + 1 >= argc) throw InputError("option " + flag + " needs a value");
    return argv[++i];
}

double numberArg(const std::string& flag, const std::string& text, double lo, double hi) {
    double v = 0.0;
    if (!parseNumber(text, v)) {
        throw InputError("option " + flag + ": '" + text + "' is not a number");
    }
    // Bounds are inclusive: --bpm 999 passes, while --bpm 1000 throws '1000 is out of range
    // 20..999'.
    if (v < lo || v > hi) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "option %s: %g is out of range %g..%g", flag.c_str(), v, lo,
                      hi);
        throw InputError(buf);
    }
    return v;
}

void parseSize(const std::string& text, int& w, int& h) {
    // Splits at the first x or X, and both sides must be whole numbers: '640x360' passes,
    // '640.5x360' and '640' fail. Since strtod reads exponents, '1e3x500' means 1000x500.
    std::size_t x = text.find_first_of("xX");
    double fw = 0.0, fh = 0.0;
    if (x == std::string::npos || !parseNumber(text.substr(0, x), fw) ||
        !parseNumber(text.substr(x + 1), fh) || fw != std::floor(fw) || fh != std::floor(fh)) {
        throw InputError("option --size: '" + text + "' is not WIDTHxHEIGHT (for example 640x360)");
    }
    if (fw < 1 || fh < 1 || fw > kMaxSide || fh > kMaxSide) {
        throw InputError("option --size: " + text + " is out of range 1x1.." +
                         std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide));
    }
    w = static_cast<int>(fw);
    h = static_cast<int>(fh);
}

// "LOW-HIGH" (or LOW:HIGH), beats per minute: a range every tempo can be folded into.
void parseTempoRange(const std::string& text, double& lowest, double& highest) {
    // The search starts at index 1 so a leading minus on LOW is not taken as the separator:
    // '-90-180' splits at index 3 and reads LOW as -90, which validRange then judges.
    const std::size_t dash = text.find_first_of("-:", 1);
    double lo = 0.0, hi = 0.0;
    if (dash == std::string::npos || !parseNumber(text.substr(0, dash), lo) ||
        !parseNumber(text.substr(dash + 1), hi)) {
        throw InputError("option --tempo-range: '" + text +
                         "' is not LOW-HIGH in beats per minute (for example 90-180)");
    }
    if (!fxbeat::validRange({lo, hi})) {
        throw InputError("option --tempo-range: " + text +
                         " must lie within 1..1000 and span an octave at least (HIGH >= 2 x LOW)"
                         ", so that every tempo can be doubled or halved into it");
    }
    lowest = lo;
    highest = hi;
}

// Each file the run writes has a name of its own: two outputs of one name would write over each
// other (their temporary files too).
void checkOutputsApart(const Options& o) {
    // Names are compared as absolute, lexically normalised paths, so 'a.png' and 'out/../a.png'
    // clash; symbolic links are not resolved. Empty names, meaning no such output, are skipped.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"-o", &o.output}, {"--contact-sheet", &o.contactSheet}, {"--beats-out", &o.beatsOut}};
    auto place = [](const std::string& path) {
        return std::filesystem::absolute(path).lexically_normal();
    };
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& a = *outputs[i].second;
            const std::string& b = *outputs[j].second;
            if (!a.empty() && !b.empty() && place(a) == place(b)) {
                // The message shows the file name as the later of the two options gave it.
                throw InputError(std::string(outputs[i].first) + " and " + outputs[j].first +
                                 " name the same file '" + b + "': give each its own");
            }
        }
    }
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    // Kept apart from the range values, which the checks after the loop do not inspect.
    bool tempoRangeGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Accept --flag=value as well as --flag value.
        std::string inlineValue;
        bool hasInline = false;
        // Only long options are split at '=': '--set=NAME=2' gives the flag '--set' and the value
        // 'NAME=2', while '-o=x' stays whole and is refused as unknown.
        if (a.rfind("--", 0) == 0) {
            std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasInline = true;
            }
        }
        // Captures i by reference, so a value taken from the next argument advances the loop;
        // flags that never call it, such as --help, ignore an inline value.
        auto value = [&]() -> std::string {
            if (hasInline) return inlineValue;
            return need(i, argc, argv);
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "-o" || a == "--output") {
            o.output = value();
        } else if (a == "--contact-sheet") {
            o.contactSheet = value();
        } else if (a == "--module") {
            o.modulePath = value();
        } else if (a == "--size") {
            parseSize(value(), o.width, o.height);
        } else if (a == "--fps") {
            o.fps = numberArg(a, value(), kMinFps, kMaxFps);
        } else if (a == "--duration") {
            o.duration = numberArg(a, value(), 0.001, 3600.0);
        } else if (a == "--sheet-at") {
            o.sheetAt = numberArg(a, value(), 0.0, 3600.0);
        } else if (a == "--demo-screen") {
            std::string s = value();
            if (s == "green") {
                o.screen = DemoScreen::Green;
            } else if (s == "blue") {
                o.screen = DemoScreen::Blue;
            } else if (s == "none" || s == "transparent") {
                o.screen = DemoScreen::Transparent;
            } else {
                throw InputError("option --demo-screen: '" + s +
                                 "' is not one of: green, blue, transparent");
            }
        } else if (a == "--set") {
            std::string s = value();
            std::size_t eq = s.find('=');
            // Splits at the first '=', so a value may itself hold '='; an empty name ('=5') is
            // refused, but an empty value ('NAME=') is kept.
            if (eq == std::string::npos || eq == 0) {
                throw InputError("option --set: '" + s + "' is not NAME=VALUE");
            }
            o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (a == "--bpm") {
            o.bpm = numberArg(a, value(), 20.0, 999.0);
        } else if (a == "--audio") {
            o.audio = value();
            if (o.audio.empty()) throw InputError("option --audio: no file named");
        } else if (a == "--beats-out") {
            o.beatsOut = value();
            if (o.beatsOut.empty()) throw InputError("option --beats-out: no file named");
        } else if (a == "--tempo-range") {
            parseTempoRange(value(), o.tempoLowest, o.tempoHighest);
            tempoRangeGiven = true;
        } else if (a == "--freeze-at") {
            // --freeze-at and --set accumulate; any other option given twice keeps its last value.
            o.freezeAt.push_back(numberArg(a, value(), 0.0, 3600.0));
        } else if (a == "--list-params") {
            o.listParams = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw InputError("unknown option '" + a + "' (see --help)");
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            throw InputError("more than one input given: '" + o.input + "' and '" + a + "'");
        }
    }
    // These checks come after the loop, so the order of the flags does not matter; any --bpm given
    // is at least 20 and so passes the > 0 test.
    if (!o.audio.empty() && o.bpm > 0.0) {
        throw InputError("--bpm and --audio both set the tempo: give one of them");
    }
    if (o.audio.empty() && !o.beatsOut.empty()) {
        throw InputError("--beats-out writes the beats of --audio: give the music with --audio");
    }
    if (o.audio.empty() && tempoRangeGiven) {
        throw InputError("--tempo-range folds the tempo of --audio: give the music with --audio");
    }
    // Run last, once every output name is known.
    checkOutputsApart(o);
    return o;
}

const char* usageText() {
    // The limits written here, such as 10..240 for --fps, are plain text; the checks live in
    // parseOptions and its helpers, so a change to one needs the other.
    return "usage: wisptrail-render [INPUT] [-o OUTPUT] [options]\n"
           "\n"
           "Runs the Vyr FX Wisptrail effect over a clip, loading the plug-in module through\n"
           "its FFGL entry point exactly as a host does.\n"
           "\n"
           "INPUT     a folder of PNG frames, a pattern such as frames/%04d.png, a single PNG,\n"
           "          or any video file ffmpeg can decode; none: the built-in demo clip\n"
           "OUTPUT    frames/%04d.png (a PNG sequence), out.gif or out.mp4 (H.264); missing\n"
           "          folders are made\n"
           "\n"
           "  -o, --output FILE        where to write the rendered clip\n"
           "  --contact-sheet FILE.png one frame in each look, in a labelled grid\n"
           "  --sheet-at SECONDS       time of the contact-sheet frame (default: 2 s or the\n"
           "                           middle of a shorter clip)\n"
           "  --set NAME=VALUE         set a parameter (repeatable): numbers, option names\n"
           "                           (or their first letters), on/off, colours as #rrggbb\n"
           "                           or r,g,b\n"
           "  --list-params            print the module's parameters and exit\n"
           "  --size WxH               output size (default: the input's)\n"
           "  --fps N                  frames per second, 10..240 (default: the input's, or 30)\n"
           "  --duration SECONDS       render only this much (the demo clip lasts 10 s)\n"
           "  --demo-screen green|blue draw the demo figure over a green or blue screen\n"
           "  --bpm N                  send this tempo and a moving bar phase every frame\n"
           "  --audio FILE             follow the beat of this music (any file ffmpeg reads)\n"
           "                           and mux it into an MP4 output; the demo clip then lasts\n"
           "                           as long as the music\n"
           "  --beats-out FILE         with --audio: write the beats followed, one a line:\n"
           "                           time in seconds and tempo in bpm\n"
           "  --tempo-range LOW-HIGH   with --audio: fold the tempo into this range by octaves\n"
           "                           (default 90-180; HIGH >= 2 x LOW)\n"
           "  --freeze-at SECONDS      press \"Freeze Echo\" at this time (repeatable)\n"
           "  --module PATH            the plug-in module (default: next to this program, else\n"
           "                           the installed one)\n"
           "  -q, --quiet              no progress and no summary\n"
           "  -h, --help               this text\n"
           "\n"
           "Exit codes: 0 done, 1 internal failure, 2 bad input, 130 interrupted.\n";
}

}  // namespace render
