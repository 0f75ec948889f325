// A Prompts that records every text it is shown and answers from a script: for tests.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "prompts/Prompts.h"

namespace prompts {

class ScriptedPrompts : public Prompts {
  public:
    // What was shown, in order: message texts, questions, "store? " + caption + ": " + text
    // for each store question, "open:"/"save:" + filter,
    // "load filter" for each load filter dialog, and "text: " + caption + ": " + text +
    // " [" + initial + "]" for each text question.
    std::vector<std::string> Shown;
    // The message box texts alone.
    std::vector<std::string> Messages;
    // Answers, taken oldest first; an empty script answers No / cancel.
    std::deque<bool> YesNoAnswers;
    // An empty script answers a store question with Cancel.
    std::deque<StoreAnswer> StoreAnswers;
    std::deque<std::optional<std::string>> FileAnswers;
    std::deque<std::optional<LoadFilter>> FilterAnswers;
    std::deque<std::optional<std::string>> TextAnswers;
    // Runs while any dialog is "open", with its kind: "message", "question", "store question",
    // "open file",
    // "save file", "load filter" or "text" (a test can change the world meanwhile, as the poll does
    // under a real modal dialog).
    std::function<void(const std::string& kind)> WhileOpen;
    // Runs while a message box is "open" (a test can look at the world meanwhile).
    std::function<void(const std::string&)> WhileMessageOpen;
    // Runs while the load filter dialog is "open".
    std::function<void()> WhileFilterOpen;

    void Message(const std::string& text) override {
        Shown.push_back(text);
        Messages.push_back(text);
        Open("message");
        if (WhileMessageOpen) WhileMessageOpen(text);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        Shown.push_back(caption + ": " + text);
        Open("question");
        return Take(YesNoAnswers, false);
    }
    StoreAnswer AskStore(const std::string& text, const std::string& caption) override {
        Shown.push_back("store? " + caption + ": " + text);
        Open("store question");
        return Take(StoreAnswers, StoreAnswer::Cancel);
    }
    std::optional<std::string> OpenFile(const std::string& filter,
                                        const std::string& fileName) override {
        Shown.push_back("open: " + filter + " [" + fileName + "]");
        Open("open file");
        return Take(FileAnswers, std::optional<std::string>{});
    }
    std::optional<std::string> SaveFile(const std::string& filter) override {
        Shown.push_back("save: " + filter);
        Open("save file");
        return Take(FileAnswers, std::optional<std::string>{});
    }
    std::optional<LoadFilter> ChooseLoadFilter() override {
        Shown.push_back("load filter");
        Open("load filter");
        if (WhileFilterOpen) WhileFilterOpen();
        return Take(FilterAnswers, std::optional<LoadFilter>{});
    }
    std::optional<std::string> AskText(const std::string& text, const std::string& caption,
                                       const std::string& initial) override {
        Shown.push_back("text: " + caption + ": " + text + " [" + initial + "]");
        Open("text");
        return Take(TextAnswers, std::optional<std::string>{});
    }

  private:
    void Open(const std::string& kind) {
        if (WhileOpen) WhileOpen(kind);
    }
    template <typename T>
    static T Take(std::deque<T>& script, T fallback) {
        if (script.empty()) return fallback;
        T answer = std::move(script.front());
        script.pop_front();
        return answer;
    }
};

}  // namespace prompts
