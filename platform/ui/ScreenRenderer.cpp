/*
 * Turns the visible windows and the alerts into indented text. render() settles the layout, then
 * sends each window through renderInto, which walks the view tree depth first, takes the text of
 * each view from renderLine and adds the indent and line end. Alerts come last, and nothing is
 * kept between calls.
 */
#include "platform/ui/ScreenRenderer.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

void renderInto(std::string& out, const View& view, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += ScreenRenderer::renderLine(view);
    // Tested before alpha, so a view that is both hidden and transparent ends in "hidden" alone.
    if (view.isHidden()) {
        out += " hidden\n";
        return;
    }
    if (view.alpha() < 0.01) {
        out += " alpha=0\n";
        return;
    }
    out += "\n";
    // A view can keep its subviews out of the text; its own line is already written.
    if (!view.rendersSubviews()) return;
    for (const auto& v : view.subviews()) renderInto(out, *v, depth + 1);
}

}  // namespace

std::string ScreenRenderer::renderLine(const View& view) {
    std::string out = view.typeName() + " " + describe(view.frame()) + view.renderAttributes();
    if (view.tag() != 0) out += " tag=" + std::to_string(view.tag());
    // Alpha below 0.01 is left to renderInto, which writes alpha=0 itself.
    if (view.alpha() != 1 && view.alpha() >= 0.01) out += " alpha=" + formatNumber(view.alpha());
    if (auto bg = view.backgroundColor()) out += " bg=" + bg->description();
    if (!view.transform().nearlyEquals(AffineTransform::identity())) out += " transform=" + describe(view.transform());
    return out;
}

std::string ScreenRenderer::renderAlert(const AlertView& alert) {
    std::string out = "alert";
    if (alert.tag() != 0) out += " tag=" + std::to_string(alert.tag());
    if (alert.title()) out += " " + quoteForRendering(*alert.title());
    if (alert.message()) out += " " + quoteForRendering(*alert.message());
    for (int i = 0; i < alert.numberOfButtons(); ++i) out += " [" + *alert.buttonTitleAtIndex(i) + "]";
    return out;
}

std::string ScreenRenderer::renderView(const View& view, int depth) {
    std::string out;
    renderInto(out, view, depth);
    return out;
}

std::string ScreenRenderer::render() { return render({}); }

std::string ScreenRenderer::render(const std::function<std::string(const AlertView&)>& alertNote) {
    auto& app = Application::shared();
    // Must come before any frame is read, since layout can move views and make a table load its
    // cells.
    app.layoutIfNeeded();
    Rect screen = Screen::main().bounds();
    std::string out = "screen " + describe(screen.size) + (isLandscape(app.statusBarOrientation()) ? " landscape" : " portrait") + "\n";
    for (const auto& w : app.visibleWindows()) renderInto(out, *w, 0);
    // An empty function must not be called, and render() without arguments passes one.
    for (const auto& alert : app.alerts()) out += renderAlert(*alert) + (alertNote ? alertNote(*alert) : "") + "\n";
    return out;
}

}  // namespace ui
