#include "app/font_preload.h"

namespace qn {

struct FontPreload::Thread {};

// The toolkit answers for the families here. NOLINTNEXTLINE(performance-unnecessary-value-param)
FontPreload::FontPreload(std::vector<std::string> /*families*/) {}
FontPreload::~FontPreload() = default;
void FontPreload::wait() {}

}  // namespace qn
