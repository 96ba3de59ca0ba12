/*
 * Shows the bookmarks as an editable list and turns each button press or finished name edit into
 * one BookmarkEdit. Change sends the edit to the bookmarks module, and Fill then rebuilds the list
 * from what that module holds, so the rows show the result of the edit and not the user's input.
 */
#include "ui/main/bookmarkdialog.h"

#include "platform/savedialog.h"
#include "ui/main/bookmarks.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

TBookmarksDialog::TBookmarksDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BookmarksDialog"));
    setWindowTitle(QStringLiteral("Könyvjelzők kezelése"));
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    auto button = [this](const QString& name, const QString& text) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(name);
        // Push buttons in a dialog are auto-default otherwise, and the Enter that ends a name edit
        // could then press one.
        made->setAutoDefault(false);
        return made;
    };
    RenameButton = button(QStringLiteral("RenameButton"), QStringLiteral("Át&nevezés"));
    DeleteButton = button(QStringLiteral("DeleteButton"), QStringLiteral("&Törlés"));
    UpButton = button(QStringLiteral("UpButton"), QStringLiteral("&Fel"));
    DownButton = button(QStringLiteral("DownButton"), QStringLiteral("&Le"));
    CloseButton = button(QStringLiteral("CloseButton"), QStringLiteral("&Bezárás"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* each : {RenameButton, DeleteButton, UpButton, DownButton})
        buttons->addWidget(each);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(List, 1);
    layout->addLayout(buttons);

    // A name is edited in place; the edit, once done, renames the bookmark.
    // The list is shown again once the edit has ended: another viewer may
    // have changed it, and a name refused goes back to what it was.
    connect(List, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = List->row(item);
        Change(readerstate::BookmarkEdit::Kind::Rename, row, item->text(), 0);
        // Queued because Fill clears the list, which would delete item while its own change signal
        // is still being delivered.
        QMetaObject::invokeMethod(this, [this, row] { Fill(row); }, Qt::QueuedConnection);
    });
    connect(RenameButton, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = List->currentItem())
            List->editItem(item);
    });
    connect(DeleteButton, &QPushButton::clicked, this, [this] {
        const int row = List->currentRow();
        Change(readerstate::BookmarkEdit::Kind::Remove, row, QString(), 0);
        // The next bookmark moves up into row and is selected. After removing row 2 of three, Fill
        // clamps 2 to 1, the new last row.
        Fill(row);
    });
    connect(UpButton, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { Move(1); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    Fill(0);
}

void TBookmarksDialog::Fill(int current)
{
    // Setting an item's flags emits itemChanged, which the constructor's handler would take for a
    // rename.
    const QSignalBlocker blocker(List);
    List->clear();
    for (const readerstate::Bookmark& bookmark : bookmarks::List()) {
        auto* item = new QListWidgetItem(bookmark.name, List);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    if (List->count() > 0)
        List->setCurrentRow(std::clamp(current, 0, List->count() - 1));
}

void TBookmarksDialog::Change(readerstate::BookmarkEdit::Kind kind, int row, const QString& name, int step)
{
    const std::vector<readerstate::Bookmark>& list = bookmarks::List();
    // Row is -1 when nothing is selected; such a call changes nothing.
    if (row < 0 || size_t(row) >= list.size())
        return;
    // The whole bookmark goes along, not just its row, since its place in the list on disk may
    // differ by now.
    bookmarks::Edit({kind, list[size_t(row)], name, step});
}

void TBookmarksDialog::Move(int step)
{
    const int row = List->currentRow();
    Change(readerstate::BookmarkEdit::Kind::Move, row, QString(), step);
    // Keeps the moved bookmark selected. At the top, Up gives 0 - 1 = -1, which Fill clamps back
    // to 0.
    Fill(row + step);
}

void ManageBookmarks(QWidget* parent)
{
    TBookmarksDialog dialog(parent);
    ExecModal(dialog);
}
