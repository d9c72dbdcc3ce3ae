// The .pts reader: a counting pass over the image headers, then a parsing pass that fills
// the new rig's records in header order.
#include "rig/pts_reader.h"

#include <vector>

#include "rig/lens_table.h"
#include "rig/load_result.h"
#include "rig/reader_common.h"
#include "rig/rig_store.h"

namespace vellara {
namespace {

constexpr std::string_view kImageHeader = "-imgfile";
constexpr std::string_view kReferenceHeader = "-dummyimage";

// A lens value that may refer to the reference block; false when it refers to a block
// that does not exist.
bool lensValue(std::string_view line, std::string_view mark, const PtsReference& ref,
               double PtsReference::*field, double& out) {
    const TokenValue t = tokenValue(line, mark);
    if (t.backReference) {
        if (!ref.present) return false;
        out = ref.*field;
        return true;
    }
    out = t.number;  // an absent token reads as 0, like a token without a number
    return true;
}

// Format 2: the crop rectangle after the first "C", or the whole frame without one.
int32_t setCircularFrame(CameraRecord& rec, std::string_view line) {
    double left = 0, right = rec.width, top = 0, bottom = rec.height;
    const std::size_t c = line.find('C');
    if (c != std::string_view::npos) {
        const std::vector<std::string_view> values = splitAtCommas(line.substr(c + 1));
        if (values.size() < 4) return kBadImage;
        left = readNumber(values[0]);
        right = readNumber(values[1]);
        top = readNumber(values[2]);
        bottom = readNumber(values[3]);
    }
    rec.maxRadiusSq = 1.0;
    rec.centerU = (right + left) * 0.5 / rec.width;
    rec.scaleU = (right - left) * 0.5 / rec.width;
    rec.centerV = (bottom + top) * 0.5 / rec.height;
    rec.scaleV = (bottom - top) * -0.5 / rec.height;
    return kLoaded;
}

// Format 3: the unit of the image plane is half the short side.
void setFullFrame(CameraRecord& rec) {
    rec.centerU = rec.centerV = rec.scaleU = 0.5;
    rec.scaleV = rec.width * -0.5 / rec.height;
    rec.maxRadiusSq = 0.25 / (rec.scaleV * rec.scaleV) + 1.0;
    if (rec.width > rec.height) {
        rec.scaleV = -0.5;
        rec.scaleU = rec.height * 0.5 / rec.width;
        rec.angleScale = rec.width / rec.height * rec.angleScale;
        rec.maxRadiusSq = 0.25 / (rec.scaleU * rec.scaleU) + 1.0;
    }
}

}  // namespace

void parsePtsReferenceLine(PtsReference& ref, std::string_view line) {
    // Back-references are not recognised here: "=" reads as a value without a number.
    auto number = [&](std::string_view mark) {
        std::string_view rest;
        return findToken(line, mark, rest) ? readNumber(rest) : 0.0;
    };
    ref.lensA = number(" a");
    ref.lensB = number(" b");
    ref.lensC = number(" c");
    ref.shiftX = number(" d");
    ref.shiftY = number(" e");
    std::string_view fov;
    ref.hasFieldOfView = findToken(line, " v", fov);
    ref.angleScale = angleScaleFromFov(ref.hasFieldOfView ? readNumber(fov) : 0.0);
    ref.present = true;
}

int32_t parsePtsImageLine(CameraRecord& rec, const PtsReference& ref, std::string_view line) {
    // The order matters: a refused line leaves the fields before the refusal set.
    rec.yaw = radiansFromDegrees(tokenValue(line, " y").number);
    rec.pitch = radiansFromDegrees(tokenValue(line, " p").number);
    if (pitchTooLarge(rec.pitch)) return kPitchTooLarge;
    rec.roll = radiansFromDegrees(tokenValue(line, " r").number);

    if (!lensValue(line, " a", ref, &PtsReference::lensA, rec.lensA) ||
        !lensValue(line, " b", ref, &PtsReference::lensB, rec.lensB) ||
        !lensValue(line, " c", ref, &PtsReference::lensC, rec.lensC)) {
        return kBadImage;
    }
    buildLensTable(rec);
    if (!lensValue(line, " d", ref, &PtsReference::shiftX, rec.shiftX) ||
        !lensValue(line, " e", ref, &PtsReference::shiftY, rec.shiftY)) {
        return kBadImage;
    }

    const TokenValue fov = tokenValue(line, " v");
    if (!fov.found) return kBadImage;  // without a field of view the image has no scale
    if (fov.backReference) {
        // A block without a field of view gives an image that refers to it none either.
        if (!ref.present || !ref.hasFieldOfView) return kBadImage;
        rec.angleScale = ref.angleScale;
    } else {
        rec.angleScale = angleScaleFromFov(fov.number);
    }

    std::string_view rest;
    const int format = findToken(line, " f", rest) ? readInteger(rest) : 0;
    if (format == 2) return setCircularFrame(rec, line);
    if (format == 3) {
        setFullFrame(rec);
        return kLoaded;
    }
    return kBadImage;
}

int32_t readPtsProject(RigStore& rig, const char* path, int32_t count) {
    ProjectLines lines(path);
    lines.readLine();
    long long headers = 0;
    while (!lines.atEnd()) {
        if (contains(lines.line(), kImageHeader)) ++headers;
        lines.readLine();
    }
    if (headers != count) return kWrongImageCount;

    lines.rewind();
    installRig(rig, count);
    lines.readLine();
    PtsReference reference;
    int32_t filled = 0;
    while (!lines.atEnd()) {
        if (contains(lines.line(), kReferenceHeader)) {
            if (!readUntilLineStartsWith(lines, 'o')) break;
            parsePtsReferenceLine(reference, lines.line());
        }
        if (contains(lines.line(), kImageHeader)) {
            // More headers than counted can only come from a line at the end of the file.
            if (filled >= rig.cameraCount) return kBadImage;
            CameraRecord& rec = rig.cameras[filled];
            const std::vector<std::string_view> tokens = splitAtSpaces(lines.line());
            if (tokens.size() < 3) return kBadImage;
            rec.width = readNumber(tokens[1]);
            rec.height = readNumber(tokens[2]);
            if (!readUntilLineStartsWith(lines, 'o')) break;
            const int32_t result = parsePtsImageLine(rec, reference, lines.line());
            ++filled;
            if (result != kLoaded) return result;
        }
        lines.readLine();
    }
    // A header whose parameter line never came, or whose search swallowed the next header,
    // leaves records unfilled: such a rig is refused rather than prepared.
    return filled == rig.cameraCount ? kLoaded : kBadImage;
}

}  // namespace vellara
