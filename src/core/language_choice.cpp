/*
 * Sets up a language choice from its list of names, with none chosen yet.
 */
#include "core/language_choice.h"

LanguageChoice::LanguageChoice(const QStringList& names) : m_items(names) {}
