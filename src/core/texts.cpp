/*
 * Loads the interface texts of every language from the compiled-in translations JSON into one
 * table per language code, once and on first use, and keeps the fixed lists of codes, shown names
 * and keys. Lookups by code fall back to the English table, and lookups by key fall back to the
 * key itself, reporting each missing pair once across all threads. Named {placeholder} filling is
 * shared by Table::format and direct callers.
 */
#include "core/texts.h"

#include "core/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>

#include <map>
#include <stdexcept>

// The compiled-in resources live in a static library: register them before the first read.
static void initResources() { Q_INIT_RESOURCE(resources); }

namespace texts {
namespace {

// Holds only the languages that the JSON gives as a non-empty object; English is always among them
// once built.
struct Store {
    std::map<QString, Table> tables;
};

}  // namespace

const QStringList& languageCodes()
{
    // Index-aligned with langFlagsList, and the only languages table() loads: a language in the
    // JSON but not in this list is never read.
    static const QStringList codes{
        QStringLiteral("EN"), QStringLiteral("DE"), QStringLiteral("ES"), QStringLiteral("FR"),
        QStringLiteral("IT"), QStringLiteral("PT"), QStringLiteral("RU"), QStringLiteral("PL"),
        QStringLiteral("UA"), QStringLiteral("ZH"), QStringLiteral("JA"), QStringLiteral("KO"),
        QStringLiteral("AR")};
    return codes;
}

const QStringList& langFlagsList()
{
    static const QStringList names{
        QStringLiteral("[EN] English"),   QStringLiteral("[DE] Deutsch"),    QStringLiteral("[ES] Español"),
        QStringLiteral("[FR] Français"),  QStringLiteral("[IT] Italiano"),   QStringLiteral("[PT] Português"),
        QStringLiteral("[RU] Русский"),   QStringLiteral("[PL] Polski"),     QStringLiteral("[UA] Українська"),
        QStringLiteral("[ZH] 中文"),      QStringLiteral("[JA] 日本語"),     QStringLiteral("[KO] 한국어"),
        QStringLiteral("[AR] العربية")};
    return names;
}

const QStringList& keys()
{
    // The adjacent literals join into one string split on single blanks, so each piece must end
    // with a blank before the next begins.
    static const QStringList all = QStringLiteral(
        "window_title header lang_label btn_select_file btn_select_folder file_none files_found label_hw "
        "btn_start log_title status_ready status_processing status_done status_error status_failed hw_nvidia "
        "hw_amd hw_intel hw_cpu lang_list lang_code_list quality_default qual_0 qual_1 qual_2 qual_3 file_word "
        "progress_word analysis_word output_default btn_select_output label_suffix tv_no_signal theme_dark "
        "theme_light theme_label codec_software codec_hardware settings_title codec_label btn_stop btn_pause "
        "btn_resume status_stopped status_paused title status ffmpeg_not_found names_skipped dnd_text dnd_error "
        "label_res res_original err_auto_title err_detected err_sending err_sent_success err_sent_failed "
        "queue_title btn_clear_all "
        "prog_status chk_only_audio chk_mute support_title btn_copy_email btn_write_email email_copied_msg "
        "label_save_to btn_yes btn_no queue_stats calculating page update_title update_available whats_new "
        "btn_download btn_later btn_check_update no_update_msg user_agreement_title ua_text")
                                       .split(QLatin1Char(' '));
    return all;
}

QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    // Every occurrence is replaced, pair by pair in the given order, so a value holding a later
    // name's braces gets filled too: fill("{a}", {{"a", "{b}"}, {"b", "x"}}) gives "x".
    // Placeholders with no pair stay as they are.
    for (const auto& [name, value] : values)
        text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return text;
}

QString Table::text(const QString& key) const
{
    const auto it = m_texts.constFind(key);
    if (it != m_texts.constEnd())
        return *it;
    // Any thread may look up a text: the set of keys already reported is shared.
    static QMutex mutex;
    static QSet<QString> reported;
    bool first = false;
    {
        const QMutexLocker lock(&mutex);
        // The reported entry is the code and key joined, such as "DE/btn_start"; the log and the
        // warning are written after the lock is released.
        first = !reported.contains(m_code + QLatin1Char('/') + key);
        if (first)
            reported.insert(m_code + QLatin1Char('/') + key);
    }
    if (first) {
        const QString message = QStringLiteral("Interface text \"%1\" is missing from the %2 table").arg(key, m_code);
        qWarning("%s", qUtf8Printable(message));
        applog::error(message);
    }
    return key;
}

QString Table::format(const QString& key, std::initializer_list<std::pair<const char*, QString>> values) const
{
    return fill(text(key), values);
}

const Table& table(const QString& code)
{
    // Built on first use (the entry point touches it before any thread starts), then read-only.
    static const Store store = [] {
        initResources();
        QFile file(QStringLiteral(":/i18n/translations.json"));
        // A throw here leaves the static uninitialized, so the next call to table() tries the
        // whole build again.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("interface texts are missing from the program");
        // Parse errors are not checked: malformed JSON gives an empty object, no table is built,
        // and the English check below throws.
        const QJsonObject languages = QJsonDocument::fromJson(file.readAll()).object()
                                          .value(QStringLiteral("languages")).toObject();
        Store s;
        for (const QString& lang : languageCodes()) {
            const QJsonObject source = languages.value(lang).toObject();
            // A language that is absent or not an object gets no table, so its code falls back to
            // English.
            if (source.isEmpty())
                continue;
            Table t;
            t.m_code = lang;
            for (auto it = source.begin(); it != source.end(); ++it)
                t.m_texts.insert(it.key(), it.value().toString());
            s.tables.emplace(lang, std::move(t));
        }
        if (s.tables.find(QStringLiteral("EN")) == s.tables.end())
            throw std::runtime_error("the English interface texts are missing");
        return s;
    }();
    const auto it = store.tables.find(code);
    // The English table exists once the store is built, so at() finds it; table("XX") gives a
    // table whose code() is "EN".
    return it != store.tables.end() ? it->second : store.tables.at(QStringLiteral("EN"));
}

}  // namespace texts
