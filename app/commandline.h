#pragma once

#include "app/core/startoptions.h"

#include <QString>
#include <QStringList>

// The viewer's command line: kandrelo [--help | --version] [--fresh]
// [--page N | --entry TEXT] [ATLAS]. ATLAS is
// an atlas folder or the catalogue in it (its name in any case); without it
// the atlas is read from the working directory.
struct CommandLine {
    enum class Action { Open, Help, Version, Wrong };
    Action action = Action::Open;
    QString atlas; // as given; empty for the working directory
    QString text;  // what Help, Version and Wrong print, ending in a line break
    StartOptions start; // --fresh, --page and --entry
};

// Reads the arguments, the program's name first. It needs no application
// object, so that --help and --version work without a display.
CommandLine ParseCommandLine(const QStringList& arguments);

// Prints the text of a command line that opens no window (help and version on
// standard output, a wrong one on standard error) and returns the exit status.
int FinishCommandLine(const CommandLine& commandLine);

QStringList ProgramArguments(int argc, char** argv);

// Where a path given on the command line finds its atlas.
struct AtlasLocation {
    QString folder;  // absolute; empty when the path names no folder to open
    QString problem; // why the path is not an atlas; empty when it is one
};
AtlasLocation LocateAtlas(const QString& path);

// Sets up the shared state from the atlas named on the command line: the
// working directory moves to its folder first, so that everything is as if
// the program had been started there. A path that is not an atlas gets one
// line on standard error and the catalogue's message. An empty path sets up
// from the working directory as it is. False when the program must end.
bool InitializeSharedStateFrom(const QString& atlas);
// Its first step: moves the working directory to the atlas's folder, or
// prints why the path is not an atlas and returns false. Shows nothing, so
// it needs no application object.
bool EnterAtlasFolder(const QString& atlas);
