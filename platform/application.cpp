/*
 * Gives the application its font and Hungarian Qt texts, and turns exceptions that escape event
 * handlers into message boxes. The constructor does the set-up once QApplication exists, because
 * the translator becomes its child. After that, events pass through notify, which hands what it
 * catches to the report functions.
 */
#include "platform/application.h"

#include "platform/messagedialog.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    SetUpUserInterface();
}

QFont UserInterfaceFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(8);
    return font;
}

void SetUpUserInterface()
{
    QApplication::setFont(UserInterfaceFont());
    QCoreApplication* application = QCoreApplication::instance();
    // The object name marks an installed translator, so a repeated call sets the font again but
    // adds no second one.
    if (application->findChild<QTranslator*>(QStringLiteral("QtHungarian")))
        return;
    auto* translator = new QTranslator(application);
    translator->setObjectName(QStringLiteral("QtHungarian"));
    // Without the translation Qt's own texts stay English; everything else works.
    if (translator->load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Qt does not support exceptions passing through its event loop, so they have to stop here.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportException(error);
    } catch (...) {
        ReportUnknownException();
    }
    return false;
}

void ReportException(const std::exception& error)
{
    ShowMessage({kApplicationTitle, QString::fromUtf8(error.what()), MessageRequest::Icon::Error,
                 {QStringLiteral("Ok")}, 0, 0});
}

void ReportUnknownException()
{
    ShowMessage({kApplicationTitle, QStringLiteral("Ismeretlen hiba történt."),
                 MessageRequest::Icon::Error, {QStringLiteral("Ok")}, 0, 0});
}
