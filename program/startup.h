#pragma once

#include "app/core/startoptions.h"

#include <QString>

#include <memory>

class TJpegSetForm;
class TMainForm;

// The windows the program entry makes and keeps until the message loop ends.
struct TProgram {
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TJpegSetForm> JpegSetForm;

    TProgram();
    TProgram(TProgram&&) noexcept;
    TProgram& operator=(TProgram&&) noexcept;
    ~TProgram();
};

// The program's start-up once the application object exists: the shared
// state with both data files (from the atlas named on the command line, or
// the working directory when atlas is empty), the first page's decode on the
// workers, the program's icon and desktop identity, the application's title,
// the main frame and the hidden export options dialog, in this order.
// Nothing when a data file could not be read (its message has been shown,
// with the program's icon); no window exists then. Started with nothing to
// open (OpeningAtlas::ChosenByDialog), the catalogue's message is followed by
// the folder dialog, again after each atlas that does not load, and "Mégse"
// there gives nothing. The saved session of the
// atlas comes back unless options say otherwise.
std::unique_ptr<TProgram> StartProgram(const QString& atlas = QString(), const StartOptions& options = {});

// The atlas a start opens: the one named on the command line; without one,
// the working directory's (empty) when it holds an atlas, or else the newest
// atlas of the recent list that is still there (empty when none is).
QString AtlasToOpen(const QString& atlas);

// The atlas named on the command line (empty: as AtlasToOpen finds it), its
// folder made the working directory and its data files read on a worker
// from the moment it is made. Made before the application object, so that
// the reading overlaps with the making of that object.
class OpeningAtlas {
public:
    explicit OpeningAtlas(const QString& atlas);
    ~OpeningAtlas();
    OpeningAtlas(const OpeningAtlas&) = delete;
    OpeningAtlas& operator=(const OpeningAtlas&) = delete;

    // No path was given and neither the working directory nor the recent list
    // has an atlas: the user chooses one (StartProgram).
    bool ChosenByDialog() const;
    // Both data files were read without a fault (waits for the reading).
    bool Readable();
    // Sets up the shared state from what was read, as InitializeSharedStateFrom does.
    bool InitializeSharedState();

private:
    struct Reading;
    bool chosenByDialog_ = false;
    std::unique_ptr<Reading> reading_; // none when the path is not an atlas
};

// StartProgram for an atlas being opened already.
std::unique_ptr<TProgram> StartProgram(OpeningAtlas& atlas, const StartOptions& options = {});
