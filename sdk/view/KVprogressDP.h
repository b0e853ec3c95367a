// The busy indicator of the login view: a ring of nine grey dots that pulse
// one after the other, and below it a caption whose trailing dots count down
// (three, two, one, every 0.2 s). The ring is built with the view and stays
// invisible until shown; dismiss removes it for good, so a spinner shows its
// dots once (a later showWithTitle brings back only the caption).
//
// While the caption timer runs it holds the spinner; dismiss stops it.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

class KVprogressDP : public ui::View {
public:
    // Seconds between caption changes.
    static constexpr double kCaptionInterval = 0.2;

    static std::shared_ptr<KVprogressDP> create(const ui::Rect& frame);
    explicit KVprogressDP(const ui::Rect& frame);

    // Builds the ring (calls initLoadView).
    void setup();
    // Keeps the title, starts the pulse, adds the caption "<title>..." below
    // the ring and starts the caption timer. Showing again replaces the
    // earlier caption and timer.
    void showWithTitle(const std::string& title);
    // Starts the pulse (showLoadView).
    void show();
    // The caption timer's step: tag 0 → "<title>..." and tag 1, tag 1 →
    // "<title>.." and tag 2, tag 2 → "<title>." and tag 0; other tags nothing.
    void changeLable();
    // Stops the pulse and removes the ring, removes the caption, stops the
    // timer. A second call finds nothing left to do.
    void dismiss();
    // Builds the dot and the ring of nine copies (at rest: dots scaled to 0).
    void initLoadView();
    // Adds the pulse to the dot.
    void showLoadView();
    // Removes every animation of the dot and takes the ring off the view's
    // layer.
    void dimssLoadView();

    std::shared_ptr<ui::Label> label() const { return label_.lock(); }
    void setLabel(const std::shared_ptr<ui::Label>& label) { label_ = label; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const foundation::TimerRef& timer() const { return timer_; }
    void setTimer(foundation::TimerRef timer) { timer_ = std::move(timer); }
    ui::LayerRef dotLayer() const { return dotLayer_.lock(); }
    void setDotLayer(const ui::LayerRef& layer) { dotLayer_ = layer; }
    std::shared_ptr<ui::ReplicatorLayer> replayer() const { return replayer_.lock(); }
    void setReplayer(const std::shared_ptr<ui::ReplicatorLayer>& layer) { replayer_ = layer; }

    std::string typeName() const override { return "ProgressDP"; }

private:
    std::weak_ptr<ui::Label> label_;
    std::string title_;
    foundation::TimerRef timer_;  // the handle; the run loop holds the timer itself
    std::weak_ptr<ui::Layer> dotLayer_;
    std::weak_ptr<ui::ReplicatorLayer> replayer_;
};
