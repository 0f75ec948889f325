// The settings reader's questions and remarks when nobody is asked while it reads (a profile,
// a file a front end chose): the parts to take come from a chooser (all of them without one),
// and what the reader says is kept for the outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "prompts/Prompts.h"

namespace session {

class ReaderPrompts final : public prompts::Prompts {
  public:
    using ChooseParts = std::function<std::optional<prompts::LoadFilter>()>;
    explicit ReaderPrompts(ChooseParts parts = {}) : parts_(std::move(parts)) {}

    // What the reader said, in order, and the parts chosen (none before the reader asked).
    std::vector<std::string> Said;
    std::optional<prompts::LoadFilter> Chosen;

    void Message(const std::string& text) override { Said.push_back(text); }
    std::optional<prompts::LoadFilter> ChooseLoadFilter() override {
        Chosen = parts_ ? parts_() : std::optional(prompts::LoadFilter{});
        return Chosen;
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    prompts::StoreAnswer AskStore(const std::string&, const std::string&) override {
        return prompts::StoreAnswer::Cancel;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> AskText(const std::string&, const std::string&,
                                       const std::string&) override {
        return std::nullopt;
    }

  private:
    ChooseParts parts_;
};

}  // namespace session
