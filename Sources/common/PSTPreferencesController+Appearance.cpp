// PSTPreferencesController+Appearance.cpp: the appearance modes given to the application's
// palette and the palettes of the content. Part of the library commonwidgets: the settings
// themselves (PSTPreferencesController.cpp) need no widgets, and loadInterfaceMode reaches the
// palette here only once installAppearance has run.
#include "PSTPreferencesController.h"

#include "ColorMath.h"
#include "DesktopAppearance.h"

#include <QApplication>
#include <QStyle>
#include <QThread>

namespace
{

// `palette` with a selection colour that its selected text reads on at 4.5:1 or more: where the
// style's is too light for white text (or too dark for black), it is darkened (or lightened) in
// steps of brightness, keeping its hue. The interface's palette and the content's both take it.
QPalette withReadableSelection(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        QColor selection = palette.color(group, QPalette::Highlight);
        const double step = helpers::relativeLuminance(text) > 0.5 ? 0.95 : 1.05;
        for (int i = 0; i < 40 && helpers::contrastWithColor(selection, text) < 4.5; ++i)
            selection = helpers::changeBrightness(selection, step);
        palette.setColor(group, QPalette::Highlight, selection);
    }
    return palette;
}

// `palette` as a palette of content: every colour its own (a role the palette leaves open would
// come from the application's palette, of the other appearance), and a readable selection.
QPalette contentPaletteFrom(QPalette palette)
{
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                palette.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                                 palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    return withReadableSelection(palette);
}

} // namespace

void PSTPreferencesController::installAppearance()
{
    s_applyInterfaceMode.store(
        [](PSTPreferencesController &controller, qint64 mode) { controller.applyInterfaceMode(mode); });
}

void PSTPreferencesController::applyInterfaceMode(qint64 mode)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    bool dark = mode == 3;
    if (mode != 2 && mode != 3) {
        // Following the desktop: its light or dark preference, light when it states none. A later
        // change of the preference applies while the mode still says "follow".
        platform::DesktopAppearance &desktop = platform::DesktopAppearance::instance();
        if (!m_followingDesktop) {
            m_followingDesktop = true;
            connect(&desktop, &platform::DesktopAppearance::colorSchemeChanged, this, [this] {
                const qint64 current = interfaceMode();
                if (current != 2 && current != 3)
                    loadInterfaceMode(current);
            });
            desktop.start();
        }
        dark = desktop.prefersDark();
    }
    QApplication::setPalette(
        withReadableSelection(dark ? darkPalette() : QApplication::style()->standardPalette()));
}

QPalette PSTPreferencesController::contentPalette()
{
    if (contentAppearance() == ContentAppearance::Dark)
        return contentPaletteFrom(darkPalette());
    if (QCoreApplication::instance() && qobject_cast<QApplication *>(QCoreApplication::instance()))
        return contentPaletteFrom(QApplication::style()->standardPalette());
    return QPalette(Qt::white);
}

QPalette PSTPreferencesController::darkPalette()
{
    const QColor window(0x32, 0x32, 0x32), base(0x1e, 0x1e, 0x1e), alternate(0x2a, 0x2a, 0x2a);
    const QColor text(0xe6, 0xe6, 0xe6), disabled(0x80, 0x80, 0x80), highlight(0x2a, 0x6f, 0xd6);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Midlight, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}
