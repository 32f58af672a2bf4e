#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The sixteen accepted video extensions, lower case with their leading point, in fixed order.
const QStringList& supportedExtensions();

// Whether a file name ends in one of them, letter case ignored ("clip.M2TS" does, "clip.mp4.txt" not).
bool hasSupportedExtension(QStringView fileName);
// The same for a name's bytes as the file system gives them, each read as one character (a byte of
// 0x80 or more is no extension's).
bool hasSupportedExtension(QLatin1StringView fileName);
