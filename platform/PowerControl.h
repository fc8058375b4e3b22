#pragma once
// Powering the machine off through systemd-logind, behind an interface so the
// program can be tested without ever doing it.
#include <QString>

class IPowerControl
{
public:
    virtual ~IPowerControl() = default;
    // True once the request was accepted; otherwise error says why.
    virtual bool PowerOff(QString &error) = 0;
};

// True when BRAMBLEWORTH_LOOPBACK_ONLY confines this run: nothing may power
// the machine off then.
bool PowerOffForbidden();

// org.freedesktop.login1.Manager.PowerOff(false) on the system bus. Refuses
// (without calling) while PowerOffForbidden().
class TLogindPowerControl : public IPowerControl
{
public:
    bool PowerOff(QString &error) override;
};
