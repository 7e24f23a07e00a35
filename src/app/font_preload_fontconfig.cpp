#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

#include "app/font_preload.h"

namespace qn {
namespace {

// As the toolkit's fontconfig database answers hasFamily: the name after the configuration's substitutions
// (a family alias), then whether any installed font carries it. Each substitution runs every rule of the
// configuration, as much work as loading a font.
bool system_has(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* resolved = nullptr;
    bool found = false;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &resolved) == FcResultMatch) {
        FcPattern* query = FcPatternCreate();
        FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (query != nullptr && wanted != nullptr) {
            FcPatternAddString(query, FC_FAMILY, resolved);
            if (FcFontSet* fonts = FcFontList(nullptr, query, wanted)) {
                found = fonts->nfont > 0;
                FcFontSetDestroy(fonts);
            }
        }
        if (wanted != nullptr) FcObjectSetDestroy(wanted);
        if (query != nullptr) FcPatternDestroy(query);
    }
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

struct FontPreload::Thread {
    std::thread thread;
};

FontPreload::FontPreload(std::vector<std::string> families) {
    families_.reserve(families.size());
    for (std::string& family : families) families_.emplace_back(std::move(family), false);
    try {
        // The thread alone writes families_ until wait() has joined it.
        thread_ = std::make_unique<Thread>(Thread{std::thread([this] {
            FcInit();
            for (auto& [family, has] : families_) has = system_has(family);
        })});
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself when it needs it, and the window asks it.
        families_.clear();
    }
}

FontPreload::~FontPreload() { wait(); }

void FontPreload::wait() {
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
}

}  // namespace qn
