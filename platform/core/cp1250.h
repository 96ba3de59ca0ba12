#pragma once

#include <optional>

class QByteArray;
class QString;

// The Windows-1250 code page, in which the catalogue's titles are stored.
namespace cp1250 {

// Every byte decodes; the five bytes the code page leaves undefined become the
// C1 control characters of the same value, so that any title survives a round trip.
QString Decode(const QByteArray& bytes);

// Empty when the text holds a character the code page cannot represent.
std::optional<QByteArray> Encode(const QString& text);

// The first character of text the code page cannot represent, or -1.
int FirstUnencodable(const QString& text);

} // namespace cp1250
