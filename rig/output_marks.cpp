// The process-wide marks setting.
#include "rig/output_marks.h"

namespace vellara {

OutputMarks& outputMarks() {
    static OutputMarks marks;
    return marks;
}

}  // namespace vellara
