#pragma once

#include <stdexcept>
#include <string>

class QString;

// An error whose text is meant for the user; the application's general error
// report shows what() as it stands (UTF-8).
class KandreloError : public std::runtime_error {
public:
    explicit KandreloError(const std::string& text) : std::runtime_error(text) {}
    explicit KandreloError(const char* text) : std::runtime_error(text) {}
    explicit KandreloError(const QString& text);
};

// A libjpeg failure: "JPEG error #N" with libjpeg's message code.
class JpegError : public KandreloError {
public:
    explicit JpegError(int code);
    int code() const { return code_; }

private:
    int code_;
};
