#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

// The interface texts of the thirteen languages, read once from the compiled-in table
// (resources/i18n/translations.json) and never changed afterwards.
namespace texts {

// Language codes in their fixed order; EN is the fallback.
const QStringList& languageCodes();

// The shown language names ("[EN] English" ... "[AR] العربية"), index-aligned with languageCodes().
const QStringList& langFlagsList();

// Every key of a language's table, in table order (82 keys, `lang_list` and `lang_code_list` included).
const QStringList& keys();

// One language's table. Cheap to copy; read from any thread.
class Table {
public:
    Table() = default;

    QString code() const { return m_code; }

    // The text of `key`. Every shipped language holds every key (a test checks each key that the
    // program names). A key that the table lacks gives the key itself, so the gap shows on screen,
    // and the first lookup of each such key in a table writes an error record to the log and a warning.
    QString text(const QString& key) const;
    bool contains(const QString& key) const
    {
        return m_texts.contains(key) || key == QLatin1String("lang_list") || key == QLatin1String("lang_code_list");
    }

    // `lang_list` and `lang_code_list`.
    QStringList langList() const { return langFlagsList(); }
    QStringList langCodeList() const { return languageCodes(); }

    // The text of `key` with its placeholders filled by name: {"count", "3"} turns {count} into 3.
    QString format(const QString& key, std::initializer_list<std::pair<const char*, QString>> values) const;

private:
    friend const Table& table(const QString& code);
    QString m_code;
    QHash<QString, QString> m_texts;
};

// The table of `code`; an unknown code gives the English table.
const Table& table(const QString& code);

// Fills {name} placeholders in `text` by name, leaving everything else unchanged.
QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values);

}  // namespace texts
