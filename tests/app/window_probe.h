#pragma once

// What the real-window tests share: the window's fixed places and colours, and readings of screenshots and of
// the recorder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "x_session.h"
#include "xi_recorder.h"

namespace qn::test {

inline constexpr char TITLE[] = "Quarnello NEON";
inline constexpr char ACCENT[] = "#002385";
inline constexpr char ALERT[] = "#FF0044";
inline constexpr int SIDEBAR_WIDTH = 220;
// Inside the navigation buttons, right of their texts (and of the focus underline of the text).
inline constexpr int NAV_SAMPLE_X = 185;
// Far from the window, which opens at the top left without a window manager: clicks land on the root window.
inline constexpr int IDLE_POINTER_X = 1200;
inline constexpr int IDLE_POINTER_Y = 980;

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

inline int count(const std::vector<XiRecord>& records, XiRecord::Type type, unsigned detail) {
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [&](const XiRecord& r) { return r.type == type && r.detail == detail; }));
}

struct Point {
    int x = 0;
    int y = 0;
};

// The top left corner of the first `width` x `height` block filled with `color` right of `from_x`: a filled
// button, as opposed to a border, which is only a few pixels thick.
inline std::optional<Point> filled_block(const Screenshot& shot, std::uint32_t color, int from_x, int width,
                                         int height) {
    for (int y = 0; y + height <= shot.height; ++y) {
        for (int x = from_x; x + width <= shot.width; ++x) {
            bool filled = true;
            for (int dy = 0; dy < height && filled; ++dy) {
                for (int dx = 0; dx < width && filled; ++dx) {
                    filled = shot.at(x + dx, y + dy) == color;
                }
            }
            if (filled) {
                return Point{x, y};
            }
        }
    }
    return std::nullopt;
}

}  // namespace qn::test
