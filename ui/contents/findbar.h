#pragma once

#include "ui/contents/core/findmatch.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QAbstractItemDelegate;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TLibraryForm;

// The contents window's find bar: a line above the tree, hidden until Ctrl+F.
// Typing filters the tree to the entries whose titles hold the words, with
// their ancestors, and marks the words in the titles; Up and Down go through
// the matches, Enter opens one (Shift+Enter in a new window) and Esc gives the
// whole tree back as it was. It also gives the tree its Enter key.
class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(TLibraryForm* library);
    ~TFindBar() override;

    // Shows the bar, makes the contents window active and puts the focus in the line.
    void Open();
    // Empties the line, hides the bar and shows the whole tree with its former
    // expansion, the entry opened meanwhile selected and in view.
    void Close();
    bool IsOpen() const { return !isHidden(); }

    // Takes the top of a window width wide; the height it takes, 0 while hidden.
    int PlaceAtTop(int width);

    // The entries the filter shows as matches, in tree order.
    const std::vector<int32_t>& Matches() const { return matches_; }
    // What the filter shows of the entry of node; Match for every entry while not filtering.
    findmatch::Shown ShownOf(const QTreeWidgetItem* node) const;
    const QStringList& Words() const { return words_; }

    QLineEdit* FindEdit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TextChanged(const QString& text);
    void BeginFilter();
    void Apply();
    void SetHidden(int32_t n, bool hide);
    void NoteExpansion(QTreeWidgetItem* node, bool expandedNow);
    void EndFilter();
    void Tint(bool nothingFound);
    void Step(int direction);
    void SelectInTree(int32_t entry);
    void OpenCurrent(bool inNewWindow);
    int32_t CurrentEntry() const;

    TLibraryForm* library_;
    QPointer<QTreeWidget> tree_;
    std::unique_ptr<findmatch::Index> index_; // folded once, on first use
    QStringList words_;
    bool filtering_ = false;
    bool tinted_ = false; // the line shows that nothing was found
    std::vector<findmatch::Shown> shown_;  // entry n at [n]
    std::vector<uint8_t> hidden_;          // nodes the filter hides, entry n at [n]
    // The nodes expanded or collapsed while filtering, with their state before.
    QHash<QTreeWidgetItem*, bool> expandedBefore_;
    std::vector<int32_t> matches_;
    QAbstractItemDelegate* treeDelegate_ = nullptr; // the tree's own, while the bar's paints
    QAbstractItemDelegate* markDelegate_ = nullptr;
    // At opening: the tree's current entry and what the front picture window showed.
    int32_t currentAtOpen_ = 0;
    int32_t pageAtOpen_ = 0;
    int32_t entryAtOpen_ = 0;
};
