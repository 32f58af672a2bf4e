#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// A window's widget found the Qt way, by its object name among the window's descendants. A window
// without such a widget is a broken test or a broken window: the test program stops and names it.
template <class T>
T* widget(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s named \"%s\"", window.metaObject()->className(), T::staticMetaObject.className(), name);
    return found;
}

// The same, for a widget that may be missing (null then).
template <class T>
T* widgetIfAny(const QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}
