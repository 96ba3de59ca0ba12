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

// A libjpeg failure: "JPEG error #N" with libjpeg's message code; libjpeg's
// own text and the message's first number ride along for jpeg::Explain.
class JpegError : public KandreloError {
public:
    explicit JpegError(int code, std::string libjpegText = {}, int parameter = 0);
    int code() const { return code_; }
    const std::string& libjpegText() const { return libjpegText_; }
    int parameter() const { return parameter_; }

private:
    int code_;
    std::string libjpegText_;
    int parameter_;
};
