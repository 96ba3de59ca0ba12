#include "ui/main/bookmarks.h"

#include "app/adatok.h"
#include "platform/application.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/bookmarkdialog.h"
#include "ui/main/main.h"
#include "ui/main/session.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <cstdio>

namespace bookmarks {
namespace {

std::vector<readerstate::Bookmark> Loaded;
QByteArray LoadedFor; // the atlas key the list belongs to
QPointer<QMenu> Menu;
QList<QPointer<QAction>> Items;

std::vector<readerstate::Bookmark> ReadList()
{
    const QString path = session::BookmarksPath();
    QByteArray bytes;
    QString problem;
    if (session::ReadStateFile(path, bytes, problem)) {
        readerstate::Read<std::vector<readerstate::Bookmark>> read = readerstate::ReadBookmarks(bytes, session::LoadedAtlas());
        if (read.value)
            return std::move(*read.value);
        problem = read.problem;
    }
    if (!problem.isEmpty())
        std::fprintf(stderr, "Kandrelo: %s: %s; no bookmarks read\n", qPrintable(path), qPrintable(problem));
    return {};
}

// The bookmarks as menu items, after the menu's own commands.
void ShowInMenu()
{
    for (const QPointer<QAction>& item : std::exchange(Items, {}))
        delete item.data();
    if (!Menu)
        return;
    const std::vector<readerstate::Bookmark>& list = List();
    for (size_t i = 0; i < list.size(); ++i) {
        QAction* item = Menu->addAction(list[i].name);
        item->setObjectName(QStringLiteral("Konyvjelzo%1").arg(i + 1));
        QObject::connect(item, &QAction::triggered, Menu, [index = int(i)] {
            const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
            Guarded([index, shift] { Open(index, shift); });
        });
        Items.append(item);
    }
}

} // namespace

std::vector<readerstate::Bookmark>& List()
{
    const QByteArray key = session::LoadedAtlas().key;
    if (LoadedFor != key) {
        LoadedFor = key;
        Loaded = ReadList();
    }
    return Loaded;
}

void Save()
{
    session::WriteStateFile(session::BookmarksPath(), readerstate::WriteBookmarks(List(), LoadedFor));
    ShowInMenu();
}

bool AddFromFront()
{
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    if (!front || front->Image1.Page == 0)
        return false;
    const int32_t entry = EntryOnShow(*front);
    const QString name = entry != 0 ? DataBase[size_t(entry - 1)].Title : QStringLiteral("%1. lap").arg(front->Image1.Page);
    List().push_back({name, entry, ViewOf(*front)});
    Save();
    return true;
}

void Open(int index, bool inNewWindow)
{
    const std::vector<readerstate::Bookmark>& list = List();
    if (index < 0 || size_t(index) >= list.size() || !LibraryForm || !MainForm)
        return;
    const readerstate::Bookmark bookmark = list[size_t(index)];
    const bool known = bookmark.entry >= 1 && bookmark.entry <= DataBaseCount &&
                       DataBase[size_t(bookmark.entry - 1)].Page == bookmark.view.page;
    if (known) {
        OpenEntry(*LibraryForm, bookmark.entry, inNewWindow);
    } else {
        if (inNewWindow)
            new TPictureForm(MainForm);
        LibraryForm->PicLoad(bookmark.view.page);
    }
    TPictureForm* front = MainForm->FrontPictureForm();
    if (!front || front->Image1.Page != bookmark.view.page)
        return;
    ApplyView(*front, bookmark.view);
    ShowInTree(*LibraryForm, EntryOnShow(*front));
}

} // namespace bookmarks

void AddBookmarksMenu(TMainForm& frame)
{
    QMenu* menu = frame.menuBar()->addMenu(QStringLiteral("&Könyvjelzők"));
    menu->setObjectName(QStringLiteral("Konyvjelzok1"));
    QAction* add = menu->addAction(QStringLiteral("Könyvjelző &hozzáadása"));
    add->setObjectName(QStringLiteral("KonyvjelzoHozzaadasa1"));
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    QObject::connect(add, &QAction::triggered, menu, [] { Guarded([] { bookmarks::AddFromFront(); }); });
    QAction* manage = menu->addAction(QStringLiteral("Könyvjelzők &kezelése…"));
    manage->setObjectName(QStringLiteral("KonyvjelzokKezelese1"));
    QObject::connect(manage, &QAction::triggered, menu, [&frame] { Guarded([&frame] { ManageBookmarks(&frame); }); });
    menu->addSeparator()->setObjectName(QStringLiteral("N2"));
    bookmarks::Menu = menu;
    // Another atlas in the same run has its own list.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [] { bookmarks::ShowInMenu(); });
    bookmarks::ShowInMenu();
}
