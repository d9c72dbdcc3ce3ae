// Which of the library's own marks the output carries: the logo grid, and the rows at
// 63°-72° above and below the horizon that the lookup textures hold as the word 0. Both on
// unless a host switches them off; passed to whatever makes textures, maps and frames.
#pragma once

namespace vellara {

struct OutputMarks {
    bool logo = true;
    bool bands = true;
};

}  // namespace vellara
