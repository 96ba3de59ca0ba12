/*
 * Turns a QString into the UTF-8 text of what(), and keeps libjpeg's own text apart from it.
 */
#include "platform/core/errors.h"

#include <QString>

#include <utility>

KandreloError::KandreloError(const QString& text) : std::runtime_error(text.toStdString()) {}

JpegError::JpegError(int code, std::string libjpegText, int parameter)
    : KandreloError("JPEG error #" + std::to_string(code)), code_(code), libjpegText_(std::move(libjpegText)),
      parameter_(parameter)
{
}
