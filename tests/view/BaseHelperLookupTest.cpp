// The walks that find the floating helper among a window's direct subviews.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/Screen.h"
#include "sdk/view/KVHelper/KVHelper.h"
#include "sdk/view/KVHelper/KVHelperLookup.h"
#include "tests/ui/UiFixture.h"

namespace {

// Adds nothing to its base; a walk that compared exact types would miss it.
class DerivedHelper : public KVHelper {};

// Names the function that run() calls. The two "First" walks end at the first direct helper, even
// if its flag already has the wanted value.
enum class Walk { HideFirst, ShowFirst, ShowEvery };

// One direct subview of the window: 'H' a helper, 'D' a helper of a subclass,
// 'V' a plain view, 'N' a plain view holding a helper; upper case visible,
// lower case hidden. The nested helper of 'N'/'n' starts with the same flag.
struct Case {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string before;
    Walk walk;
    // Uses the letters of "before" in the same order; only their case may differ.
    std::string after;
};

// googletest finds this by argument lookup, so it must stay in the namespace of Case. Failures
// then print the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BaseHelperLookupTest : public uitest::UiTest, public testing::WithParamInterface<Case> {
protected:
    // Turns a layout into subviews in the same order, so the view at index i belongs to letter i;
    // flags() relies on that.
    static std::vector<ui::ViewRef> build(ui::Window& window, const std::string& layout) {
        std::vector<ui::ViewRef> views;
        for (char c : layout) {
            ui::ViewRef view;
            // The cast matters because the cctype functions are undefined for negative char
            // values.
            switch (std::toupper(static_cast<unsigned char>(c))) {
                case 'H': view = std::make_shared<KVHelper>(ui::Rect(300, 80, 60, 60)); break;
                case 'D': view = std::make_shared<DerivedHelper>(); break;
                case 'N':
                    view = ui::View::create(ui::Rect(0, 0, 200, 200));
                    view->addSubview(std::make_shared<KVHelper>(ui::Rect(10, 10, 60, 60)));
                    break;
                default: view = ui::View::create(); break;
            }
            bool hidden = std::islower(static_cast<unsigned char>(c));
            view->setHidden(hidden);
            // Gives the nested helper the flag of its holder, so that any later difference comes
            // from a walk.
            if (!view->subviews().empty()) view->subviews().front()->setHidden(hidden);
            window.addSubview(view);
            views.push_back(view);
        }
        return views;
    }
    // Writes the present state in the notation of a layout: the letter comes from the layout, its
    // case from the view. For "VHH" with the first helper hidden by now, the result is "VhH".
    static std::string flags(const std::vector<ui::ViewRef>& views, const std::string& layout) {
        std::string out;
        for (std::size_t i = 0; i < views.size(); ++i) {
            // For 'N' the nested helper's flag tells whether a walk reached it.
            const auto& v = views[i]->subviews().empty() ? views[i] : views[i]->subviews().front();
            // Drops the case the letter had at the start, or an old lower case would pass for
            // hidden.
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(layout[i])));
            out += v->isHidden() ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
        }
        return out;
    }
    static void run(Walk walk, const std::shared_ptr<ui::Window>& window) {
        switch (walk) {
            case Walk::HideFirst: hideFirstHelper(window); break;
            case Walk::ShowFirst: showFirstHelper(window); break;
            case Walk::ShowEvery: showEveryHelper(window); break;
        }
    }
};

TEST_P(BaseHelperLookupTest, WalksTheKeyWindowsDirectSubviews) {
    const Case& c = GetParam();
    auto window = keyWindow();
    auto views = build(*window, c.before);
    // Taken before the walk, as the views are shared and would show any move afterwards.
    std::vector<ui::Rect> frames;
    for (const auto& v : views) frames.push_back(v->frame());

    run(c.walk, ui::Application::shared().keyWindow());

    EXPECT_EQ(flags(views, c.before), c.after);
    // Nothing moves or leaves the window.
    ASSERT_EQ(window->subviews(), views);
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->frame(), frames[i]);
}

// The rows cover no helper, several helpers, a subclass and a nested helper for the walks. In "hH"
// HideFirst changes nothing, since the first helper ends the walk although it is already hidden.
// In "NH" the nested helper is passed over and the walk goes on to the direct one, giving "Nh".
INSTANTIATE_TEST_SUITE_P(
    Walks, BaseHelperLookupTest,
    testing::Values(Case{"HideNoHelper", "VvV", Walk::HideFirst, "VvV"},
                    Case{"ShowFirstNoHelper", "vVv", Walk::ShowFirst, "vVv"},
                    Case{"ShowEveryNoHelper", "vVv", Walk::ShowEvery, "vVv"},
                    Case{"HideOnlyTheFirstOfTwo", "VHH", Walk::HideFirst, "VhH"},
                    Case{"HideStopsAtAnAlreadyHiddenFirst", "hH", Walk::HideFirst, "hH"},
                    Case{"HideFindsASubclass", "VDH", Walk::HideFirst, "VdH"},
                    Case{"ShowOnlyTheFirstOfTwo", "vhh", Walk::ShowFirst, "vHh"},
                    Case{"ShowStopsAtAnAlreadyVisibleFirst", "Hh", Walk::ShowFirst, "Hh"},
                    Case{"ShowEveryShowsAll", "hvdh", Walk::ShowEvery, "HvDH"},
                    Case{"NestedHelperIsNotHidden", "NH", Walk::HideFirst, "Nh"},
                    Case{"NestedHelperAloneIsNotHidden", "VN", Walk::HideFirst, "VN"},
                    Case{"NestedHelperIsNotShown", "nh", Walk::ShowFirst, "nH"},
                    Case{"NestedHelperIsNotShownByEvery", "nh", Walk::ShowEvery, "nH"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Needs no parameters, so it stands apart from the table-driven fixture.
class BaseHelperLookupWindowsTest : public uitest::UiTest {};

// Only the given window is walked: a helper of another window stays as it is.
TEST_F(BaseHelperLookupWindowsTest, OtherWindowsAreLeftAlone) {
    // Made key before keyWindow() is called, so that the fixture's window takes over as the key
    // window and this one is left as the bystander.
    auto other = ui::Window::create(ui::Screen::main().bounds());
    other->makeKeyAndVisible();
    auto otherHelper = std::make_shared<KVHelper>();
    other->addSubview(otherHelper);
    auto key = keyWindow();
    auto keyHelper = std::make_shared<KVHelper>();
    key->addSubview(keyHelper);

    hideFirstHelper(ui::Application::shared().keyWindow());
    EXPECT_TRUE(keyHelper->isHidden());
    EXPECT_FALSE(otherHelper->isHidden());

    // Hidden by hand, as a walk that strayed into this window could not be noticed on a helper
    // that is already visible.
    otherHelper->setHidden(true);
    showEveryHelper(ui::Application::shared().keyWindow());
    // Was hidden by the first walk, so being visible again shows that the second one did run.
    EXPECT_FALSE(keyHelper->isHidden());
    EXPECT_TRUE(otherHelper->isHidden());
}

TEST_F(BaseHelperLookupWindowsTest, NoWindowChangesNothing) {
    hideFirstHelper(nullptr);
    showFirstHelper(nullptr);
    showEveryHelper(nullptr);
    // Holds here because the fixture's window has not been asked for yet.
    EXPECT_FALSE(ui::Application::shared().keyWindow());
    auto window = keyWindow();
    auto helper = std::make_shared<KVHelper>();
    window->addSubview(helper);
    // The window keeps its helper but is no longer key, so the next walk is given a null window
    // and must leave the helper visible.
    window->resignKeyWindow();
    hideFirstHelper(ui::Application::shared().keyWindow());
    EXPECT_FALSE(helper->isHidden());
}

}  // namespace
