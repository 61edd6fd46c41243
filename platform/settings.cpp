/*
 * Turns environment variables into the device's Settings, stopping at the first value that does
 * not parse. ParseSettings reads the variables through the lookup it is given, which
 * ProcessEnvironment can supply from the real environment, so the same parsing also works on
 * another source. ReadSettings wraps the parse for a program: a failure becomes one line on
 * standard error and an empty result. The checks share one Settings object and run in order, since
 * the clock check depends on the video choice made before it.
 */
#include "platform/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/whole_number.h"

namespace mowra::platform {
namespace {

using device::PixelFormat;
using device::Settings;
using device::Video;

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

}  // namespace

// These names are also the accepted spellings of MOWRA_PIXEL_FORMAT, because ParseSettings
// compares the variable with them; changing one changes what users must write.
const char* PixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::Rgb565: return "565";
        case PixelFormat::Rgb555: return "555";
        case PixelFormat::Rgb888: return "888";
        case PixelFormat::Rgb444: return "444";
        case PixelFormat::Rgb24: return "24";
        case PixelFormat::Indexed8: return "8";
    }
    return "?";
}

// An unset variable leaves its field at the value the Settings object started with. On an error
// the half-filled object is dropped, so a caller gets either complete settings or a message.
Result<Settings> ParseSettings(const EnvLookup& rawLookup) {
    // An empty variable counts as unset.
    auto lookup = [&rawLookup](const char* name) -> std::optional<std::string> {
        auto v = rawLookup(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    Settings s;
    s.video = Video::Auto;
    auto fail = [](std::string message) { return Error{std::move(message)}; };
    // A whole number within bounds, or the setting's name before what is wrong.
    auto wholeNumber = [](const char* name, const std::string& text, int min, int max) -> Result<int> {
        Result<std::int64_t> n = ParseWholeNumber(text, min, max);
        // The number's text alone would not tell the user which variable is meant, so the name is
        // added to the failure here.
        if (!n) return WithContext(name, std::move(n).Failure());
        return static_cast<int>(*n);
    };

    if (auto v = lookup("MOWRA_VIDEO")) {
        if (*v == "sdl")
            s.video = Video::Sdl;
        else if (*v == "headless")
            s.video = Video::Headless;
        else
            return fail("MOWRA_VIDEO must be sdl or headless, not " + Quoted(*v));
    }

    if (auto v = lookup("MOWRA_SCREEN")) {
        const std::string_view text = *v;
        // "240x320" splits at index 3 into "240" and "320". With no 'x' the height becomes an
        // error at once, so a lone "240" is refused even though its width parses.
        const std::size_t x = text.find('x');
        const Result<std::int64_t> width = ParseWholeNumber(text.substr(0, x), 16, 4096);
        const Result<std::int64_t> height = x == std::string_view::npos
                                                ? Result<std::int64_t>(Error{})
                                                : ParseWholeNumber(text.substr(x + 1), 16, 4096);
        if (!width || !height)
            return fail("MOWRA_SCREEN must be WIDTHxHEIGHT with each from 16 to 4096, not " + Quoted(*v));
        s.screenWidth = static_cast<int>(*width);
        s.screenHeight = static_cast<int>(*height);
    }

    if (auto v = lookup("MOWRA_ZOOM")) {
        // The window code divides pen positions by the zoom, so the lower bound must stay above
        // zero.
        MOWRA_TRY(s.zoom, wholeNumber("MOWRA_ZOOM", *v, 1, 8));
    }

    if (auto v = lookup("MOWRA_PIXEL_FORMAT")) {
        // A new format needs an entry here as well as in PixelFormatName, and in the message
        // below.
        static constexpr PixelFormat all[] = {PixelFormat::Rgb565, PixelFormat::Rgb555, PixelFormat::Rgb888,
                                              PixelFormat::Rgb444, PixelFormat::Rgb24,  PixelFormat::Indexed8};
        bool found = false;
        for (PixelFormat f : all) {
            if (*v == PixelFormatName(f)) {
                s.pixelFormat = f;
                found = true;
            }
        }
        if (!found) return fail("MOWRA_PIXEL_FORMAT must be one of 565 555 888 444 24 8, not " + Quoted(*v));
    }

    if (auto v = lookup("MOWRA_SPEED")) {
        // strtod accepts what a user writes ("2", "0.5", "1e1"); the whole text must be a number.
        const char* begin = v->c_str();
        char* end = nullptr;
        double speed = std::strtod(begin, &end);
        // For "2x" strtod stops at the 'x', short of the end, so the text is refused; "inf" and
        // "nan" are read in full and fail the isfinite test instead.
        if (end != begin + v->size() || !std::isfinite(speed) || speed < 0.001 || speed > 10000.0)
            return fail("MOWRA_SPEED must be a number from 0.001 to 10000, not " + Quoted(*v));
        s.speed = speed;
    }

    if (auto v = lookup("MOWRA_FRAME_MS")) {
        // The "(ms)" only labels the error message; the variable looked up has the plain name.
        MOWRA_TRY(s.frameMs, wholeNumber("MOWRA_FRAME_MS (ms)", *v, 1, 1000));
    }

    if (auto v = lookup("MOWRA_CLOCK")) {
        if (*v == "frames")
            s.lockstep = true;
        else if (*v == "real")
            s.lockstep = false;
        else
            return fail("MOWRA_CLOCK must be frames or real, not " + Quoted(*v));
        // The lockstep clock needs every frame to pass through the device's
        // own message loop; a desktop window runs on the desktop's time.
        if (s.lockstep && s.video == Video::Sdl)
            return fail("MOWRA_CLOCK='frames' needs MOWRA_VIDEO=headless, not 'sdl'");
        // Video is Auto or Headless by now, so a lockstep run with MOWRA_VIDEO unset ends up
        // headless rather than choosing later.
        if (s.lockstep) s.video = Video::Headless;
    }

    if (auto v = lookup("MOWRA_NET_MAP")) {
        MOWRA_TRY(s.netMap, Winsock::ParseNetMap(*v));
    }

    if (auto v = lookup("MOWRA_CONNECT_TIMEOUT_MS")) {
        MOWRA_TRY(s.connectTimeoutMs, Winsock::ParseConnectTimeout(*v));
    }

    if (auto v = lookup("MOWRA_SCRIPT")) s.script = *v;
    if (auto v = lookup("MOWRA_FINAL_SHOT")) s.finalShot = *v;

    struct Flag {
        const char* name;
        // A pointer to member lets one loop set whichever bool the table row names, so a further
        // flag needs only a new row.
        bool Settings::*member;
    };
    static constexpr Flag flags[] = {{"MOWRA_NO_SOCKETS", &Settings::noSockets},
                                     {"MOWRA_NO_ORIENTATION", &Settings::noOrientation},
                                     {"MOWRA_NO_HOTKEYS", &Settings::noHotkeys}};
    for (const Flag& flag : flags) {
        if (auto v = lookup(flag.name)) {
            if (*v == "1")
                s.*flag.member = true;
            else if (*v == "0")
                s.*flag.member = false;
            else
                return fail(std::string(flag.name) + " must be 1 or 0, not " + Quoted(*v));
        }
    }
    return s;
}

std::optional<device::Settings> ReadSettings(const char* program, const EnvLookup& lookup) {
    Result<device::Settings> parsed = ParseSettings(lookup);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", program, parsed.Failure().message.c_str());
        return std::nullopt;
    }
    return std::move(parsed).Value();
}

// The environment is read at each call of the returned function, not when it is made. A variable
// set to nothing comes back as an empty string, which ParseSettings then treats as unset.
EnvLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace mowra::platform
