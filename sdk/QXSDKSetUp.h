// The SDK's set-up routine: registers the SDK's storyboards and nibs under the
// names of its bundle resources (for the SDK bundle found now, see
// getBundlePath) and connects the pieces of the SDK that cannot know each
// other. Every public entry of the SDK runs it (each facade operation, and the
// host's own entry to the floating helper, KVHelper::loadToView); only the
// first run for a bundle does the work. A test calls it after making its bundle.
#pragma once

void QXSDKSetUp();
