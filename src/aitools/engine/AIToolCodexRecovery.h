#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolTrash.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The verified copy of Codex's index and one thread's rollout, written into a private folder
// of the user's Trash before Codex is asked to delete the thread. For manual recovery only:
// nothing here writes to Codex's folder, and the copy is never removed.
class AIToolCodexRecovery {
public:
    static constexpr std::string_view folderPrefix = "Quarnvel-AI-Recovery-";
    static constexpr std::int64_t verificationLimit = 135'266'304; // above the index reader's 128 MiB
    static constexpr std::string_view advice = "Coherent pre-operation index image and rollout. Manual offline "
                                               "recovery only; never overwrite a running index.";

    // Creates, writes, flushes and verifies the folder. A failure after the folder exists
    // leaves it, with whatever was written, in the Trash.
    [[nodiscard]] static AIToolResult<std::unique_ptr<AIToolCodexRecovery>> create(const AIToolItem &item,
        const std::string &index, const AIToolConfiguration &configuration, std::stop_token stop = {});

    // The folder and its files still exactly what was written.
    [[nodiscard]] AIToolResult<void> verify() const;
    [[nodiscard]] const std::string &url() const { return m_url; }

    // "recovery.json": compact, keys sorted, every "/" escaped; fails for a text that is not UTF-8.
    [[nodiscard]] static AIToolResult<std::string> manifest(const AIToolCodexReference &reference,
        const std::string &rollout, const std::string &indexSHA256, const std::string &rolloutSHA256);

private:
    struct File {
        std::string name;
        FileRecord record;
        std::string sha256;
    };

    AIToolCodexRecovery(AIToolTrash trash, AIToolTrash::Folder folder, std::uint32_t uid);
    [[nodiscard]] AIToolResult<void> write(const std::string &name, std::string_view bytes, std::stop_token stop);

    AIToolTrash m_trash;
    AIToolTrash::Folder m_folder;
    std::string m_url;
    std::uint32_t m_uid;
    std::vector<File> m_files;
};

} // namespace quarnvel
