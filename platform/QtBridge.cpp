/*
 * Converts strings between the program's encodings and QString. Texts go character by character
 * through the Windows-1252 codec, paths through QFile's file name coding, and dialogFilter builds
 * on toQ.
 */
#include "platform/QtBridge.h"

#include "platform/Codec1252.h"

#include <QFile>
#include <QStringList>

namespace vyr {

QString toQ(std::string_view cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252)
        out += QChar(static_cast<char16_t>(cp1252ToUnicode(static_cast<unsigned char>(c))));
    return out;
}

std::string fromQ(const QString &text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        const int byte = unicodeToCp1252(ch.unicode());
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

QString pathToQ(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathFromQ(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString dialogFilter(std::string_view pairs)
{
    const QStringList parts = toQ(pairs).split('|');
    QStringList filters;
    // Steps through pairs of caption and pattern; a last caption without a pattern is dropped, so
    // "A|*.a|B" gives only "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &caption = parts[i];
        // Qt separates patterns with spaces: "*.wav;*.mp3" becomes "*.wav *.mp3".
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        filters << (caption.contains('(') ? caption : caption + " (" + pattern + ")");
    }
    return filters.join(";;");
}

} // namespace vyr
