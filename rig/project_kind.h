// Which reader a project path selects: its last three characters, case-sensitive.
#pragma once

namespace vellara {

enum class ProjectKind { kPts, kPto, kNone };

// "pts" or "pto" at the very end of the path (no dot needed); kNone for anything else,
// including a null path and one shorter than three characters.
ProjectKind projectKindOf(const char* path);

}  // namespace vellara
