/*
 * Keeps builders in one process-wide map under bundle path and name; load finds a builder, runs it
 * and wakes the view trees it returns.
 */
#include "platform/ui/Nib.h"

#include <filesystem>
#include <map>

#include "platform/foundation/Log.h"

namespace ui {

namespace {

std::map<std::pair<std::string, std::string>, Nib::Builder>& registry() {
    // Created on first use, so registration also works during static initialisation.
    static std::map<std::pair<std::string, std::string>, Nib::Builder> r;
    return r;
}

std::string normalized(const std::string& path) {
    // Makes spellings match: "/a/./b/" becomes "/a/b". This is textual only, so symbolic links are
    // not resolved.
    std::string p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void awake(View& view) {
    // Children wake before their parent, so a parent's awakeFromNib finds its subviews already
    // awake.
    for (const auto& v : view.subviews()) awake(*v);
    view.awakeFromNib();
}

}  // namespace

void Nib::registerNib(const std::string& bundlePath, const std::string& name, Builder builder) {
    registry()[{normalized(bundlePath), name}] = std::move(builder);
}

void Nib::unregisterAll() { registry().clear(); }

std::vector<ViewRef> Nib::load(const std::string& name, const std::shared_ptr<foundation::Bundle>& bundle) {
    auto b = bundle ? bundle : foundation::Bundle::main();
    std::string path = b ? normalized(b->bundlePath()) : std::string();
    auto it = registry().find({path, name});
    if (it == registry().end() || !it->second) {
        foundation::systemLog("Could not load the nib named '" + name + "' in bundle " + path);
        return {};
    }
    auto views = it->second();
    // Null entries are skipped here but stay in the returned list, keeping positions unchanged.
    for (auto& v : views)
        if (v) awake(*v);
    return views;
}

}  // namespace ui
