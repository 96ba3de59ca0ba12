/*
 * Runs the search from the text line to the tree, the list of page hits and the marks on the
 * pages. Each change of the text goes through TextChanged, which filters the entries, looks up the
 * labels and applies both. BeginFilter and EndFilter enclose the time the tree is filtered: the
 * first swaps in a marking delegate and starts noting what is hidden or expanded, the second puts
 * it all back. Keys from the line, the list and the tree meet in eventFilter, which steps through
 * the matches and then the page hits, and opens them.
 */
#include "ui/contents/findbar.h"

#include "app/adatok.h"
#include "app/core/catalogueview.h"
#include "platform/application.h"
#include "ui/contents/konyvtar.h"
#include "ui/contents/navigation.h"
#include "ui/contents/pagetextload.h"
#include "ui/main/main.h"
#include "ui/picture/findmarks.h"
#include "ui/picture/history.h"
#include "ui/picture/kep.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Entries count from 1 and DataBase from 0, so entry 0, which stands for none, must not come here.
// The node may be null, which Apply checks for.
QTreeWidgetItem* NodeOf(int32_t entry)
{
    return DataBase[size_t(entry - 1)].Node;
}

// Paints the tree's rows through its own delegate, the ancestors of matches
// dimmed, then marks where the words occur in each title.
class TMarkDelegate : public QStyledItemDelegate {
public:
    // The tree becomes the parent, so it deletes this delegate if it goes before the bar does;
    // otherwise the bar deletes it.
    TMarkDelegate(const TFindBar& bar, QTreeWidget& tree, QAbstractItemDelegate& base)
        : QStyledItemDelegate(&tree), bar_(bar), tree_(tree), base_(base)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem row = option;
        // Only a copy of the option is changed, so the base delegate draws the row its own way but
        // with the disabled text colour.
        if (bar_.ShownOf(tree_.itemFromIndex(index)) == findmatch::Shown::Ancestor)
            row.palette.setColor(QPalette::Text, option.palette.color(QPalette::Disabled, QPalette::Text));
        base_.paint(painter, row, index);
        Mark(painter, row, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return base_.sizeHint(option, index);
    }

private:
    void Mark(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const QString title = index.data(Qt::DisplayRole).toString();
        // Folding keeps every character in its place, so the ranges hold for the unfolded title
        // too: "or" is found in "Győr" at 2 with length 2 and marks "őr".
        const auto found = findmatch::Occurrences(findmatch::Fold(title), bar_.Words());
        if (found.empty())
            return;
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // Qt's common style insets an item's text by this much inside its rectangle; without it
        // the marks would sit to the left of the letters.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        text.adjust(margin, 0, -margin, 0);
        const QFontMetrics metrics(item.font);
        const int top = text.center().y() - metrics.height() / 2;
        painter->save();
        // Keeps the marks of a title longer than its column from running outside the text's
        // rectangle.
        painter->setClipRect(text);
        for (const auto& [start, length] : found) {
            // Both edges are measured from the title's beginning, so that kerning before and
            // inside the marked part is counted in.
            const int left = text.left() + metrics.horizontalAdvance(title.left(start));
            const int right = text.left() + metrics.horizontalAdvance(title.left(start + length));
            // A see-through marker, so the text the base delegate drew shows through.
            painter->fillRect(QRect(left, top, right - left, metrics.height()), QColor(255, 190, 0, 110));
        }
        painter->restore();
    }

    const TFindBar& bar_;
    QTreeWidget& tree_;
    QAbstractItemDelegate& base_;
};

// Has the tree lay itself out once, later, rather than after each of many
// expansions: while a layout is pending it only notes them. Setting a row's
// hidden state, even to what it is, makes a layout pending.
void PostponeLayout(QTreeView& tree)
{
    if (tree.model()->rowCount() > 0)
        tree.setRowHidden(0, QModelIndex(), tree.isRowHidden(0, QModelIndex()));
}

bool IsEnter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

TFindBar::TFindBar(TLibraryForm* library) : QWidget(library), library_(library), tree_(library->TreeView1)
{
    setObjectName(QStringLiteral("FindBar"));
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(QStringLiteral("Keresés"));
    FindEdit->setClearButtonEnabled(true);
    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("FindNote"));
    NoteLabel->setWordWrap(true);
    NoteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NoteLabel->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->addWidget(FindEdit);
    column->addWidget(NoteLabel);

    // A child of the library window rather than of the bar, since the two are placed apart: the
    // bar at the top, this panel at the bottom.
    pagePanel_ = new QWidget(library);
    pagePanel_->setObjectName(QStringLiteral("FindPagePanel"));
    auto* heading = new QLabel(QStringLiteral("A lapokon"), pagePanel_);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    PageList = new QListWidget(pagePanel_);
    PageList->setObjectName(QStringLiteral("FindPages"));
    // Lets the list measure one row for all of them, which counts when it is refilled at each
    // keystroke.
    PageList->setUniformItemSizes(true);
    auto* panel = new QVBoxLayout(pagePanel_);
    panel->setContentsMargins(2, 2, 2, 0);
    panel->addWidget(heading);
    panel->addWidget(PageList);
    pagePanel_->hide();
    connect(PageList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Guarded([&] { OpenPageHit(item->data(Qt::UserRole).toUInt(), QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    });
    PageList->installEventFilter(this);
    // While the bar is open its hits on the pages are a key away from any window.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), this);
    for (QShortcut* shortcut : {next, previous})
        shortcut->setContext(Qt::ApplicationShortcut);
    connect(next, &QShortcut::activated, this, [this] { Guarded([&] { StepPageHit(1); }); });
    connect(previous, &QShortcut::activated, this, [this] { Guarded([&] { StepPageHit(-1); }); });
    connect(FindEdit, &QLineEdit::textChanged, this, [this](const QString& text) { TextChanged(text); });
    FindEdit->installEventFilter(this);
    // Stays installed while the bar is closed too, so Enter on an entry works without a search;
    // Escape is therefore taken only when the bar is open.
    tree_->installEventFilter(this);
    // Whatever the filter or the reader expands or collapses while filtering is undone at its end.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { NoteExpansion(node, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { NoteExpansion(node, false); });
    hide();
}

TFindBar::~TFindBar()
{
    // The marks were set with a function that holds this bar's pointer, so they have to go before
    // the bar does.
    findmarks::Clear();
    // The tree goes first when the whole window goes; otherwise it gets its own painting back.
    if (tree_ && markDelegate_) {
        // The old delegate goes back in before the marking one is deleted, so the tree is not left
        // pointing at a deleted object.
        tree_->setItemDelegate(treeDelegate_);
        delete markDelegate_;
    }
}

int TFindBar::PlaceAtTop(int width)
{
    // isHidden asks about the bar's own state, so it gives the right answer even while the window
    // around it is not yet shown.
    if (isHidden())
        return 0;
    const int height = sizeHint().height();
    setGeometry(0, 0, width, height);
    return height;
}

int TFindBar::PlaceAtBottom(int width, int height)
{
    if (pagePanel_->isHidden())
        return 0;
    // Two fifths of the window, so the entries keep the most of it.
    const int taken = std::min(height * 2 / 5, pagePanel_->sizeHint().height() + PageList->sizeHintForRow(0) * 8);
    // In a window 600 high the panel gets at most 240, and less when its own hint and eight rows
    // need less.
    pagePanel_->setGeometry(0, height - taken, width, taken);
    return taken;
}

void TFindBar::Open()
{
    // Read while the reader types, so the first keystroke waits little if at all.
    pagetextload::Start();
    // What was current is noted only when the bar goes from closed to open. Calling Open again
    // during a search just returns to the line and keeps the place to go back to.
    if (isHidden()) {
        currentAtOpen_ = library_->SearchforNode(tree_->currentItem());
        const TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
        pageAtOpen_ = front ? front->Image1.Page : 0;
        entryAtOpen_ = front ? ShownEntry(*front) : 0;
        // Shown before the layout is redone, because PlaceAtTop takes no room for a hidden bar.
        show();
        library_->FormResize();
    }
    if (QMdiSubWindow* window = library_->SubWindow()) {
        if (window->isMinimized())
            window->showNormal();
        window->mdiArea()->setActiveSubWindow(window);
    }
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindEdit->selectAll();
}

void TFindBar::Close()
{
    {
        // Unblocked, clearing the line would run TextChanged, which selects the entry from before
        // the search, whatever was opened since.
        const QSignalBlocker quiet(FindEdit);
        FindEdit->clear();
    }
    // Has to come before the selection below, so that the entry to select is no longer hidden by
    // the filter.
    EndFilter();
    ClearPageHits();
    NoteLabel->hide();
    hide();
    library_->FormResize();
    // The entry opened during the search, else the one that was current before it.
    const TPictureForm* front = MainForm ? MainForm->FrontPictureForm() : nullptr;
    const int32_t page = front ? front->Image1.Page : 0;
    const int32_t entry = front ? ShownEntry(*front) : 0;
    // A page counts as opened when it differs from the one in front at the start, or when the same
    // page now stands for another entry. With page 12 in front before and after and its entry
    // unchanged, the old selection returns.
    const bool opened = page != 0 && (page != pageAtOpen_ || entry != entryAtOpen_);
    SelectInTree(opened ? entry : currentAtOpen_);
    tree_->setFocus(Qt::OtherFocusReason);
}

void TFindBar::SelectInTree(int32_t entry)
{
    // No entry: the tree had no current entry before the search, nor has it now.
    if (entry != 0)
        ShowInTree(*library_, entry);
    else
        tree_->setCurrentItem(nullptr);
}

findmatch::Shown TFindBar::ShownOf(const QTreeWidgetItem* node) const
{
    // Outside a search every row counts as a match, so nothing is dimmed.
    if (!filtering_)
        return findmatch::Shown::Match;
    const int32_t entry = library_->SearchforNode(node);
    // A node without an entry, or one beyond the filtered entries, counts as hidden instead of
    // reading outside shown_.
    return entry > 0 && size_t(entry) < shown_.size() ? shown_[size_t(entry)] : findmatch::Shown::Hidden;
}

void TFindBar::TextChanged(const QString& text)
{
    words_ = findmatch::Words(text);
    if (words_.isEmpty()) {
        // Going from an empty line to one with just a space is no end of a search, so the
        // selection is then left alone.
        const bool wasFiltering = filtering_;
        EndFilter();
        ClearPageHits();
        if (wasFiltering)
            SelectInTree(currentAtOpen_);
        return;
    }
    // Filter needs the index, and Apply needs hidden_ sized for it; BeginFilter prepares both.
    if (!filtering_)
        BeginFilter();
    shown_ = findmatch::Filter(*index_, words_);
    FindOnPages();
    Apply();
}

void TFindBar::FindOnPages()
{
    // Asked for at each new text, so labels that become available during a search are used from
    // the next keystroke on.
    labels_ = pagetextload::Labels();
    if (!labels_) {
        ClearPageHits();
        // Said once for each atlas: the entries are found as ever.
        const QByteArray atlas = LoadedAtlasKey + '\n' + DataPath.toUtf8();
        if (notedAtlas_ != atlas) {
            notedAtlas_ = atlas;
            NoteLabel->setText(QStringLiteral("A lapok szövegét még nem olvastad be, így csak a tartalomban keresel. "
                                              "Beolvashatod ezzel: kandrelo-pack text \u201c%1\u201d")
                                   .arg(QDir::toNativeSeparators(DataPath)));
            NoteLabel->show();
            library_->FormResize();
        }
        return;
    }
    // kMaxPageRows limits only the rows listed; the counts and the bits cover every hit, so
    // stepping and marking go beyond the list.
    pagefind::Find(*labels_, words_, kMaxPageRows, pageHits_);
    // The opened hit belonged to the previous words. With -1 the next step begins at the first or
    // the last hit.
    pageHitOpened_ = -1;
    onPageRow_ = false;
    ShowPageHits();
}

void TFindBar::ShowPageHits()
{
    PageList->setUpdatesEnabled(false);
    PageList->clear();
    for (const uint32_t label : pageHits_.rows) {
        const pagetext::Label& at = labels_->labels[label];
        // A page with no entry, or whose entry has no title, is listed by its number alone.
        const int32_t entry = Catalogue().FirstEntryOf(at.page);
        const QString title = entry >= 1 && entry <= DataBaseCount ? DataBase[size_t(entry - 1)].Title : QString();
        auto* item = new QListWidgetItem(title.isEmpty() ? QStringLiteral("%1 \u2014 %2. oldal").arg(at.text).arg(at.page)
                                                         : QStringLiteral("%1 \u2014 %2, %3. oldal").arg(at.text, title).arg(at.page));
        // The label's position travels with the row, so opening a hit does not depend on where the
        // row stands in the list.
        item->setData(Qt::UserRole, label);
        PageList->addItem(item);
    }
    PageList->setUpdatesEnabled(true);
    const bool any = pageHits_.labels > 0;
    // The window is laid out anew only when the panel appears or goes, not at each keystroke.
    if (any != pagePanel_->isVisible()) {
        pagePanel_->setVisible(any);
        library_->FormResize();
    }
    if (MainForm)
        MainForm->StatusBar1->showMessage(
            QStringLiteral("A lapokon: %1 felirat %2 lapon").arg(pageHits_.labels).arg(pageHits_.pages));
    MarkPageHits();
}

void TFindBar::MarkPageHits()
{
    if (pageHits_.labels == 0) {
        findmarks::Clear();
        return;
    }
    // Looks at the hits as they are when it is called, not as they were when it was handed over.
    // The labels are sorted by page, so a binary search finds the page's first one and the walk
    // stops at the next page.
    const auto boxesOn = [this](int32_t page) {
        std::vector<QRect> boxes;
        if (!labels_)
            return boxes;
        const auto& all = labels_->labels;
        auto at = std::partition_point(all.begin(), all.end(), [page](const pagetext::Label& l) { return l.page < page; });
        for (; at != all.end() && at->page == page; ++at)
            if (pageHits_.Matched(size_t(at - all.begin())))
                boxes.emplace_back(at->x, at->y, at->width, at->height);
        return boxes;
    };
    // The hit last opened is passed apart from the others, with its page and box.
    if (pageHitOpened_ >= 0) {
        const pagetext::Label& opened = labels_->labels[size_t(pageHitOpened_)];
        findmarks::Set(boxesOn, opened.page, QRect(opened.x, opened.y, opened.width, opened.height));
    } else {
        findmarks::Set(boxesOn);
    }
}

void TFindBar::ClearPageHits()
{
    // Read before the hits are reset: the status bar is cleared only if there were hits to report,
    // so that another message is not wiped.
    const bool shown = pageHits_.labels > 0;
    pageHits_ = pagefind::Hits();
    pageHitOpened_ = -1;
    onPageRow_ = false;
    PageList->clear();
    findmarks::Clear();
    if (shown && MainForm)
        MainForm->StatusBar1->clearMessage();
    if (!pagePanel_->isHidden()) {
        pagePanel_->hide();
        library_->FormResize();
    }
}

void TFindBar::OpenPageHit(uint32_t label, bool inNewWindow)
{
    if (!labels_ || label >= labels_->labels.size() || !MainForm)
        return;
    if (inNewWindow && !OpenPictureWindow())
        return;
    // Without a picture window one is opened first; if that fails, nothing about the current hit
    // has changed yet.
    if (!MainForm->FrontPictureForm() && !OpenPictureWindow())
        return;
    TPictureForm& front = *MainForm->FrontPictureForm();
    const pagetext::Label& at = labels_->labels[label];
    // At actual size, or closer when the window shows the page closer already.
    const int zoom = front.ViewMode == ViewFreeZoom ? std::min(front.ZoomPercent, 100) : 100;
    // The zoom counts page pixels to a hundred window pixels, so a smaller number is closer. A
    // window 801 wide at 50 shows 400 page pixels across; a label at x 1000 and 60 wide has its
    // middle at 1030, which puts the left edge at 830.
    const int acrossX = (front.ClientWidth() - 1) * zoom / 100;
    const int acrossY = (front.ClientHeight() - 1) * zoom / 100;
    // The paint keeps the origin inside the page.
    const PageView view{at.page, ViewFreeZoom, zoom, std::max(at.x + at.width / 2 - acrossX / 2, 0),
                        std::max(at.y + at.height / 2 - acrossY / 2, 0)};
    // Set before the marks are renewed, which single out this hit, and before the view is shown,
    // so that the page comes up with its marks in place.
    pageHitOpened_ = label;
    // A hit beyond the listed rows has none to select, and the list keeps the row it had.
    for (int row = 0; row < PageList->count(); ++row)
        if (PageList->item(row)->data(Qt::UserRole).toUInt() == label)
            PageList->setCurrentRow(row);
    MarkPageHits();
    ShowView(front, view, false);
}

void TFindBar::StepPageHit(int direction)
{
    if (!labels_ || pageHits_.labels == 0)
        return;
    const auto count = int64_t(labels_->labels.size());
    // Round the atlas: after the last hit comes the first.
    int64_t at = pageHitOpened_ < 0 ? (direction > 0 ? -1 : count) : pageHitOpened_;
    for (int64_t step = 0; step < count; ++step) {
        // Adding count keeps the remainder from going negative: with 5 labels, 0 steps back to 4
        // and 4 steps on to 0. After count steps the search is back where it began, so a lone hit
        // is opened again.
        at = (at + direction + count) % count;
        if (pageHits_.Matched(size_t(at))) {
            OpenPageHit(uint32_t(at), false);
            return;
        }
    }
}

void TFindBar::BeginFilter()
{
    const auto count = size_t(std::max(DataBaseCount, 0));
    // The folded titles outlast a search and are made again only when the number of entries has
    // changed.
    if (!index_ || index_->folded.size() != count + 1) {
        std::vector<QString> titles(count);
        std::vector<int32_t> parents(count);
        for (size_t i = 0; i < count; ++i) {
            titles[i] = DataBase[i].Title;
            parents[i] = DataBase[i].Parent;
        }
        index_ = std::make_unique<findmatch::Index>(findmatch::MakeIndex(titles, parents, Catalogue().TreeOrder()));
    }
    // Records which nodes the filter has hidden, so that Apply touches only those that change and
    // EndFilter shows just those again.
    hidden_.assign(count + 1, 0);
    expandedBefore_.clear();
    treeDelegate_ = tree_->itemDelegate();
    markDelegate_ = new TMarkDelegate(*this, *tree_, *treeDelegate_);
    tree_->setItemDelegate(markDelegate_);
    filtering_ = true;
}

void TFindBar::SetHidden(int32_t n, bool hide)
{
    // By row, as the node's row is known: a node finds its own row by searching
    // its siblings, which for thousands of them takes long the first time.
    const int32_t parent = index_->parent[size_t(n)];
    QTreeWidgetItem* parentNode = parent == 0 ? tree_->invisibleRootItem() : NodeOf(parent);
    // The row from the catalogue is used only if the node really stands there; otherwise the node
    // is hidden the slower way.
    const int row = Catalogue().Row(n);
    if (parentNode && parentNode->child(row) == NodeOf(n))
        tree_->setRowHidden(row, parent == 0 ? QModelIndex() : tree_->indexFromItem(parentNode), hide);
    else
        NodeOf(n)->setHidden(hide);
}

void TFindBar::NoteExpansion(QTreeWidgetItem* node, bool expandedNow)
{
    // Only the first change of a node tells what it was before the search.
    if (filtering_ && !expandedBefore_.contains(node))
        expandedBefore_.insert(node, !expandedNow);
}

void TFindBar::Apply()
{
    using findmatch::Shown;
    tree_->setUpdatesEnabled(false);
    // Marks the entries that have a visible child and so must be expanded. Slot 0 collects the
    // marks of the top-level entries and is not read.
    std::vector<uint8_t> open(shown_.size(), 0);
    matches_.clear();
    for (const int32_t n : index_->order) {
        const int32_t parent = index_->parent[size_t(n)];
        QTreeWidgetItem* node = NodeOf(n);
        // Its hidden_ flag is left as it is and still tells the node's true state, so the
        // comparison below holds when the subtree is shown again.
        if (!node || (parent != 0 && shown_[size_t(parent)] == Shown::Hidden))
            continue; // inside a hidden subtree its own state does not show
        const bool hide = shown_[size_t(n)] == Shown::Hidden;
        if (hide != bool(hidden_[size_t(n)])) {
            SetHidden(n, hide);
            hidden_[size_t(n)] = hide;
        }
        if (hide)
            continue;
        // The order is that of the tree, so matches_ runs from top to bottom, which Step and the
        // jump to the first match rely on.
        if (shown_[size_t(n)] == Shown::Match)
            matches_.push_back(n);
        open[size_t(parent)] = 1;
    }
    // The way down to every match stands open.
    bool postponed = false;
    for (const int32_t n : index_->order) {
        QTreeWidgetItem* node = NodeOf(n);
        if (!open[size_t(n)] || !node || node->isExpanded())
            continue;
        // Asked for just before the first expansion, and not at all when every node on the way is
        // open already.
        if (!postponed)
            PostponeLayout(*tree_);
        postponed = true;
        node->setExpanded(true);
    }
    // The first match becomes the current entry, so Enter in the line opens it without any
    // stepping.
    if (!matches_.empty()) {
        tree_->setCurrentItem(NodeOf(matches_.front()));
        tree_->scrollToItem(NodeOf(matches_.front()));
    }
    tree_->setUpdatesEnabled(true);
    tree_->viewport()->update();
    Tint(matches_.empty());
}

void TFindBar::Tint(bool nothingFound)
{
    // A line that finds nothing says so by its colour.
    if (nothingFound == tinted_)
        return;
    tinted_ = nothingFound;
    QPalette palette;
    if (nothingFound)
        palette.setColor(QPalette::Base, QColor(255, 214, 214));
    FindEdit->setPalette(palette);
}

void TFindBar::EndFilter()
{
    Tint(false);
    // Makes a second call harmless: Close and a blank line both come here whether or not a filter
    // is on.
    if (!filtering_)
        return;
    // Cleared first, because restoring the expansions below sends the same signals as a change by
    // the reader, and NoteExpansion must not add to the map while it is being walked.
    filtering_ = false;
    tree_->setUpdatesEnabled(false);
    if (!expandedBefore_.isEmpty())
        PostponeLayout(*tree_);
    for (const int32_t n : index_->order)
        if (hidden_[size_t(n)])
            SetHidden(n, false);
    // A node that the filter opened was noted as collapsed and closes again; one that was open and
    // got collapsed during the search opens again.
    for (auto at = expandedBefore_.cbegin(); at != expandedBefore_.cend(); ++at)
        at.key()->setExpanded(at.value());
    expandedBefore_.clear();
    tree_->setItemDelegate(treeDelegate_);
    delete markDelegate_;
    markDelegate_ = nullptr;
    treeDelegate_ = nullptr;
    shown_.clear();
    matches_.clear();
    tree_->setUpdatesEnabled(true);
}

int32_t TFindBar::CurrentEntry() const
{
    return library_->SearchforNode(tree_->currentItem());
}

void TFindBar::Step(int direction)
{
    // The hits on the pages follow the last entry found.
    if (onPageRow_) {
        const int row = PageList->currentRow() + direction;
        // Below the last row the selection stays put; above the first it goes back to the last
        // matching entry, if there is one.
        if (row >= 0 && row < PageList->count()) {
            PageList->setCurrentRow(row);
        } else if (row < 0 && !matches_.empty()) {
            onPageRow_ = false;
            PageList->setCurrentRow(-1);
            tree_->setCurrentItem(NodeOf(matches_.back()));
            tree_->scrollToItem(NodeOf(matches_.back()));
        }
        return;
    }
    // Down moves on to the page hits from the last match, or at once when no entry matches.
    if (direction > 0 && PageList->count() > 0 && (matches_.empty() || CurrentEntry() == matches_.back())) {
        onPageRow_ = true;
        PageList->setCurrentRow(0);
        return;
    }
    if (matches_.empty())
        return;
    // The reader may have clicked an entry that is no match; then Down goes to the first match and
    // Up to the last. Otherwise the step stops at either end, unlike StepPageHit, which goes
    // round: with three matches, Down on the third stays there.
    const auto at = std::find(matches_.begin(), matches_.end(), CurrentEntry());
    size_t k = 0;
    if (at == matches_.end())
        k = direction > 0 ? 0 : matches_.size() - 1;
    else if (direction > 0)
        k = std::min(size_t(at - matches_.begin()) + 1, matches_.size() - 1);
    else
        k = size_t(std::max(at - matches_.begin() - 1, std::ptrdiff_t(0)));
    QTreeWidgetItem* node = NodeOf(matches_[k]);
    tree_->setCurrentItem(node);
    tree_->scrollToItem(node);
}

void TFindBar::OpenCurrent(bool inNewWindow)
{
    if (onPageRow_) {
        if (const QListWidgetItem* row = PageList->currentItem())
            OpenPageHit(row->data(Qt::UserRole).toUInt(), inNewWindow);
        return;
    }
    const int32_t entry = CurrentEntry();
    // When nothing matches, the tree may still have a current entry from before, which is not what
    // the reader searched for. With an empty line the current entry opens as usual.
    if (entry == 0 || (filtering_ && matches_.empty()))
        return;
    OpenEntry(*library_, entry, inNewWindow);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto& key = *static_cast<QKeyEvent*>(event);
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    // Shift is left out on purpose, since with Enter it asks for a new window.
    const bool plain = !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (watched == FindEdit && plain) {
        // Taken from the line so that the reader can go through the hits while the focus, and the
        // typing, stay there.
        if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) {
            Step(key.key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        if (IsEnter(key)) {
            Guarded([&] { OpenCurrent(shift); });
            return true;
        }
        if (key.key() == Qt::Key_Escape) {
            Close();
            return true;
        }
    }
    if (watched == PageList && plain && IsEnter(key)) {
        if (const QListWidgetItem* row = PageList->currentItem())
            Guarded([&] { OpenPageHit(row->data(Qt::UserRole).toUInt(), shift); });
        // Enter is used up even without a current row, so the list does not handle it a second
        // time.
        return true;
    }
    if (watched == tree_ && plain) {
        // Enter on the focused entry opens it as a click does.
        if (IsEnter(key)) {
            Guarded([&] { OpenEntry(*library_, CurrentEntry(), shift); });
            return true;
        }
        // With the bar closed Escape is passed on as if there were no filter.
        if (key.key() == Qt::Key_Escape && IsOpen()) {
            Close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
