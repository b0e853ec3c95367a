// Storyboards: scenes built in code and registered by bundle, storyboard name
// and scene identifier, with the segues between them. A scene builder makes
// the controller and sets its view builder, which builds the view and wires
// outlets and actions when the view loads. Storyboards are looked up through
// the bundle they belong to (its directory path).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/ui/ViewController.h"

namespace ui {

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

enum class SegueKind { Show, Present };

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using SceneBuilder = std::function<std::shared_ptr<ViewController>()>;

    // ---- registration (at start, by the code that owns the scenes) ----------
    static void registerScene(const std::string& bundlePath, const std::string& storyboardName,
                              const std::string& identifier, SceneBuilder builder);
    // The usual scene: each instantiation makes a new Controller::create()
    // whose view `buildView` builds when the view loads.
    template <typename Controller>
    static void registerControllerScene(const std::string& bundlePath, const std::string& storyboardName,
                                        const std::string& identifier,
                                        std::function<ViewRef(Controller&)> buildView) {
        registerScene(bundlePath, storyboardName, identifier, [buildView = std::move(buildView)] {
            auto controller = Controller::create();
            controller->setViewBuilder(
                [buildView](ViewController& loaded) { return buildView(static_cast<Controller&>(loaded)); });
            return controller;
        });
    }
    static void setInitialScene(const std::string& bundlePath, const std::string& storyboardName,
                                const std::string& identifier);
    static void registerSegue(const std::string& bundlePath, const std::string& storyboardName,
                              const std::string& sourceIdentifier, const std::string& segueIdentifier,
                              const std::string& destinationIdentifier, SegueKind kind = SegueKind::Show);
    // Tests: forget every registration.
    static void unregisterAll();

    // The storyboard `name` of `bundle` (the main bundle when null); nothing
    // when no scene is registered for it.
    static std::shared_ptr<Storyboard> named(const std::string& name,
                                             const std::shared_ptr<foundation::Bundle>& bundle = nullptr);

    const std::string& name() const { return name_; }
    const std::string& bundlePath() const { return bundlePath_; }
    // A new controller of the scene; nothing (with a log line) for an unknown
    // identifier.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();

    struct SegueTarget {
        std::string destination;
        SegueKind kind;
    };
    std::optional<SegueTarget> segue(const std::string& sourceIdentifier, const std::string& segueIdentifier) const;

    Storyboard(std::string bundlePath, std::string name) : bundlePath_(std::move(bundlePath)), name_(std::move(name)) {}

private:
    std::string bundlePath_;
    std::string name_;
};

}  // namespace ui
