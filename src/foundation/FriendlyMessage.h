#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Turns the raw text of a system or engine error into one fixed plain sentence chosen by
// key words, or leaves it exactly as it is when it recognises none or when it is already
// plain: one of its own sentences, or Recover's of a record that could not be saved or of a
// Trash failure.
class FriendlyMessage {
public:
    enum class Context {
        action, // a user action failed: the sentence says what to do
        item, // an entry was skipped during a scan
    };

    [[nodiscard]] static std::string text(std::optional<std::string_view> raw, Context context);
    // Every fixed sentence text() can give in place of its input, in either context.
    [[nodiscard]] static std::vector<std::string> sentences();
};

} // namespace quarnvel
