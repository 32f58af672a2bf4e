/*
 * Declares themed subclasses of Qt's button, check box, frame, label and progress bar, plus a
 * choice box. Each adds only Qt's meta-object support so far.
 */
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

// Placeholder: filled in by the main-window work.
class ThemedButton : public QPushButton {
    Q_OBJECT
};
class ThemedCheckBox : public QCheckBox {
    Q_OBJECT
};
class ThemedFrame : public QFrame {
    Q_OBJECT
};
class ThemedLabel : public QLabel {
    Q_OBJECT
};
class ThemedProgressBar : public QProgressBar {
    Q_OBJECT
};
class ChoiceBox : public QComboBox {
    Q_OBJECT
};
