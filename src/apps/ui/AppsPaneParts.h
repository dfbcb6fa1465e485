#pragma once

class QWidget;

namespace quarnvel {

// Pieces the Software page's panes share: the busy bar and a centred state page.
[[nodiscard]] QWidget *appsSpinner(int width, QWidget *parent);
// A page whose column starts with a stretch; the caller adds its content and a closing stretch.
[[nodiscard]] QWidget *appsCentredPage(QWidget *parent, const char *name, int spacing);

} // namespace quarnvel
