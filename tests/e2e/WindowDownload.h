// The window over a real engine session, as the end-to-end tests use it: a
// wait that runs a real event loop, and one torrent of the engine listed,
// shown and selected as a user would find it.
#pragma once

#include <QSize>
#include <functional>
#include <string>

class TBrambleworthForm;
class QWidget;
class QString;

namespace e2e {
// Waits in a real event loop: the idle refresh runs when the loop is about to
// block, which processEvents alone never is.
bool WaitInLoop(const std::function<bool()> &pred, int timeoutMs, int pollMs = 20);

// Lists the engine's torrent hash (added from torrentFile) in the window, shows
// the window at size, starts the refresh every second and selects the
// torrent's row; true once the detail pages show it.
bool ListShowAndSelect(TBrambleworthForm &form, const std::string &hash, const std::string &torrentFile,
                       QSize size, int timeoutMs);

// Saves a picture of w, as it is drawn now, among the test run's artifacts as
// name.png.
void KeepPicture(QWidget *w, const QString &name);
} // namespace e2e
