// Shared set-up of the UI tests: the manual clock, a fresh application state,
// the default device, empty storyboard and nib registries.
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace uitest {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().useManualClock();
        foundation::Device::current().reset();
        ui::Application::shared().resetForTesting();
        ui::Storyboard::unregisterAll();
        ui::Nib::unregisterAll();
    }
    void TearDown() override {
        // Let pending completions run while what they refer to still exists.
        foundation::RunLoop::main().advance(10);
        ui::Application::shared().resetForTesting();
        foundation::Device::current().reset();
    }
    static void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }
    // A visible key window the size of the screen.
    static std::shared_ptr<ui::Window> keyWindow() {
        auto w = ui::Window::create(ui::Screen::main().bounds());
        w->makeKeyAndVisible();
        return w;
    }
};

}  // namespace uitest
