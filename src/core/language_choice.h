#pragma once

#include <QString>
#include <QStringList>

// The chosen interface language as a shown name ("[DE] Deutsch"), with the list it is chosen
// from. Never shown on screen; the settings window lists items() and shows get(). The window sets it
// from the user's choices whenever the language changes. Setting a value runs nothing. UI thread only.
class LanguageChoice {
public:
    explicit LanguageChoice(const QStringList& names = {});

    QStringList items() const { return m_items; }
    void setItems(const QStringList& names) { m_items = names; }

    QString get() const { return m_current; }
    void set(const QString& name) { m_current = name; }

    // The position of the shown name in the list, or -1.
    int index() const { return m_items.indexOf(m_current); }

private:
    QStringList m_items;
    QString m_current;
};
