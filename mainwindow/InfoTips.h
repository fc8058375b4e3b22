#pragma once
// The tool tips of every window of the program, as the hint option wants
// them: none at all while it is off; while on, each tip goes after a fixed
// pause however long its text. Lives as an application-wide event filter.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

class QAction;

class TInfoTips : public QObject
{
    Q_OBJECT

public:
    // How long a tip stays up, in milliseconds.
    static constexpr int HintHidePause = 5000;

    // showInfoTips: the checkable action that holds the option.
    explicit TInfoTips(QAction *showInfoTips, QObject *parent = nullptr);
    ~TInfoTips() override;

    bool Enabled() const;
    // The tips' font. A change of style (a colour scheme) drops the font Qt
    // keeps for tips, so it is set again whenever a tip is asked for.
    void SetHintFont(const QFont &font);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAction> m_option;
    QTimer m_hide;
    std::optional<QFont> m_font;
};
