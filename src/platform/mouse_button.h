#pragma once

namespace qn {

enum class MouseButton { left, right, middle };

}  // namespace qn
