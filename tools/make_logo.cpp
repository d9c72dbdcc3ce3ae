// Build-time tool: draws the word mark "VELLARA" as a 2182 x 562 RGBA image (light strokes,
// transparent elsewhere, so that it marks a frame without hiding it) and writes its raw
// bytes, first row = top of the letters.
//   make_logo <output .rgba>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2182;
constexpr int kHeight = 562;

struct Point { double x, y; };
struct Segment { Point a, b; };

// Letters on a unit cell (x 0 to 0.7, y 0 at the top to 1 at the baseline).
std::vector<Segment> letter(char c) {
    auto poly = [](std::initializer_list<Point> pts) {
        std::vector<Segment> s;
        for (auto it = pts.begin(); it + 1 != pts.end(); ++it) s.push_back({*it, *(it + 1)});
        return s;
    };
    auto join = [](std::vector<Segment> a, const std::vector<Segment>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    switch (c) {
    case 'V': return poly({{0, 0}, {0.35, 1}, {0.7, 0}});
    case 'E': return join(poly({{0.62, 0}, {0, 0}, {0, 1}, {0.62, 1}}), poly({{0, 0.5}, {0.5, 0.5}}));
    case 'L': return poly({{0, 0}, {0, 1}, {0.6, 1}});
    case 'A': return join(poly({{0, 1}, {0.35, 0}, {0.7, 1}}), poly({{0.13, 0.64}, {0.57, 0.64}}));
    case 'R':
        return join(poly({{0, 1}, {0, 0}, {0.42, 0}, {0.58, 0.06}, {0.64, 0.25}, {0.58, 0.44},
                          {0.42, 0.5}, {0, 0.5}}),
                    poly({{0.34, 0.5}, {0.66, 1}}));
    default: return {};
    }
}

double distanceToSegment(Point p, const Segment& s) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (s.a.x + t * dx), ey = p.y - (s.a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

std::vector<Segment> wordMark(const char* word) {
    // Cell geometry in pixels: letters 400 high and 210 wide, 290 apart, centred.
    const double height = 400, xScale = 300, advance = 290, top = 81;
    const int count = static_cast<int>(std::char_traits<char>::length(word));
    std::vector<Segment> all;
    double x = (kWidth - ((count - 1) * advance + 0.7 * xScale)) / 2;
    for (const char* c = word; *c; ++c) {
        for (auto s : letter(*c))
            all.push_back({{x + s.a.x * xScale, top + s.a.y * height},
                           {x + s.b.x * xScale, top + s.b.y * height}});
        x += advance;
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_logo <output .rgba>\n";
        return 2;
    }
    const std::vector<Segment> strokes = wordMark("VELLARA");
    const double halfStroke = 22.0;  // pixels; thin enough to stay light at 1/7 scale
    std::vector<uint8_t> image(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Point p{x + 0.5, y + 0.5};
            double d = 1e9;
            for (const auto& s : strokes) d = std::min(d, distanceToSegment(p, s));
            // One pixel of anti-aliasing at the stroke's edge.
            const double cover = std::clamp(halfStroke + 0.5 - d, 0.0, 1.0);
            if (cover <= 0) continue;
            uint8_t* px = &image[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            px[0] = px[1] = px[2] = 255;
            px[3] = static_cast<uint8_t>(std::lround(cover * 110.0));
        }
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out.good() ? 0 : 1;
}
