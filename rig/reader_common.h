// Pieces the two project readers share: token values with back-references, degree
// conversion, and the search for a header's parameter line.
#pragma once

#include <string_view>

#include "rig/camera_record.h"
#include "rig/project_lines.h"
#include "rig/project_text.h"

namespace vellara {

// What follows a token such as " y": nothing (token absent), a back-reference ("=..."),
// or a number (0 when no number starts there).
struct TokenValue {
    bool found = false;
    bool backReference = false;
    double number = 0;
    std::string_view rest;  // the text right after the token
};

inline TokenValue tokenValue(std::string_view line, std::string_view mark) {
    TokenValue t;
    if (!findToken(line, mark, t.rest)) return t;
    t.found = true;
    if (!t.rest.empty() && t.rest.front() == '=') {
        t.backReference = true;
        return t;
    }
    t.number = readNumber(t.rest);
    return t;
}

// Degrees to radians as the project files are read: multiplied by π first, then divided.
inline double radiansFromDegrees(double degrees) { return degrees * pi / 180.0; }

// |pitch| beyond 20° refuses the image; exactly 20° is accepted.
inline bool pitchTooLarge(double pitch) {
    const double limit = 20.0 * pi / 180.0;
    return pitch > limit || -pitch > limit;
}

// The horizontal field of view in degrees as `angleScale`: half of it maps to 1.
inline double angleScaleFromFov(double degrees) { return 360.0 / (degrees * pi); }

// Reads lines until one begins with `first` (at least one line is read). A line read at
// the end of the file still counts; false when the file ends without such a line.
inline bool readUntilLineStartsWith(ProjectLines& lines, char first) {
    for (;;) {
        const bool wasAtEnd = lines.atEnd();
        lines.readLine();
        if (!lines.line().empty() && lines.line().front() == first) return true;
        if (wasAtEnd || lines.atEnd()) return false;
    }
}

inline bool contains(std::string_view line, std::string_view mark) {
    return line.find(mark) != std::string_view::npos;
}

}  // namespace vellara
