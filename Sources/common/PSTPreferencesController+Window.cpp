// PSTPreferencesController+Window.cpp: the preferences window, its toolbar of panes and the
// switching between them.
#include "PSTPreferencesController.h"

#include "PSTPreferencesModule.h"
#include "PSTPreferencesOther.h"
#include "UserDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QVariantAnimation>

namespace
{

// Builds the preferences window on first use and swaps panes inside it. windowParts() creates the
// window, toolbar and content widget; setModules() makes a toolbar button for each pane and picks
// the one remembered from last time; a click leads to changeToModule(), which places the pane's
// view, fits the window and remembers the choice. Views belong to their panes, so they are taken
// out before the window is destroyed. Closing passes through windowShouldClose(), which saves the
// settings.
const QString kKeyLastPane = QStringLiteral("PSTK Last Preferences Pane");
constexpr int kResizeMs = 200;

// The window asks its controller before it closes.
class PreferencesWindow : public QMainWindow
{
public:
    explicit PreferencesWindow(PSTPreferencesController *controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_controller->windowShouldClose())
            event->accept();
        else
            event->ignore();
    }

private:
    PSTPreferencesController *m_controller;
};

} // namespace

// Exists only while there is a window; the pane pointers in it are borrowed and are not deleted
// here.
struct PSTPreferencesController::WindowParts {
    QMainWindow *window = nullptr;
    QToolBar *toolbar = nullptr;
    QActionGroup *buttons = nullptr;
    QWidget *content = nullptr; // holds the pane's view at its own size
    QList<PSTPreferencesModule *> modules;
    PSTPreferencesModule *current = nullptr;
    QPointer<QVariantAnimation> resize; // the running height change, if any
};

PSTPreferencesController::WindowParts &PSTPreferencesController::windowParts()
{
    if (m_window)
        return *m_window;
    m_window = new WindowParts;
    // Gives the destructor, which is built without widgets, a way to reach destroyWindow().
    m_destroyWindow = [](PSTPreferencesController &controller) { controller.destroyWindow(); };
    auto *window = new PreferencesWindow(this);
    window->setObjectName(QStringLiteral("PreferencesWindow"));
    window->setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    auto *toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu); // not customisable
    // Keeps the toolbar from being hidden through its own toggle action.
    toolbar->toggleViewAction()->setEnabled(false);
    window->addToolBar(Qt::TopToolBarArea, toolbar);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    auto *content = new QWidget(window);
    window->setCentralWidget(content);
    m_window->window = window;
    m_window->toolbar = toolbar;
    m_window->buttons = new QActionGroup(toolbar);
    m_window->buttons->setExclusive(true);
    m_window->content = content;
    window->resize(300, 200);
    return *m_window;
}

void PSTPreferencesController::destroyWindow()
{
    if (!m_window)
        return;
    // The panes own their views: take the one shown out before the window goes (without asking
    // the pane, which may be gone already).
    for (QWidget *view : m_window->content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        view->hide();
        view->setParent(nullptr);
    }
    // Takes the toolbar, the button group with its actions, the content widget and a running
    // resize along, as all are its children.
    delete m_window->window;
    delete m_window;
    // With the pointer null a second call does nothing, and windowParts() would build a new
    // window.
    m_window = nullptr;
}

QMainWindow *PSTPreferencesController::window()
{
    return windowParts().window;
}

QList<PSTPreferencesModule *> PSTPreferencesController::modules() const
{
    return m_window ? m_window->modules : QList<PSTPreferencesModule *>();
}

PSTPreferencesModule *PSTPreferencesController::currentModule() const
{
    return m_window ? m_window->current : nullptr;
}

PSTPreferencesModule *PSTPreferencesController::moduleForIdentifier(const QString &identifier) const
{
    for (PSTPreferencesModule *module : modules()) {
        if (module->identifier() == identifier)
            return module;
    }
    return nullptr;
}

void PSTPreferencesController::setModules(const QList<PSTPreferencesModule *> &modules)
{
    WindowParts &w = windowParts();
    // The same panes again leave the shown pane and the buttons alone.
    if (modules == w.modules && !modules.isEmpty())
        return;
    if (w.current) {
        // The outgoing pane is asked for its view, so it must still be alive when the list is
        // replaced.
        if (QWidget *view = w.current->view()) {
            view->hide();
            view->setParent(nullptr);
        }
        w.current = nullptr;
    }
    // actions() returns a list of its own, so deleting while looping is fine; a deleted action
    // also leaves the toolbar and the group.
    for (QAction *action : w.buttons->actions())
        delete action;
    w.modules = modules;
    for (PSTPreferencesModule *module : modules) {
        auto *action = new QAction(module->image(), module->title(), w.buttons);
        action->setCheckable(true);
        // The click finds its pane by identifier, so identifiers must be unique: the first match
        // wins.
        action->setData(module->identifier());
        action->setObjectName(module->identifier());
        QObject::connect(action, &QAction::triggered, this, [this, action] {
            if (PSTPreferencesModule *module = moduleForIdentifier(action->data().toString()))
                changeToModule(module);
        });
        w.toolbar->addAction(action);
    }
    if (modules.isEmpty())
        return;
    // A remembered pane that is no longer in the list gives way to the first one.
    PSTPreferencesModule *shown = moduleForIdentifier(m_defaults.stringForKey(kKeyLastPane));
    changeToModule(shown ? shown : modules.first());
}

QSize PSTPreferencesController::windowSizeForPane(const QSize &viewSize, const QSize &toolbarSize)
{
    // The wider of the two and both heights: a 500 x 300 view under a 350 x 60 toolbar gives 500 x
    // 360.
    return QSize(std::max(viewSize.width(), toolbarSize.width()), viewSize.height() + toolbarSize.height());
}

void PSTPreferencesController::changeToModule(PSTPreferencesModule *module)
{
    if (!module)
        return;
    WindowParts &w = windowParts();
    if (w.current && w.current != module) {
        if (QWidget *old = w.current->view()) {
            old->hide();
            old->setParent(nullptr);
        }
    }

    QWidget *view = module->view();
    // Changing the parent hides the widget, hence the show() further down.
    view->setParent(w.content);
    // As wide as it was designed, as tall as its content needs.
    view->resize(std::max(view->width(), view->sizeHint().width()), view->sizeHint().height());
    view->move(0, 0);

    // The window takes the size that holds the view; resizing keeps its top edge where it is.
    const QSize target = windowSizeForPane(view->size(), w.toolbar->sizeHint());
    // A resize still running from a quick earlier switch would pull the window towards the old
    // pane's size.
    if (w.resize)
        w.resize->stop();
    if (w.window->isVisible() && w.window->size() != target) {
        auto *animation = new QVariantAnimation(w.window);
        animation->setDuration(kResizeMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(w.window->size());
        animation->setEndValue(target);
        QMainWindow *window = w.window;
        QObject::connect(animation, &QVariantAnimation::valueChanged, window,
                         [window](const QVariant &size) { window->resize(size.toSize()); });
        w.resize = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        w.window->resize(target);
    }

    // setChecked does not emit triggered, so this does not come back into changeToModule().
    for (QAction *action : w.buttons->actions())
        action->setChecked(action->data().toString() == module->identifier());
    w.window->setWindowTitle(module->title());
    // Called before the view appears; currentModule() still gives the previous pane at this point.
    module->willBeDisplayed();
    w.current = module;
    view->show();

    m_defaults.setString(kKeyLastPane, module->identifier());
    m_defaults.synchronize();
}

void PSTPreferencesController::showWindow()
{
    QMainWindow *w = window();
    if (QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        const QRect frame = w->frameGeometry();
        w->move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool PSTPreferencesController::windowShouldClose()
{
    // Has to come before savePreferences(), which writes the HTML timeout held in memory. Without
    // an "other" pane the cast gives null and the step is skipped.
    if (auto *other = dynamic_cast<PSTPreferencesOther *>(moduleForIdentifier(QStringLiteral("other"))))
        other->updateHtmlTimeout();
    savePreferences();
    return true;
}
