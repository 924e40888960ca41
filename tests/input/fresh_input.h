#pragma once
// Cases that start from a freshly started program's input state.
#include "frontend_fake.h"

#include <functional>
#include <gtest/gtest.h>

namespace input_test {

// Every case starts from the input state of a program that has just started, with the recording
// front end registered; the front end registered before comes back after the case.
class FreshInputTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    veskinput::FrontEndHooks previous_front_end_;
};

// Runs body in a new process of this test binary that has run this case's set-up: for cases
// that start a game or quit, which the runtime does once per process. The case fails when
// body fails (its failures are shown) or the process writes anything else to standard error
// (a sanitizer report, say).
void run_in_own_process(const std::function<void()>& body);

} // namespace input_test
