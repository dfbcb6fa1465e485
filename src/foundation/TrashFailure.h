#pragma once

#include "platform/SysError.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The sentence every page shows for a move into the Trash that failed in a way the user can
// mend: what happened and what to do. Nothing for any other failure, which keeps its own text.
[[nodiscard]] std::optional<std::string> trashFailureSentence(const SysError &error);

// The sentence for a Trash folder other accounts can read, which a remover that keeps what
// it moves private refuses; shownFolder is the folder as the page shows paths.
[[nodiscard]] std::string trashReadableSentence(std::string_view shownFolder);

// text is one of those sentences, which need no further rewording.
[[nodiscard]] bool isTrashFailureSentence(std::string_view text);

} // namespace quarnvel
