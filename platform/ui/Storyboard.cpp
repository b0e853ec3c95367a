/*
 * Keeps one process-wide table of scenes, initial scenes and segues, keyed by bundle path and
 * storyboard name. Registration has to come before named(), which gives a handle only for an entry
 * that exists. The handle holds just the key, so each later call searches the table again and sees
 * whatever was registered or cleared since.
 */
#include "platform/ui/Storyboard.h"

#include <filesystem>
#include <map>

#include "platform/foundation/Log.h"

namespace ui {

namespace {

struct Registered {
    std::map<std::string, Storyboard::SceneBuilder> scenes;
    std::optional<std::string> initial;
    std::map<std::pair<std::string, std::string>, Storyboard::SegueTarget> segues;
};

// Built on first use, so registering from a static initializer in another file works whatever the
// initialization order.
std::map<std::pair<std::string, std::string>, Registered>& registry() {
    static std::map<std::pair<std::string, std::string>, Registered> r;
    return r;
}

// Gives different spellings of a directory one key: "/a/./b/" becomes "/a/b". It works on the text
// alone, so symbolic links are not resolved.
std::string normalized(const std::string& path) {
    std::string p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Uses a search rather than operator[], which would create the entry and make an unknown
// storyboard seem registered. The pointer survives later registrations, because map nodes do not
// move, but not unregisterAll().
Registered* find(const std::string& bundlePath, const std::string& name) {
    auto it = registry().find({normalized(bundlePath), name});
    return it == registry().end() ? nullptr : &it->second;
}

}  // namespace

void Storyboard::registerScene(const std::string& bundlePath, const std::string& storyboardName,
                               const std::string& identifier, SceneBuilder builder) {
    // The first registration of any kind creates the storyboard's entry; a repeated identifier
    // replaces the earlier builder.
    registry()[{normalized(bundlePath), storyboardName}].scenes[identifier] = std::move(builder);
}

void Storyboard::setInitialScene(const std::string& bundlePath, const std::string& storyboardName,
                                 const std::string& identifier) {
    // The identifier is not checked here, so an unknown one shows up only as a log line and null
    // when the initial scene is instantiated.
    registry()[{normalized(bundlePath), storyboardName}].initial = identifier;
}

void Storyboard::registerSegue(const std::string& bundlePath, const std::string& storyboardName,
                               const std::string& sourceIdentifier, const std::string& segueIdentifier,
                               const std::string& destinationIdentifier, SegueKind kind) {
    // Keyed by source as well as segue, so two scenes can use the same segue identifier for
    // different destinations.
    registry()[{normalized(bundlePath), storyboardName}].segues[{sourceIdentifier, segueIdentifier}] =
        SegueTarget{destinationIdentifier, kind};
}

void Storyboard::unregisterAll() { registry().clear(); }

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name, const std::shared_ptr<foundation::Bundle>& bundle) {
    auto b = bundle ? bundle : foundation::Bundle::main();
    std::string path = b ? normalized(b->bundlePath()) : std::string();
    if (!find(path, name)) {
        foundation::systemLog("Could not find a storyboard named '" + name + "' in bundle " + path);
        return nullptr;
    }
    return std::make_shared<Storyboard>(path, name);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    auto* r = find(bundlePath_, name_);
    auto it = r ? r->scenes.find(identifier) : decltype(r->scenes.end()){};
    // r is tested first, so the placeholder iterator made for a missing entry is never compared or
    // followed.
    if (!r || it == r->scenes.end() || !it->second) {
        foundation::systemLog("Storyboard " + name_ + " has no scene with identifier '" + identifier + "'");
        return nullptr;
    }
    auto vc = it->second();
    // shared_from_this() needs a Storyboard owned by a shared_ptr, as named() makes it; otherwise
    // it throws.
    if (vc) vc->setStoryboard(shared_from_this(), identifier);
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    auto* r = find(bundlePath_, name_);
    if (!r || !r->initial) {
        foundation::systemLog("Storyboard " + name_ + " has no initial scene");
        return nullptr;
    }
    return instantiateViewController(*r->initial);
}

std::optional<Storyboard::SegueTarget> Storyboard::segue(const std::string& sourceIdentifier,
                                                         const std::string& segueIdentifier) const {
    auto* r = find(bundlePath_, name_);
    if (!r) return std::nullopt;
    auto it = r->segues.find({sourceIdentifier, segueIdentifier});
    if (it == r->segues.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui
