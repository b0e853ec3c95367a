// The SDK's set-up routine: each library of the SDK registers its own
// storyboards and nibs under the names of its bundle resources (for the SDK
// bundle found now, see getBundlePath), and the pieces of the SDK that cannot
// know each other are connected: the helper's pages are handed the facade's
// logout-and-log-in-again. Every facade operation runs it first; only the
// first run for a bundle does the work. A test calls it after making its
// bundle.
#pragma once

void QXSDKSetUp();
