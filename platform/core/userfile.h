#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The small files the viewer keeps for the user (preferences, sessions,
// bookmarks): read back as hostile input, written whole or not at all.
namespace userfile {

struct Contents {
    enum class Outcome { Read, Missing, NotAFile, TooBig, Unreadable };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes; // what was read, when Read
    QString error;    // the system's words, when Unreadable
};

// Reads path when it is a regular file of at most maxBytes. The file is
// opened without waiting and the opened file is checked (fstat), so that a
// folder or a named pipe in its place is neither read nor waited for, even
// one put there between a look and the open; a link that leads nowhere is no
// file either.
Contents Read(const QString& path, qint64 maxBytes);

// Writes bytes to path whole or not at all (a new file renamed over it),
// making its folder first. Empty, or what went wrong.
QString Write(const QString& path, const QByteArray& bytes);

} // namespace userfile
