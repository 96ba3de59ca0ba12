#pragma once

#include "app/core/readerstate.h"

#include <QDialog>

class QListWidget;
class QPushButton;
class QWidget;

// "Könyvjelzők kezelése": renames, deletes and reorders the bookmarks of the
// atlas. Every edit is written at once, to the list as it is on disk.
class TBookmarksDialog : public QDialog {
    Q_OBJECT
public:
    explicit TBookmarksDialog(QWidget* parent = nullptr);

    QListWidget* List;
    QPushButton* RenameButton;
    QPushButton* DeleteButton;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* CloseButton;

private:
    void Fill(int current);
    // Edits the bookmark in row as the list showed it.
    void Change(readerstate::BookmarkEdit::Kind kind, int row, const QString& name, int step);
    void Move(int step);
};

// Shows the dialog modally.
void ManageBookmarks(QWidget* parent);
