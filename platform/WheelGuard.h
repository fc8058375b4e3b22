#pragma once
// The mouse wheel scrolls the page it turns over: spin boxes, combo boxes and
// sliders take it only once they have the focus (a click or Tab). Without it,
// a wheel turn meant to scroll the options page changes the value under the
// pointer, and the page stores that at once.
//
// One event filter on the application does it for every window: editors get
// Qt::StrongFocus instead of Qt::WheelFocus when they are first polished, and
// a wheel over an editor without the focus goes to the scroll area around it
// (or, without one, on to the editor's parents).
class QWidget;

namespace WheelGuard {
// Installs the filter on the application; later calls do nothing.
void Install();
// Whether w is an editor that takes the wheel only with the focus.
bool Guards(const QWidget *w);
} // namespace WheelGuard
