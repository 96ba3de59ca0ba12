#pragma once

#include <QString>

#include <optional>

// How the command line asks the viewer to start.
struct StartOptions {
    bool fresh = false;          // ignore the saved session (and keep it until the first change)
    std::optional<qint64> page;  // open this page in the front window
    QString entry;               // open the first entry the find bar would match for this text
};
