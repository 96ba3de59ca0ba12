#include "program/startup.h"

#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "platform/application.h"
#include "platform/core/workers.h"
#include "ui/contents/konyvtar.h"
#include "app/recentlist.h"
#include "platform/folderdialog.h"
#include "ui/main/atlasopening.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/jpegtulaj.h"

#include <QDir>

#include <algorithm>
#include <future>
#include <optional>
#include <utility>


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

QString AtlasToOpen(const QString& atlas)
{
    if (!atlas.isEmpty() || recentlist::HoldsAtlas(QDir::currentPath()))
        return atlas;
    return recentlist::NewestPresent();
}

OpeningAtlas::OpeningAtlas(const QString& atlas)
{
    const QString opened = AtlasToOpen(atlas);
    chosenByDialog_ = opened.isEmpty() && !recentlist::HoldsAtlas(QDir::currentPath());
    if (!EnterAtlasFolder(opened))
        return;
    const QString path = DataPathFor(QDir::currentPath());
    reading_ = std::make_unique<Reading>(Reading{workers::RunOwnFor([path] { return ReadDataFiles(path); }), std::nullopt});
    // Without a thread for it, the files are read here.
    if (!reading_->files.valid())
        reading_->read = ReadDataFiles(path);
}

OpeningAtlas::~OpeningAtlas() = default;

bool OpeningAtlas::ChosenByDialog() const
{
    return chosenByDialog_;
}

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
    if (atlas.ChosenByDialog() && !readable) {
        // Nothing to open, not even a recent atlas: the start-up's message, then
        // the folder dialog, until an atlas loads or "Mégse" ends the program.
        ShowCatalogueLoadError();
        for (;;) {
            const std::optional<QString> chosen =
                ChooseAtlas(nullptr, {QStringLiteral("Atlasz megnyitása"), QDir::currentPath()});
            if (!chosen || chosen->isEmpty())
                return nullptr;
            OpeningAtlas next(*chosen);
            if (next.InitializeSharedState())
                break;
        }
    } else if (!atlas.InitializeSharedState()) {
        return nullptr;
    }
    atlasopening::PrepareAtlasStart(options);
    SetDesktopIdentity();
    // The application's name, not its display name: Qt would append a display
    // name to every window title.
    QCoreApplication::setApplicationName(kApplicationTitle);
    auto program = std::make_unique<TProgram>();
    program->MainForm = std::make_unique<TMainForm>();
    program->JpegSetForm = std::make_unique<TJpegSetForm>();
    return program;
}
