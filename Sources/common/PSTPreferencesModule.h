// PSTPreferencesModule.h: what a pane of the preferences window gives the window: the title shown
// under its toolbar button and as the window title, an identifier (also the toolbar item's), an
// image for the button, and its view. The view is made when first asked for (the pane then reads
// the settings into its controls); the pane owns it. willBeDisplayed() is called just before the
// pane is shown.
#pragma once

#include <QIcon>
#include <QString>

class QWidget;

class PSTPreferencesModule
{
public:
    virtual ~PSTPreferencesModule() = default;
    virtual QString title() const = 0;
    virtual QString identifier() const = 0;
    virtual QIcon image() const = 0;
    virtual QWidget *view() = 0;
    virtual void willBeDisplayed() {}
};
