/*
 * Keeps the bookmark list of the atlas on show in memory, shows it as items of a frame menu, and
 * turns a chosen bookmark back into a page with its saved view. Reading goes through a cache tied
 * to the atlas key, so another atlas causes a reload at the next use. A change goes to the state
 * files first; the list that comes back replaces the cache and the menu is rebuilt from it.
 * AddBookmarksMenu must run before the items can appear anywhere.
 */
#include "ui/main/bookmarks.h"

#include "app/adatok.h"
#include "app/core/statefiles.h"
#include "platform/application.h"
#include "platform/core/userfile.h"
#include "platform/messagedialog.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/main/bookmarkdialog.h"
#include "ui/main/main.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace bookmarks {
namespace {

std::vector<readerstate::Bookmark> Loaded;
QByteArray LoadedFor; // the atlas key the list belongs to
QPointer<QMenu> Menu;
// Only the bookmark items, so that a rebuild leaves the menu's own commands alone. An item already
// deleted along with its menu reads as null here.
QList<QPointer<QAction>> Items;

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
        // The item holds a position, not a bookmark, so it is right only as long as the menu is
        // rebuilt after each change of the list.
        QObject::connect(item, &QAction::triggered, Menu, [index = int(i)] {
            const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
            Guarded([index, shift] { Open(index, shift); });
        });
        Items.append(item);
    }
}

} // namespace

const std::vector<readerstate::Bookmark>& List()
{
    if (LoadedFor != LoadedAtlasKey) {
        LoadedFor = LoadedAtlasKey;
        Loaded = statefiles::LoadBookmarks(StateFiles());
    }
    return Loaded;
}

bool Edit(const readerstate::BookmarkEdit& edit)
{
    // Ties the cache to the current atlas first; otherwise the List() call in ShowInMenu would
    // find an old key and read over the result stored below.
    List();
    statefiles::Edited edited = statefiles::EditBookmarks(StateFiles(), edit);
    Loaded = std::move(edited.bookmarks);
    ShowInMenu();
    // At most one message appears: a busy state comes before a failed write, and that before a
    // refused edit.
    if (edited.busy)
        ShowErrorDialog(QStringLiteral("A könyvjelzőket most nem tudom megváltoztatni: egy másik Kandrelo-ablak "
                                       "5 másodperce fogja az atlasz fájljait. Próbáld újra egy kicsit később."));
    else if (edited.written.Failed())
        ShowErrorDialog(userfile::FailureText(StateFiles().BookmarksPath(), edited.written) +
                        QStringLiteral("\nA könyvjelzők változását nem tudom megőrizni."));
    else if (edited.outcome == readerstate::EditOutcome::Full)
        ShowErrorDialog(QStringLiteral("Legfeljebb %1 könyvjelző lehet. Az újat nem vettem fel.").arg(readerstate::kMaxBookmarks));
    else if (edited.outcome == readerstate::EditOutcome::NameTooLong)
        ShowErrorDialog(QStringLiteral("Egy könyvjelző neve legfeljebb %1 karakter lehet. A nevét nem változtattam meg.")
                            .arg(readerstate::kMaxNameLength));
    return !edited.busy && edited.outcome == readerstate::EditOutcome::Done && !edited.written.Failed();
}

bool AddFromFront()
{
    TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    if (!front || front->Image1.Page == 0)
        return false;
    const int32_t entry = ShownEntry(*front);
    // Entries count from 1 and DataBase from 0, so entry 1 is DataBase[0]. With no entry, page 12
    // is named "12. lap".
    const QString name = entry != 0 ? DataBase[size_t(entry - 1)].Title : QStringLiteral("%1. lap").arg(front->Image1.Page);
    if (!Edit({readerstate::BookmarkEdit::Kind::Add, {name, entry, ViewOf(*front)}, {}, 0}))
        return false;
    MainForm->Tipp(QStringLiteral("Könyvjelző: %1").arg(name));
    return true;
}

void Open(int index, bool inNewWindow)
{
    const std::vector<readerstate::Bookmark>& list = List();
    if (index < 0 || size_t(index) >= list.size() || !LibraryForm || !MainForm)
        return;
    // A copy, since list refers to the cache, which an edit or a reload replaces.
    const readerstate::Bookmark bookmark = list[size_t(index)];
    // An entry counts only if it still leads to the saved page: if entry 40 was saved with page 12
    // but now has page 13, page 12 is loaded directly.
    const bool known = bookmark.entry >= 1 && bookmark.entry <= DataBaseCount &&
                       DataBase[size_t(bookmark.entry - 1)].Page == bookmark.view.page;
    if (inNewWindow && !OpenPictureWindow())
        return;
    // The new window, if wanted, is already open and in front, hence false here; true would open a
    // second one.
    if (known)
        OpenEntry(*LibraryForm, bookmark.entry, false);
    else
        LibraryForm->PicLoad(bookmark.view.page);
    TPictureForm* front = MainForm->FrontPictureForm();
    // If the load did not bring up the page, the saved view must not be applied to whatever the
    // window shows instead.
    if (!front || front->Image1.Page != bookmark.view.page)
        return;
    ApplyView(*front, bookmark.view);
    ShowInTree(*LibraryForm, ShownEntry(*front));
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
    // A new frame reads the list afresh.
    bookmarks::LoadedFor.clear();
    // Another atlas in the same run has its own list.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [] { bookmarks::ShowInMenu(); });
    bookmarks::ShowInMenu();
}
