#include "app/font_preload.h"

namespace qn {

struct FontPreload::Thread {};

FontPreload::FontPreload() = default;
FontPreload::~FontPreload() = default;
void FontPreload::wait() {}

}  // namespace qn
