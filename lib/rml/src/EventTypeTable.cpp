/*
 * Keeps one list of event types in which a type's position is its id, plus a map from name to
 * position. The built-in rows fill it on first use, and an unknown name is appended under the
 * lock. Both lookups return references that remain usable after the lock is released, as entries
 * are appended but not removed.
 */
#include "EventTypeTable.h"

#include <deque>
#include <mutex>

namespace Rml {
namespace {

struct Registry {
  std::deque<EventTypeInfo> types;  // stable addresses
  UnorderedMap<String, size_t> by_name;
  std::mutex mutex;

  Registry() {
    using enum EventId;
    using P = DefaultActionPhase;
    const EventTypeInfo table[] = {
        {Invalid, "invalid", false, false, P::None},
        {Mousedown, "mousedown", true, true, P::TargetAndBubble},
        {Mousescroll, "mousescroll", true, true, P::None},
        {Mouseover, "mouseover", true, true, P::Target},
        {Mouseout, "mouseout", true, true, P::Target},
        {Focus, "focus", false, false, P::Target},
        {Blur, "blur", false, false, P::Target},
        {Keydown, "keydown", true, true, P::TargetAndBubble},
        {Keyup, "keyup", true, true, P::TargetAndBubble},
        {Textinput, "textinput", true, true, P::TargetAndBubble},
        {Mouseup, "mouseup", true, true, P::TargetAndBubble},
        {Click, "click", true, true, P::TargetAndBubble},
        {Dblclick, "dblclick", true, true, P::TargetAndBubble},
        {Load, "load", false, false, P::None},
        {Unload, "unload", false, false, P::None},
        {Show, "show", false, false, P::None},
        {Hide, "hide", false, false, P::None},
        {Mousemove, "mousemove", true, true, P::None},
        {Drag, "drag", false, true, P::Target},
        {Dragstart, "dragstart", false, true, P::Target},
        {Dragend, "dragend", false, true, P::Target},
        {Resize, "resize", false, false, P::None},
        {Scroll, "scroll", true, false, P::None},
        {Change, "change", false, true, P::None},
        {Submit, "submit", true, true, P::None},
    };
    // Checks the number of rows, not their order: each row must stand at the index equal to its
    // EventId, or lookups by id return another type's behaviour.
    static_assert(std::size(table) == size_t(NumDefinedIds));
    for (const auto& info : table) {
      by_name[info.type] = types.size();
      types.push_back(info);
    }
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

const EventTypeInfo& GetEventType(const String& type) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_name.find(type);
  if (it != r.by_name.end()) return r.types[it->second];
  const size_t index = r.types.size();
  // The next free index becomes the id: the 25 built-in rows take 0 to 24, so the first custom
  // name gets 25. Names are compared exactly, so case matters.
  r.types.push_back({EventId(index), type, true, true, DefaultActionPhase::None});
  r.by_name[type] = index;
  return r.types[index];
}

const EventTypeInfo& GetEventType(EventId id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // An id beyond the list yields the "invalid" row, which neither bubbles nor has a default
  // action.
  return size_t(id) < r.types.size() ? r.types[size_t(id)] : r.types[0];
}

}  // namespace Rml
