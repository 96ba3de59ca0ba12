#pragma once

#include "ui/contents/core/findmatch.h"
#include "ui/contents/core/pagefind.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QAbstractItemDelegate;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TLibraryForm;

// The contents window's find bar: a line above the tree, hidden until Ctrl+F.
// Typing filters the tree to the entries whose titles hold the words, with
// their ancestors, and marks the words in the titles; Up and Down go through
// the matches, Enter opens one (Shift+Enter in a new window) and Esc gives the
// whole tree back as it was. It also gives the tree its Enter key.
// The labels printed on the pages (Kandrelo.TXT) that the words find are
// listed below the tree under "A lapokon": Down goes on into them past the
// last entry, Enter opens one's page centred on it, its hits are marked over
// the pictures, and Ctrl+G and Ctrl+Shift+G go through them across pages.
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
    // Takes the bottom of a window of that size for the hits on the pages;
    // the height it takes, 0 while there are none.
    int PlaceAtBottom(int width, int height);

    // The entries the filter shows as matches, in tree order.
    const std::vector<int32_t>& Matches() const { return matches_; }
    // What the filter shows of the entry of node; Match for every entry while not filtering.
    findmatch::Shown ShownOf(const QTreeWidgetItem* node) const;
    const QStringList& Words() const { return words_; }
    // The labels on the pages the words find (none without Kandrelo.TXT).
    const pagefind::Hits& PageHits() const { return pageHits_; }
    // The labels read from the atlas's Kandrelo.TXT; null when none.
    const pagefind::Index* PageLabels() const { return labels_.get(); }
    // Opens the next (direction 1) or the previous (-1) hit on the pages after
    // the one opened last, as Ctrl+G and Ctrl+Shift+G do.
    void StepPageHit(int direction);

    // The most rows the hits on the pages list; the status bar counts them all.
    static constexpr size_t kMaxPageRows = 200;

    QLineEdit* FindEdit;
    QLabel* NoteLabel;       // that the pages' text has not been read
    QListWidget* PageList;   // the hits on the pages, under "A lapokon"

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
    void FindOnPages();
    void ShowPageHits();
    void ClearPageHits();
    void OpenPageHit(uint32_t label, bool inNewWindow);
    void MarkPageHits();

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
    std::shared_ptr<const pagefind::Index> labels_; // read for the search on show
    pagefind::Hits pageHits_;
    int64_t pageHitOpened_ = -1; // the label opened last, -1 for none
    bool onPageRow_ = false;      // Up, Down and Enter are in PageList
    QWidget* pagePanel_ = nullptr;  // the heading and PageList, below the tree
    QByteArray notedAtlas_;        // the atlas the note about its unread text was shown for
};
