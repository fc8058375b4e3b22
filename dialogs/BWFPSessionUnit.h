#pragma once
// The "Session Settings" panel of the options page: one control per engine
// session setting, and two presets. It only writes the settings object; the
// engine takes the settings when its session is next created.
#include "settings/SettingsObjectsUnit.h"

#include <QByteArray>
#include <QComboBox>
#include <QString>
#include <QWidget>
#include <vector>

class QGroupBox;
class QLineEdit;
class QSpinBox;

class TEasyTaskPanelForm4 : public QWidget
{
    Q_OBJECT

public:
    enum class TKind
    {
        Spin,
        Check,
        Decimal,     // 0.0 to 9.9
        SmallDecimal // 0.0000 to 0.9999
    };

    // One row of the panel: a property of TSessionSettingsObj, its control
    // and the values of the two presets.
    struct TSetting
    {
        const char *property;
        const char *label;
        const char *control;
        TKind kind;
        int min, max, step; // spin edits
        double preset0, preset1;
        float fallback; // decimal fields: the value of text that is no number
    };
    static const std::vector<TSetting> &Settings();

    static const char *const Warning;
    static const char *const Presets[2];

    explicit TEasyTaskPanelForm4(TSessionSettingsObj *settings, QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *Edit1 = nullptr; // user agent, shown only
    QLineEdit *Edit2 = nullptr; // announce ip
    // The type-of-service byte, entered as a number.
    QSpinBox *Edit3 = nullptr;
    QComboBox *ComboBox1 = nullptr;

    // The control bound to a property (a QSpinBox, QCheckBox or QLineEdit).
    QWidget *ControlFor(const QByteArray &property) const;

    void RefreshControls();
    // The user picked an item of the preset list (the one shown included):
    // applies that preset. Closing the list without a pick applies nothing.
    void ComboBox1CloseUp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Write(const TSetting &setting, const QVariant &value);
    void ShowValue(const TSetting &setting, double value, bool detached);

    TSessionSettingsObj *m_settings;
    std::vector<QWidget *> m_controls; // by row of Settings()
};
