#pragma once

#include "controls/core/tcolor.h"

#include <QLabel>

#include <cstdint>

class QPainter;
class QPaintEvent;
class QRect;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// The three shadow values at once.
struct TShadowParams {
    bool Shadowed = true;
    TColor ShadowColor = clBlack;
    std::int32_t ShadowDepth = 1;

    friend bool operator==(const TShadowParams&, const TShadowParams&) = default;
};

// A label that draws its caption twice: first in the shadow colour, moved
// right and down by the shadow depth, then in the font colour in its place.
// Otherwise it behaves as a plain label: alignment, vertical layout, word
// wrap, accelerator characters, transparency, the disabled look, auto-size.
class TShadowLabel : public QLabel {
    Q_OBJECT
public:
    explicit TShadowLabel(QWidget* parent = nullptr);
    ~TShadowLabel() override;

    bool GetShadowed() const { return shadow_.Shadowed; }
    void SetShadowed(bool shadowed);
    TColor GetShadowColor() const { return shadow_.ShadowColor; }
    void SetShadowColor(TColor color);
    std::int32_t GetShadowDepth() const { return shadow_.ShadowDepth; }
    void SetShadowDepth(std::int32_t depth);
    TShadowParams GetShadow() const { return shadow_; }
    // Stores all three and repaints once when any of them differs.
    void SetShadow(const TShadowParams& shadow);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout layout);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap(); }
    void SetWordWrap(bool wordWrap);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool show);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    // The background; with ParentColor the parent's background colour is used instead.
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool parentColor);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor color);
    QWidget* FocusControl() const { return buddy(); }
    void SetFocusControl(QWidget* control) { setBuddy(control); }

    // Text-drawing flags, with the values of the platform's text-drawing call.
    static constexpr int DT_LEFT = 0x0;
    static constexpr int DT_CENTER = 0x1;
    static constexpr int DT_RIGHT = 0x2;
    static constexpr int DT_WORDBREAK = 0x10;
    static constexpr int DT_EXPANDTABS = 0x40;
    static constexpr int DT_CALCRECT = 0x400;
    static constexpr int DT_NOPREFIX = 0x800;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Draws the caption with its shadow into rect; with DT_CALCRECT it only
    // sets rect to the text's bounding rectangle.
    void DrawShadowText(QPainter* painter, QRect& rect, int flags) const;
    void DrawText(QPainter* painter, const QString& text, QRect& rect, int flags) const;
    void AdjustBounds();
    QColor Resolve(TColor color) const;

    TShadowParams shadow_;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool autoSize_ = true;
    bool showAccelChar_ = true;
    bool transparent_ = false;
    TColor color_ = clWindow;
    bool parentColor_ = true;
    TColor fontColor_ = clWindowText;
};
