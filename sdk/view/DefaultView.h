// The placeholder laid over an empty list: an image above the text "暂无记录",
// loaded from the nib "DefaultView" of the SDK bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class DefaultView : public ui::View {
public:
    // The text the placeholder shows.
    static constexpr const char* kText = "暂无记录";

    // The last top-level view of the nib "DefaultView" of the SDK bundle
    // (getBundlePath()), or null when the nib has no views.
    static std::shared_ptr<ui::View> defaultView();

    // Makes the nib "DefaultView" known for the bundle at `bundlePath` (done
    // once at start-up for the SDK bundle): one DefaultView of 200 × 150
    // points, an image view (tag 1) over a label with kText (tag 2).
    static void registerNib(const std::string& bundlePath);

    explicit DefaultView(const ui::Rect& frame);
    std::string typeName() const override { return "DefaultView"; }
};
