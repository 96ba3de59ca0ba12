#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;
class QWidget;

// "Könyvjelzők kezelése": renames, deletes and reorders the bookmarks of the
// atlas. Every edit is written at once.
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
    void Move(int step);
};

// Shows the dialog modally.
void ManageBookmarks(QWidget* parent);
