/*
 * Paints a label's caption with an offset shadow behind it and, when auto-size is on, fits the
 * widget to the caption. Setters compare first, then store and request a repaint; those that
 * change what the text measures also call AdjustBounds. Painting goes from paintEvent through
 * DrawShadowText, which picks the passes, to DrawText, which maps the DT_ flags to Qt's. The same
 * route measures instead of drawing when DT_CALCRECT is set, so size and picture follow the same
 * wrapping and accelerator rules.
 */
#include "controls/ShadowLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <climits>

TShadowLabel::TShadowLabel(QWidget* parent) : QLabel(parent)
{
    // Stops QLabel from detecting rich text, as the caption is drawn here character for character.
    setTextFormat(Qt::PlainText);
    resize(65, 17);
}

TShadowLabel::~TShadowLabel() = default;

void TShadowLabel::SetShadowed(bool shadowed)
{
    if (shadowed == shadow_.Shadowed)
        return;
    shadow_.Shadowed = shadowed;
    update();
}

void TShadowLabel::SetShadowColor(TColor color)
{
    if (color == shadow_.ShadowColor)
        return;
    shadow_.ShadowColor = color;
    update();
}

void TShadowLabel::SetShadowDepth(std::int32_t depth)
{
    if (depth == shadow_.ShadowDepth)
        return;
    shadow_.ShadowDepth = depth;
    update();
}

void TShadowLabel::SetShadow(const TShadowParams& shadow)
{
    if (shadow == shadow_)
        return;
    shadow_ = shadow;
    update();
}

void TShadowLabel::SetCaption(const QString& caption)
{
    if (caption == text())
        return;
    // The text must be stored before AdjustBounds, which measures text() and not the argument.
    setText(caption);
    AdjustBounds();
    update();
}

void TShadowLabel::SetAlignment(TAlignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    // Alignment does not change the text's size, so a repaint is enough and the bounds stay.
    update();
}

void TShadowLabel::SetLayout(TTextLayout layout)
{
    if (layout == layout_)
        return;
    layout_ = layout;
    update();
}

void TShadowLabel::SetAutoSize(bool autoSize)
{
    if (autoSize == autoSize_)
        return;
    autoSize_ = autoSize;
    // Turning auto-size on fits the label at once; turning it off leaves the present size, since
    // AdjustBounds then returns early.
    AdjustBounds();
}

void TShadowLabel::SetWordWrap(bool wrap)
{
    if (wrap == wordWrap())
        return;
    setWordWrap(wrap);
    AdjustBounds();
    update();
}

void TShadowLabel::SetShowAccelChar(bool show)
{
    if (show == showAccelChar_)
        return;
    showAccelChar_ = show;
    AdjustBounds();
    update();
}

void TShadowLabel::SetTransparent(bool transparent)
{
    if (transparent == transparent_)
        return;
    transparent_ = transparent;
    update();
}

void TShadowLabel::SetColor(TColor color)
{
    // An equal colour still has to pass while the parent's colour is in use, because setting a
    // colour also switches that off.
    if (color == color_ && !parentColor_)
        return;
    color_ = color;
    parentColor_ = false;
    update();
}

void TShadowLabel::SetParentColor(bool parentColor)
{
    if (parentColor == parentColor_)
        return;
    // color_ is kept, so switching back to false brings the label's own colour back.
    parentColor_ = parentColor;
    update();
}

void TShadowLabel::SetFontColor(TColor color)
{
    if (color == fontColor_)
        return;
    fontColor_ = color;
    update();
}

void TShadowLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A transparent label skips the fill and leaves what lies beneath visible. The Active colour
    // group is named explicitly, so a disabled label keeps the same background.
    if (!transparent_)
        painter.fillRect(rect(), parentColor_ ? palette().color(QPalette::Active, QPalette::Window) : Resolve(color_));

    QRect bounds = rect();
    int flags = DT_EXPANDTABS | (wordWrap() ? DT_WORDBREAK : 0);
    flags |= alignment_ == taRightJustify ? DT_RIGHT : alignment_ == taCenter ? DT_CENTER : DT_LEFT;
    if (layout_ != tlTop) {
        // The text keeps its own bounding rectangle, so alignment then acts within it, not within the label.
        DrawShadowText(nullptr, bounds, flags | DT_CALCRECT);
        // With a label 40 high and text 16 high, below is 24: tlBottom moves the text down 24,
        // tlCenter 12. Text taller than the label gives a negative value and moves up.
        const int below = height() - (bounds.top() + bounds.height());
        bounds.translate(0, layout_ == tlBottom ? below : below / 2);
    }
    DrawShadowText(&painter, bounds, flags);
}

void TShadowLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font changes the measured size, so the bounds have to be fitted again.
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

// Each pass moves rect, draws and moves it back, so the caller's position is unchanged on return.
// When measuring, the passes set only the size, which therefore does not include the shadow's
// depth.
void TShadowLabel::DrawShadowText(QPainter* painter, QRect& rect, int flags) const
{
    QString caption = text();
    // Works on a copy, so text() is unaffected. The added space gives an empty caption the height
    // of a line, and gives a lone accelerator mark a character to apply to.
    if (((flags & DT_CALCRECT) && caption.isEmpty()) || (showAccelChar_ && caption == QLatin1String("&")))
        caption += QLatin1Char(' ');
    if (!showAccelChar_)
        flags |= DT_NOPREFIX;
    if (painter)
        painter->setFont(font());

    if (!isEnabled()) {
        // The engraved look: a light copy one pixel down and right, the dark text over it.
        rect.translate(1, 1);
        if (painter)
            painter->setPen(Resolve(clBtnHighlight));
        DrawText(painter, caption, rect, flags);
        rect.translate(-1, -1);
        if (painter)
            painter->setPen(Resolve(clBtnShadow));
        DrawText(painter, caption, rect, flags);
        return;
    }
    const int depth = shadow_.ShadowDepth;
    // With a depth of 3 a rectangle at (0, 0) gives a shadow at (3, 3) and text at (0, 0). A
    // negative depth puts the shadow up and to the left. The shadow goes first so that the text
    // covers it where they overlap.
    rect.translate(depth, depth);
    if (shadow_.Shadowed) {
        if (painter)
            painter->setPen(Resolve(shadow_.ShadowColor));
        DrawText(painter, caption, rect, flags);
    }
    rect.translate(-depth, -depth);
    if (painter)
        painter->setPen(Resolve(fontColor_));
    DrawText(painter, caption, rect, flags);
}

void TShadowLabel::DrawText(QPainter* painter, const QString& text, QRect& rect, int flags) const
{
    // Text is placed at the top here because paintEvent has already moved the rectangle for the
    // vertical layout.
    int qtFlags = Qt::AlignTop;
    if (flags & DT_WORDBREAK)
        qtFlags |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS)
        qtFlags |= Qt::TextExpandTabs;
    if (!(flags & DT_NOPREFIX))
        qtFlags |= Qt::TextShowMnemonic;

    // The quarter of INT_MAX acts as no limit, yet leaves room to add the rectangle's position
    // without overflowing int.
    if (flags & DT_CALCRECT) {
        // Measures from the rectangle's top left; only a wrapped text keeps its width.
        const int width = (flags & DT_WORDBREAK) ? rect.width() : INT_MAX / 4;
        const QRect bounds = QFontMetrics(font()).boundingRect(QRect(rect.left(), rect.top(), width, INT_MAX / 4),
                                                               qtFlags | Qt::AlignLeft, text);
        // Only the size is taken over; the top left stays where the caller put it.
        rect.setSize(bounds.size());
        return;
    }
    // DT_LEFT is 0 and cannot be tested as a bit, so left alignment is what remains when neither
    // other flag is set.
    if (flags & DT_CENTER)
        qtFlags |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qtFlags |= Qt::AlignRight;
    else
        qtFlags |= Qt::AlignLeft;
    if (painter)
        painter->drawText(rect, qtFlags, text);
}

void TShadowLabel::AdjustBounds()
{
    if (!autoSize_)
        return;
    // Measured without the shadow, as a plain label measures its caption.
    QRect bounds = rect();
    QString caption = text();
    if (caption.isEmpty() || (showAccelChar_ && caption == QLatin1String("&")))
        caption += QLatin1Char(' ');
    DrawText(nullptr, caption, bounds,
             DT_EXPANDTABS | DT_CALCRECT | (wordWrap() ? DT_WORDBREAK : 0) | (showAccelChar_ ? 0 : DT_NOPREFIX));
    int left = x();
    // Keeps the right edge in place: at x 100 with width 65, a new width of 40 moves the left edge
    // to 125, and the right edge stays at 165.
    if (alignment_ == taRightJustify)
        left += width() - bounds.width();
    setGeometry(left, y(), bounds.width(), bounds.height());
}

QColor TShadowLabel::Resolve(TColor color) const
{
    return ColorToQColor(color, palette());
}
