// Nibs: sets of views built in code and registered by bundle and name. Loading
// a nib builds its top-level views anew, in order, with their outlets wired,
// and calls awakeFromNib on every view built.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/ui/View.h"

namespace ui {

class Nib {
public:
    using Builder = std::function<std::vector<ViewRef>()>;

    static void registerNib(const std::string& bundlePath, const std::string& name, Builder builder);
    static void unregisterAll();

    // The top-level views of nib `name` of `bundle` (the main bundle when
    // null); empty (with a log line) when there is no such nib.
    static std::vector<ViewRef> load(const std::string& name, const std::shared_ptr<foundation::Bundle>& bundle = nullptr);
};

}  // namespace ui
