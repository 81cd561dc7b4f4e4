// PSTPreferencesAdvanced.h: the Advanced pane of the preferences window (Resources/
// PSTPreferencesAdvanced.ui): whether search indexes and address maps are built, and a table of
// the open files.
//
// The two check boxes write "PSTK Advanced Disable Search Indexes" and "PSTK Advanced Disable
// Address Maps" themselves (not through the controller's properties, which keep the values read
// at start) and say that the program must be restarted: the change takes effect at the next
// start. The table shows the model it is given (the shell's list of the open files, with the
// columns it chooses). GUI thread only.
#pragma once

#include "PSTPreferencesModule.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PSTPreferencesController;
class QAbstractItemModel;
class QCheckBox;
class QTableView;
namespace Ui
{
class PSTPreferencesAdvanced;
}

class PSTPreferencesAdvanced : public QObject, public PSTPreferencesModule
{
    Q_OBJECT

public:
    // `content`: the open files (not owned; may be null); `preferences`: the shared controller when
    // null.
    explicit PSTPreferencesAdvanced(QAbstractItemModel *content,
                                    PSTPreferencesController *preferences = nullptr,
                                    QObject *parent = nullptr);
    ~PSTPreferencesAdvanced() override;

    QString title() const override;
    QString identifier() const override { return QStringLiteral("advanced"); }
    QIcon image() const override;
    QWidget *view() override;

    QCheckBox *enableIdxCheckbox();
    QCheckBox *enableMapCheckbox();
    QTableView *tv();

    // A check box was clicked: writes the key (YES when the box is off), synchronizes and shows
    // the restart alert.
    void enableIndexClick(bool checked);
    void enableMapClick(bool checked);

private:
    PSTPreferencesController *m_preferences;
    QPointer<QAbstractItemModel> m_content;
    std::unique_ptr<Ui::PSTPreferencesAdvanced> m_ui;
    QPointer<QWidget> m_view;
};
