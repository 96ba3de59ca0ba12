#include "program/startup.h"

#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "platform/application.h"
#include "platform/core/workers.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/core/viewgeometry.h"
#include "ui/picture/jpegtulaj.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <future>
#include <optional>
#include <utility>

namespace {

// The rows of a page that the first view shows, or more: the saved front
// window's view in a client as large as its frame (or the screen, maximised),
// else the top of the page, as many rows as the screen has, which the first
// view (at 100 %, from the top) cannot exceed.
RowsOfPage FirstViewRows(std::optional<readerstate::Window> front)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(3840, 2160);
    const qreal ratio = screen ? screen->devicePixelRatio() : 1;
    return [front = std::move(front), screenSize, ratio](int width, int height) -> std::pair<int, int> {
        if (!front)
            return {0, std::min(height, int(screenSize.height() * ratio) + 1)};
        const QSize client = front->maximised ? screenSize : front->geometry.size();
        const view::RowSpan rows = view::RowsShown(front->view.mode, front->view.originX, front->view.originY,
                                                   {width, height}, {client.width(), client.height()},
                                                   front->view.zoom, ratio);
        return {rows.first, rows.last};
    };
}

} // namespace

TProgram::TProgram() = default;
TProgram::TProgram(TProgram&&) noexcept = default;
TProgram& TProgram::operator=(TProgram&&) noexcept = default;
TProgram::~TProgram()
{
    // No decode ahead outlives the windows or the atlas it was asked for.
    StopDecodeAhead();
    DropPreparedContents();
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
    if (!EnterAtlasFolder(atlas))
        return;
    const QString path = DataPathFor(QDir::currentPath());
    reading_ = std::make_unique<Reading>(Reading{workers::RunOwnFor([path] { return ReadDataFiles(path); }), std::nullopt});
    // Without a thread for it, the files are read here.
    if (!reading_->files.valid())
        reading_->read = ReadDataFiles(path);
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
    // A big page shows the rows of its first view first.
    if (!StartFirstPage(page, FirstViewRows(first != 0 ? session::FrontWindow() : std::nullopt)))
        DecodeAhead(page, workers::Count());
    PrepareContentsTree();
    SetDesktopIdentity();
    // The application's name, not its display name: Qt would append a display
    // name to every window title.
    QCoreApplication::setApplicationName(kApplicationTitle);
    auto program = std::make_unique<TProgram>();
    program->MainForm = std::make_unique<TMainForm>();
    program->JpegSetForm = std::make_unique<TJpegSetForm>();
    return program;
}
