// A running maximum keeps the table monotone where the polynomial turns back down, so the
// inverse search always finds exactly one crossing.
#include "rig/lens_table.h"

namespace vellara {

void buildLensTable(double* table, double a, double b, double c) {
    const double d = 1.0 - a - b - c;
    table[0] = 0.0;
    for (int k = 1; k < kLensTableSize; ++k) {
        const double r = k / kLensTableStep;
        const double R = (((a * r + b) * r + c) * r + d) * r;
        // A NaN R fails the comparison and repeats the previous entry.
        table[k] = R > table[k - 1] ? R : table[k - 1];
    }
}

void buildLensTable(CameraRecord& record) {
    buildLensTable(record.lensTable, record.lensA, record.lensB, record.lensC);
}

double lensAngleForRadius(const double* table, double x) {
    // "not above 0" rather than "<= 0" so that a NaN radius gives 0 too: it would
    // otherwise stop the scan at entry 0 and interpolate from before the table.
    if (!(x > 0.0)) return 0.0;
    const int last = kLensTableSize - 1;
    if (x > table[last]) {
        if (table[last] <= 0.0) return 0.0;
        x = table[last];
    }
    int i = 0;
    while (i < last && table[i] < x) ++i;
    // entry 0 is 0 < x, so the crossing index is at least 1
    return ((x - table[i - 1]) / (table[i] - table[i - 1]) + (i - 1)) / kLensTableStep;
}

double lensAngleForRadius(const CameraRecord& record, double x) {
    return lensAngleForRadius(record.lensTable, x);
}

}  // namespace vellara
