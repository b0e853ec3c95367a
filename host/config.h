// The first-run flag store: one persisted value, the user-defaults BOOL
// "firstInstall", absent or NO until the first-run guide has been finished.
#pragma once

#include <memory>

class config {
public:
    // The one instance, made once (safe from any thread); it lives until the
    // process ends.
    static std::shared_ptr<config> shareInstance();

    // YES while "firstInstall" is not YES.
    bool isFirstINstall() const;
    // Stores the value under "firstInstall" and writes the user defaults at once.
    void setFirstINstall(bool value);
};
