#pragma once

// Placeholder: filled in by the main-window work.
class LanguageChoice {
};
