// The SDK's set-up routine: registers the SDK's storyboards and nibs under the
// names of its bundle resources (for the SDK bundle found now, see
// getBundlePath) and connects the pieces of the SDK that cannot know each
// other. The facade runs it on every use (only the first use for a bundle does
// the work); a test calls it after making its bundle.
#pragma once

void QXSDKSetUp();
