// The application's home directory: Library/, Library/Preferences,
// Library/Caches and Documents/ under one folder chosen at start, so that runs
// and tests never share state by accident. Folders are created on demand.
#pragma once

#include <string>

namespace foundation {

class HomeDirectory {
public:
    // Choose the home directory (at start, or in each test's set-up). Not
    // created until something asks for it.
    static void setPath(const std::string& dir);
    // The home directory, created when missing. Never chosen: "qxportal/home"
    // under $XDG_DATA_HOME, else "/tmp/qxportal-home-<uid>".
    static std::string path();

    // Each created when missing.
    static std::string libraryPath();      // <home>/Library
    static std::string preferencesPath();  // <home>/Library/Preferences
    static std::string cachesPath();       // <home>/Library/Caches
    static std::string documentsPath();    // <home>/Documents

    // <home>/<relative>, with its folder (not the last component) created.
    static std::string pathFor(const std::string& relative);
};

}  // namespace foundation
