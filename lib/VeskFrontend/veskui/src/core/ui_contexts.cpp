#include "veskui/ui_contexts.h"

#include "vesk/current_game.h"

#include <RmlUi/Core.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace veskui {

namespace {

std::mutex contexts_mutex;
std::vector<std::function<void()>> shown_contexts;

} // namespace

bool is_context_taking_input() {
    std::lock_guard lock(contexts_mutex);
    return !shown_contexts.empty();
}

// Without a prompt to show, the close request is taken as confirmed.
void open_quit_game_prompt() {
    std::printf("Are you sure you want to quit? Quitting.\n");
    vesk::quit();
}

Rml::ElementDocument* create_document_body() {
    Rml::Context* context = Rml::GetContext("main");
    return context != nullptr ? context->CreateDocument("body") : nullptr;
}

void show_context(std::function<void()> update) {
    std::lock_guard lock(contexts_mutex);
    shown_contexts.push_back(std::move(update));
}

void hide_all_contexts() {
    std::lock_guard lock(contexts_mutex);
    shown_contexts.clear();
}

void update_shown_contexts() {
    std::vector<std::function<void()>> shown;
    {
        std::lock_guard lock(contexts_mutex);
        shown = shown_contexts;
    }
    // Outside the lock: an update may show or hide contexts.
    for (const std::function<void()>& update : shown) {
        update();
    }
}

} // namespace veskui
