#pragma once

#include <QString>

// The interface language for a system locale name such as "de_DE": the first of a fixed list of
// two-letter tests that the lower-cased name contains decides; EN when none holds or the name is empty.
QString getStartupLanguage(const QString& localeName);

// The same for the user's locale as the system reports it.
QString getStartupLanguage();
