#include "program/startup.h"

#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "platform/application.h"
#include "platform/core/workers.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/jpegtulaj.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <future>
#include <optional>

namespace {

// The device pixel rows of the screen the windows open on.
int ScreenRows()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2160;
    return int(screen->geometry().height() * screen->devicePixelRatio()) + 1;
}

} // namespace

TProgram::TProgram() = default;
TProgram::TProgram(TProgram&&) noexcept = default;
TProgram& TProgram::operator=(TProgram&&) noexcept = default;
TProgram::~TProgram()
{
    // No decode ahead outlives the windows or the atlas it was asked for.
    StopDecodeAhead();
}

struct OpeningAtlas::Reading {
    std::future<DataFilesRead> files;
    std::optional<DataFilesRead> read;

    DataFilesRead& Read()
    {
        if (!read)
            read = files.get();
        return *read;
    }
};

OpeningAtlas::OpeningAtlas(const QString& atlas)
{
    if (EnterAtlasFolder(atlas))
        reading_ = std::make_unique<Reading>(
            Reading{std::async(std::launch::async,
                               [path = DataPathFor(QDir::currentPath())] { return ReadDataFiles(path); }),
                    std::nullopt});
}

OpeningAtlas::~OpeningAtlas() = default;

bool OpeningAtlas::Readable()
{
    return reading_ && reading_->Read().Complete();
}

bool OpeningAtlas::InitializeSharedState()
{
    if (!reading_) {
        ShowCatalogueLoadError();
        return false;
    }
    return ::InitializeSharedState(std::move(reading_->Read()));
}

std::unique_ptr<TProgram> StartProgram(const QString& atlas, const StartOptions& options)
{
    OpeningAtlas opening(atlas);
    return StartProgram(opening, options);
}

std::unique_ptr<TProgram> StartProgram(OpeningAtlas& atlas, const StartOptions& options)
{
    // A message about an atlas that cannot be read shows the program's icon;
    // otherwise the icons are made once the first page's decode has started.
    const bool readable = atlas.Readable();
    if (!readable)
        SetDesktopIdentity();
    if (!atlas.InitializeSharedState())
        return nullptr;
    // The first page is read and decoded on a worker while the windows are
    // made, in bands on every core when its markers allow: the user waits for
    // it. The frame's first activation takes it from there. A session brought
    // back, or a page asked for, has its own first page.
    const int32_t first = session::Prepare(options);
    const int32_t page = first != 0 ? first : FirstEntryPage();
    // A big page shows its top first: as many rows as the screen has, which
    // the first view (at 100 %, from the top) cannot exceed.
    if (!StartFirstPage(page, 0, ScreenRows()))
        DecodeAhead(page, workers::Count());
    SetDesktopIdentity();
    // The application's name, not its display name: Qt would append a display
    // name to every window title.
    QCoreApplication::setApplicationName(kApplicationTitle);
    auto program = std::make_unique<TProgram>();
    program->MainForm = std::make_unique<TMainForm>();
    program->JpegSetForm = std::make_unique<TJpegSetForm>();
    return program;
}
