// Short feedback toasts: a dark, square progress HUD in the key window with a
// check mark or a cross above the text, gone 1.5 s after it appeared; and a
// plain notice through the shared self-closing alert. Every toast is a new
// HUD, so several may be on screen at once.
#pragma once

#include <optional>
#include <string>

#include "sdk/view/KVProgressHUD.h"

class KavHUD {
public:
    // Seconds a toast stays on screen.
    static constexpr double kToastSeconds = 1.5;

    static void showSuccessWithStr(const std::optional<std::string>& text);
    static void showErrorWithStr(const std::optional<std::string>& text);
    // Shows the text as the shared notice (no buttons, closes after 1.0 s).
    static void showmessage(const std::optional<std::string>& text);
    // Shows a toast in the key window with a new view of the indicator class;
    // without a key window nothing is shown.
    static void setHUDViewClass(KVProgressHUD::IndicatorClass indicator, const std::optional<std::string>& message);
};
