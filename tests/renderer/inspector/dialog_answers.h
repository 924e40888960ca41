#pragma once

// File dialogs answered by the test: each dialog takes the next answer, an empty one (or none
// left) cancels. The arguments of every dialog are kept.

#include "platform/file_dialog.h"
#include "test_support/unattended_dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace tolvo_test {

class DialogAnswers {
public:
    explicit DialogAnswers(std::vector<std::string> answers) : answers(answers.begin(), answers.end()) {
        platform::set_file_dialog_runner([this](const std::vector<std::string> &args) {
            asked.push_back(args);
            if (this->answers.empty()) return platform::ProcessResult{true, 1, ""};
            std::string answer = this->answers.front();
            this->answers.pop_front();
            if (answer.empty()) return platform::ProcessResult{true, 1, ""};
            return platform::ProcessResult{true, 0, answer + "\n"};
        });
    }
    ~DialogAnswers() { test_support::use_unattended_dialogs(); }

    std::deque<std::string> answers;
    std::vector<std::vector<std::string>> asked;
};

} // namespace tolvo_test
