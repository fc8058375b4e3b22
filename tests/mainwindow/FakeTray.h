/*
 * Stands in for the tray backend and keeps each request as public state: Add and Remove set shown
 * unless refused, the tool tip and balloons are stored, and icon changes are only counted.
 */
#pragma once
#include "TrayBackend.h"

#include <QStringList>

// Records what the window asks of the notification area.
class TFakeTray : public ITrayBackend
{
public:
    struct Balloon
    {
        QString title, text;
        MessageIcon icon;
        int timeout;
    };
    bool available = true;
    // When set, Add or Remove returns false and shown keeps its value.
    bool refuseAdd = false;
    bool refuseRemove = false;
    bool shown = false;
    QString toolTip;
    QList<Balloon> balloons;
    int iconSets = 0;

    bool IsAvailable() const override { return available; }
    bool Add() override
    {
        if (refuseAdd) return false;
        shown = true;
        return true;
    }
    bool Remove() override
    {
        if (refuseRemove) return false;
        shown = false;
        return true;
    }
    void SetToolTip(const QString &text) override { toolTip = text; }
    void SetIcon(const QIcon &) override { ++iconSets; }
    void ShowMessage(const QString &title, const QString &text, MessageIcon icon, int timeoutMs) override
    {
        balloons.append({title, text, icon, timeoutMs});
    }
    void SetContextMenu(QMenu *) override {}
};
