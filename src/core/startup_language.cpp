/*
 * Turns a system locale name into one of the interface's language codes by testing which
 * two-letter piece the lower-cased name contains, first match winning; the no-argument form asks
 * the platform layer for the user's locale first. For example "pt_BR" becomes "pt_br", passes none
 * of the twelve tests before "pt", and gives PT.
 */
#include "core/startup_language.h"

#include "platform/platform.h"

#include <array>
#include <utility>

QString getStartupLanguage(const QString& localeName)
{
    const QString name = localeName.isEmpty() ? QStringLiteral("en") : localeName.toLower();
    // Order matters: "ru_UA" is Russian, "ar_DE" German.
    static const std::array<std::pair<const char*, const char*>, 17> tests{{
        {"ru", "RU"}, {"en", "EN"}, {"de", "DE"}, {"pl", "PL"}, {"uk", "UA"}, {"ua", "UA"},
        {"es", "ES"}, {"fr", "FR"}, {"zh", "ZH"}, {"cn", "ZH"}, {"it", "IT"}, {"pt", "PT"},
        {"ja", "JA"}, {"jp", "JA"}, {"ko", "KO"}, {"kr", "KO"}, {"ar", "AR"},
    }};
    for (const auto& [letters, code] : tests) {
        if (name.contains(QLatin1String(letters)))
            return QString::fromLatin1(code);
    }
    return QStringLiteral("EN");
}

QString getStartupLanguage()
{
    QString name;
    // Any exception from the platform layer leaves the name empty, which ends in EN.
    try {
        name = platform::current().userLocaleName();
    } catch (...) {
        name.clear();
    }
    return getStartupLanguage(name);
}
