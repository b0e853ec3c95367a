// The floating helper's view class. The SDK's screens find the helper by this
// class among a window's direct subviews (KVHelperLookup.h) to hide it while
// they are open and show it again when they close.
//
// Only the class identity is here so far: the helper itself (its placement,
// ring menu, button and animations) is still to be built, by extending this
// class.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class KVHelper : public ui::View {
public:
    explicit KVHelper(const ui::Rect& frame = {});

    std::string typeName() const override;
};
