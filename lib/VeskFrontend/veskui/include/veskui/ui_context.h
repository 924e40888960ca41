#pragma once
// UI contexts: one RmlUi document each, with a root Document and a table of the styles and
// elements made in it, all addressed by versioned 32-bit handles. A thread works on a context
// only while it has it open; misuse ends the process with a "Fatal error in mod - " box.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Rml {
class ElementDocument;
}

namespace veskui {

class Style;
class Element;
class Document;

// Bits 0-19 index, 20-29 version, 30 set for an element.
struct ResourceId {
    uint32_t value;
    bool operator==(const ResourceId&) const = default;
};

inline constexpr uint32_t element_tag = 0x40000000;

struct ContextId {
    uint32_t slot_id;

    static constexpr ContextId null() { return ContextId{0xFFFFFFFF}; }
    bool operator==(const ContextId&) const = default;

    // ---- the context itself (no open context needed) ---------------------------------------
    // Locks the context for this thread, waiting while another thread has it open.
    void open() const;
    void close() const;
    // False when this context is already the open one; a true result is paired with close.
    bool open_if_not_open() const;

    Rml::ElementDocument* get_document() const;
    Document* get_root_element() const;
    Element* get_last_focused_element() const;
    Element* get_autofocus_element() const;
    void set_autofocus_element(Element* element) const;
    // False, and no effect, for an invalid id.
    bool captures_input() const;
    bool captures_mouse() const;
    void set_captures_input(bool captures) const;
    void set_captures_mouse(bool captures) const;

    // ---- resources of the open context ----------------------------------------------------
    ResourceId create_resource_id(bool is_element) const;
    // Takes ownership; an element gets its id text and one Update at the next processing.
    Style* add_resource(ResourceId id, std::unique_ptr<Style> resource) const;
    Style* create_style() const;
    Element* create_element(Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text) const;
    void add_loose_element(Element* element) const;
    // Makes the root Document forget the resource, then destroys it by id.
    void destroy_resource(Style* resource) const;
    void destroy_resource(ResourceId id) const;
    static Style* get_resource(const ResourceId& id);
    static Element* get_resource_element(const ResourceId& id);
    void queue_element_update(ResourceId id) const;
    void queue_set_text(Element& element, std::string text) const;
    // Sends the queued Update events, then sets the queued texts in order.
    void process_updates() const;
    // The element whose id text matches the document's focused RmlUi element, or null.
    Element* get_focused_element() const;
};

struct QueuedText {
    std::string text; // RML markup
    ResourceId element;
};

// Registers a context over a document (null: an empty document that is never shown).
ContextId register_context(Rml::ElementDocument* document);
// A context with its own hidden "body" document; the calling thread must have none open.
ContextId create_context();
// Closes the open context, if any; returns its id or null.
ContextId try_close_current_context();
ContextId get_current_context();

// For the life of the scope, context (none for null) is the calling thread's open context: the
// one open before is closed first and reopened at the end, also when the scope is left by an
// exception. The scope's own work must leave the same context open as it found.
class ScopedContext {
public:
    explicit ScopedContext(ContextId context = ContextId::null());
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    ContextId previous;
    ContextId opened;
};
ContextId get_context_from_document(Rml::ElementDocument* document);
// UI shutdown only: destroys every element and context.
void destroy_all_contexts();

[[noreturn]] void context_error(uint32_t index);

} // namespace veskui

template <>
struct std::hash<veskui::ResourceId> {
    size_t operator()(const veskui::ResourceId& id) const noexcept { return std::hash<uint32_t>{}(id.value); }
};
