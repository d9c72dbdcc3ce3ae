// The .pto reader: counting pass over the "i" lines, parsing pass, then the centring pass,
// which runs only when every line was accepted.
#include "rig/pto_reader.h"

#include "rig/lens_table.h"
#include "rig/load_result.h"
#include "rig/reader_common.h"
#include "rig/rig_store.h"

namespace vellara {
namespace {

bool isImageLine(std::string_view line) { return !line.empty() && line.front() == 'i'; }

// A value that may name an earlier image ("=j"); false for any other index, whose record
// is not read yet or does not exist.
bool referableValue(const CameraRecord* rig, int32_t index, std::string_view line,
                    std::string_view mark, double CameraRecord::*field, double& out) {
    const TokenValue t = tokenValue(line, mark);
    if (!t.backReference) {
        out = t.number;  // an absent token reads as 0, like a token without a number
        return true;
    }
    const int j = readInteger(t.rest.substr(1));
    if (j < 0 || j >= index) return false;
    out = rig[j].*field;
    return true;
}

}  // namespace

int32_t parsePtoImageLine(CameraRecord* rig, int32_t index, std::string_view line) {
    CameraRecord& rec = rig[index];
    const TokenValue w = tokenValue(line, " w");
    const TokenValue h = tokenValue(line, " h");
    if (!w.found || !h.found) return kBadImage;
    rec.width = w.number;
    rec.height = h.number;
    rec.yaw = radiansFromDegrees(tokenValue(line, " y").number);
    rec.pitch = radiansFromDegrees(tokenValue(line, " p").number);
    if (pitchTooLarge(rec.pitch)) return kPitchTooLarge;
    rec.roll = radiansFromDegrees(tokenValue(line, " r").number);

    if (!referableValue(rig, index, line, " a", &CameraRecord::lensA, rec.lensA) ||
        !referableValue(rig, index, line, " b", &CameraRecord::lensB, rec.lensB) ||
        !referableValue(rig, index, line, " c", &CameraRecord::lensC, rec.lensC)) {
        return kBadImage;
    }
    buildLensTable(rec);
    if (!referableValue(rig, index, line, " d", &CameraRecord::shiftX, rec.shiftX) ||
        !referableValue(rig, index, line, " e", &CameraRecord::shiftY, rec.shiftY)) {
        return kBadImage;
    }

    const TokenValue fov = tokenValue(line, " v");
    if (!fov.found) return kBadImage;  // without a field of view the image has no scale
    if (fov.backReference) {
        // The earlier image's own converted value, before its aspect is applied.
        if (!referableValue(rig, index, line, " v", &CameraRecord::angleScale, rec.angleScale)) {
            return kBadImage;
        }
    } else {
        rec.angleScale = angleScaleFromFov(fov.number);
    }

    std::string_view rest;
    const int format = findToken(line, " f", rest) ? readInteger(rest) : 0;
    return format == 2 || format == 3 ? kLoaded : kBadImage;
}

void centrePtoImage(CameraRecord& rec) {
    rec.centerU = rec.centerV = rec.scaleU = 0.5;
    rec.scaleV = rec.width * -0.5 / rec.height;
    rec.maxRadiusSq = 0.25 / (rec.scaleV * rec.scaleV) + 1.0;
    if (rec.width > rec.height) {
        rec.scaleU = rec.height * 0.5 / rec.width;
        rec.scaleV = -0.5;
        rec.angleScale = rec.width / rec.height * rec.angleScale;
        rec.maxRadiusSq = 0.25 / (rec.scaleU * rec.scaleU) + 1.0;
    }
}

int32_t readPtoProject(RigStore& rig, const char* path, int32_t count) {
    ProjectLines lines(path);
    lines.readLine();
    long long images = 0;
    while (!lines.atEnd()) {
        if (isImageLine(lines.line())) ++images;
        lines.readLine();
    }
    if (images != count) return kWrongImageCount;

    lines.rewind();
    installRig(rig, count);
    lines.readLine();
    int32_t filled = 0;
    while (!lines.atEnd()) {
        if (isImageLine(lines.line())) {
            if (filled >= rig.cameraCount) return kBadImage;  // the file changed under us
            const int32_t result = parsePtoImageLine(rig.cameras, filled, lines.line());
            ++filled;
            if (result != kLoaded) return result;
        }
        lines.readLine();
    }
    if (filled != rig.cameraCount) return kBadImage;
    for (int32_t i = 0; i < rig.cameraCount; ++i) centrePtoImage(rig.cameras[i]);
    return kLoaded;
}

}  // namespace vellara
