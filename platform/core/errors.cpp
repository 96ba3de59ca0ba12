#include "platform/core/errors.h"

#include <QString>

KandreloError::KandreloError(const QString& text) : std::runtime_error(text.toStdString()) {}

JpegError::JpegError(int code) : KandreloError("JPEG error #" + std::to_string(code)), code_(code) {}
