#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The sixteen accepted video extensions, lower case with their leading point, in fixed order.
const QStringList& supportedExtensions();

// Whether a file name ends in one of them, letter case ignored ("clip.M2TS" does, "clip.mp4.txt" not).
bool hasSupportedExtension(QStringView fileName);
