/*
 * Types into text fields through simulated input and checks focus, text and the questions put to
 * the delegate. A field must be first responder before typing reaches it; each character is then
 * offered to the delegate, which may refuse it. The fixture gives the delegate to the name field
 * only, so the password field shows the behaviour without one.
 */
#include "platform/ui/Input.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/TextField.h"
#include "UiFixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

struct FieldDelegate : TextFieldDelegate {
    std::optional<bool> textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    // Records the question before answering, so refused text is in changes as well. A newline
    // gives up focus and is refused, which keeps it out of the text; "x" is the one other string
    // turned down.
    std::optional<bool> textFieldShouldChangeCharacters(TextField& f, TextRange range, const std::string& s) override {
        changes.push_back(s);
        ranges.push_back(range);
        if (s == "\n") {
            f.resignFirstResponder();
            return false;
        }
        return s != "x";
    }
    std::optional<bool> textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
    // No value means the delegate has no opinion, and the field may then begin editing; only false
    // stops it.
    std::optional<bool> allowBegin = std::nullopt;
    std::vector<std::string> changes;
    std::vector<TextRange> ranges;
    int returns = 0;
};

class Fields : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = keyWindow();
        name = TextField::create(Rect(20, 100, 200, 30));
        password = TextField::create(Rect(20, 150, 200, 30));
        window->addSubview(name);
        window->addSubview(password);
        delegate = std::make_shared<FieldDelegate>();
        name->setDelegate(delegate);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> name, password;
    std::shared_ptr<FieldDelegate> delegate;
};

}  // namespace

TEST_F(Fields, TypingAsksTheDelegateAboutEveryCharacter) {
    Input::tap(name);
    EXPECT_TRUE(name->isFirstResponder());
    // Five characters are offered and "x" is dropped. When the emoji arrives the text is "a 中",
    // three units long, so its range is {3, 0}; it takes two units itself, giving 5 in all.
    EXPECT_TRUE(Input::type("a x中😀"));
    EXPECT_EQ(name->text(), "a 中😀");
    EXPECT_EQ(delegate->changes, (std::vector<std::string>{"a", " ", "x", "中", "😀"}));
    // Ranges count UTF-16 units at the end of the text.
    EXPECT_EQ(delegate->ranges.back(), (TextRange{3, 0}));
    EXPECT_EQ(utf16Length("a 中😀"), 5u);
}

TEST_F(Fields, ReturnKeyReachesTheDelegateAndInsertsNothing) {
    Input::tap(name);
    Input::type("ab");
    // One key press asks both textFieldShouldReturn and the character question with a newline, and
    // the latter resigns the field. With no first responder left, the second press returns false.
    EXPECT_TRUE(Input::pressReturn());
    EXPECT_EQ(delegate->changes.back(), "\n");
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_EQ(name->text(), "ab");
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_FALSE(Input::pressReturn());  // nobody has the keyboard
    EXPECT_FALSE(Input::type("c"));
}

TEST_F(Fields, FirstResponderMovesAndEndEditingResigns) {
    EXPECT_TRUE(name->becomeFirstResponder());
    // There is one first responder at a time, so the password field takes the focus from the name
    // field.
    EXPECT_TRUE(password->becomeFirstResponder());
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_EQ(Application::shared().firstResponder(), password);
    Input::type("secret");
    EXPECT_EQ(password->text(), "secret");  // no delegate: everything goes in
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_FALSE(password->isFirstResponder());

    delegate->allowBegin = false;
    EXPECT_FALSE(name->becomeFirstResponder());
    name->setEnabled(false);
    // The delegate's refusal is lifted first, so that the disabled state alone accounts for the
    // second failure.
    delegate->allowBegin = std::nullopt;
    EXPECT_FALSE(name->becomeFirstResponder());
}

TEST_F(Fields, TapFocusesButATouchLiftedFarAwayDoesNot) {
    // The touch starts inside the name field, which spans 20 to 220 across and 100 to 130 down,
    // and ends well outside it.
    Input::drag({{30, 110}, {300, 600}});
    EXPECT_FALSE(name->isFirstResponder());
    Input::tap(name);
    EXPECT_TRUE(name->isFirstResponder());
    Input::tap(password);
    EXPECT_TRUE(password->isFirstResponder());
}

TEST_F(Fields, RemovingTheFieldResignsIt) {
    password->becomeFirstResponder();
    password->removeFromSuperview();
    EXPECT_FALSE(Application::shared().firstResponder());
}

TEST_F(Fields, RenderingShowsPlaceholderTextAndSecureDots) {
    name->setPlaceholder("输入用户名");
    password->setSecureTextEntry(true);
    password->setText("abc");
    // Clearing with nullopt reads back as an empty string, not as a missing value.
    password->setText(std::nullopt);
    EXPECT_EQ(password->text(), "");
    password->setText("abc");
    std::string screen = ScreenRenderer::render();
    EXPECT_NE(screen.find("TextField 20,100,200,30 placeholder=\"输入用户名\""), std::string::npos) << screen;
    // The rendered text shows one dot for each of the three characters, never the characters
    // themselves.
    EXPECT_NE(screen.find("TextField 20,150,200,30 \"•••\""), std::string::npos) << screen;
}
