#pragma once

#include <QString>

#include <functional>

namespace quarnvel {

// One notice for the desktop's notification area.
struct UserNotice {
    QString identifier;
    QString title;
    QString body;

    bool operator==(const UserNotice &) const = default;
};

// Shows notices at once. A notice the desktop cannot show is dropped, as one the user
// does not allow is.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;

    virtual void post(const UserNotice &notice) = 0;
    // Called on the main thread when the user clicks any notice.
    virtual void setClickHandler(std::function<void()> handler) = 0;
};

} // namespace quarnvel
