#include "core/user_choices.h"

#include "core/log.h"
#include "core/settings_file.h"
#include "core/texts.h"

#include <cstdio>

int fileNameLength(const QString& name)
{
#ifdef Q_OS_WIN
    return int(name.size());
#else
    return int(name.toUtf8().size());
#endif
}

bool suffixIsValid(const QString& suffix)
{
    for (const QChar c : suffix) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return fileNameLength(suffix) <= kMaxSuffixLength;
}

QString encoderLabel(const QString& ffmpegName, const texts::Table& t)
{
    for (const encoder_names::Hardware& e : encoder_names::kHardware)
        if (ffmpegName == QLatin1String(e.ffmpegName))
            return QLatin1String(e.brand) + QStringLiteral(" (") + t.text(QStringLiteral("codec_hardware")) + QLatin1Char(')');
    return QStringLiteral("CPU (") + t.text(QStringLiteral("codec_software")) + QLatin1Char(')');
}

QString encoderNamedBy(const QString& label)
{
    QStringList encoders;
    for (const encoder_names::Hardware& e : encoder_names::kHardware)
        encoders << QLatin1String(e.ffmpegName);
    encoders << QLatin1String(encoder_names::kSoftware);
    for (const QString& code : texts::languageCodes()) {
        const texts::Table& t = texts::table(code);
        for (const QString& encoder : encoders)
            if (encoderLabel(encoder, t) == label)
                return encoder;
    }
    return {};
}

UserChoices::UserChoices(QObject* parent) : QObject(parent) {}

namespace {

// Stores `value` in `field` and tells, unless it is held already.
template <typename T>
void update(UserChoices& model, T& field, const T& value, UserChoices::Field which)
{
    if (field == value)
        return;
    field = value;
    emit model.changed(which);
}

}  // namespace

void UserChoices::setSuffix(const QString& suffix)
{
    if (suffixIsValid(suffix))
        m_lastValidSuffix = suffix;
    update(*this, m_suffix, suffix, Field::Suffix);
}

void UserChoices::setSound(SoundMode sound) { update(*this, m_sound, sound, Field::Sound); }
void UserChoices::setQualityLevel(int level) { update(*this, m_qualityLevel, level, Field::Quality); }
void UserChoices::setResolutionLimit(int limit) { setResolution(limit, QString()); }

void UserChoices::setResolution(int limit, const QString& savedSize)
{
    if (m_resolutionLimit == limit && m_savedSize == savedSize)
        return;
    m_resolutionLimit = limit;
    m_savedSize = savedSize;
    emit changed(Field::Resolution);
}
void UserChoices::setEncoder(const QString& ffmpegName) { update(*this, m_encoder, ffmpegName, Field::Encoder); }
void UserChoices::setTheme(Theme theme) { update(*this, m_theme, theme, Field::Theme); }
void UserChoices::setLanguage(const QString& code) { update(*this, m_language, code, Field::Language); }

void UserChoices::setIgnoredVersion(const std::optional<QString>& version)
{
    update(*this, m_ignoredVersion, version, Field::IgnoredVersion);
}

FileChoices UserChoices::fileChoices(const std::optional<QString>& outputFolder) const
{
    FileChoices choices;
    choices.suffix = m_suffix;
    choices.outputPath = outputFolder;
    choices.sound = m_sound;
    choices.resChoice = m_resolutionLimit;
    return choices;
}

EstimateChoices UserChoices::estimateChoices() const
{
    EstimateChoices choices;
    choices.sound = m_sound;
    choices.qualityLevel = m_qualityLevel;
    choices.resLimit = m_resolutionLimit;
    return choices;
}

UserChoices::Theme UserChoices::readSettings(const QString& path, const QString& startupLang)
{
    settings_file::Values defaults;
    defaults.language = settings_file::defaultLanguage(startupLang);
    defaults.ignoredVersion = m_ignoredVersion;
    const settings_file::ReadResult r = settings_file::read(path, defaults);
    if (!r.error.isEmpty()) {
        std::printf("Error loading settings: %s\n", r.error.toUtf8().constData());
        std::fflush(stdout);
    }
    // Without a readable file these are the defaults.
    const settings_file::Values& v = r.values;
    setLanguage(v.language);
    setIgnoredVersion(v.ignoredVersion);
    // The file keeps the encoder's shown name, in the language it was saved in.
    const QString encoder = encoderNamedBy(v.encoder);
    m_unnamedEncoder = encoder.isEmpty() ? v.encoder : QString();
    setEncoder(encoder);
    setQualityLevel(v.qualityIndex);
    // A limit's own text names it, and any other size is kept as it was written; any other text is
    // the word for the unchanged size (in the language it was saved in).
    if (resolution_limit::isOffered(v.resolution)) {
        setResolutionLimit(resolution_limit::fromText(v.resolution));
    } else if (resolution_limit::namesASize(v.resolution)) {
        setResolution(resolution_limit::fromText(v.resolution), v.resolution);
    } else {
        setResolutionLimit(0);
    }
    QString suffix = v.suffix;
    if (!suffixIsValid(suffix)) {
        // A hand-edited file may hold a line break or a NUL: such a suffix is neither used nor saved.
        log(QStringLiteral("The saved file name suffix cannot be part of a file name; the default is used."));
        suffix = settings_keys::kDefaultSuffix.toString();
    }
    setSuffix(suffix);  // valid: also the last valid text
    if (v.theme == QLatin1String("Light"))
        return Theme::Light;
    if (v.theme != settings_keys::kDefaultTheme)
        log(QStringLiteral("The saved theme \"%1\" is none of the program's; the default one is used.").arg(v.theme));
    return Theme::Dark;
}

bool UserChoices::writeSettings(const QString& path) const
{
    settings_file::Values v;
    v.language = m_language;
    v.theme = m_theme == Theme::Light ? QStringLiteral("Light") : QStringLiteral("Dark");
    v.encoder = m_encoder.isEmpty() ? m_unnamedEncoder : encoderLabel(m_encoder, texts::table(m_language));
    v.qualityIndex = m_qualityLevel;
    // A saved size as it was; the unchanged size in the words of the language in force.
    v.resolution = !m_savedSize.isEmpty()
                       ? m_savedSize
                       : resolution_limit::text(m_resolutionLimit, texts::table(m_language).text(QStringLiteral("res_original")));
    // A suffix that a batch would refuse is not kept: the last valid text is saved.
    v.suffix = m_lastValidSuffix;
    v.ignoredVersion = m_ignoredVersion;

    QString error;
    if (settings_file::write(path, v, &error)) {
        log(QStringLiteral("Settings saved to: ") + path);
        return true;
    }
    log(QStringLiteral("Error saving settings: ") + error);
    return false;
}
