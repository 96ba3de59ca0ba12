#include "platform/application.h"

#include "platform/messagedialog.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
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
