#pragma once

#include "controls/core/markup.h"
#include "controls/core/tcolor.h"

#include <QFlags>
#include <QFont>
#include <QListView>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QPainter;
class TColorAlignedListBox;
class TListBoxModel;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
enum TBorderStyle { bsNone, bsSingle };
enum TDragMode { dmManual, dmAutomatic };

enum TOwnerDrawStateFlag { odSelected = 0x1, odFocused = 0x2 };
Q_DECLARE_FLAGS(TOwnerDrawState, TOwnerDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOwnerDrawState)

using TNotifyEvent = std::function<void(TColorAlignedListBox& sender)>;
using TDrawItemEvent =
    std::function<void(TColorAlignedListBox& control, int index, const QRect& rect, TOwnerDrawState state)>;
using TMeasureItemEvent = std::function<void(TColorAlignedListBox& control, int index, int& height)>;

// What one item is drawn on: the painter, attached while the item is drawn,
// and the font, font colour and brush colour the item starts from. The
// painter's font, pen and brush are set to them before DrawItem runs.
struct TItemCanvas {
    QPainter* Painter = nullptr;
    QFont Font;
    TColor FontColor = clWindowText;
    TColor BrushColor = clWindow;
};

// The list box's item list: texts with an attached value each, held by the
// list box's model.
class TListBoxModStrings {
public:
    explicit TListBoxModStrings(TColorAlignedListBox& listBox) : listBox_(listBox) {}

    int Count() const;
    // The text of an item; an index that does not exist gives an empty text.
    QString Strings(int index) const;
    QVariant Objects(int index) const;
    QStringList Texts() const;

    // Replaces the text and keeps the attached value and the current item.
    void Put(int index, const QString& text);
    void PutObject(int index, const QVariant& value);
    // Returns the new item's index: its sorted place when the list box is sorted.
    int Add(const QString& text);
    int AddObject(const QString& text, const QVariant& value);
    // Inserts at index; -1 appends; any other index outside the list is ignored.
    void Insert(int index, const QString& text);
    void Delete(int index);
    void Clear();
    // Clears the list and adds the other list's texts with their values, as one batch.
    void Assign(const TListBoxModStrings& other);
    void Assign(const QStringList& texts);

    // Batches of changes are drawn once, at the end of the outermost batch.
    void BeginUpdate();
    void EndUpdate();

private:
    TColorAlignedListBox& listBox_;
    int updateCount_ = 0;
};

// A list box whose items are markup lines, each drawn in its own colours,
// styles, sizes and positions.
class TColorAlignedListBox : public QListView {
    Q_OBJECT
public:
    explicit TColorAlignedListBox(QWidget* parent = nullptr);
    ~TColorAlignedListBox() override;

    TListBoxModStrings& Items() { return items_; }
    const TListBoxModStrings& Items() const { return items_; }
    void SetItems(const TListBoxModStrings& items) { items_.Assign(items); }

    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle style);
    // With lbStandard the height of a text line in the font, else the stored value.
    int ItemHeight() const;
    void SetItemHeight(int height);
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    // The width last set for each column; 0 while none has been set.
    int ColumnWidth() const { return columnWidth_; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool multiSelect);
    bool ExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool extendedSelect);
    bool IntegralHeight() const { return integralHeight_; }
    void SetIntegralHeight(bool integralHeight);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle borderStyle);
    // In dialog units (a quarter of the average character width); never negative.
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int tabWidth);
    QChar SpecialCharacter() const { return specialCharacter_; }
    void SetSpecialCharacter(QChar special) { specialCharacter_ = special; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode) { dragMode_ = mode; }

    // The current item: the selected one, or with MultiSelect the one with the focus; -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int TopIndex() const;
    void SetTopIndex(int index);
    // The item under a point of the viewport; below the last item -1, or the
    // item count when not only existing items are asked for.
    int ItemAtPos(const QPoint& pos, bool existing) const;
    QRect ItemRect(int index) const;

    // Draws the items from the first visible one down into the painter, with
    // neither selection nor focus, as when the list box is printed or copied.
    void PaintTo(QPainter& painter);

    bool Dragging() const { return dragging_; }
    // Starts a drag at once, or after the pointer has moved the platform's drag distance.
    void BeginDrag(bool immediate);

    TItemCanvas& Canvas() { return canvas_; }

    // The list's requests to draw and to measure one item.
    void CNDrawItem(QPainter& painter, int index, const QRect& rect, TOwnerDrawState state);
    int CNMeasureItem(int index);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    virtual void DrawItem(int index, const QRect& rect, TOwnerDrawState state);
    virtual void MeasureItem(int index, int& height);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TListBoxModStrings;
    friend class TListBoxDelegate;

    // Applies every style-bearing property, keeping the items, the first
    // visible item and the current item; a multiple selection is dropped.
    void RecreateWnd();
    void ApplyWindowStyle();
    void ApplyColor();
    void SetColumnWidth();
    void ApplyIntegralHeight();
    void SelectionChanged();
    void DragCanceled(const QPoint& pos);
    void ExecuteDrag();
    void PaintStandardItem(QPainter& painter, int index, const QRect& rect, TOwnerDrawState state);
    void DrawFocusRect(QPainter& painter, const QRect& rect);
    QColor Resolve(TColor color) const;
    void EnsureLayout() const;
    int StandardItemHeight() const;

    TListBoxModStrings items_;
    TListBoxModel* model_;
    TBorderStyle borderStyle_ = bsSingle;
    TItemCanvas canvas_;
    int columns_ = 0;
    int columnWidth_ = 0;
    int itemHeight_ = 16;
    TListBoxStyle style_ = lbOwnerDrawFixed;
    bool integralHeight_ = false;
    bool multiSelect_ = false;
    bool sorted_ = false;
    bool extendedSelect_ = true;
    int tabWidth_ = 0;
    QChar specialCharacter_ = kDefaultSpecialCharacter;
    TColor color_ = clWindow;
    TDragMode dragMode_ = dmManual;
    bool dragging_ = false;
    QPoint dragStart_;
    int quiet_ = 0; // selection changes made by the program, not the user, raise no OnClick
};
