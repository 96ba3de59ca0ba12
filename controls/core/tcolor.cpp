#include "controls/core/tcolor.h"

#include <QColor>
#include <QPalette>

namespace {

// The palette role that plays the part of each system colour index.
QPalette::ColorRole SystemColorRole(unsigned index)
{
    switch (index) {
    case 5: return QPalette::Base;              // COLOR_WINDOW
    case 7: return QPalette::WindowText;        // COLOR_MENUTEXT
    case 8: return QPalette::Text;              // COLOR_WINDOWTEXT
    case 9: return QPalette::HighlightedText;   // COLOR_CAPTIONTEXT
    case 12: return QPalette::Dark;             // COLOR_APPWORKSPACE
    case 13: return QPalette::Highlight;        // COLOR_HIGHLIGHT
    case 14: return QPalette::HighlightedText;  // COLOR_HIGHLIGHTTEXT
    case 16: return QPalette::Dark;             // COLOR_BTNSHADOW
    case 18: return QPalette::ButtonText;       // COLOR_BTNTEXT
    case 20: return QPalette::Light;            // COLOR_BTNHIGHLIGHT
    case 21: return QPalette::Shadow;           // COLOR_3DDKSHADOW
    case 22: return QPalette::Midlight;         // COLOR_3DLIGHT
    case 23: return QPalette::ToolTipText;      // COLOR_INFOTEXT
    case 24: return QPalette::ToolTipBase;      // COLOR_INFOBK
    default: return QPalette::Window;           // COLOR_BTNFACE, COLOR_MENU and the frame colours
    }
}

} // namespace

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    if (IsSystemColor(color)) {
        // Grey text has no role of its own: it is the disabled group's text.
        if ((color & 0xFFu) == 17)
            return palette.color(QPalette::Disabled, QPalette::Text);
        return palette.color(QPalette::Active, SystemColorRole(color & 0xFFu));
    }
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

TColor ColorFromQColor(const QColor& color)
{
    return TColor(color.red()) | (TColor(color.green()) << 8) | (TColor(color.blue()) << 16);
}
