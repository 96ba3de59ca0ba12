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
    connect(List, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = List->row(item);
        readerstate::Rename(bookmarks::List(), row, item->text());
        bookmarks::Save();
    });
    connect(RenameButton, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = List->currentItem())
            List->editItem(item);
    });
    connect(DeleteButton, &QPushButton::clicked, this, [this] {
        const int row = List->currentRow();
        readerstate::Remove(bookmarks::List(), row);
        bookmarks::Save();
        Fill(row);
    });
    connect(UpButton, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { Move(1); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    Fill(0);
}

void TBookmarksDialog::Fill(int current)
{
    const QSignalBlocker blocker(List);
    List->clear();
    for (const readerstate::Bookmark& bookmark : bookmarks::List()) {
        auto* item = new QListWidgetItem(bookmark.name, List);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    if (List->count() > 0)
        List->setCurrentRow(std::clamp(current, 0, List->count() - 1));
}

void TBookmarksDialog::Move(int step)
{
    const int row = List->currentRow();
    readerstate::Move(bookmarks::List(), row, step);
    bookmarks::Save();
    Fill(row + step);
}

void ManageBookmarks(QWidget* parent)
{
    TBookmarksDialog dialog(parent);
    ExecModal(dialog);
}
