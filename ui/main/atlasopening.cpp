#include "ui/main/atlasopening.h"

#include "app/adatok.h"
#include "app/commandline.h"
#include "app/core/recentatlases.h"
#include "app/core/startoptions.h"
#include "app/recentlist.h"
#include "platform/application.h"
#include "platform/core/workers.h"
#include "platform/folderdialog.h"
#include "ui/contents/konyvtar.h"
#include "ui/main/fullscreen.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/core/viewgeometry.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace atlasopening {
namespace {

const QString kRecentMenu = QStringLiteral("LegutobbiAtlaszok1");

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

bool SameFolder(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Every window of the atlas on show goes, at once: none of them asks whether
// it may close, and none is left to call back into the atlas that follows.
void CloseAtlasWindows(TMainForm& frame)
{
    const QList<QMdiSubWindow*> windows = frame.MdiArea()->subWindowList();
    for (QMdiSubWindow* window : windows)
        delete window;
}

} // namespace

void PrepareAtlasStart(const StartOptions& options)
{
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
    recentlist::Opened(QDir::currentPath());
}

bool OpenAtlas(TMainForm& frame, const QString& path)
{
    const AtlasLocation location = LocateAtlas(path);
    if (location.folder.isEmpty() || !location.problem.isEmpty()) {
        std::fprintf(stderr, "Kandrelo: %s: %s\n", QFile::encodeName(path).constData(),
                     location.problem.toLocal8Bit().constData());
        ShowCatalogueLoadError();
        return false;
    }
    if (SameFolder(location.folder, DataPath))
        return true;
    // The new atlas is read whole before anything of the one on show changes.
    DataFilesRead read = ReadDataFiles(DataPathFor(location.folder));
    if (!read.Complete()) {
        ShowDataFilesFailure(read);
        return false;
    }
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(location.folder)) {
        std::fprintf(stderr, "Kandrelo: %s: cannot make it the working directory\n",
                     QFile::encodeName(location.folder).constData());
        ShowCatalogueLoadError();
        return false;
    }
    fullscreen::Leave(frame);
    session::WriteNow();
    session::End();
    // The decodes, pyramids and the contents made ahead for the atlas on show
    // end before its windows and its index go.
    StopDecodeAhead();
    DropPreparedContents();
    CloseAtlasWindows(frame);
    DataPath = DataPathFor(QDir::currentPath());
    if (!ApplyDataFiles(std::move(read))) {
        // Read whole above, so this cannot fail; were it to, the frame stays empty rather than wrong.
        QDir::setCurrent(previous);
        return false;
    }
    PrepareAtlasStart({});
    frame.FirstActivation = true;
    frame.FormActivate();
    UpdateRecentMenu(frame);
    return true;
}

void OpenWithDialog(TMainForm& frame)
{
    const QString start = QFileInfo(QDir::currentPath()).absolutePath();
    const std::optional<QString> chosen =
        ChooseAtlas(&frame, {QStringLiteral("Atlasz megnyitása"), start});
    if (chosen && !chosen->isEmpty())
        OpenAtlas(frame, *chosen);
}

void UpdateRecentMenu(TMainForm& frame)
{
    auto* menu = frame.findChild<QMenu*>(kRecentMenu);
    if (!menu)
        return;
    menu->clear();
    const std::vector<QString> folders = recentlist::Folders();
    for (size_t i = 0; i < folders.size(); ++i) {
        const QString folder = folders[i];
        const bool present = recentlist::HoldsAtlas(folder);
        QAction* item = menu->addAction(recentatlases::MenuText(int(i), recentlist::TitleOf(folder), folder, present));
        item->setObjectName(QStringLiteral("LegutobbiAtlasz%1").arg(i + 1));
        // Alt with a digit: no menu title has a digit for its mnemonic, and the
        // only other Alt shortcuts are Alt+Left and Alt+Right.
        item->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + int(i))));
        item->setEnabled(present);
        QObject::connect(item, &QAction::triggered, &frame, [&frame, folder] {
            // Queued: the menu rebuilt by the opening must not delete the item while it runs.
            QMetaObject::invokeMethod(&frame, [&frame, folder] { Guarded([&frame, folder] { OpenAtlas(frame, folder); }); },
                                      Qt::QueuedConnection);
        });
    }
    if (!folders.empty())
        menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Lista törlése"));
    clear->setObjectName(QStringLiteral("ListaTorlese1"));
    clear->setEnabled(!folders.empty());
    QObject::connect(clear, &QAction::triggered, &frame, [&frame] {
        QMetaObject::invokeMethod(&frame, [&frame] {
            recentlist::Clear();
            UpdateRecentMenu(frame);
        }, Qt::QueuedConnection);
    });
}

void AddMenuItems(TMainForm& frame)
{
    QMenu& atlas = *frame.Atlasz1;
    QAction* top = atlas.actions().value(0);
    auto* open = new QAction(QStringLiteral("&Megnyitás…"), &atlas);
    open->setObjectName(QStringLiteral("Megnyitas1"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QObject::connect(open, &QAction::triggered, &frame, [&frame] { Guarded([&frame] { OpenWithDialog(frame); }); });
    atlas.insertAction(top, open);
    auto* recent = new QMenu(QStringLiteral("&Legutóbbi atlaszok"), &atlas);
    recent->setObjectName(kRecentMenu);
    recent->menuAction()->setObjectName(QStringLiteral("LegutobbiAtlaszokMenu1"));
    atlas.insertMenu(top, recent);
    // The list may have changed in another viewer since.
    QObject::connect(recent, &QMenu::aboutToShow, &frame, [&frame] { UpdateRecentMenu(frame); });
    QAction* separator = atlas.insertSeparator(top);
    separator->setObjectName(QStringLiteral("N2"));
    UpdateRecentMenu(frame);
}

} // namespace atlasopening
