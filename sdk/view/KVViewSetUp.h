// The view layer's set-up: registers the layer's own storyboard scenes and
// nibs under the names of the SDK bundle's resources (for the SDK bundle
// found now, see getBundlePath): the storyboard "UserShow" (the login panel,
// the helper's pages), the floating helper's nib and the empty-list
// placeholder's nib. Only the first run for a bundle does the work.
//
// The SDK's set-up routine (QXSDKSetUp.h) runs it among its own steps; the
// floating helper's own entry (KVHelper::loadToView) runs it too, so that a
// host may float the helper before it calls anything else of the SDK.
#pragma once

void KVViewSetUp();
