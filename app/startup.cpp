#include "app/startup.h"

#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "platform/application.h"
#include "platform/core/workers.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"

TProgram::TProgram() = default;
TProgram::TProgram(TProgram&&) noexcept = default;
TProgram& TProgram::operator=(TProgram&&) noexcept = default;
TProgram::~TProgram()
{
    // No decode ahead outlives the windows or the atlas it was asked for.
    StopDecodeAhead();
}

std::unique_ptr<TProgram> StartProgram(const QString& atlas, const session::StartOptions& options)
{
    SetDesktopIdentity();
    if (!InitializeSharedStateFrom(atlas))
        return nullptr;
    // The first page is read and decoded on a worker while the windows are
    // made, in bands on every core when its markers allow: the user waits for
    // it. The frame's first activation takes it from there. A session brought
    // back, or a page asked for, has its own first page.
    const int32_t first = session::Prepare(options);
    DecodeAhead(first != 0 ? first : FirstEntryPage(), workers::Count());
    // The application's name, not its display name: Qt would append a display
    // name to every window title.
    QCoreApplication::setApplicationName(kApplicationTitle);
    auto program = std::make_unique<TProgram>();
    program->MainForm = std::make_unique<TMainForm>();
    program->JpegSetForm = std::make_unique<TJpegSetForm>();
    return program;
}
