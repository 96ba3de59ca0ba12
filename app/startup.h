#pragma once

#include "ui/main/session.h"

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

// The program's start-up once the application object exists: the program's
// icon and desktop identity, the shared state with both data files (from the
// atlas named on the command line, or the working directory when atlas is
// empty), the application's title, the main frame and the hidden export
// options dialog, in this order. Nothing when a data file could not be read
// (its message has been shown); no window exists then. The saved session of
// the atlas comes back unless options say otherwise.
std::unique_ptr<TProgram> StartProgram(const QString& atlas = QString(), const session::StartOptions& options = {});
