#include "app/desktopidentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

// The icon's PNGs are compiled into a resource of their own; naming it here
// keeps the linker from dropping it out of the static library.
static void LoadIconResource()
{
    Q_INIT_RESOURCE(kandrelo_icons);
}

QIcon ApplicationIcon()
{
    LoadIconResource();
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& name : sizes.entryList(QDir::Files, QDir::Name))
        icon.addFile(sizes.filePath(name));
    return icon;
}

void SetDesktopIdentity()
{
    QGuiApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(KANDRELO_APP_ID));
}
