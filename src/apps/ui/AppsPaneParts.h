#pragma once

class QWidget;

namespace quarnvel {

// What the Software page's panes share: a centred state page.
// A page whose column starts with a stretch; the caller adds its content and a closing stretch.
[[nodiscard]] QWidget *appsCentredPage(QWidget *parent, const char *name, int spacing);

} // namespace quarnvel
