// What the build-time picture generators share: a picture saved as a PNG
// file and written into a generated C++ source as an array of its bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <optional>

// The picture's PNG bytes, also saved as the file at path; nullopt when
// either cannot be made.
std::optional<QByteArray> SavePng(const QImage &image, const QString &path);

// "static const unsigned char <name>[] = {...};", twenty bytes a line.
void WriteByteArray(QTextStream &out, const QString &name, const QByteArray &bytes);
