/*
 * Runs a list box on top of QListView whose owner-drawn items are split into text segments with
 * their own fonts, colours and offsets. The strings object edits the model, the model notifies the
 * view, and the view asks the delegate to measure and paint, which leads back into the list box:
 * plain text for the standard style, CNMeasureItem and CNDrawItem for the others. Drawing code
 * shares one canvas, which holds a painter only while an item is being drawn. Changes made by the
 * code itself raise a shared counter, and OnClick fires only while that counter is zero. Most
 * property setters end in RecreateWnd, which applies the settings again and then restores the top
 * and current rows.
 */
#include "controls/ColorAlignedListBox.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace {

// Tells the list box that the selection changes it makes itself are not the user's.
class TQuietSelection {
public:
    // Counting instead of setting a flag lets scopes nest: SetItemIndex inside RecreateWnd takes
    // the counter from 1 to 2 and back to 1, so clicks stay silent until the outer scope ends.
    explicit TQuietSelection(int& counter) : counter_(counter) { ++counter_; }
    ~TQuietSelection() { --counter_; }
    TQuietSelection(const TQuietSelection&) = delete;
    TQuietSelection& operator=(const TQuietSelection&) = delete;

private:
    int& counter_;
};

// Attaches a painter to the item canvas for the drawing of one item.
class TAttachedCanvas {
public:
    TAttachedCanvas(TItemCanvas& canvas, QPainter& painter) : canvas_(canvas), painter_(painter)
    {
        // Saved first so that the clip, pen, brush and font set for one item are undone by the
        // matching restore in the destructor.
        painter_.save();
        canvas_.Painter = &painter_;
    }
    ~TAttachedCanvas()
    {
        // Outside such a scope the canvas has no painter. Scopes on the same canvas must not nest,
        // since the inner one leaves null behind, not the outer painter.
        canvas_.Painter = nullptr;
        painter_.restore();
    }
    TAttachedCanvas(const TAttachedCanvas&) = delete;
    TAttachedCanvas& operator=(const TAttachedCanvas&) = delete;

private:
    TItemCanvas& canvas_;
    QPainter& painter_;
};

// A font's size in points; a font sized in pixels is taken at 96 pixels an inch.
int FontPoints(const QFont& font)
{
    // Qt reports a point size of -1 for a font sized in pixels.
    if (font.pointSize() > 0)
        return font.pointSize();
    // Adding 48, half the divisor, rounds to the nearest point: 13 pixels are 9.75 points and give
    // (936 + 48) / 96 = 10.
    return std::max(1, (font.pixelSize() * 72 + 48) / 96);
}

TFontStyles StyleOf(const QFont& font)
{
    return TFontStyles((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0)
                       | (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
}

// Changes only size and style on a copy, so the family and other attributes of the given font
// carry over.
QFont FontFor(QFont font, int pointSize, TFontStyles style)
{
    font.setPointSize(std::max(1, pointSize));
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

} // namespace

// The items: texts with attached values, the store the view shows.
class TListBoxModel final : public QAbstractListModel {
public:
    struct Item {
        QString Text;
        QVariant Value;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Items have no children, so a valid parent must report zero rows or the model would look
        // like a tree.
        return parent.isValid() ? 0 : Count();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // An invalid index has row -1, so Has rejects it as well.
        if (!Has(index.row()) || index.parent().isValid())
            return {};
        if (role == Qt::DisplayRole)
            return items_[std::size_t(index.row())].Text;
        if (role == Qt::UserRole)
            return items_[std::size_t(index.row())].Value;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return Has(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    int Count() const { return int(items_.size()); }
    bool Has(int row) const { return row >= 0 && row < Count(); }
    // Does no range check; callers test the row with Has or loop below Count first.
    const Item& At(int row) const { return items_[std::size_t(row)]; }
    const std::vector<Item>& All() const { return items_; }

    // Returns the row the item ended up in. The sorted case relies on the items already being in
    // Less order, and upper_bound puts a new item after those that compare equal: adding "b" to
    // "A", "B", "c" gives row 2.
    int Add(Item item, bool sorted)
    {
        auto place = items_.end();
        if (sorted)
            place = std::upper_bound(items_.begin(), items_.end(), item, Less);
        // Turned into a row number before inserting, because the insertion can invalidate the
        // iterator.
        const int row = int(place - items_.begin());
        Insert(row, std::move(item));
        return row;
    }

    void Insert(int row, Item item)
    {
        // The begin call must come before the vector changes and the end call after it, so that
        // the view and its selection model can shift the indexes they hold.
        beginInsertRows(QModelIndex(), row, row);
        items_.insert(items_.begin() + row, std::move(item));
        endInsertRows();
    }

    void Remove(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        items_.erase(items_.begin() + row);
        endRemoveRows();
    }

    void Clear()
    {
        // A reset also drops the selection and the current item.
        beginResetModel();
        items_.clear();
        endResetModel();
    }

    // Keeps the item in its row, even if the new text would sort elsewhere.
    void SetText(int row, const QString& text)
    {
        items_[std::size_t(row)].Text = text;
        emit dataChanged(index(row), index(row));
    }

    void SetValue(int row, const QVariant& value)
    {
        items_[std::size_t(row)].Value = value;
        emit dataChanged(index(row), index(row));
    }

    // Reorders under a full reset, so the selection and current item are lost and the caller has
    // to restore them by row. The stable sort keeps equal texts in their earlier order: "b", "A",
    // "a" becomes "A", "a", "b".
    void Sort()
    {
        beginResetModel();
        std::stable_sort(items_.begin(), items_.end(), Less);
        endResetModel();
    }

private:
    // The list box's sort order: by text, without regard to case.
    static bool Less(const Item& a, const Item& b)
    {
        return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
    }

    std::vector<Item> items_;
};

// Hands the view's requests to draw and to measure an item to the list box.
class TListBoxDelegate final : public QAbstractItemDelegate {
public:
    // The list box is also the delegate's parent and so deletes it.
    explicit TListBoxDelegate(TColorAlignedListBox& listBox) : QAbstractItemDelegate(&listBox), listBox_(listBox) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TOwnerDrawState state;
        if (option.state & QStyle::State_Selected)
            state |= odSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= odFocused;
        // The standard style bypasses DrawItem and therefore OnDrawItem too.
        if (listBox_.Style() == lbStandard)
            listBox_.PaintStandardItem(*painter, index.row(), option.rect, state);
        else
            listBox_.CNDrawItem(*painter, index.row(), option.rect, state);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // A single column stretches every item across the view; columns are as wide as set.
        int width = 1;
        // While no positive column width has been worked out, the viewport's width stands in for
        // it.
        if (listBox_.Columns() != 0)
            width = listBox_.ColumnWidth() > 0 ? listBox_.ColumnWidth() : listBox_.viewport()->width();
        const int height = listBox_.Style() == lbStandard ? listBox_.StandardItemHeight()
                                                          : listBox_.CNMeasureItem(index.row());
        // A measuring handler can set any height; a negative one counts as zero.
        return QSize(width, std::max(0, height));
    }

private:
    TColorAlignedListBox& listBox_;
};

// --- The item list -------------------------------------------------------

int TListBoxModStrings::Count() const
{
    return listBox_.model_->Count();
}

// An index outside the list gives an empty string. MeasureItem depends on this when PaintTo
// measures row 0 of an empty list.
QString TListBoxModStrings::Strings(int index) const
{
    return listBox_.model_->Has(index) ? listBox_.model_->At(index).Text : QString();
}

QVariant TListBoxModStrings::Objects(int index) const
{
    return listBox_.model_->Has(index) ? listBox_.model_->At(index).Value : QVariant();
}

QStringList TListBoxModStrings::Texts() const
{
    QStringList texts;
    for (const auto& item : listBox_.model_->All())
        texts << item.Text;
    return texts;
}

void TListBoxModStrings::Put(int index, const QString& text)
{
    if (!listBox_.model_->Has(index))
        return;
    TQuietSelection quiet(listBox_.quiet_);
    listBox_.model_->SetText(index, text);
    // With variable heights the new text may need a taller or shorter item, so the layout has to
    // be redone and not just the painting.
    if (listBox_.Style() == lbOwnerDrawVariable)
        listBox_.scheduleDelayedItemsLayout();
}

void TListBoxModStrings::PutObject(int index, const QVariant& value)
{
    if (listBox_.model_->Has(index))
        listBox_.model_->SetValue(index, value);
}

int TListBoxModStrings::Add(const QString& text)
{
    return AddObject(text, QVariant());
}

// Returns the row of the new item, which in a sorted list need not be the last.
int TListBoxModStrings::AddObject(const QString& text, const QVariant& value)
{
    TQuietSelection quiet(listBox_.quiet_);
    return listBox_.model_->Add({text, value}, listBox_.Sorted());
}

// The position is taken as given, sorted or not. With three items, 0 to 3 are accepted and -1
// means 3, the end; other values do nothing.
void TListBoxModStrings::Insert(int index, const QString& text)
{
    if (index == -1)
        index = Count();
    if (index < 0 || index > Count())
        return;
    TQuietSelection quiet(listBox_.quiet_);
    listBox_.model_->Insert(index, {text, QVariant()});
}

void TListBoxModStrings::Delete(int index)
{
    if (!listBox_.model_->Has(index))
        return;
    // Removing a selected row changes the selection, which would otherwise be reported as a click.
    TQuietSelection quiet(listBox_.quiet_);
    listBox_.model_->Remove(index);
}

void TListBoxModStrings::Clear()
{
    TQuietSelection quiet(listBox_.quiet_);
    listBox_.model_->Clear();
}

void TListBoxModStrings::Assign(const TListBoxModStrings& other)
{
    // Copied before clearing, so that assigning a list to itself does not lose its items.
    const std::vector<TListBoxModel::Item> copy = other.listBox_.model_->All();
    BeginUpdate();
    Clear();
    for (const auto& item : copy)
        AddObject(item.Text, item.Value);
    EndUpdate();
}

void TListBoxModStrings::Assign(const QStringList& texts)
{
    BeginUpdate();
    Clear();
    for (const QString& text : texts)
        Add(text);
    EndUpdate();
}

// Calls nest: only the outermost one turns painting off, and only its matching EndUpdate turns it
// on again.
void TListBoxModStrings::BeginUpdate()
{
    if (updateCount_++ == 0)
        listBox_.setUpdatesEnabled(false);
}

void TListBoxModStrings::EndUpdate()
{
    // Testing for zero first makes a surplus call harmless to the count, which never goes below
    // zero.
    if (updateCount_ == 0 || --updateCount_ != 0)
        return;
    listBox_.setUpdatesEnabled(true);
    listBox_.viewport()->update();
}

// --- The list box --------------------------------------------------------

TColorAlignedListBox::TColorAlignedListBox(QWidget* parent)
    : QListView(parent), items_(*this), model_(new TListBoxModel(this))
{
    // Must come before the connection below, because setting the model is what creates the
    // selection model being connected to.
    setModel(model_);
    setItemDelegate(new TListBoxDelegate(*this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::TopToBottom);
    setFocusPolicy(Qt::StrongFocus);
    resize(121, 97);
    ApplyWindowStyle();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
}

TColorAlignedListBox::~TColorAlignedListBox() = default;

void TColorAlignedListBox::SetStyle(TListBoxStyle style)
{
    if (style == style_)
        return;
    style_ = style;
    RecreateWnd();
}

// The standard style follows the font, so a height set with SetItemHeight shows only in the
// owner-drawn styles.
int TColorAlignedListBox::ItemHeight() const
{
    return style_ == lbStandard ? StandardItemHeight() : itemHeight_;
}

void TColorAlignedListBox::SetItemHeight(int height)
{
    if (height <= 0 || height == itemHeight_)
        return;
    itemHeight_ = height;
    RecreateWnd();
}

void TColorAlignedListBox::SetColumns(int columns)
{
    if (columns == columns_)
        return;
    // Going between zero and some columns switches wrapping and scroll bars, which needs the full
    // rebuild. Going from 2 to 3 changes only the column width.
    const bool layoutChanges = (columns == 0) != (columns_ == 0);
    columns_ = columns;
    if (layoutChanges) {
        RecreateWnd();
        SetColumnWidth();
    } else {
        SetColumnWidth();
    }
}

void TColorAlignedListBox::SetSorted(bool sorted)
{
    if (sorted == sorted_)
        return;
    sorted_ = sorted;
    RecreateWnd();
}

void TColorAlignedListBox::SetMultiSelect(bool multiSelect)
{
    if (multiSelect == multiSelect_)
        return;
    multiSelect_ = multiSelect;
    RecreateWnd();
}

void TColorAlignedListBox::SetExtendedSelect(bool extendedSelect)
{
    if (extendedSelect == extendedSelect_)
        return;
    extendedSelect_ = extendedSelect;
    RecreateWnd();
}

void TColorAlignedListBox::SetIntegralHeight(bool integralHeight)
{
    if (integralHeight == integralHeight_)
        return;
    integralHeight_ = integralHeight;
    RecreateWnd();
    // Comes after the rebuild, since it measures the frame and viewport as they then are.
    ApplyIntegralHeight();
}

void TColorAlignedListBox::SetBorderStyle(TBorderStyle borderStyle)
{
    if (borderStyle == borderStyle_)
        return;
    borderStyle_ = borderStyle;
    RecreateWnd();
}

void TColorAlignedListBox::SetTabWidth(int tabWidth)
{
    // Negative widths become 0, for which PaintStandardItem uses its default tab stops.
    tabWidth = std::max(0, tabWidth);
    if (tabWidth == tabWidth_)
        return;
    tabWidth_ = tabWidth;
    RecreateWnd();
}

void TColorAlignedListBox::SetColor(TColor color)
{
    color_ = color;
    ApplyColor();
    viewport()->update();
}

// With single selection the answer is the selected row, so an item that is merely current gives
// -1. With multiple selection it is the current row, whether selected or not.
int TColorAlignedListBox::ItemIndex() const
{
    if (!multiSelect_) {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TColorAlignedListBox::SetItemIndex(int index)
{
    if (index == ItemIndex())
        return;
    TQuietSelection quiet(quiet_);
    const QModelIndex item = model_->Has(index) ? model_->index(index) : QModelIndex();
    if (multiSelect_) {
        // Moves only the current item; the set of selected items stays as it was.
        selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
    } else if (item.isValid()) {
        selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    } else {
        // An index outside the list, such as -1, leaves nothing selected and nothing current, so
        // ItemIndex then returns -1.
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
}

bool TColorAlignedListBox::Selected(int index) const
{
    return model_->Has(index) && selectionModel()->isSelected(model_->index(index));
}

void TColorAlignedListBox::SetSelected(int index, bool selected)
{
    if (!model_->Has(index))
        return;
    TQuietSelection quiet(quiet_);
    // With single selection the new item has to replace the old one, hence ClearAndSelect.
    // Deselecting touches just the given row. In no case does the current item move.
    const auto command = !selected ? QItemSelectionModel::Deselect
                         : multiSelect_ ? QItemSelectionModel::Select
                                        : QItemSelectionModel::ClearAndSelect;
    selectionModel()->select(model_->index(index), command);
}

// Finds the item under the viewport's top left corner; 0 is returned when there is none, so an
// empty list also reports 0.
int TColorAlignedListBox::TopIndex() const
{
    EnsureLayout();
    const QModelIndex top = indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

void TColorAlignedListBox::SetTopIndex(int index)
{
    if (!model_->Has(index) || index == TopIndex())
        return;
    scrollTo(model_->index(index), QAbstractItemView::PositionAtTop);
}

// A point outside the viewport gives -1 whatever the flag says. In the empty area below three
// items the result is -1 if only existing items count, otherwise 3, the row a new item would take.
int TColorAlignedListBox::ItemAtPos(const QPoint& pos, bool existing) const
{
    if (!viewport()->rect().contains(pos))
        return -1;
    EnsureLayout();
    const QModelIndex item = indexAt(pos);
    if (item.isValid())
        return item.row();
    return existing ? -1 : model_->Count();
}

QRect TColorAlignedListBox::ItemRect(int index) const
{
    EnsureLayout();
    return model_->Has(index) ? visualRect(model_->index(index)) : QRect();
}

// Draws from the top item down, always through the owner-draw path and without selection or focus.
// With a height of 100 and items 30 high it draws four, at 0, 30, 60 and 90, the last one running
// over the edge.
void TColorAlignedListBox::PaintTo(QPainter& painter)
{
    const int count = model_->Count();
    const int controlHeight = height();
    const int controlWidth = width();
    int y = 0;
    int index = TopIndex();
    // The first pass runs even for an empty list, which shows as one empty item.
    do {
        const int itemHeight = CNMeasureItem(index);
        CNDrawItem(painter, index, QRect(0, y, controlWidth, itemHeight), TOwnerDrawState());
        // A height of zero or less does not move y, but the loop still ends because the index
        // reaches the count.
        y += std::max(0, itemHeight);
        ++index;
    } while (y < controlHeight && index < count);
}

// Without the immediate flag this only arms the drag; mouseMoveEvent starts it once the pointer
// has gone far enough.
void TColorAlignedListBox::BeginDrag(bool immediate)
{
    dragging_ = true;
    if (immediate)
        ExecuteDrag();
}

void TColorAlignedListBox::CNDrawItem(QPainter& painter, int index, const QRect& rect, TOwnerDrawState state)
{
    TAttachedCanvas attached(canvas_, painter);
    // Font and colours are set afresh for each item, so whatever DrawItem or a handler left on the
    // canvas does not reach the next one.
    canvas_.Font = font();
    canvas_.FontColor = ColorFromQColor(palette().color(QPalette::Active, QPalette::Text));
    canvas_.BrushColor = color_;
    if (index >= 0 && (state & odSelected)) {
        canvas_.BrushColor = clHighlight;
        canvas_.FontColor = clHighlightText;
    }
    // Intersecting keeps any clip the painter already has while also confining the item to its own
    // rectangle.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(canvas_.Font);
    painter.setPen(Resolve(canvas_.FontColor));
    painter.setBrush(Resolve(canvas_.BrushColor));
    if (index >= 0)
        DrawItem(index, rect, state);
    else
        painter.fillRect(rect, Resolve(canvas_.BrushColor));
    // Drawn last, or the item's background would cover it.
    if (state & odFocused)
        DrawFocusRect(painter, rect);
}

int TColorAlignedListBox::CNMeasureItem(int index)
{
    // The fixed height is the starting value, which stays in force if a measuring handler leaves
    // it alone.
    int height = itemHeight_;
    if (style_ == lbOwnerDrawVariable)
        MeasureItem(index, height);
    return height;
}

void TColorAlignedListBox::DrawItem(int index, const QRect& rect, TOwnerDrawState state)
{
    // A handler takes over the whole drawing, the background included.
    if (OnDrawItem) {
        OnDrawItem(*this, index, rect, state);
        return;
    }
    QPainter& painter = *canvas_.Painter;
    painter.fillRect(rect, Resolve(canvas_.BrushColor));
    // PaintTo passes row 0 for an empty list; only the background is drawn then.
    if (index >= model_->Count())
        return;

    TLineSetup setup;
    setup.Width = rect.width();
    setup.FontColor = ColorFromQColor(palette().color(QPalette::Active, QPalette::Text));
    setup.FontSize = FontPoints(canvas_.Font);
    setup.FontStyle = StyleOf(canvas_.Font);
    setup.BrushColor = canvas_.BrushColor;
    setup.SpecialCharacter = specialCharacter_;
    // Kept apart because the loop below overwrites the canvas font, and each segment's font must
    // start from the control's font and not from the previous segment's.
    const QFont base = canvas_.Font;
    const QPaintDevice* device = painter.device();
    const auto textWidth = [&base, device](const QString& text, int size, TFontStyles style) {
        // Measuring for the painter's own device keeps the widths in step with what is drawn, also
        // when it is not the screen.
        return QFontMetrics(FontFor(base, size, style), device).horizontalAdvance(text);
    };
    const TSplitLine split = SplitLine(model_->At(index).Text, setup, textWidth);

    // Every fill happens before any text, so the last one decides the free area.
    for (TColor fill : split.Fills)
        painter.fillRect(rect, Resolve(fill));
    for (const TReszlet& segment : split.Segments) {
        canvas_.Font = FontFor(base, segment.FontSize, segment.FontStyle);
        const QFontMetrics metrics(canvas_.Font, device);
        // Summed in 64 bits so that large offsets cannot overflow before the visibility test. For
        // an item at (10, 100), a segment from 5 to 45 with offset 3 gets a cell at (15, 103) that
        // is 40 wide.
        const qint64 left = qint64(rect.left()) + segment.XStart;
        const qint64 right = left + (qint64(segment.XEnd) - segment.XStart);
        const qint64 top = qint64(rect.top()) + segment.YOffset;
        // Text wholly outside the item is clipped away; skipping it keeps far coordinates out of the painter.
        if (right < rect.left() || left > rect.right() || top > rect.bottom() || top + metrics.height() < rect.top())
            continue;
        const QRect cell(int(left), int(top), int(right - left), metrics.height());
        painter.fillRect(cell, Resolve(segment.BackColor));
        painter.setFont(canvas_.Font);
        painter.setPen(Resolve(segment.TextColor));
        // Drawing at a point places the baseline there, so the ascent is added: a cell top of 103
        // and an ascent of 12 put the baseline at 115.
        painter.drawText(QPoint(cell.left(), cell.top() + metrics.ascent()), segment.Text);
    }
}

void TColorAlignedListBox::MeasureItem(int index, int& height)
{
    if (OnMeasureItem) {
        OnMeasureItem(*this, index, height);
        return;
    }
    const QString text = items_.Strings(index);
    // Covers both an empty item and a row outside the list.
    if (text.isEmpty()) {
        height = ItemHeight();
        return;
    }
    // Measured from the control's font every time, so an item's height does not
    // depend on which item happened to be drawn last.
    const QFont base = font();
    const TMeasureScan scan = ScanForMeasure(text, specialCharacter_, FontPoints(base));
    // The height of the control's font at the scanned size plus the scanned offset: a font height
    // of 20 and an offset of 4 give 24.
    height = QFontMetrics(FontFor(base, scan.FontSize, StyleOf(base))).height() + scan.LargestOffset;
}

void TColorAlignedListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragging_) {
        QListView::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    dragStart_ = pos;
    // Pressing on a selected item of a multiple selection drags the selection as it is.
    if (dragMode_ == dmAutomatic && multiSelect_ && !(shift && !ctrl)) {
        const int item = ItemAtPos(pos, true);
        if (item >= 0 && Selected(item)) {
            BeginDrag(false);
            return;
        }
    }
    // The view handles the press first, so the item is already selected when a drag collects its
    // texts. Ctrl or Shift in a multiple selection edits the selection and starts no drag.
    QListView::mousePressEvent(event);
    if (dragMode_ == dmAutomatic && !(multiSelect_ && (ctrl || shift)))
        BeginDrag(false);
}

void TColorAlignedListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // Shorter moves are swallowed, so the view does not alter the selection while a drag is
    // pending. The distance is horizontal plus vertical: 6 right and 4 down count as 10.
    if ((event->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance())
        ExecuteDrag();
}

void TColorAlignedListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    // Reaching this point means the button came up before a drag began, so the gesture was an
    // ordinary click.
    dragging_ = false;
    DragCanceled(event->position().toPoint());
}

void TColorAlignedListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(*this);
}

void TColorAlignedListBox::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    SetColumnWidth();
    // This may resize the control and so re-enter this handler; the nested call finds the height
    // already right and stops.
    ApplyIntegralHeight();
}

void TColorAlignedListBox::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // An empty list with the focus shows the focus on where the first item would be.
    if (model_->Count() == 0 && hasFocus()) {
        QPainter painter(viewport());
        // Row -1 makes CNDrawItem fill the background itself and not call DrawItem, so no handler
        // is asked for an item that does not exist.
        CNDrawItem(painter, -1, QRect(0, 0, viewport()->width(), ItemHeight()), odFocused);
    }
}

// Positions are restored by row number, so after a sort the same row may hold another text. Of a
// multiple selection only the current item comes back; the selected rows are cleared.
void TColorAlignedListBox::RecreateWnd()
{
    TQuietSelection quiet(quiet_);
    const bool hasItems = model_->Count() > 0;
    // Read before anything changes, because sorting resets the model and the new layout moves the
    // items.
    const int top = hasItems ? TopIndex() : 0;
    const int current = hasItems ? ItemIndex() : -1;
    ApplyWindowStyle();
    if (sorted_)
        model_->Sort();
    clearSelection();
    // Laid out at once, since restoring the top item needs the new positions.
    doItemsLayout();
    if (hasItems) {
        SetTopIndex(top);
        SetItemIndex(current);
    }
    viewport()->update();
}

void TColorAlignedListBox::ApplyWindowStyle()
{
    if (!multiSelect_)
        setSelectionMode(QAbstractItemView::SingleSelection);
    else
        setSelectionMode(extendedSelect_ ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection);
    setFrameShape(borderStyle_ == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
    // Lets the view measure one item and reuse its size for the rest, which is wrong once heights
    // vary.
    setUniformItemSizes(style_ != lbOwnerDrawVariable);
    setWrapping(columns_ != 0);
    // Columns scroll sideways, a single column up and down.
    setVerticalScrollBarPolicy(columns_ != 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    ApplyColor();
}

void TColorAlignedListBox::ApplyColor()
{
    // The area below the last item shows the control's colour too.
    QPalette viewportPalette = viewport()->palette();
    // Only the viewport's palette is changed; the control's own stays intact, and Resolve looks
    // colours up there.
    viewportPalette.setColor(QPalette::Base, Resolve(color_));
    viewport()->setPalette(viewportPalette);
}

void TColorAlignedListBox::SetColumnWidth()
{
    if (columns_ <= 0 || width() <= 0)
        return;
    // Divides the width less 2 by the columns, rounding up: 121 wide with 2 columns gives (121 + 2
    // - 3) / 2 = 60.
    columnWidth_ = (width() + columns_ - 3) / columns_;
    scheduleDelayedItemsLayout();
}

// Shrinks the control to a whole number of rows. With height 97, viewport 93 and items of 16, the
// frame is 4 and five rows fit, so the height becomes 84; a second pass gives 84 again and does
// nothing. A viewport lower than one item grows to show one.
void TColorAlignedListBox::ApplyIntegralHeight()
{
    if (!integralHeight_ || style_ == lbOwnerDrawVariable || columns_ != 0)
        return;
    const int item = ItemHeight();
    if (item <= 0)
        return;
    const int frame = height() - viewport()->height();
    const int rows = std::max(1, viewport()->height() / item);
    const int wanted = frame + rows * item;
    if (wanted != height())
        resize(width(), wanted);
}

void TColorAlignedListBox::SelectionChanged()
{
    if (quiet_ == 0 && OnClick)
        OnClick(*this);
}

void TColorAlignedListBox::DragCanceled(const QPoint& pos)
{
    // A plain click where the pointer is ends the view's own press and selection tracking.
    const QPointF global = viewport()->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Calls the base class by name, because this class's own handler would arm another drag.
    QListView::mousePressEvent(&press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QListView::mouseReleaseEvent(&release);
}

void TColorAlignedListBox::ExecuteDrag()
{
    QStringList texts;
    // Walking the rows gives the texts in list order, not in the order they were selected.
    for (int row = 0; row < model_->Count(); ++row) {
        if (Selected(row))
            texts << model_->At(row).Text;
    }
    auto* mime = new QMimeData;
    mime->setText(texts.join(QLatin1Char('\n')));
    // The drag object takes ownership of the data, and Qt deletes the drag object itself once the
    // drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Blocks until the drop or cancellation, so the state is cleaned up only after it returns.
    // Offering only a copy means the items stay in this list.
    drag->exec(Qt::CopyAction);
    dragging_ = false;
    // The view saw the press but not the release, which the drag took.
    const QPointF pos = viewport()->mapFromGlobal(QCursor::pos());
    QMouseEvent release(QEvent::MouseButtonRelease, pos, QCursor::pos(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QListView::mouseReleaseEvent(&release);
}

void TColorAlignedListBox::PaintStandardItem(QPainter& painter, int index, const QRect& rect, TOwnerDrawState state)
{
    TAttachedCanvas attached(canvas_, painter);
    const bool selected = state & odSelected;
    painter.fillRect(rect, Resolve(selected ? clHighlight : color_));
    painter.setPen(selected ? Resolve(clHighlightText) : palette().color(QPalette::Active, QPalette::Text));
    painter.setFont(font());
    // Tab stops in dialog units, every 32 units unless a width is set.
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // A dialog unit is a quarter of the average character width: with characters 6 pixels wide, 32
    // units make a stop every 48 pixels.
    option.setTabStopDistance(fontMetrics().averageCharWidth() * (tabWidth_ != 0 ? tabWidth_ : 32) / 4.0);
    painter.drawText(QRectF(rect.adjusted(2, 0, 0, 0)), items_.Strings(index), option);
    if (state & odFocused)
        DrawFocusRect(painter, rect);
}

void TColorAlignedListBox::DrawFocusRect(QPainter& painter, const QRect& rect)
{
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect;
    // Some styles leave the frame out unless the focus is marked as changed by keyboard.
    option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    option.backgroundColor = Resolve(canvas_.BrushColor);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

QColor TColorAlignedListBox::Resolve(TColor color) const
{
    return ColorToQColor(color, palette());
}

void TColorAlignedListBox::EnsureLayout() const
{
    // Positions are stale while a layout is pending, so queries that read them run it first.
    // Nothing happens if none is pending; the cast is there because those queries are const and
    // the Qt call is not.
    const_cast<TColorAlignedListBox*>(this)->executeDelayedItemsLayout();
}

int TColorAlignedListBox::StandardItemHeight() const
{
    // Read from the font at each call, so a font change needs no stored height to be updated.
    return fontMetrics().height();
}
