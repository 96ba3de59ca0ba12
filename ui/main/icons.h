#pragma once

class QPixmap;

// The 16 x 16 pictures of the tool bar buttons, the menu and the contents tree,
// drawn on a transparent background.
namespace icons {

QPixmap ExportJpeg();      // a page with a red arrow into a floppy disk
QPixmap Magnifier();       // free zoom
QPixmap Magnifier100();    // actual size
QPixmap MagnifierCrossed(); // whole picture
QPixmap PointerTrail();    // cursor tracking
QPixmap SmallPicture();    // quick view
QPixmap Door();            // exit
QPixmap TiledWindows();    // window arrangement
QPixmap Printer();
QPixmap RaisedBar();       // the 6 x 16 leading mark of the tool bar

// The greyed form of a picture, for a disabled button.
QPixmap Greyed(const QPixmap& picture);

// The contents tree: entry with a page, heading, and both as selected.
QPixmap TreePage();
QPixmap TreeHeading();
QPixmap TreePageSelected();
QPixmap TreeHeadingSelected();

} // namespace icons
