// The result codes of loading a rig, shared by the readers and the load export.
#pragma once

#include <cstdint>

namespace vellara {

enum LoadResult : int32_t {
    kLoaded = 0,             // prepared; coverages add up to at most 4.2π
    kLoadedOverlapping = 1,  // prepared; coverages add up to more than 4.2π
    kWrongImageCount = 2,    // the file describes another number of images (store unchanged)
    kPitchTooLarge = 3,      // an image's |pitch| exceeds 20° (new rig in the store, unprepared)
    kBadImage = 4,           // an image's format is not 2 or 3, or it is not fully described
    kUnknownProject = 5,     // the path ends neither in "pts" nor in "pto"
};

}  // namespace vellara
