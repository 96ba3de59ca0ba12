#pragma once

#include <QByteArray>
#include <QFileDevice>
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

// Why a file could not be written: the step that failed, Qt's kind of file
// error and the system's error number where it is known.
struct Failure {
    enum class Step { Create, Write };
    Step step = Step::Create;
    QFileDevice::FileError kind = QFileDevice::NoError;
    int error = 0;  // errno; 0 when not known
    QString system; // the system's own (English) words, for standard error
    bool Failed() const { return kind != QFileDevice::NoError; }
};

// Writes bytes to path whole or not at all (a new file renamed over it),
// making its folder first. What went wrong; nothing Failed() when it was written.
Failure Write(const QString& path, const QByteArray& bytes);

// Writes bytes over the user's file path in a folder that exists: whole or
// not at all as Write does, except in a folder that takes no new file, where
// an existing file that may be written is written in place.
Failure Replace(const QString& path, const QByteArray& bytes);

// A new empty file in the folder of path, named ".kandrelo-XXXXXX" and
// suffix, for a file that another writes (a printer) before PutInPlace puts
// it in place of path. It gets the mode any new file of the user gets (the
// umask's own), as a file written whole does. Empty, with failure set, when
// none can be made.
QString CreateBeside(const QString& path, const QString& suffix, Failure& failure);
// Renames the complete file made by CreateBeside over path. An earlier file
// at path leaves the new one its mode, as Write does. What went wrong.
Failure PutInPlace(const QString& made, const QString& path);

// The system's error number said in the user's own words, as a sentence;
// empty for 0.
QString ErrorNumberText(int error);

// What the user reads when their file could not be written: our own words,
// the file's name and the reason, never the system's English.
QString FailureText(const QString& path, const Failure& failure);

} // namespace userfile
