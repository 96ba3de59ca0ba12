#pragma once

class QIcon;

// The program's icon, the same as its desktop entry's, in every size it is drawn in.
QIcon ApplicationIcon();

// Gives every window the program's icon and tells the desktop the name of the
// program's desktop entry, by which it matches the windows to the entry.
void SetDesktopIdentity();
