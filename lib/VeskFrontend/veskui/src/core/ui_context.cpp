/*
 * Keeps the registry of UI contexts and makes a thread open one before it creates, changes or
 * destroys that context's resources. Opening takes the UI lock and the context's mutex and records
 * the context in thread-local variables, which the resource methods check. New elements and
 * requested changes are queued until process_updates delivers the updates and then the texts.
 * Breaking the open and close rules ends in context_error, which shows a message and exits the
 * process.
 */
#include "veskui/ui_context.h"

#include "veskui/app_folder.h"
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/message_box.h"
#include "veskui/slot_map.h"
#include "veskui/style.h"
#include "veskui/ui_contexts.h"

#include "ui_state.h"

#include "zentil/error_handling.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veskui {
namespace {

struct Context {
    // The root's id is a placeholder until register_context has reserved a slot and overwrites it.
    explicit Context(Rml::ElementDocument* document) : document(document), root(ResourceId{0xFFFFFFFF}, document) {}

    // Held from open to close, guarding the resources and the queues. The autofocus pointer and
    // the capture flags are accessed under the store mutex instead.
    std::mutex mutex;
    // Owns the resources. A slot holds null between create_resource_id and add_resource, so
    // finding a slot does not prove that a resource exists.
    SlotMap<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    Document root;
    Element* autofocus_element = nullptr;
    // Non-owning pointers; the objects belong to the resource table.
    std::vector<Element*> loose_elements;
    // Being a set, it gives an element queued several times a single Update per pass.
    std::unordered_set<ResourceId> to_update;
    std::vector<QueuedText> queued_texts;
    bool captures_input = true;
    bool captures_mouse = true;
};

// Null means this thread has no context open. The pointer and the id below change together through
// record_open, and neither is visible to other threads.
thread_local Context* opened_context = nullptr;
thread_local ContextId opened_context_id = ContextId::null();

void record_open(Context* context, ContextId id) {
    opened_context = context;
    opened_context_id = id;
}

struct ContextStore {
    // Recursive because clear and destroy_all_contexts hold it while elements are destroyed, and
    // accessors such as get_root_element lock it again on the same thread.
    std::recursive_mutex mutex;
    SlotMap<Context> contexts;
    // Holds real documents only; a context on the shared empty document has no entry.
    std::unordered_map<Rml::ElementDocument*, ContextId> document_contexts;

    // Destroys every context's elements with that context recorded as open, so that elements
    // destroying their children find it, then the contexts themselves. Shutdown only: no other
    // thread has a context open, so the contexts' own mutexes are not taken here.
    void clear() {
        std::lock_guard lock(mutex);
        contexts.for_each([](uint32_t key, Context& context) {
            // Put back after each context, so the thread's open record survives the loop
            // unchanged.
            Context* const saved = opened_context;
            const ContextId saved_id = opened_context_id;
            record_open(&context, ContextId{key});
            // The queues and raw pointers are emptied before the resources they refer to are
            // destroyed.
            context.queued_texts.clear();
            context.to_update.clear();
            context.loose_elements.clear();
            context.root.clear_children();
            context.resources.clear();
            record_open(saved, saved_id);
        });
        contexts.clear();
        document_contexts.clear();
    }
};

// Never destroyed: contexts still alive at exit would reach into RmlUi's tables, which static
// destruction may already have taken down; the UI shutdown destroys them in order instead.
ContextStore& store() {
    static ContextStore* instance = new ContextStore;
    return *instance;
}

// Built before main runs.
[[maybe_unused]] ContextStore& store_at_start = store();

// Kept to the end of the process for the same reason.
Rml::ElementDocument* empty_document() {
    static Rml::ElementDocument* document = new Rml::ElementDocument("");
    return document;
}

// Callers hold the store mutex during the lookup. open keeps using the pointer after releasing it,
// so a context must not move in memory while it is registered. Null means the id names no context.
Context* find_context(ContextId id) { return store().contexts.find(id.slot_id); }

// The open context when it is `id`; raises `no_context` or `other_context` otherwise.
Context& require_open(ContextId id, uint32_t no_context, uint32_t other_context) {
    // The dereference at the end relies on context_error not returning.
    if (opened_context == nullptr) {
        context_error(no_context);
    }
    if (opened_context_id != id) {
        context_error(other_context);
    }
    return *opened_context;
}

// Callers pass positions in this array as literals, for example 6 and 7 for creating a resource,
// so a new text belongs at the end and an existing one must keep its place.
constexpr std::array<const char*, 21> error_texts{
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

// Tests that the top two bits are 01: 0x40000005 >> 30 is 1, an element, while 0x00000005 gives 0
// and the placeholder 0xFFFFFFFF gives 3.
bool is_element_key(uint32_t key) { return (key >> 30) == 1; }

} // namespace

// Callers treat this as the end of the process and go on to use pointers they have just tested for
// null. An index past the table falls back to a generic text.
void context_error(uint32_t index) {
    const char* text = index < error_texts.size() ? error_texts[index] : "Unknown UI context error";
    const std::string message = std::string("Fatal error in mod - ") + text + ".";
    message_box(message.c_str());
    zentil::error_handling::quick_exit("lib/VeskFrontend/veskui/src/core/ui_context.cpp", __LINE__, "context_error", 1);
}

// ---- context management -----------------------------------------------------------------------

ContextId register_context(Rml::ElementDocument* document) {
    Rml::ElementDocument* empty = empty_document();
    Rml::ElementDocument* used = document != nullptr ? document : empty;
    std::lock_guard lock(store().mutex);
    const ContextId id{store().contexts.emplace(used)};
    Context& context = *find_context(id);
    // The slot is reserved with null first because the Element needs its id. That id then goes
    // both to the root and to a separate Element stored in the slot.
    const ResourceId root_id{context.resources.emplace(nullptr)};
    context.root.resource_id = root_id;
    *context.resources.find(root_id.value) = std::make_unique<Element>(root_id, used);
    // The empty document is shared by many contexts, so it could not be mapped back to one of
    // them.
    if (document != nullptr) {
        store().document_contexts[document] = id;
    }
    return id;
}

ContextId create_context() {
    const ContextId id = register_context(create_document_body());
    // Opened so that the UI lock is held while the header changes the RmlUi document.
    id.open();
    Rml::ElementDocument* document = id.get_document();
    Rml::DocumentHeader header;
    // u8string yields char8_t units, which do not convert to the header's char string, so they are
    // copied one by one. The asset folder becomes the base for relative paths in the document.
    const std::u8string source = get_asset_path("").u8string();
    header.source.assign(source.begin(), source.end());
    document->ProcessHeader(&header);
    id.close();
    document->Hide();
    return id;
}

// Element work changes the RmlUi tree that the draw hook lays out and renders, so a thread with
// a context open also holds the UI lock, taken before the context's own lock.
void ContextId::open() const {
    // Not reentrant: even opening the context that is already open is fatal. open_if_not_open
    // handles that case.
    if (opened_context != nullptr) {
        context_error(0);
    }
    Context* context = nullptr;
    {
        // The store lock covers just the lookup and is dropped before waiting on the other two.
        // destroy_all_contexts takes it last, so holding it here while waiting could deadlock.
        std::lock_guard lock(store().mutex);
        context = find_context(*this);
        if (context == nullptr) {
            context_error(1);
        }
    }
    ui_mutex().lock();
    context->mutex.lock();
    record_open(context, *this);
}

// Must run on the thread that opened the context, since the record is thread-local and both
// mutexes belong to that thread.
void ContextId::close() const {
    if (opened_context == nullptr) {
        context_error(2);
    }
    if (opened_context_id != *this) {
        context_error(3);
    }
    Context* context = opened_context;
    // The record is cleared while the locks are still held, then they are released in the reverse
    // of the order open took them.
    record_open(nullptr, ContextId::null());
    context->mutex.unlock();
    ui_mutex().unlock();
}

// The result tells the caller whether it now has to close the context; false means someone further
// up will. With a different context open, open raises its error.
bool ContextId::open_if_not_open() const {
    if (opened_context != nullptr && opened_context_id == *this) {
        return false;
    }
    open();
    return true;
}

// Returns the closed id so the caller can reopen it later, or the null id when nothing was open.
ContextId try_close_current_context() {
    if (opened_context == nullptr) {
        return ContextId::null();
    }
    const ContextId id = opened_context_id;
    id.close();
    return id;
}

// Closes the current context first because open refuses to nest. With A open, a scope for B runs
// close A, open B, and at its end close B, open A. A null id merely suspends A. All locks are free
// during each switch, so another thread may change A meanwhile.
ScopedContext::ScopedContext(ContextId context) : previous(try_close_current_context()), opened(context) {
    if (opened != ContextId::null()) opened.open();
}

ScopedContext::~ScopedContext() {
    if (opened != ContextId::null()) opened.close();
    if (previous != ContextId::null()) previous.open();
}

ContextId get_current_context() {
    if (opened_context == nullptr) {
        context_error(5);
    }
    return opened_context_id;
}

// Needs no open context, only a valid id. For a context registered without a document this is the
// shared empty one.
Rml::ElementDocument* ContextId::get_document() const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(17);
    }
    return context->document;
}

Document* ContextId::get_root_element() const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(17);
    }
    return &context->root;
}

Element* ContextId::get_last_focused_element() const {
    // Validates the id and releases the store mutex before the next line takes it again for the
    // read.
    Document* root = get_root_element();
    std::lock_guard lock(store().mutex);
    return root->last_focused;
}

Element* ContextId::get_autofocus_element() const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(18);
    }
    return context->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(19);
    }
    context->autofocus_element = element;
}

// An id that names no context counts as not capturing, rather than being fatal as in the getters
// above.
bool ContextId::captures_input() const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    return context != nullptr && context->captures_input;
}

bool ContextId::captures_mouse() const {
    std::lock_guard lock(store().mutex);
    Context* context = find_context(*this);
    return context != nullptr && context->captures_mouse;
}

void ContextId::set_captures_input(bool captures) const {
    std::lock_guard lock(store().mutex);
    // An unknown id is silently ignored here, unlike in set_autofocus_element.
    if (Context* context = find_context(*this)) {
        context->captures_input = captures;
    }
}

void ContextId::set_captures_mouse(bool captures) const {
    std::lock_guard lock(store().mutex);
    if (Context* context = find_context(*this)) {
        context->captures_mouse = captures;
    }
}

// Gives the null id for a document that was never registered.
ContextId get_context_from_document(Rml::ElementDocument* document) {
    std::lock_guard lock(store().mutex);
    auto it = store().document_contexts.find(document);
    return it != store().document_contexts.end() ? it->second : ContextId::null();
}

// ---- resources --------------------------------------------------------------------------------

ResourceId ContextId::create_resource_id(bool is_element) const {
    Context& context = require_open(*this, 6, 7);
    // Only reserves the slot; it stays null until add_resource fills it under the returned id.
    const uint32_t key = context.resources.emplace(nullptr);
    // The top two bits of the key are replaced by the tag, so process_updates can recognise an
    // element from its id alone.
    return ResourceId{is_element ? ((key & 0x3FFFFFFF) | element_tag) : key};
}

Style* ContextId::add_resource(ResourceId id, std::unique_ptr<Style> resource) const {
    Context& context = require_open(*this, 6, 7);
    // Read before the move below, which leaves resource null.
    const bool element = resource->is_element();
    std::unique_ptr<Style>* slot = context.resources.at_index(id.value);
    if (slot == nullptr) {
        // Only keys this table handed out name a slot.
        context_error(13);
    }
    *slot = std::move(resource);
    Style* stored = slot->get();
    if (element) {
        auto* e = static_cast<Element*>(stored);
        // The numeric id makes the name distinct within the context: id 0x40000005 ends in
        // -1073741829. get_focused_element compares these strings to get from an RmlUi element
        // back to ours.
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.value));
        // Each new element thus receives an Update on the next process_updates without asking for
        // one.
        context.to_update.insert(id);
    }
    return stored;
}

Style* ContextId::create_style() const {
    require_open(*this, 6, 7);
    // The slot comes first because the Style is constructed with its own id.
    const ResourceId id = create_resource_id(false);
    return add_resource(id, std::make_unique<Style>(id));
}

Element* ContextId::create_element(Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text) const {
    return veskui::create_element<Element>(*this, parent, events_enabled, tag, can_set_text);
}

void ContextId::add_loose_element(Element* element) const {
    Context& context = require_open(*this, 6, 7);
    context.loose_elements.push_back(element);
}

void ContextId::destroy_resource(Style* resource) const {
    Document* root = get_root_element();
    if (resource->is_element()) {
        // Called while the element still exists. The overload taking an id does not do this step.
        root->forget_element(static_cast<Element*>(resource));
    }
    destroy_resource(resource->resource_id);
}

void ContextId::destroy_resource(ResourceId id) const {
    Context& context = require_open(*this, 14, 15);
    // Ownership moves from the table into this local, so the destructor does not run inside the
    // erase. An element that destroys its children can then re-enter this method with the table in
    // a settled state.
    std::unique_ptr<Style> resource;
    if (!context.resources.erase(id.value, resource)) {
        context_error(16);
    }
    if (resource != nullptr && resource->is_element()) {
        // A destroyed element leaves the loose list, so the shutdown touches only live ones.
        std::erase(context.loose_elements, static_cast<Element*>(resource.get()));
    }
    resource.reset();
}

// Searches whichever context this thread has open. A missing slot is fatal, but a slot reserved
// and not yet filled returns null.
Style* ContextId::get_resource(const ResourceId& id) {
    if (opened_context == nullptr) {
        context_error(12);
    }
    std::unique_ptr<Style>* slot = opened_context->resources.find(id.value);
    if (slot == nullptr) {
        context_error(13);
    }
    return slot->get();
}

Element* ContextId::get_resource_element(const ResourceId& id) {
    Style* resource = get_resource(id);
    // The cast is valid only after is_element; plain styles and empty slots yield null.
    return resource != nullptr && resource->is_element() ? static_cast<Element*>(resource) : nullptr;
}

void ContextId::queue_element_update(ResourceId id) const {
    Context& context = require_open(*this, 8, 9);
    // The root's id is accepted even without a slot in the table.
    if (context.resources.find(id.value) == nullptr && id != context.root.resource_id) {
        context_error(9);
    }
    context.to_update.insert(id);
}

void ContextId::queue_set_text(Element& element, std::string text) const {
    Context& context = require_open(*this, 10, 11);
    // Stores the id and not the address, so an element destroyed before process_updates is skipped
    // instead of being reached through a dead pointer.
    context.queued_texts.push_back(QueuedText{.text = std::move(text), .element = element.resource_id});
}

void ContextId::process_updates() const {
    if (opened_context == nullptr || opened_context_id != *this) {
        context_error(20);
    }
    Context& context = *opened_context;
    // Handlers may queue more updates while this loop runs. Those go into the member set and wait
    // for the next call, without disturbing the iteration.
    const std::unordered_set<ResourceId> updates = std::move(context.to_update);
    // A moved-from container has unspecified contents, so it is emptied explicitly.
    context.to_update.clear();
    const Event update{EventType::Update, std::monostate{}};
    for (const ResourceId& id : updates) {
        // Tested first because the root's slot holds a different Element, and the event has to
        // reach the root itself.
        if (id == context.root.resource_id) {
            context.root.handle_event(update);
        } else if (is_element_key(id.value)) {
            // Looked up afresh for each id, since an earlier handler may have destroyed this
            // element.
            if (std::unique_ptr<Style>* slot = context.resources.find(id.value); slot != nullptr && *slot != nullptr) {
                static_cast<Element*>(slot->get())->handle_event(update);
            }
        }
    }
    // Taken after the updates, so text queued by an Update handler is applied in this same call.
    // Entries run in queue order, and the last one for an element wins.
    const std::vector<QueuedText> texts = std::move(context.queued_texts);
    context.queued_texts.clear();
    for (const QueuedText& queued : texts) {
        const std::string text = queued.text;
        std::unique_ptr<Style>* slot = context.resources.find(queued.element.value);
        if (slot != nullptr && *slot != nullptr && (*slot)->is_element()) {
            // The text is parsed as RML, so tags in it become elements.
            static_cast<Element*>(slot->get())->get_rml_element()->SetInnerRML(text);
        }
    }
}

Element* ContextId::get_focused_element() const {
    Context& context = require_open(*this, 6, 7);
    if (context.document == nullptr) {
        return nullptr;
    }
    Rml::Context* rml_context = context.document->GetContext();
    if (rml_context == nullptr) {
        return nullptr;
    }
    Rml::Element* focused = rml_context->GetFocusElement();
    if (focused == nullptr) {
        return nullptr;
    }
    Element* found = nullptr;
    context.resources.for_each([&](uint32_t, std::unique_ptr<Style>& resource) {
        // for_each cannot stop early, so the null test keeps the first match and skips the rest.
        // If no resource carries the focused id, the result is null.
        if (found == nullptr && resource != nullptr && resource->is_element()) {
            auto* element = static_cast<Element*>(resource.get());
            if (element->get_id() == focused->GetId()) {
                found = element;
            }
        }
    });
    return found;
}

// ---- shutdown ---------------------------------------------------------------------------------

// Each context is taken as opening it takes it, the UI lock before its mutex and both before the
// store mutex, so that element destructors may release images under the UI lock.
void destroy_all_contexts() {
    hide_all_contexts();
    // Keys are collected first because the store mutex has to be free again before the UI and
    // context locks are taken.
    std::vector<uint32_t> keys;
    {
        std::lock_guard lock(store().mutex);
        store().contexts.for_each([&](uint32_t key, Context&) { keys.push_back(key); });
    }
    for (uint32_t key : keys) {
        Context* context = nullptr;
        {
            std::lock_guard lock(store().mutex);
            context = store().contexts.find(key);
        }
        // The store was unlocked since the keys were gathered, so a context may have gone.
        if (context == nullptr) {
            continue;
        }
        const ContextId id{key};
        std::lock_guard ui_lock(ui_mutex());
        std::lock_guard context_lock(context->mutex);
        std::lock_guard lock(store().mutex);
        // destroy_resource below requires the context to be recorded as open on this thread.
        record_open(context, id);
        context->root.clear_children();
        // Ids are copied out first because destroy_resource erases from loose_elements, which
        // would invalidate a loop over it.
        std::vector<ResourceId> loose;
        for (Element* element : context->loose_elements) {
            loose.push_back(element->get_resource_id());
        }
        for (ResourceId element : loose) {
            id.destroy_resource(element);
        }
        context->loose_elements.clear();
        // Cleared while the three guards are still held; they unlock in reverse order at the end
        // of the iteration.
        record_open(nullptr, ContextId::null());
    }
    // Destroys what remains: the resource tables, the contexts themselves and the document map.
    store().clear();
}

} // namespace veskui
