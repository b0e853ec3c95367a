// The application's home directory: Library/, Library/Preferences,
// Library/Caches and Documents/ under one folder chosen at start, so that runs
// and tests never share state by accident. Folders are created on demand.
#pragma once

#include <optional>
#include <string>

namespace foundation {

class HomeDirectory {
public:
    // Choose the home directory (at start, or in each test's set-up). Not
    // created until something asks for it.
    static void setPath(const std::string& dir);
    // The home directory, created when missing. Never chosen: defaultPath().
    static std::string path();
    // The user's data folder for the application: "qxportal/home" under
    // $XDG_DATA_HOME (when it is an absolute path), else under
    // $HOME/.local/share (HOME from the environment, else the user database).
    // Empty when neither names a folder.
    static std::string defaultPath();

    // Why the home directory cannot hold the player's private data, or
    // nothing when it can: it must be a folder of this user that nobody else
    // can write to (a folder that another user prepared could hand this one
    // planted settings, or read what is written there). Creates the folder
    // (mode 0700) when it is missing. The start checks it once.
    static std::optional<std::string> unsafeReason();

    // Each created when missing.
    static std::string libraryPath();      // <home>/Library
    static std::string preferencesPath();  // <home>/Library/Preferences
    static std::string cachesPath();       // <home>/Library/Caches
    static std::string documentsPath();    // <home>/Documents

    // <home>/<relative>, with its folder (not the last component) created.
    static std::string pathFor(const std::string& relative);
};

}  // namespace foundation
