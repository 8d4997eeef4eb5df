/*
 * Encodes a picture to PNG in memory and on disk, and prints bytes as C++ source.
 */
#include "PngSource.h"

#include <QBuffer>

std::optional<QByteArray> SavePng(const QImage &image, const QString &path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || !image.save(path, "PNG"))
        return std::nullopt;
    return png;
}

void WriteByteArray(QTextStream &out, const QString &name, const QByteArray &bytes)
{
    out << "static const unsigned char " << name << "[] = {";
    // The inner cast keeps high bytes positive: 0x89 prints as 137, not -119.
    for (int b = 0; b < bytes.size(); ++b)
        out << (b % 20 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ",";
    out << "\n};\n";
}
