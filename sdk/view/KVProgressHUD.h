// The SDK's progress HUD: a view laid over a whole host view that shows, in a
// rounded bezel at its centre, an indicator view above a text label. Shown in
// a view, it stays there until it is hidden or its delayed dismissal comes.
// While shown it covers the host view and so takes its touches.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KVProgressHUD : public ui::View {
public:
    enum class Style { Light, Dark };
    // What makes an indicator view: one of the indicators below, or another.
    using IndicatorClass = ui::ViewRef (*)();

    // A HUD the size of `view`'s bounds, not yet shown.
    static std::shared_ptr<KVProgressHUD> create(const ui::View& view);
    explicit KVProgressHUD(const ui::Rect& frame);

    // The SDK bundle's check mark ("HUD_success") and cross ("HUD_error"),
    // each as an image view the size of its image.
    static ui::ViewRef successIndicator();
    static ui::ViewRef errorIndicator();

    Style style() const { return style_; }
    void setStyle(Style style);
    // The text shown below the indicator (nothing when absent or empty).
    ui::Label& label() { return *label_; }
    const ui::ViewRef& indicatorView() const { return indicator_; }
    void setIndicatorView(ui::ViewRef indicator);
    // A square bezel: as wide as it is high.
    bool isSquare() const { return square_; }
    void setSquare(bool square);
    // The rounded rectangle holding the indicator and the label.
    const ui::ViewRef& bezel() const { return bezel_; }

    // Adds the HUD on top of `view`.
    void showInView(const ui::ViewRef& view);
    // Removes the HUD from its view now.
    void hide();
    // Removes the HUD from its view `delay` seconds from now; the pending
    // dismissal does not keep the HUD alive.
    void dismissAfterDelay(double delay);

    void layoutSubviews() override;
    std::string typeName() const override { return "ProgressHUD"; }
    std::string renderAttributes() const override;

private:
    void applyStyle();

    Style style_ = Style::Light;
    bool square_ = false;
    ui::ViewRef bezel_;
    std::shared_ptr<ui::Label> label_;
    ui::ViewRef indicator_;
    foundation::TimerRef dismissal_;
};
