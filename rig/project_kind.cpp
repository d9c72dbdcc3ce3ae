// Only the three letters are compared: "rigpts" reads as .pts, "rig.PTS" as nothing.
#include "rig/project_kind.h"

#include <cstring>

namespace vellara {

ProjectKind projectKindOf(const char* path) {
    if (path == nullptr) return ProjectKind::kNone;
    const std::size_t length = std::strlen(path);
    if (length < 3) return ProjectKind::kNone;  // never look before the string's start
    const char* end = path + length - 3;
    if (std::strcmp(end, "pts") == 0) return ProjectKind::kPts;
    if (std::strcmp(end, "pto") == 0) return ProjectKind::kPto;
    return ProjectKind::kNone;
}

}  // namespace vellara
