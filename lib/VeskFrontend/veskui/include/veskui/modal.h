#pragma once
// Full-window dialogs in a context of their own: a dimmed overlay, a framed box with a header bar
// and a body, and a row of prompts naming the inputs bound to the modal's menu actions.
#include "veskui/element.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace veskui {

class ConfigHeaderFooter;
class Document;

// Kept by the modal; no value changes its behaviour.
enum class ModalType : uint32_t { Default = 0 };

// The dimmed backdrop of a modal; it ignores every event, so a click on it closes nothing.
class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* modal);
    ~ModalOverlay() override;
    std::string_view get_type_name() override { return "ModalOverlay"; }
    void process_event(const Event&) override {}

    Element* modal;
};

class Modal : public Element {
public:
    // `parent` is the root Document of the modal's own context.
    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~Modal() override;
    std::string_view get_type_name() override { return "Modal"; }
    void process_event(const Event& event) override;

    virtual void open();
    // Hides the modal and runs on_close; true when it closed.
    virtual bool close();

    // A new, hidden context holding a new modal.
    static Modal* create_modal(ModalType type);

    // Registering an action again replaces its callback and label; an empty label has no prompt.
    void set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label);
    void set_on_close_callback(std::function<void()> callback);
    void update_prompt_row();

    bool get_is_open() const { return is_open; }
    Element* get_prompt_row() const { return prompt_row; }

    ConfigHeaderFooter* header = nullptr;
    Element* body = nullptr;
    const ContextId context;

protected:
    struct MenuActionEntry {
        std::function<void()> callback;
        std::string label;
    };

    bool is_open = false;
    Element* content = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* prompt_row = nullptr;
    ModalType type;
    std::function<void()> on_close;
    std::unordered_map<uint32_t, MenuActionEntry> menu_actions;
    int32_t prompt_device = 2;
    int32_t prompt_profile = -1;

    // The shared steps of open and close, for the tabbed modal's own.
    void show_modal();
    void hide_modal();
};

// A new modal of type T in a new, hidden context (the calling thread has none open).
template <typename T>
T* create_modal_in_new_context(ModalType type) {
    const ContextId context = create_context();
    context.open();
    T* modal = create_element<T>(context, context.get_root_element(), context, type);
    context.close();
    return modal;
}

} // namespace veskui
