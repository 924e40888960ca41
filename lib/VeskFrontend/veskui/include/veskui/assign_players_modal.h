#pragma once
// The player-assignment modal, in a context of its own built at UI start-up: while the input
// layer's assignment runs, every controller that presses a button and the keyboard on its first
// key join as the next player; the modal shows one card per slot and lets the user confirm,
// retry, or keep the players already assigned.
#include "veskui/element.h"

#include <atomic>
#include <vector>

namespace veskui {

class Button;
class Document;
class PlayerCard;

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Document* parent);
    ~AssignPlayersModal() override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }
    void process_event(const Event& event) override;

    const std::vector<PlayerCard*>& get_cards() const { return cards; }
    Element* get_cards_area() const { return cards_area; }
    Element* get_input_catcher() const { return input_catcher; }
    Button* get_keep_players_button() const { return keep_players; }
    Button* get_retry_button() const { return retry; }
    Button* get_confirm_button() const { return confirm; }
    bool is_open() const { return open.load(); }

private:
    friend void open_assign_players_modal();
    friend void close_assign_players_modal();
    void update_buttons();
    void set_input_catcher_active(bool active);
    void create_player_cards();

    std::atomic<bool> open{false};  // read by close_assign_players_modal on another thread
    Element* input_catcher = nullptr;
    Element* cards_area = nullptr;
    std::vector<PlayerCard*> cards;
    Button* keep_players = nullptr;
    Button* retry = nullptr;
    Button* confirm = nullptr;
};

void init_assign_players_modal();
// UI thread, usually from inside another context's event handling.
void open_assign_players_modal();
// Any thread (the input layer calls it on the main thread); nothing before init.
void close_assign_players_modal();
// Null before init_assign_players_modal.
AssignPlayersModal* get_assign_players_modal();
ContextId get_assign_players_modal_context();

} // namespace veskui
