#pragma once

#include "ui/ScopeTopic.h"

class QDialog;
class QWidget;

namespace quarnvel {

class AppNavigation;

// The sheet the root view shows for a topic; closing it clears the navigation's scope. None
// for the topics whose sheets only the application can build.
[[nodiscard]] QDialog *makeRootScopeSheet(ScopeTopic topic, AppNavigation &navigation, QWidget *parent);

} // namespace quarnvel
