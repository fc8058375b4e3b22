#include "BrowserTab.h"

#include <QVBoxLayout>

TTabSheetEx::TTabSheetEx(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TTabSheetEx::~TTabSheetEx() = default;
